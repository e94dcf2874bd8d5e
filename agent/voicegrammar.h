// Voice texts of commands, turned into one JSGF grammar for the recogniser
// and matched back against what the recogniser heard.
//
// A voice text is a sequence of words; "[...]" marks optional words and
// "(a | b)" alternatives, nested as deep as wanted. Letter case, blanks and
// punctuation between words do not matter ("What is the date?").
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace horavox::agent {

// One node of a parsed voice text.
struct VoiceNode
{
    enum class Kind { Word, Sequence, Choice, Optional };
    Kind kind = Kind::Sequence;
    QString word;               // Word: lower case
    QList<VoiceNode> children;  // Sequence: in order; Choice: alternatives; Optional: one sequence
};

struct ParsedVoice
{
    bool ok = false;
    QString error;     // why not, for the user
    VoiceNode root;    // a Sequence
    QStringList words; // every word it uses, lower case, once each
};

// Parses one voice text. A text without any word is not an error but gives
// nothing to say: ok is false and error empty.
ParsedVoice parseVoiceText(const QString &voice);

// The JSGF expression for a parsed text.
QString jsgfExpression(const VoiceNode &node);

// True when words (lower case, one blank apart) say the parsed text.
bool voiceMatches(const VoiceNode &root, const QStringList &words);

// A command's voice text, with whose it is.
struct VoicePhrase
{
    quint64 owner = 0;   // the character, as the caller numbers them
    QString ownerName;   // for messages
    QString command;
    QString voice;
};

struct VoiceGrammar
{
    QString jsgf;          // empty when there is nothing to recognise
    QStringList problems;  // one line for each voice text left out

    struct Entry
    {
        quint64 owner = 0;
        QString command;
        VoiceNode root;
    };
    QList<Entry> entries;  // in the phrases' order

    // The commands that the heard words say, in the phrases' order.
    QList<const Entry *> match(const QString &heard) const;
};

// Common English words that speech other than a command is heard as. Given
// to buildVoiceGrammar, they form a path of the grammar that is no command,
// so that the recogniser need not force every sound onto a command.
const QStringList &voiceFillerWords();

// Builds the grammar of the phrases. known tells whether the recogniser
// knows a word; a phrase with a word it does not know is left out. Fillers
// the recogniser knows and that no phrase uses become the no-command path.
VoiceGrammar buildVoiceGrammar(const QList<VoicePhrase> &phrases,
                               const std::function<bool(const QString &)> &known,
                               const QStringList &fillers = {});

} // namespace horavox::agent

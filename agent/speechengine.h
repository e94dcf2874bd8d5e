// Speech synthesis through espeak-ng. Synthesis runs far ahead of real time,
// so a whole utterance is made up front: its samples, the moments its words
// begin and the mouth shapes to show while it is heard.
#pragma once

#include "agent/characterfile.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QString>

#include <atomic>

namespace horavox::agent {

enum class MouthShape { Closed, Open, Wide, Round };

// Mouth shape key as used in character files ("closed", "open", "wide", "round").
QString mouthShapeName(MouthShape shape);
// The shape of the mouth for an espeak-ng phoneme mnemonic.
MouthShape mouthForPhoneme(QStringView phoneme);

struct WordEvent
{
    qsizetype start = 0;   // index of the word's first character in the text
    qsizetype length = 0;  // in characters of the text
    qint64 audioMs = 0;    // when the word begins to be heard
};

struct MouthEvent
{
    qint64 audioMs = 0;
    MouthShape shape = MouthShape::Closed;
};

struct Utterance
{
    QString text;
    QByteArray pcm;            // signed 16-bit mono at sampleRate; empty when not synthesised
    int sampleRate = 0;
    qint64 durationMs = 0;     // how long the speech lasts, trailing pad not included
    QList<WordEvent> words;    // in order, audio positions never decreasing
    QList<MouthEvent> mouth;   // in order, each a change of shape
    // False while a streamed utterance is still being made: durationMs is
    // then what was made so far, and the text is not all spoken at its end.
    bool complete = true;

    // The number of characters of text spoken by atMs (a word counts once begun).
    // Asked with times that grow, as speech is followed, each call costs the
    // same however much was said before: both follow a cursor.
    qsizetype spokenChars(qint64 atMs) const;
    MouthShape mouthAt(qint64 atMs) const;
    // When the next word begins, the mouth changes or the speech ends, after
    // atMs; -1 when nothing is left.
    qint64 nextEventAfter(qint64 atMs) const;

private:
    mutable qsizetype m_wordCursor = 0;    // words before it began by the last time asked
    mutable qsizetype m_spokenEnd = 0;     // the end of the furthest of those words
    mutable qint64 m_wordAskedMs = -1;
    mutable qsizetype m_mouthCursor = 0;   // mouth events before it are past
    mutable qint64 m_mouthAskedMs = -1;
};

class SpeechStream;

// The voice files of espeak-ng's data folder, read once. Each list is one
// text of lines, each line ended by '\n': it stays as long as the engine, on
// a heap that every utterance churns, where a block for each of its hundreds
// of entries would keep as many pages in memory.
struct VoiceFiles
{
    // Names, identifiers and file names of every voice file that asks for
    // MBROLA, in lower case; variants as "!v/<file>".
    QString mbrola;
    // Voice files below the folder ("lang/gmw/en-US") that espeak-ng makes
    // itself, each alone in answering to its path below lang/ (or voices/)
    // and to that path's last part, in any case, and neither a voice's name.
    QString files;

    bool isMbrola(QStringView key) const;
};

// What the voice files of dataDir are (see SpeechEngine::voiceRefusal).
VoiceFiles voiceFilesIn(const QString &dataDir);

// Word timings for text spoken at wordsPerMinute, without any audio. Used when
// there is no synthesiser, so the balloon still runs at speech pace.
Utterance estimateUtterance(const QString &text, int wordsPerMinute);

// One per process: espeak-ng keeps global state and is not re-entrant, so every
// call into it goes through this object, on the thread that created it.
// espeak-ng is opened at run time (library, by default kLibrary) when the
// engine is made, held until release(), and opened again for the next utterance.
class SpeechEngine
{
public:
    static constexpr const char *kLibrary = "libespeak-ng.so.1";

    explicit SpeechEngine(const QString &library = {});
    ~SpeechEngine();
    SpeechEngine(const SpeechEngine &) = delete;
    SpeechEngine &operator=(const SpeechEngine &) = delete;

    // False when espeak-ng or its data is missing (found when the engine is made).
    bool available() const { return m_sampleRate > 0; }
    int sampleRate() const { return m_sampleRate; }
    // espeak-ng's data folder; empty when it is unavailable.
    QString dataDir() const { return m_dataDir; }

    // Lets go of espeak-ng: with no other engine holding it, it is ended and
    // its library closed, taking its memory with it. The next utterance
    // opens it again (a few milliseconds). Once a voice of another language
    // than English has spoken, espeak-ng stays open until the engine goes:
    // such a voice reads English words with espeak-ng's English dictionary,
    // and closing leaves that dictionary behind (about 180 KiB an opening,
    // 17 MiB a day of announcements each quarter of an hour).
    void release();
    bool holding() const { return m_held; }

    // The whole utterance, as plain text (nothing in it is markup or a command).
    // ratePercent scales the voice's rate. Falls back to estimated timings when
    // the synthesiser is unavailable or fails.
    // cancel, when given and set, cuts the synthesis short.
    Utterance synthesize(const QString &text, const Voice &voice, int ratePercent = 100,
                         const std::atomic<bool> *cancel = nullptr);
    // The same, handed to stream as it is made (any length: the stream holds
    // back the synthesis while it is far ahead of the listener). Always
    // finishes the stream; an estimate without sound when synthesis fails.
    void synthesizeInto(SpeechStream &stream, const QString &text, const Voice &voice, int ratePercent = 100);

    static int scaledRate(int wordsPerMinute, int ratePercent);

    // Empty when espeak-ng makes the voice itself; otherwise why the voice is
    // refused. An MBROLA voice (or variant) is: espeak-ng would start the
    // mbrola program, found on PATH, for every utterance.
    QString voiceRefusal(const QString &voiceName) const;
    const VoiceFiles &voiceFiles() const { return m_voices; }

private:
    bool hold();

    QString m_library;
    bool m_held = false;
    bool m_keepOpen = false;   // a voice whose closing would leak has spoken
    int m_sampleRate = 0;
    QString m_dataDir;
    VoiceFiles m_voices;
};

} // namespace horavox::agent

Q_DECLARE_METATYPE(horavox::agent::Utterance)

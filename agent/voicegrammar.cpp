/*
 * Turns the voice texts of commands into one JSGF grammar and finds the commands that heard words
 * belong to. A text is cut into tokens, parsed into a tree of VoiceNodes, and refused if it is
 * malformed or could be satisfied by silence. buildVoiceGrammar() writes each accepted tree as a
 * rule and keeps the tree in the grammar's entries. VoiceGrammar::match() later walks those same
 * trees with the recognised words, so the rules and the matching stay in step.
 */
#include "agent/voicegrammar.h"

#include <QSet>

namespace horavox::agent {

namespace {

// The weight of each filler word (1e-45), in the decimal notation the grammar
// reader takes. Measured on synthesized speech: lighter weights or more words
// begin to take plainly said commands for filler.
const QLatin1String kFillerWeight("/0.000000000000000000000000000000000000000000001/ ");

// bracket is set for Open and Close, word for Word, where it is lower case and not empty.
struct Token
{
    enum class Kind { Word, Open, Close, Bar, End };
    Kind kind = Kind::End;
    QChar bracket;   // Open, Close: which one
    QString word;
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('\'');
}

// Gives a list that ends with an End token, even for an empty text. "[please] Don't go!" becomes
// Open, please, Close, don't, go, End. A hyphen parts words like a blank does, so "pop-up" is two
// words.
QList<Token> tokenize(const QString &text)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('[') || c == QLatin1Char('(')) {
            tokens.append({Token::Kind::Open, c, {}});
            ++i;
        } else if (c == QLatin1Char(']') || c == QLatin1Char(')')) {
            tokens.append({Token::Kind::Close, c, {}});
            ++i;
        } else if (c == QLatin1Char('|')) {
            tokens.append({Token::Kind::Bar, {}, {}});
            ++i;
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < text.size() && isWordChar(text.at(j)))
                ++j;
            // Quotes around a word are punctuation; inside it ("don't") they are spelling.
            QString word = text.mid(i, j - i);
            while (word.startsWith(QLatin1Char('\'')))
                word.remove(0, 1);
            while (word.endsWith(QLatin1Char('\'')))
                word.chop(1);
            // A run of nothing but quotes is empty by now and gives no token.
            if (!word.isEmpty())
                tokens.append({Token::Kind::Word, {}, word.toLower()});
            i = j;
        } else {
            ++i;   // blanks and punctuation part words and say nothing
        }
    }
    // The parser reads the current token without a bounds check. It relies on this last one, which
    // it does not step past.
    tokens.append({Token::Kind::End, {}, {}});
    return tokens;
}

// A recursive descent parser: alternatives() splits at bars and calls sequence() for each part,
// and sequence() calls alternatives() for each bracket. "open [the] (door | window)" becomes a
// Sequence of a Word, an Optional and a Choice. After an error the tree is incomplete, so failed()
// must be asked before it is used.
class Parser
{
public:
    explicit Parser(QList<Token> tokens) : m_tokens(std::move(tokens)) {}

    // Alternatives up to the closing bracket (or the end when closer is null).
    // Returns a Sequence, or a Choice of Sequences; empty alternatives are
    // reported through *hasEmpty and left out.
    VoiceNode alternatives(QChar closer, bool *hasEmpty)
    {
        QList<VoiceNode> options;
        *hasEmpty = false;
        for (;;) {
            VoiceNode seq = sequence();
            // Covers "a |", "| a" and "a || b" alike. The caller has to turn the flag into
            // something, as the tree itself no longer shows the empty part.
            if (seq.children.isEmpty())
                *hasEmpty = true;
            else
                options.append(std::move(seq));
            const Token &t = m_tokens.at(m_pos);
            if (t.kind == Token::Kind::Bar) {
                ++m_pos;
                continue;
            }
            // "[open" ends here with a closer still expected, while at the top level the end is
            // the proper finish.
            if (t.kind == Token::Kind::End) {
                if (!closer.isNull())
                    fail(QStringLiteral("\"%1\" is never closed").arg(opener(closer)));
            } else if (t.kind == Token::Kind::Close) {
                // Refuses a closer at the top level, as in "open)", and one of the other sort, as
                // in "(open]". The right closer is stepped over here, so sequence() goes on behind
                // it.
                if (closer.isNull() || t.bracket != closer)
                    fail(QStringLiteral("\"%1\" closes nothing").arg(t.bracket));
                else
                    ++m_pos;
            }
            // Without an error the token here is a closer or the end. After one, sequence()
            // returns early and a word may stand here; the loop ends then as well.
            break;
        }
        // A lone alternative needs no Choice around it, so "(open)" comes back as a plain
        // Sequence.
        if (options.size() == 1)
            return std::move(options.front());
        VoiceNode choice;
        // With no options left the result is a Sequence without children, which the callers
        // recognise by its emptiness.
        choice.kind = options.isEmpty() ? VoiceNode::Kind::Sequence : VoiceNode::Kind::Choice;
        choice.children = std::move(options);
        return choice;
    }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    bool atEnd() const { return m_tokens.at(m_pos).kind == Token::Kind::End; }

private:
    static QChar opener(QChar closer) { return closer == QLatin1Char(']') ? QLatin1Char('[') : QLatin1Char('('); }

    // Keeps the first error. The outer levels look at the same token while they unwind and may
    // complain again.
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }

    VoiceNode sequence()
    {
        VoiceNode seq;
        while (!failed()) {
            const Token &t = m_tokens.at(m_pos);
            if (t.kind == Token::Kind::Word) {
                VoiceNode w;
                w.kind = VoiceNode::Kind::Word;
                w.word = t.word;
                seq.children.append(std::move(w));
                ++m_pos;
            } else if (t.kind == Token::Kind::Open) {
                ++m_pos;
                const bool optional = t.bracket == QLatin1Char('[');
                bool hasEmpty = false;
                VoiceNode inner = alternatives(optional ? QLatin1Char(']') : QLatin1Char(')'), &hasEmpty);
                if (inner.children.isEmpty())
                    continue;   // "()" or "[]": nothing to say
                if (optional || hasEmpty) {
                    // "(a | )" may be left unsaid, as "[a]" may.
                    VoiceNode opt;
                    // An Optional is given exactly one child, be it a Sequence or a Choice;
                    // jsgfExpression() writes just the first.
                    opt.kind = VoiceNode::Kind::Optional;
                    opt.children.append(std::move(inner));
                    seq.children.append(std::move(opt));
                } else if (inner.kind == VoiceNode::Kind::Sequence) {
                    // Brackets around a single alternative change nothing, so its parts join the
                    // sequence around them: "(open the) door" gives three words side by side.
                    seq.children.append(std::move(inner.children));
                } else {
                    seq.children.append(std::move(inner));
                }
            } else {
                break;   // "|", a closer or the end: the caller decides
            }
        }
        return seq;
    }

    QList<Token> m_tokens;
    qsizetype m_pos = 0;
    QString m_error;
};

// Appends the words in the order of the text, each once. Since seen belongs to the caller, it can
// gather the words of several trees.
void collectWords(const VoiceNode &node, QStringList *words, QSet<QString> *seen)
{
    if (node.kind == VoiceNode::Kind::Word) {
        if (!seen->contains(node.word)) {
            seen->insert(node.word);
            words->append(node.word);
        }
        return;
    }
    for (const VoiceNode &c : node.children)
        collectWords(c, words, seen);
}

// Tells whether the node can be satisfied without a word. A Sequence needs all its parts silent
// and a Choice just one: "[a] [b]" can be silent, "[a] b" cannot. A Sequence without children
// counts as silent.
bool canBeSilent(const VoiceNode &node)
{
    switch (node.kind) {
    case VoiceNode::Kind::Word:
        return false;
    case VoiceNode::Kind::Optional:
        return true;
    case VoiceNode::Kind::Choice:
        for (const VoiceNode &c : node.children)
            if (canBeSilent(c))
                return true;
        return false;
    case VoiceNode::Kind::Sequence:
        for (const VoiceNode &c : node.children)
            if (!canBeSilent(c))
                return false;
        return true;
    }
    return true;
}

// Every position at which node can end when it begins at one of starts.
QList<qsizetype> matchFrom(const VoiceNode &node, const QStringList &words, const QList<qsizetype> &starts)
{
    // All possible ends are carried along, which spares backtracking. For "[the] door" and the
    // words "the door", the Optional turns 0 into 0 and 1, then "door" fits only at 1 and ends at
    // 2. Keeping a single end would fail texts such as "[very] very good" when "very" is said
    // once.
    QList<qsizetype> ends;
    // Without duplicates the list holds at most one more position than there are words, however
    // many alternatives lead to the same place.
    auto add = [&ends](qsizetype p) {
        if (!ends.contains(p))
            ends.append(p);
    };
    switch (node.kind) {
    case VoiceNode::Kind::Word:
        for (qsizetype p : starts)
            if (p < words.size() && words.at(p) == node.word)
                add(p + 1);
        break;
    case VoiceNode::Kind::Sequence: {
        QList<qsizetype> at = starts;
        for (const VoiceNode &c : node.children) {
            at = matchFrom(c, words, at);
            if (at.isEmpty())
                break;
        }
        for (qsizetype p : at)
            add(p);
        break;
    }
    case VoiceNode::Kind::Choice:
        for (const VoiceNode &c : node.children)
            for (qsizetype p : matchFrom(c, words, starts))
                add(p);
        break;
    case VoiceNode::Kind::Optional:
        // Left unsaid, it ends where it began.
        for (qsizetype p : starts)
            add(p);
        for (const VoiceNode &c : node.children)
            for (qsizetype p : matchFrom(c, words, starts))
                add(p);
        break;
    }
    return ends;
}

} // namespace

// There are three outcomes: ok with the tree and its words, an error, or neither when the text
// holds no words. Callers must tell the last two apart by the error text.
ParsedVoice parseVoiceText(const QString &voice)
{
    ParsedVoice parsed;
    Parser parser(tokenize(voice));
    bool hasEmpty = false;
    parsed.root = parser.alternatives(QChar(), &hasEmpty);
    if (parser.failed()) {
        parsed.error = parser.error();
        return parsed;
    }
    if (parsed.root.children.isEmpty())
        return parsed;   // no words: nothing to say, nothing wrong
    // A text such as "yes | no" parses to a bare Choice; it is wrapped so that an accepted root is
    // a Sequence.
    if (parsed.root.kind != VoiceNode::Kind::Sequence) {
        VoiceNode seq;
        seq.children.append(std::move(parsed.root));
        parsed.root = std::move(seq);
    }
    // Both tests are needed. In "open |" the empty alternative was left out of the tree, so
    // canBeSilent() sees just "open" and only hasEmpty tells of it.
    if (hasEmpty || canBeSilent(parsed.root)) {
        parsed.error = QStringLiteral("every word of it is optional");
        return parsed;
    }
    QSet<QString> seen;
    collectWords(parsed.root, &parsed.words, &seen);
    parsed.ok = true;
    return parsed;
}

// Writes the tree back as JSGF. A Sequence gets no brackets, because in JSGF words side by side
// bind tighter than a bar: "(open | go away)" offers two choices. An Optional around a Choice
// comes out as "[(a | b)]".
QString jsgfExpression(const VoiceNode &node)
{
    switch (node.kind) {
    case VoiceNode::Kind::Word:
        return node.word;
    case VoiceNode::Kind::Sequence: {
        QStringList parts;
        for (const VoiceNode &c : node.children)
            parts.append(jsgfExpression(c));
        return parts.join(QLatin1Char(' '));
    }
    case VoiceNode::Kind::Choice: {
        QStringList parts;
        for (const VoiceNode &c : node.children)
            parts.append(jsgfExpression(c));
        return QLatin1Char('(') + parts.join(QLatin1String(" | ")) + QLatin1Char(')');
    }
    case VoiceNode::Kind::Optional:
        return QLatin1Char('[') + jsgfExpression(node.children.front()) + QLatin1Char(']');
    }
    return {};
}

// The words must be used up to the last one: "open door now" does not match "open door".
bool voiceMatches(const VoiceNode &root, const QStringList &words)
{
    return matchFrom(root, words, {0}).contains(words.size());
}

// The words of the trees are lower case, so the heard text is lowered before comparing. Matches
// come in the order of the entries, and several may fit. The pointers lead into entries and hold
// only as long as that list is unchanged.
QList<const VoiceGrammar::Entry *> VoiceGrammar::match(const QString &heard) const
{
    const QStringList words = heard.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<const Entry *> found;
    if (words.isEmpty())
        return found;
    for (const Entry &e : entries)
        if (voiceMatches(e.root, words))
            found.append(&e);
    return found;
}

const QStringList &voiceFillerWords()
{
    // Built at the first call and kept, so the returned reference stays valid for later use.
    static const QStringList words = [] {
        QStringList list;
        for (const char *w : {
                 "the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on",
                 "are", "as", "with", "his", "they", "i", "at", "be", "this", "have", "from", "or", "one",
                 "had", "by", "word", "but", "not", "what", "all", "were", "we", "when", "your", "can", "said",
                 "there", "use", "an", "each", "which", "she", "do", "how", "their", "if", "will", "up",
                 "other", "about", "out", "many", "then", "them", "these", "so", "some", "her", "would", "make",
                 "like", "him", "into", "time", "has", "look", "two", "more", "write", "go", "see", "number",
                 "no", "way", "could", "people", "my", "than", "first", "water", "been", "call", "who", "oil",
                 "its", "now", "find", "long", "down", "day", "did", "get", "come", "made", "may", "part",
                 "over", "new", "sound", "take", "only", "little", "work", "know", "place", "year", "live",
                 "me", "back", "give", "most", "very", "after", "thing", "our", "just", "name", "good",
                 "sentence", "man", "think", "say", "great", "where", "help", "through", "much", "before",
                 "line", "right", "too", "mean", "old", "any", "same", "tell", "boy", "follow", "came", "want",
                 "show", "also", "around", "form", "three", "small", "set", "put", "end", "does", "another",
                 "well", "large", "must", "big", "even", "such", "because", "turn", "here", "why", "ask",
                 "went", "men", "read", "need", "land", "different", "us", "move", "try", "kind", "hand",
                 "picture", "again", "play", "spell", "air", "away", "animal", "house", "point", "page",
                 "letter", "mother", "answer", "found", "study", "still", "learn", "should", "world", "high",
                 "every", "near", "add"})
            list.append(QString::fromLatin1(w));
        return list;
    }();
    return words;
}

// A phrase that cannot be used is reported in problems and the others go on. known is asked for
// each word of a command and for filler words not already used, so the grammar names no word that
// it rejects.
VoiceGrammar buildVoiceGrammar(const QList<VoicePhrase> &phrases,
                               const std::function<bool(const QString &)> &known,
                               const QStringList &fillers)
{
    VoiceGrammar grammar;
    QStringList rules;
    for (const VoicePhrase &p : phrases) {
        ParsedVoice parsed = parseVoiceText(p.voice);
        QString why = parsed.error;
        if (parsed.ok) {
            QStringList unknown;
            for (const QString &w : std::as_const(parsed.words))
                if (!known(w))
                    unknown.append(QLatin1Char('"') + w + QLatin1Char('"'));
            if (!unknown.isEmpty())
                why = QStringLiteral("the recogniser does not know the word%1 %2")
                          .arg(unknown.size() > 1 ? QStringLiteral("s") : QString(),
                               unknown.join(QLatin1String(", ")));
        }
        if (!why.isEmpty()) {
            // All four texts go into one arg() call, so a "%1" inside a voice text is not taken
            // for a place to fill.
            grammar.problems.append(QStringLiteral("%1: voice text \"%2\" of command \"%3\" left out: %4")
                                        .arg(p.ownerName, p.voice, p.command, why));
            continue;
        }
        if (!parsed.ok)
            continue;   // no voice text: the command is for the menu only
        // The rule's number is the index its entry is about to get, so it must be written before
        // the append, and before the tree is moved away. If the second of three phrases is left
        // out, the third becomes <c1>.
        rules.append(QStringLiteral("<c%1> = %2;").arg(grammar.entries.size()).arg(jsgfExpression(parsed.root)));
        grammar.entries.append({p.owner, p.command, std::move(parsed.root)});
    }
    // With no command left, jsgf stays empty and no filler is written, though problems may still
    // say why.
    if (grammar.entries.isEmpty())
        return grammar;
    QStringList refs;
    for (qsizetype i = 0; i < grammar.entries.size(); ++i)
        refs.append(QStringLiteral("<c%1>").arg(i));
    // Any run of filler words competes with the commands, each word weighed
    // down far enough that a command said plainly still wins; what it hears
    // matches no command. Words of a command stay out of it, so that a
    // command is never heard as filler.
    QSet<QString> used;
    for (const VoiceGrammar::Entry &e : std::as_const(grammar.entries)) {
        // This list is thrown away; what counts is that collectWords() also records the words in
        // used.
        QStringList words;
        collectWords(e.root, &words, &used);
    }
    QStringList filler;
    for (const QString &w : fillers) {
        const QString word = w.toLower();
        if (!used.contains(word) && known(word)) {
            // Recording the word here keeps one that is listed twice from being written twice. A
            // command "go home" has already put "go" there, so it does not become filler.
            used.insert(word);
            filler.append(kFillerWeight + word);
        }
    }
    // The reference and the rule are added together, as a reference to a rule that does not exist
    // would make the grammar invalid.
    if (!filler.isEmpty()) {
        refs.append(QStringLiteral("<filler>"));
        // One word followed by any number more: the filler needs at least one word, so it cannot
        // match silence.
        rules.append(QStringLiteral("<filler> = <word> <word>*;\n<word> = %1;").arg(filler.join(QLatin1String(" | "))));
    }
    // For the single command "go home" without filler, the public rule is <c0> and the line below
    // it reads "<c0> = go home;".
    grammar.jsgf = QStringLiteral("#JSGF V1.0;\ngrammar horavox;\npublic <command> = %1;\n%2\n")
                       .arg(refs.join(QLatin1String(" | ")), rules.join(QLatin1Char('\n')));
    return grammar;
}

} // namespace horavox::agent

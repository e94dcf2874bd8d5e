#include "characterfile.h"

#include "framedraw.h"
#include "svgcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <limits>

#ifndef HORAVOX_SHARE_DIR
// Has to be a string literal: characterSearchDirs joins "/characters" to it at compile time. The
// same holds for HORAVOX_SHARE_FROM_BIN.
#define HORAVOX_SHARE_DIR "/usr/local/share/horavox"
#endif
#ifndef HORAVOX_SHARE_FROM_BIN
// Relative to the folder of the running program, not to the working directory.
#define HORAVOX_SHARE_FROM_BIN "../share/horavox"
#endif
#ifndef HORAVOX_BUILD_CHARACTERS_DIR
#define HORAVOX_BUILD_CHARACTERS_DIR ""
#endif

namespace horavox::agent {

QTransform partTransform(const PartRef &part)
{
    QTransform t;
    t.translate(qreal(part.dx) + part.cx, qreal(part.dy) + part.cy);
    t.rotate(part.rotate);
    if (part.skew != 0)
        t.shear(std::tan(part.skew * M_PI / 180.0), 0);
    t.scale(qreal(part.scale) * part.sx, qreal(part.scale) * part.sy);
    t.translate(-part.cx, -part.cy);
    return t;
}

// The result points into the animations list, so it dangles once that list is changed or
// destroyed. The first match wins; readAnimations refuses names differing only in case, so a
// character read by Reader has at most one.
const Animation *CharacterData::animation(const QString &name) const
{
    for (const Animation &a : animations)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    // Callers have to test for null unless they know the name exists, as for RestPose after Reader
    // has accepted the file.
    return nullptr;
}

namespace {

// Text lengths are counted in UTF-16 units, as QString::size() gives them, not in bytes. This one
// bounds both the character's name and the animation names.
constexpr int kMaxNameLength = 64;
constexpr int kMaxDescriptionLength = 512;
constexpr int kMaxIdLength = 128;
// Taken together these three would still admit 256 * 256 * 64 = 4194304 part references, so the
// drawing checks in checkArtwork are needed besides them.
constexpr int kMaxAnimations = 256;
constexpr int kMaxFrames = 256;
constexpr int kMaxParts = 64;
constexpr double kMaxOffset = 4096;     // dx, dy, cx, cy, frame pixels
constexpr double kMaxRotate = 3600;
constexpr double kMinStretch = 0.05;    // sx, sy: 0.05..20 either way
constexpr double kMaxStretch = 20;
constexpr double kMaxSkew = 60;         // degrees; beyond it a part is a sliver

// Stands in a part list for whichever mouth shape is being drawn. isValidId refuses "@", so no
// artwork id can be mistaken for it.
const QString kMouthPart = QStringLiteral("@mouth");

// Thrown inside the parser, caught by parseCharacter: a validation failure.
struct Invalid
{
    // The whole text for the user, place included; parseCharacter passes it on unchanged.
    QString message;
};

// Long or hostile text is cut before it goes into a message.
QString shown(const QString &text)
{
    return shownInError(text);
}

// The cut comes before the quotes are added, so shortened text still has its closing quote.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

// Where a value sits in the file, such as animations.Greet.frames[2].ms.
// Built as a chain of stack objects and spelt out only for an error, since
// most files have none.
class Path
{
public:
    Path() = default;           // the top level
    // The child keeps a pointer to this object, so the parent must stay alive and in place for as
    // long as the child is used. index() has the same rule.
    Path key(const QString &key) const { return Path(this, key, -1); }
    Path index(qsizetype i) const { return Path(this, QString(), i); }

    // Recurses to the top level and spells the steps on the way back. For
    // animations.Greet.frames[2].ms the index step adds "[2]" without a dot, and the first key
    // gets no dot because the head is still empty.
    QString text() const
    {
        if (!m_parent)
            return QString();
        QString head = m_parent->text();
        if (m_index >= 0)
            return head + QStringLiteral("[%1]").arg(m_index);
        return head.isEmpty() ? shown(m_key) : head + QLatin1Char('.') + shown(m_key);
    }

private:
    Path(const Path *parent, const QString &key, qsizetype index)
        : m_parent(parent), m_key(key), m_index(index) {}

    // Null only for the top level, where text() ends its recursion. Not owned.
    const Path *m_parent = nullptr;
    QString m_key;
    // -1 marks a step by key; 0 or more is a place in an array, and then m_key is empty.
    qsizetype m_index = -1;
};

// Never returns, so code after a failed check can rely on the value having passed.
[[noreturn]] void invalid(const Path &path, const QString &why)
{
    throw Invalid{path.text() + QStringLiteral(": ") + why};
}

// The names carry their article to fit after "got" in a message. An undefined value gives
// "nothing".
QString typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Up to 12 significant digits, with an exponent where that is shorter: 0.05 stays "0.05", and a
// huge value does not fill the message with zeros.
QString number(double v)
{
    return QString::number(v, 'g', 12);
}

// Tab and newline count as control characters here, so names and descriptions are held to a single
// line. Characters from U+0080 up pass.
bool hasControlCharacters(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// An object being read, with where it sits for its errors.
class Fields
{
public:
    // After this check the other methods can look keys up without asking again whether the value
    // is an object. The path is copied, but its parents are still reached by pointer and must
    // outlive this object.
    Fields(const QJsonValue &value, const Path &path) : m_path(path)
    {
        if (!value.isObject())
            invalid(m_path, QStringLiteral("expected an object, got %1").arg(typeName(value)));
        m_object = value.toObject();
    }

    const Path &path() const { return m_path; }
    // The result points at m_path in this object, so it must not be used after the Fields is gone.
    Path pathOf(const QString &key) const { return m_path.key(key); }
    const QJsonObject &object() const { return m_object; }

    // Refuses keys outside the given set, before any value is read, so a
    // misspelt key is reported as such rather than as a missing one.
    void allow(std::initializer_list<QLatin1String> keys) const
    {
        // Counts how many of the allowed keys are present. Keys are unique within the object, so
        // when the count equals the object's size there can be no unknown one: 8 allowed keys
        // found among 8 is fine, 8 among 9 means one is foreign. The list must not name a key
        // twice, or the count would be too high.
        const auto known = std::count_if(keys.begin(), keys.end(), [&](QLatin1String key) {
            return m_object.contains(key);
        });
        if (known == m_object.size())
            return;
        // Reached only when an unknown key exists; this slower search is there to name it.
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            const QString key = it.key();
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                invalid(pathOf(key), QStringLiteral("unknown key"));
        }
    }

    bool has(const QString &key) const { return m_object.contains(key); }

    // Only absence is refused here. A key set to null is present, and the type check that follows
    // reports it as null.
    QJsonValue required(const QString &key) const
    {
        if (!m_object.contains(key))
            invalid(pathOf(key), QStringLiteral("missing"));
        return m_object.value(key);
    }

    QString string(const QString &key, int minLength, int maxLength) const
    {
        return checkedString(required(key), pathOf(key), minLength, maxLength);
    }

    // The fallback applies only when the key is absent and is not range-checked. A key that is
    // present with null or the wrong type is an error, not a request for the default.
    double real(const QString &key, double low, double high, double fallback) const
    {
        if (!has(key))
            return fallback;
        return checkedReal(m_object.value(key), pathOf(key), low, high);
    }

    int integer(const QString &key, int low, int high) const
    {
        return checkedInteger(required(key), pathOf(key), low, high);
    }

    // The overload with a fallback makes the key optional; without one, a missing key is an error.
    int integer(const QString &key, int low, int high, int fallback) const
    {
        return has(key) ? integer(key, low, high) : fallback;
    }

    // Strict about the type: 0, 1 and "true" are refused, not converted.
    bool boolean(const QString &key, bool fallback) const
    {
        if (!has(key))
            return fallback;
        const QJsonValue v = m_object.value(key);
        if (!v.isBool())
            invalid(pathOf(key), QStringLiteral("expected a boolean, got %1").arg(typeName(v)));
        return v.toBool();
    }

    // The expected text is a noun with its article, put straight into the message. The finite test
    // matters to the callers: NaN compares false with both bounds and would pass their range
    // tests.
    static double finiteNumber(const QJsonValue &v, const Path &path, const char *expected)
    {
        if (!v.isDouble())
            invalid(path, QStringLiteral("expected %1, got %2").arg(QLatin1String(expected), typeName(v)));
        const double d = v.toDouble();
        if (!std::isfinite(d))
            invalid(path, QStringLiteral("is not a finite number"));
        return d;
    }

    // Both bounds are inclusive. An empty string gets the plainer "is empty" only when the minimum
    // is 1.
    static QString checkedString(const QJsonValue &v, const Path &path, int minLength,
                                 int maxLength)
    {
        if (!v.isString())
            invalid(path, QStringLiteral("expected a string, got %1").arg(typeName(v)));
        QString s = v.toString();
        if (s.size() < minLength || s.size() > maxLength)
            invalid(path, minLength == 1 && s.isEmpty()
                              ? QStringLiteral("is empty")
                              : QStringLiteral("length %1 is out of range %2..%3")
                                    .arg(s.size()).arg(minLength).arg(maxLength));
        return s;
    }

    static double checkedReal(const QJsonValue &v, const Path &path, double low, double high)
    {
        const double d = finiteNumber(v, path, "a number");
        if (d < low || d > high)
            invalid(path, QStringLiteral("%1 is out of range %2..%3")
                              .arg(number(d), number(low), number(high)));
        return d;
    }

    // The whole-number and range tests are made on the double, before the cast, because converting
    // a double outside the range of int is undefined. 10.0 passes as 10, and 10.5 is refused.
    static int checkedInteger(const QJsonValue &v, const Path &path, int low, int high)
    {
        const double d = finiteNumber(v, path, "an integer");
        if (d != std::floor(d))
            invalid(path, QStringLiteral("%1 is not an integer").arg(number(d)));
        if (d < low || d > high)
            invalid(path, QStringLiteral("%1 is out of range %2..%3").arg(number(d)).arg(low).arg(high));
        return int(d);
    }

private:
    Path m_path;
    QJsonObject m_object;
};

// Bounds the entry count before the caller reserves memory or walks the entries. Both limits are
// inclusive.
QJsonArray checkedArray(const QJsonValue &v, const Path &path, int minSize, int maxSize)
{
    if (!v.isArray())
        invalid(path, QStringLiteral("expected an array, got %1").arg(typeName(v)));
    QJsonArray a = v.toArray();
    if (a.size() < minSize || a.size() > maxSize)
        invalid(path, QStringLiteral("%1 entries, expected %2..%3")
                          .arg(a.size()).arg(minSize).arg(maxSize));
    return a;
}

// QChar::isLetter() would also accept letters of other scripts, which the name and id rules leave
// out.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// SVG ids the runtime may draw: an XML name in ASCII.
bool isValidId(const QString &id)
{
    // The emptiness test has to come first, since id[0] is read in the same condition.
    if (id.isEmpty() || id.size() > kMaxIdLength || !(isAsciiLetter(id[0]) || id[0] == u'_'))
        return false;
    // "arm-2.left" passes; "2arm" fails on its first character, and "a:b" fails here because the
    // colon is not in the set.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'-' || c == u'.';
    });
}

// The length is checked first, so an overlong id is reported by its length and not as a malformed
// one.
QString checkedId(const QJsonValue &v, const Path &path)
{
    const QString id = Fields::checkedString(v, path, 1, kMaxIdLength);
    if (!isValidId(id))
        invalid(path, QStringLiteral("%1 is not a valid element id").arg(quoted(id)));
    return id;
}

// Animation names: letters, digits, "_" and "-", starting with a letter.
bool isValidAnimationName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength || !isAsciiLetter(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'-';
    });
}

// No path separator: espeak-ng reads a voice named with one as a file path.
bool isValidVoiceName(const QString &name)
{
    // An empty name would pass, as all_of is true for no characters; readVoice has already
    // required at least one.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'_';
    });
}

// The names espeak-ng gives its MBROLA voices ("mb-en1", "english-mb-en1",
// "afrikaans-mbrola-1"); the speech engine knows the rest from its data.
bool isMbrolaVoiceName(const QString &name)
{
    // What follows the first "+" is cut off for the "mb-" tests: "mb-en1+f2" is judged as
    // "mb-en1". The word "mbrola" is looked for in the whole name.
    const QString language = name.section(u'+', 0, 0);
    return language.startsWith(QLatin1String("mb-"), Qt::CaseInsensitive)
           || language.contains(QLatin1String("-mb-"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("mbrola"), Qt::CaseInsensitive);
}

// The order matters to readMouth and checkArtwork, which go through the shapes in it: with two bad
// shapes, the earlier one here is reported. readMouth's list of allowed keys repeats these names,
// so a new shape has to be added in both places.
const QStringList &mouthShapes()
{
    static const QStringList shapes{QStringLiteral("closed"), QStringLiteral("open"),
                                    QStringLiteral("wide"), QStringLiteral("round")};
    return shapes;
}

// The complete set a frame may name; the error for any other sound lists them in this order.
const QStringList &soundNames()
{
    static const QStringList sounds{QStringLiteral("pop"), QStringLiteral("chime"),
                                    QStringLiteral("whoosh"), QStringLiteral("sparkle"),
                                    QStringLiteral("thud")};
    return sounds;
}

// Used for one parse. The read methods return only complete, checked values and leave by throwing
// Invalid otherwise, so a half-read character never reaches the caller.
class Reader
{
public:
    explicit Reader(const ParseOptions &options) : m_options(options) {}

    CharacterData read(const QJsonValue &top)
    {
        const Path root;
        const Fields f(top, root);
        f.allow({QLatin1String("format"), QLatin1String("version"), QLatin1String("name"),
                 QLatin1String("description"), QLatin1String("width"), QLatin1String("height"),
                 QLatin1String("voice"), QLatin1String("svg"), QLatin1String("mouth"),
                 QLatin1String("animations")});

        // A minimum of 0 lets an empty format through the length check, so it gets the message
        // naming the expected value.
        if (f.string(QStringLiteral("format"), 0, 64) != QLatin1String("horavox-character"))
            invalid(f.pathOf(QStringLiteral("format")), QStringLiteral("expected \"horavox-character\""));
        // Compared as a double, so 1 and 1.0 are both version 1. The two messages separate another
        // version from a value of the wrong type.
        const QJsonValue version = f.required(QStringLiteral("version"));
        if (!version.isDouble() || version.toDouble() != 1)
            invalid(f.pathOf(QStringLiteral("version")),
                    version.isDouble()
                        ? QStringLiteral("%1 is not supported, expected 1").arg(number(version.toDouble()))
                        : QStringLiteral("expected an integer, got %1").arg(typeName(version)));

        CharacterData c;
        c.name = f.string(QStringLiteral("name"), 1, kMaxNameLength);
        // A name of spaces alone has a valid length but would show as nothing, hence the trimmed
        // test.
        if (hasControlCharacters(c.name) || c.name.trimmed().isEmpty())
            invalid(f.pathOf(QStringLiteral("name")), QStringLiteral("must be printable text"));
        c.description = f.string(QStringLiteral("description"), 0, kMaxDescriptionLength);
        if (hasControlCharacters(c.description))
            invalid(f.pathOf(QStringLiteral("description")), QStringLiteral("has control characters"));
        // The lower bound also guarantees a nonzero area, which checkDrawingCost divides by.
        c.frameSize = QSize(f.integer(QStringLiteral("width"), 16, 512),
                            f.integer(QStringLiteral("height"), 16, 512));
        c.voice = readVoice(f);
        // Converted to UTF-8 once; checkSvg and the renderer both take these bytes.
        c.svg = f.string(QStringLiteral("svg"), 1, int(kMaxCharacterFileBytes)).toUtf8();
        // Read before the animations, since a frame may use "@mouth" only when the character has a
        // mouth.
        if (f.has(QStringLiteral("mouth")))
            c.mouth = readMouth(f);
        c.animations = readAnimations(f, !c.mouth.isEmpty());
        // checkDrawingTime draws this animation first. The lookup ignores case, so a file may
        // spell it "restpose".
        if (!c.animation(QStringLiteral("RestPose")))
            invalid(f.pathOf(QStringLiteral("animations")), QStringLiteral("has no RestPose"));

        // Last, because it follows the ids in the mouth and in the frames, and because a simple
        // field error should be found before the SVG is loaded and drawn.
        checkArtwork(c);
        return c;
    }

private:
    // A reference, so the options must outlive the Reader; parseCharacter keeps both within one
    // call.
    const ParseOptions &m_options;

    // The name goes through the character set, the MBROLA test and then the caller's own test, so
    // that callback only sees names with permitted characters.
    Voice readVoice(const Fields &top)
    {
        const Fields f(top.required(QStringLiteral("voice")), top.pathOf(QStringLiteral("voice")));
        f.allow({QLatin1String("name"), QLatin1String("pitch"), QLatin1String("rate")});
        Voice voice;
        voice.name = f.string(QStringLiteral("name"), 1, 64);
        if (!isValidVoiceName(voice.name))
            invalid(f.pathOf(QStringLiteral("name")),
                    QStringLiteral("%1 is not a voice name (letters, digits, + - _)")
                        .arg(quoted(voice.name)));
        if (isMbrolaVoiceName(voice.name))
            invalid(f.pathOf(QStringLiteral("name")),
                    QStringLiteral("%1 is an MBROLA voice: espeak-ng would run another program for it")
                        .arg(quoted(voice.name)));
        // The callback is optional. It returns the reason for refusing a voice, or an empty string
        // to accept it.
        if (m_options.voiceRefusal)
            if (const QString why = m_options.voiceRefusal(voice.name); !why.isEmpty())
                invalid(f.pathOf(QStringLiteral("name")), why);
        // A file that leaves these out gets pitch 50 and rate 175.
        voice.pitch = f.integer(QStringLiteral("pitch"), 0, 99, 50);
        voice.rate = f.integer(QStringLiteral("rate"), 80, 450, 175);
        return voice;
    }

    // Called only when the key exists. A shape the file leaves out is absent from the map, so
    // whoever looks one up must be ready for that.
    QMap<QString, QString> readMouth(const Fields &top)
    {
        const Fields f(top.object().value(QLatin1String("mouth")), top.pathOf(QStringLiteral("mouth")));
        f.allow({QLatin1String("closed"), QLatin1String("open"), QLatin1String("wide"),
                 QLatin1String("round")});
        QMap<QString, QString> mouth;
        // The value is dropped; the call is here to throw when "closed", the one mandatory shape,
        // is missing.
        f.required(QStringLiteral("closed"));
        for (const QString &shape : mouthShapes())
            if (f.has(shape))
                mouth.insert(shape, checkedId(f.object().value(shape), f.pathOf(shape)));
        return mouth;
    }

    // The animations come in the key order of QJsonObject, which need not be the order in the
    // file.
    QList<Animation> readAnimations(const Fields &top, bool hasMouth)
    {
        const Fields f(top.required(QStringLiteral("animations")),
                       top.pathOf(QStringLiteral("animations")));
        const QJsonObject &all = f.object();
        if (all.isEmpty() || all.size() > kMaxAnimations)
            invalid(f.path(), QStringLiteral("%1 entries, expected 1..%2")
                                  .arg(all.size()).arg(kMaxAnimations));
        QList<Animation> animations;
        QHash<QString, QString> seen;   // folded name -> name as written
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString name = it.key();
            if (!isValidAnimationName(name))
                invalid(f.pathOf(name),
                        QStringLiteral("not a valid animation name (a letter, then letters, "
                                       "digits, _ or -, at most %1)").arg(kMaxNameLength));
            // "Greet" and "greet" are distinct JSON keys, but CharacterData::animation ignores
            // case and could only ever reach the first of them.
            const QString folded = name.toLower();
            if (const auto other = seen.constFind(folded); other != seen.cend())
                invalid(f.pathOf(name), QStringLiteral("differs only in case from %1").arg(*other));
            seen.insert(folded, name);
            animations.append(readAnimation(name, it.value(), f.pathOf(name), hasMouth));
        }
        return animations;
    }

    Animation readAnimation(const QString &name, const QJsonValue &v, const Path &path,
                            bool hasMouth)
    {
        const Fields f(v, path);
        f.allow({QLatin1String("loop"), QLatin1String("frames")});
        Animation a;
        a.name = name;
        a.loop = f.boolean(QStringLiteral("loop"), false);
        // A named object and not a temporary: the path of each frame points back to it throughout
        // the loop below.
        const Path framesPath = f.pathOf(QStringLiteral("frames"));
        const QJsonArray frames = checkedArray(f.required(QStringLiteral("frames")), framesPath,
                                               1, kMaxFrames);
        a.frames.reserve(frames.size());
        for (qsizetype i = 0; i < frames.size(); ++i)
            a.frames.append(readFrame(frames[i], framesPath.index(i), hasMouth));
        return a;
    }

    Frame readFrame(const QJsonValue &v, const Path &path, bool hasMouth)
    {
        const Fields f(v, path);
        f.allow({QLatin1String("ms"), QLatin1String("parts"), QLatin1String("sound")});
        Frame frame;
        // The lower bound rules out zero and negative durations. The upper one is 10 seconds a
        // frame.
        frame.durationMs = f.integer(QStringLiteral("ms"), 10, 10000);
        // No sound leaves the field untouched. An explicit empty string is refused, not read as
        // silence.
        if (f.has(QStringLiteral("sound"))) {
            frame.sound = f.string(QStringLiteral("sound"), 1, 64);
            if (!soundNames().contains(frame.sound))
                invalid(f.pathOf(QStringLiteral("sound")),
                        QStringLiteral("%1 is not one of %2")
                            .arg(quoted(frame.sound), soundNames().join(QStringLiteral(", "))));
        }
        const Path partsPath = f.pathOf(QStringLiteral("parts"));
        const QJsonArray parts = checkedArray(f.required(QStringLiteral("parts")), partsPath, 1,
                                              kMaxParts);
        frame.parts.reserve(parts.size());
        for (qsizetype i = 0; i < parts.size(); ++i)
            frame.parts.append(readPart(parts[i], partsPath.index(i), hasMouth));
        return frame;
    }

    // A part has two spellings: a bare string is its id alone, and an object adds the placement.
    // The short form leaves the other members as PartRef initialises them.
    PartRef readPart(const QJsonValue &v, const Path &path, bool hasMouth)
    {
        PartRef part;
        if (v.isString()) {
            part.id = Fields::checkedString(v, path, 1, kMaxIdLength);
            checkPartId(part.id, path, hasMouth);
            return part;
        }
        // Fields would refuse the value too, but its message would not mention that a plain id is
        // allowed.
        if (!v.isObject())
            invalid(path, QStringLiteral("expected an element id or an object, got %1").arg(typeName(v)));
        const Fields f(v, path);
        f.allow({QLatin1String("id"), QLatin1String("dx"), QLatin1String("dy"),
                 QLatin1String("rotate"), QLatin1String("cx"), QLatin1String("cy"),
                 QLatin1String("scale"), QLatin1String("sx"), QLatin1String("sy"),
                 QLatin1String("skew"), QLatin1String("opacity")});
        const Path idPath = f.pathOf(QStringLiteral("id"));
        part.id = Fields::checkedString(f.required(QStringLiteral("id")), idPath, 1, kMaxIdLength);
        checkPartId(part.id, idPath, hasMouth);
        part.dx = f.real(QStringLiteral("dx"), -kMaxOffset, kMaxOffset, 0);
        part.dy = f.real(QStringLiteral("dy"), -kMaxOffset, kMaxOffset, 0);
        part.rotate = f.real(QStringLiteral("rotate"), -kMaxRotate, kMaxRotate, 0);
        part.cx = f.real(QStringLiteral("cx"), -kMaxOffset, kMaxOffset, 0);
        part.cy = f.real(QStringLiteral("cy"), -kMaxOffset, kMaxOffset, 0);
        // Cannot be negative; mirroring is left to sx and sy. It multiplies with them in
        // partTransform, so the stretch along an axis can run from 0.05 * 0.05 = 0.0025 to 20 * 20
        // = 400.
        part.scale = f.real(QStringLiteral("scale"), 0.05, 20, 1);
        part.sx = stretch(f, QStringLiteral("sx"));
        part.sy = stretch(f, QStringLiteral("sy"));
        part.skew = f.real(QStringLiteral("skew"), -kMaxSkew, kMaxSkew, 0);
        // A part with opacity 0 is still a part: its id must exist, and it counts in the drawing
        // checks.
        part.opacity = f.real(QStringLiteral("opacity"), 0, 1, 1);
        return part;
    }

    // A stretch may mirror (negative) but never flattens a part to nothing.
    static double stretch(const Fields &f, const QString &key)
    {
        // The range test cannot exclude the middle, so values near 0 are caught next: -0.5 mirrors
        // at half size, 0.05 is just allowed and 0.04 is refused.
        const double v = f.real(key, -kMaxStretch, kMaxStretch, 1);
        if (std::abs(v) < kMinStretch)
            invalid(f.pathOf(key), QStringLiteral("%1 is too close to 0 (at least %2 either way)")
                                       .arg(number(v), number(kMinStretch)));
        return v;
    }

    // Checks only the spelling. Whether the artwork has such an element is settled in
    // checkArtwork, once the SVG is loaded.
    static void checkPartId(const QString &id, const Path &path, bool hasMouth)
    {
        if (id == kMouthPart) {
            if (!hasMouth)
                invalid(path, QStringLiteral("\"@mouth\" needs a mouth object"));
        } else if (!isValidId(id)) {
            invalid(path, QStringLiteral("%1 is not a valid element id").arg(quoted(id)));
        }
    }

    // Every id the file names must be an element of the artwork. The first
    // field naming a missing one is reported, in the order the file was read.
    void checkArtwork(CharacterData &c) const
    {
        // Runs before the renderer is given the bytes, so artwork refused here is not loaded. It
        // also yields the element counts that checkDrawingCost needs.
        const SvgCheck svg = checkSvg(c.svg, c.frameSize);
        if (!svg.error.isEmpty())
            throw Invalid{svg.error};
        // The same renderer serves the id lookups, the timing and the finished character, so the
        // SVG is loaded once here.
        auto kept = std::make_shared<QSvgRenderer>();
        QSvgRenderer &renderer = *kept;
        if (!renderer.load(c.svg) || !renderer.isValid())
            throw Invalid{QStringLiteral("svg: the renderer cannot read it")};
        // Ids already found. Frames tend to repeat the same parts, and this saves asking the
        // renderer again for each.
        QSet<QString> present;
        // The place is passed as a callable, so its text is built only for an id that is missing.
        auto require = [&](const QString &id, auto where) {
            // "@mouth" is no element of its own; the shapes it stands for are checked just below.
            if (id == kMouthPart || present.contains(id))
                return;
            if (!renderer.elementExists(id))
                throw Invalid{QStringLiteral("svg: no element with id %1 (named by %2)")
                                  .arg(quoted(id), where())};
            present.insert(id);
        };
        for (const QString &shape : mouthShapes())
            if (c.mouth.contains(shape))
                require(c.mouth.value(shape), [&] { return QStringLiteral("mouth.") + shape; });
        for (const Animation &a : c.animations)
            for (qsizetype i = 0; i < a.frames.size(); ++i)
                for (qsizetype j = 0; j < a.frames[i].parts.size(); ++j)
                    require(a.frames[i].parts[j].id, [&] {
                        return QStringLiteral("animations.%1.frames[%2].parts[%3]")
                            .arg(a.name).arg(i).arg(j);
                    });
        // Before the timing, because it only adds numbers: a frame with far too many elements is
        // refused without being drawn.
        checkDrawingCost(c, svg.drawnElements);
        checkDrawingTime(c, renderer);
        // Has to come after the last use of the renderer here. A QObject can be moved only by the
        // thread it belongs to, and from then on it is the other thread's to use.
        if (m_options.rendererThread)
            kept->moveToThread(m_options.rendererThread);
        c.renderer = std::move(kept);
    }

    // The processor time this thread has used: what drawing costs, however
    // busy the machine is with other work.
    static qint64 threadCpuNs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        // The seconds are widened before the multiplication, which would overflow in 32 bits after
        // 2 seconds.
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    // What the counts above miss (transforms, strokes set by class, filters)
    // shows in the time. Each part is drawn once, alone, at every size (to a quarter) it is
    // drawn at; a frame takes what its parts take together, its mouth as
    // the slowest mouth shape.
    void checkDrawingTime(const CharacterData &c, QSvgRenderer &renderer) const
    {
        QHash<QString, qint64> partNs;   // "id@scale" -> nanoseconds to draw
        // 2 ms. A part drawn within it is not measured again.
        constexpr qint64 kRedrawAboveNs = 2000000;
        // Taken before the warm-up drawing, so that one counts towards the total limit, though not
        // towards a part's own time.
        const qint64 start = threadCpuNs();
        // The first drawing pays for setting the painter up; it is not the part's.
        if (const Animation *rest = c.animation(QStringLiteral("RestPose")))
            drawFrame(renderer, c, rest->frames.first(), QStringLiteral("closed"), m_options.devicePixelRatio);
        // Returns the time for one id at one rounded size, drawing it only on the first request.
        // Throws Invalid when loading is cancelled or the total is used up.
        const auto timePart = [&](const QString &id, const PartRef &drawnAs) {
            // The time follows the area drawn: a part is timed at its larger
            // stretch, rounded up to a quarter, so a squash tweened over many
            // frames costs a few drawings here, not one a frame.
            const double reach = std::max(std::abs(drawnAs.scale * drawnAs.sx),
                                          std::abs(drawnAs.scale * drawnAs.sy));
            // Scale 1 with sx 1.1 gives 4.4, rounded up to 5, so size 1.25; the smallest size is
            // 0.25. The 1e-9 keeps a product a hair above an exact quarter, through floating-point
            // error, from being timed one step larger.
            const double size = std::ceil(reach * 4 - 1e-9) / 4;
            const QString key = QStringLiteral("%1@%2").arg(id).arg(size);
            if (const auto it = partNs.constFind(key); it != partNs.cend())
                return *it;
            // Looked at before each new drawing, so a cancel takes effect after at most one more
            // part. It surfaces as an ordinary load error.
            if (m_options.cancel && m_options.cancel->load())
                throw Invalid{QStringLiteral("file: loading was cancelled")};
            // Checked before a part is drawn, not after: a part that is itself
            // too slow then gets its frame named, however busy the machine.
            if (threadCpuNs() - start > kMaxAllFramesDrawMs * 1000000)
                throw Invalid{QStringLiteral("file: drawing its parts takes more than %1 ms")
                                  .arg(kMaxAllFramesDrawMs)};
            // Drawn with the rounded size alone: rotation, skew, offset and opacity are left out,
            // which lets one measurement serve the differently posed uses of the part.
            Frame alone;
            PartRef part;
            part.id = id;
            part.scale = size;
            alone.parts.append(part);
            // A busy machine only ever adds time: a part that seems slow is
            // drawn again, and its quickest time counts.
            qint64 ns = std::numeric_limits<qint64>::max();
            // ns starts at the maximum, so the first attempt always runs. With 5 ms and then 1.8
            // ms the loop stops after two, and 1.8 ms counts.
            for (int attempt = 0; attempt < 3 && ns > kRedrawAboveNs; ++attempt) {
                const qint64 before = threadCpuNs();
                // No mouth shape is needed: the frame holds a real element id, never "@mouth".
                drawFrame(renderer, c, alone, QString(), m_options.devicePixelRatio);
                ns = std::min(ns, threadCpuNs() - before);
            }
            partNs.insert(key, ns);
            return ns;
        };
        for (const Animation &a : c.animations)
            for (qsizetype i = 0; i < a.frames.size(); ++i) {
                qint64 ns = 0;
                for (const PartRef &p : a.frames[i].parts) {
                    if (p.id != kMouthPart) {
                        ns += timePart(p.id, p);
                        continue;
                    }
                    // Which shape will be showing is not known here, so the frame is charged for
                    // the worst one at this part's size.
                    qint64 slowest = 0;
                    for (const QString &id : c.mouth)
                        slowest = std::max(slowest, timePart(id, p));
                    ns += slowest;
                }
                // Whole milliseconds are compared, the fraction dropped, so a frame is refused
                // only from one full millisecond above the limit.
                if (const qint64 ms = ns / 1000000; ms > kMaxFrameDrawMs)
                    throw Invalid{QStringLiteral("animations.%1.frames[%2]: takes %3 ms to draw, "
                                                 "more than %4")
                                      .arg(a.name).arg(i).arg(ms).arg(kMaxFrameDrawMs)};
            }
    }

    // A frame may name one large group many times; what bounds the time to
    // draw it is the sum over its parts.
    static void checkDrawingCost(const CharacterData &c, const QHash<QString, qint64> &drawn)
    {
        const qint64 area = qint64(c.frameSize.width()) * c.frameSize.height();
        // The larger the frame, the fewer elements it may draw: 256x256 has four times the pixels
        // of 128x128 and gets a quarter of the budget. The minimum of 1 keeps a frame of a single
        // element drawable.
        const qint64 budget = std::max<qint64>(1, kMaxDrawnElementPixels / area);
        // The mouth counts as its largest shape. An id without a count is taken as one element.
        qint64 mouth = 0;
        for (const QString &id : c.mouth)
            mouth = std::max(mouth, drawn.value(id, 1));
        for (const Animation &a : c.animations)
            for (qsizetype i = 0; i < a.frames.size(); ++i) {
                // Repeats are added each time: a group of 50 elements named ten times counts as
                // 500.
                qint64 total = 0;
                for (const PartRef &p : a.frames[i].parts)
                    total += p.id == kMouthPart ? mouth : drawn.value(p.id, 1);
                if (total > budget)
                    throw Invalid{QStringLiteral("animations.%1.frames[%2]: draws %3 elements, more "
                                                 "than %4 for a %5x%6 frame")
                                      .arg(a.name).arg(i).arg(total).arg(budget)
                                      .arg(c.frameSize.width()).arg(c.frameSize.height())};
            }
    }
};

QString jsonError(const QByteArray &bytes, const QJsonParseError &error)
{
    // The offset is in bytes; report a line as well, it is what an editor shows.
    const qsizetype offset = std::clamp<qsizetype>(error.offset, 0, bytes.size());
    const qsizetype line = bytes.left(offset).count('\n') + 1;
    return QStringLiteral("file: not valid JSON at line %1 (offset %2): %3")
        .arg(line).arg(error.offset).arg(error.errorString());
}

// ASCII letters compare without case; everything else must match exactly.
bool sameNameIgnoringCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QChar x = a[i], y = b[i];
        if (x == y)
            continue;
        // Setting bit 0x20 turns "A" (0x41) into "a" (0x61). Both must be letters first, since the
        // same bit would also make "@" equal to a backtick.
        if (!isAsciiLetter(x) || !isAsciiLetter(y) || (x.unicode() | 0x20) != (y.unicode() | 0x20))
            return false;
    }
    return true;
}

} // namespace

// The kind is told from the bytes, not from a file name. The result holds either data or an error,
// and an Invalid thrown by Reader does not leave this function.
LoadResult parseCharacter(const QByteArray &bytes, const ParseOptions &options)
{
    if (fileKind(bytes) != FileKind::Horavox)
        return parseClassicCharacter(bytes, options);
    // Checked here as well as in loadCharacterFile, for callers that bring their own bytes.
    if (bytes.size() > kMaxCharacterFileBytes)
        return {std::nullopt, QStringLiteral("file: %1 bytes is larger than the limit of %2")
                                  .arg(bytes.size()).arg(kMaxCharacterFileBytes)};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, jsonError(bytes, error)};
    if (!doc.isObject())
        return {std::nullopt, QStringLiteral("file: expected a JSON object at the top level")};
    try {
        return {Reader(options).read(doc.object()), QString()};
    } catch (const Invalid &e) {
        return {std::nullopt, e.message};
    }
}

// Errors begin with the path, including those from the parser, which knows nothing of the file.
LoadResult loadCharacterFile(const QString &path, const ParseOptions &options)
{
    // Only regular files: a FIFO or a device would block the read or never end.
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link to a regular file is accepted, and a broken link
    // is reported as missing.
    if (!info.exists())
        return {std::nullopt, QStringLiteral("%1: no such file").arg(path)};
    if (!info.isFile())
        return {std::nullopt, QStringLiteral("%1: not a regular file").arg(path)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("%1: %2").arg(path, file.errorString())};
    // Read one byte past the limit rather than trusting size(), which a pipe or
    // a growing file would get wrong. The first bytes tell which limit holds.
    QByteArray bytes = file.read(8);
    const qint64 limit = fileKind(bytes) == FileKind::Horavox ? kMaxCharacterFileBytes : kMaxClassicFileBytes;
    // The 8 bytes already read are taken off. With a limit of 100 this reads up to 93 more, and a
    // total of 101 shows the file is too large.
    bytes += file.read(limit + 1 - bytes.size());
    if (bytes.size() > limit)
        return {std::nullopt, QStringLiteral("%1: file: larger than the limit of %2 bytes")
                                  .arg(path).arg(limit)};
    LoadResult result = parseCharacter(bytes, options);
    if (!result.data)
        result.error = path + QStringLiteral(": ") + result.error;
    return result;
}

// Only names the folder; it is neither created nor checked for existence.
QString userCharacterDir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // Relative values are to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Horavox/characters");
}

namespace {
// Resolves links and ".." for a path that exists. canonicalFilePath() is empty for one that does
// not, so the path is then tidied as text only.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool isWithin(const QString &path, const QString &folder)
{
    const QString p = canonicalOrClean(path);
    const QString f = canonicalOrClean(folder);
    // The added slash stops "/src/build2" from counting as inside "/src/build". The folder itself
    // counts as within.
    return p == f || p.startsWith(f + QLatin1Char('/'));
}
} // namespace

// Earlier folders take precedence in findCharacterFile: the environment, the user's own, the build
// tree, the installation. Folders that do not exist stay in the list. An empty programDir leaves
// out the entries that depend on it.
QStringList characterSearchDirs(const QString &programDir)
{
    QStringList dirs;
    const QStringList fromEnv =
        qEnvironmentVariable("HORAVOX_CHARACTERS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Entries are split at colons and kept as written, so a relative one depends on the working
    // directory.
    dirs << fromEnv;
    dirs << userCharacterDir();
    // Run from its build tree (the program or a test), the program uses the
    // characters built there before an installed copy, which may be older.
    // An installed program never looks into the tree it was built in.
    const QString buildTree = QStringLiteral(HORAVOX_BUILD_DIR);
    if (!programDir.isEmpty() && !buildTree.isEmpty() && isWithin(programDir, buildTree))
        dirs << QStringLiteral(HORAVOX_BUILD_CHARACTERS_DIR);
    // The shipped characters, beside the installed program first, wherever
    // it was installed; then where the build meant to install them.
    if (!programDir.isEmpty())
        dirs << QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(HORAVOX_SHARE_FROM_BIN "/characters")));
    const QString configured = QStringLiteral(HORAVOX_SHARE_DIR "/characters");
    // A comparison of text, which works because the entry above was cleaned. A program in
    // /usr/local/bin gives /usr/local/share/horavox/characters with the default settings, the same
    // as the configured folder, and it is listed once.
    if (!dirs.contains(configured))
        dirs << configured;
    return dirs;
}

// applicationDirPath() needs an application object; without one the program's place counts as
// unknown.
QStringList characterSearchDirs()
{
    return characterSearchDirs(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                            : QString());
}

// Returns an empty string when nothing matches. A plain name is searched in the folders; a name
// with a slash is not.
QString findCharacterFile(const QString &file, const QStringList &dirs)
{
    // A NUL inside the name would end the path early once it reaches the system.
    if (file.isEmpty() || file.contains(QChar(0)))
        return {};
    // Only an absolute path to an existing file is taken. "sub/pet" yields nothing; it is not
    // resolved against the folders or the working directory.
    if (file.contains(u'/'))
        return QDir::isAbsolutePath(file) && QFileInfo(file).isFile() ? file : QString();
    if (file == QLatin1String(".") || file == QLatin1String("..") || file.contains(u'\\'))
        return {};
    // The folder's rank outweighs the spelling: a match by folded case in an earlier folder is
    // returned before an exact one in a later folder.
    for (const QString &dir : dirs) {
        const QDir folder(dir);
        if (QFileInfo(folder.filePath(file)).isFile())
            return folder.filePath(file);     // an exact match wins over a folded one
        // Sorted, so that of several names differing only in case the same one is chosen on each
        // run. Hidden files are listed because the exact test above would find them too.
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : names)
            if (sameNameIgnoringCase(name, file))
                return folder.filePath(name);
    }
    return {};
}

} // namespace horavox::agent

namespace horavox::agent {

namespace {

// Copies texts into fresh storage, the same text once.
class TextStore
{
public:
    // Assigning a QString only shares its buffer; building one from pointer and length forces a
    // new one. Equal texts then share that single copy, so a part id repeated in hundreds of
    // frames is stored once.
    QString operator()(const QString &s)
    {
        if (s.isEmpty())
            return {};
        if (const auto it = m_seen.constFind(s); it != m_seen.cend())
            return *it;
        const QString copy(s.constData(), s.size());
        m_seen.insert(copy);
        return copy;
    }

private:
    // Lives as long as one call of compacted. The strings handed out keep their buffers after the
    // store is gone.
    QSet<QString> m_seen;
};

// Frames that hold a pose, or come back to one, list the same parts: the
// list is kept once and shared by them all. Found by a hash of the parts and
// compared in full; nothing is written out to compare by.
class PartListStore
{
public:
    QList<PartRef> operator()(const QList<PartRef> &from, TextStore &text)
    {
        if (from.isEmpty())
            return {};
        size_t h = 0;
        for (const PartRef &p : from)
            h = qHashMulti(h, p.id, p.dx, p.dy, p.rotate, p.cx, p.cy, p.scale, p.sx, p.sy, p.skew, p.opacity);
        for (auto it = m_seen.constFind(h); it != m_seen.cend() && it.key() == h; ++it)
            if (std::equal(from.cbegin(), from.cend(), it->cbegin(), it->cend(), same))
                return *it;
        QList<PartRef> parts;
        parts.reserve(from.size());
        for (PartRef p : from) {
            p.id = text(p.id);
            parts.append(p);
        }
        m_seen.insert(h, parts);
        return parts;
    }

private:
    static bool same(const PartRef &a, const PartRef &b)
    {
        return a.id == b.id && a.dx == b.dx && a.dy == b.dy && a.rotate == b.rotate && a.cx == b.cx
            && a.cy == b.cy && a.scale == b.scale && a.sx == b.sx && a.sy == b.sy && a.skew == b.skew
            && a.opacity == b.opacity;
    }

    QMultiHash<size_t, QList<PartRef>> m_seen;
};

// Building from a range allocates a new block for the entries, where copying the list would share
// the old one. The entries are copied as T copies itself, so a T with shared data would still
// share it.
template <typename T>
QList<T> freshList(const QList<T> &from)
{
    return from.isEmpty() ? QList<T>() : QList<T>(from.cbegin(), from.cend());
}

} // namespace

CharacterData compacted(const CharacterData &from)
{
    TextStore text;
    PartListStore partLists;
    CharacterData c;
    c.format = from.format;
    c.name = text(from.name);
    c.description = text(from.description);
    c.frameSize = from.frameSize;
    c.voice = from.voice;
    c.voice.name = text(from.voice.name);
    c.svg = QByteArray(from.svg.constData(), from.svg.size());
    for (auto it = from.mouth.cbegin(); it != from.mouth.cend(); ++it)
        c.mouth.insert(text(it.key()), text(it.value()));
    c.animations.reserve(from.animations.size());
    for (const Animation &a : from.animations) {
        Animation b;
        b.name = text(a.name);
        b.loop = a.loop;
        b.transition = a.transition;
        b.returnAnimation = text(a.returnAnimation);
        b.branching = a.branching;
        b.frames.reserve(a.frames.size());
        for (const Frame &f : a.frames) {
            Frame g;
            g.durationMs = f.durationMs;
            g.sound = text(f.sound);
            g.soundIndex = f.soundIndex;
            g.exitFrame = f.exitFrame;
            g.parts = partLists(f.parts, text);
            g.images = freshList(f.images);
            g.branches = freshList(f.branches);
            g.mouths = freshList(f.mouths);
            b.frames.append(std::move(g));
        }
        c.animations.append(std::move(b));
    }
    c.images.reserve(from.images.size());
    for (const QImage &image : from.images)
        c.images.append(image.copy());
    c.sounds.reserve(from.sounds.size());
    for (const QByteArray &sound : from.sounds)
        c.sounds.append(QByteArray(sound.constData(), sound.size()));
    for (auto it = from.states.cbegin(); it != from.states.cend(); ++it) {
        QList<QString> names;
        names.reserve(it.value().size());
        for (const QString &n : it.value())
            names.append(text(n));
        c.states.insert(text(it.key()), names);
    }
    if (from.renderer)
        c.renderer = std::make_shared<QSvgRenderer>(c.svg);
    return c;
}

} // namespace horavox::agent

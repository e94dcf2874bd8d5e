#include "agent/characterfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace horavox::agent;
using namespace Qt::StringLiterals;

// A loaded character keeps thousands of parts (Merlin about 6,000): its id and
// eleven single-precision numbers, not doubles.
static_assert(sizeof(PartRef) <= sizeof(QString) + 11 * sizeof(float) + 4);

namespace {

const QString kFixture = QStringLiteral(HORAVOX_FIXTURES_DIR "/minimal.acs");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

QJsonObject fixture()
{
    return QJsonDocument::fromJson(readFile(kFixture)).object();
}

// Sets (or, with an undefined value, removes) the value at a path such as
// "animations.Pleased.frames[0].ms" in a JSON tree.
QJsonValue edited(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    if (path.isEmpty())
        return value;
    static const QRegularExpression kIndex(QStringLiteral("^\\[(\\d+)\\](.*)$"));
    QString head = path.takeFirst();
    if (const auto m = kIndex.match(head); m.hasMatch()) {
        QJsonArray array = node.toArray();
        const int i = m.captured(1).toInt();
        if (!m.captured(2).isEmpty())
            path.prepend(m.captured(2));
        const QJsonValue inner = edited(array.at(i), path, value);
        if (inner.isUndefined())
            array.removeAt(i);
        else
            array.replace(i, inner);
        return array;
    }
    const qsizetype bracket = head.indexOf(u'[');
    if (bracket > 0) {
        path.prepend(head.mid(bracket));
        head.truncate(bracket);
    }
    QJsonObject object = node.toObject();
    const QJsonValue inner = edited(object.value(head), path, value);
    if (inner.isUndefined())
        object.remove(head);
    else
        object.insert(head, inner);
    return object;
}

// The fixture with one change. valueJson is a JSON value, or empty to remove the key.
QByteArray fixtureWith(const QString &path, const QByteArray &valueJson)
{
    QJsonValue value = QJsonValue::Undefined;
    if (!valueJson.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + valueJson + "]", &error);
        if (error.error != QJsonParseError::NoError)
            qFatal("bad test value %s", valueJson.constData());
        value = doc.array().at(0);
    }
    const QJsonValue root = edited(fixture(), path.split(u'.'), value);
    return QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact);
}

QByteArray withSvg(const QByteArray &svg)
{
    return fixtureWith(QStringLiteral("svg"), QJsonDocument(QJsonArray{QString::fromUtf8(svg)})
                                                  .toJson(QJsonDocument::Compact)
                                                  .chopped(1)
                                                  .mid(1));
}

// The fixture's own parts, so references from frames still resolve.
const QByteArray kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                         "viewBox=\"0 0 128 128\">";
const QByteArray kParts = "<rect id=\"body\" width=\"9\" height=\"9\"/><rect id=\"mouth_closed\" width=\"1\" "
                          "height=\"1\"/><ellipse id=\"mouth_open\" rx=\"1\" ry=\"1\"/>"
                          "<use id=\"shadow\" xlink:href=\"#body\"/>";

QByteArray svgWith(const QByteArray &inner)
{
    return kHead + kParts + inner + "</svg>";
}

void expectRefused(const LoadResult &r, const QString &error)
{
    QVERIFY2(!r.data, "a broken file loaded");
    QVERIFY2(r.error.startsWith(error), qPrintable(QStringLiteral("got: ") + r.error));
}

void writeFile(const QString &path, const QByteArray &bytes = QByteArray("{}"))
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestCharacterFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void minimalFixtureLoadsWithAllFields();
    void voiceDefaults();
    void compactedCopyHoldsTheSameCharacter();
    void animationLookupIgnoresCase();
    void brokenFields_data();
    void brokenFields();
    void brokenBytes_data();
    void brokenBytes();
    void hostileSvg_data();
    void hostileSvg();
    void innerReferencesLoad();
    void viewBoxApartByCommasOrBlanks();
    void drawingCostPerFrame_data();
    void drawingCostPerFrame();
    void slowCorpusFilesRefusedByTheirCounts_data();
    void slowCorpusFilesRefusedByTheirCounts();
    void slowFrameRefusedWhenDrawn();
    void loadFileErrorsNameThePath();
    void findCharacterFile_data();
    void findCharacterFile();
    void searchDirsInOrder();
    void buildTreeOnlyWhenRunFromIt_data();
    void buildTreeOnlyWhenRunFromIt();
    void shippedCharacterLoads_data();
    void shippedCharacterLoads();
};

void TestCharacterFile::minimalFixtureLoadsWithAllFields()
{
    const LoadResult r = loadCharacterFile(kFixture);
    QVERIFY2(r.data, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());
    const CharacterData &c = *r.data;
    QCOMPARE(c.name, QStringLiteral("Tester"));
    QCOMPARE(c.description, QStringLiteral("A small square that exists to be loaded."));
    QCOMPARE(c.frameSize, QSize(128, 128));
    QCOMPARE(c.voice.name, QStringLiteral("en-us+f3"));
    QCOMPARE(c.voice.pitch, 60);
    QCOMPARE(c.voice.rate, 190);
    QVERIFY(c.svg.startsWith("<?xml"));
    QCOMPARE(c.mouth.value(QStringLiteral("closed")), QStringLiteral("mouth_closed"));
    QCOMPARE(c.mouth.value(QStringLiteral("open")), QStringLiteral("mouth_open"));
    QCOMPARE(c.mouth.size(), 2);
    QCOMPARE(c.animations.size(), 2);

    const Animation *rest = c.animation(QStringLiteral("RestPose"));
    QVERIFY(rest);
    QVERIFY(!rest->loop);
    QCOMPARE(rest->frames.size(), 1);
    QCOMPARE(rest->frames[0].parts.size(), 2);
    QCOMPARE(rest->frames[0].parts[1].id, QStringLiteral("@mouth"));

    const Animation *pleased = c.animation(QStringLiteral("Pleased"));
    QVERIFY(pleased);
    QCOMPARE(pleased->name, QStringLiteral("Pleased"));
    QVERIFY(pleased->loop);
    QCOMPARE(pleased->frames.size(), 2);
    const Frame &f0 = pleased->frames[0];
    QCOMPARE(f0.durationMs, 120);
    QCOMPARE(f0.sound, QStringLiteral("chime"));
    QCOMPARE(f0.parts[0].id, QStringLiteral("body"));
    QCOMPARE(f0.parts[0].scale, 1.0);
    QCOMPARE(f0.parts[0].opacity, 1.0);
    const PartRef &p = f0.parts[1];
    QCOMPARE(p.id, QStringLiteral("mouth_open"));
    QCOMPARE(p.dx, 1.5);
    QCOMPARE(p.dy, -2.0);
    QCOMPARE(p.rotate, -40.0);
    QCOMPARE(p.cx, 64.0);
    QCOMPARE(p.cy, 90.0);
    QCOMPARE(p.scale, 1.25);
    QCOMPARE(p.opacity, 0.5);
    const Frame &f1 = pleased->frames[1];
    QCOMPARE(f1.durationMs, 80);
    QVERIFY(f1.sound.isEmpty());
    QCOMPARE(f1.parts.size(), 3);
}

void TestCharacterFile::compactedCopyHoldsTheSameCharacter()
{
    LoadResult r = loadCharacterFile(QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR "/Merlin.acs"));
    QVERIFY2(r.data, qPrintable(r.error));
    const CharacterData &from = *r.data;
    const CharacterData c = compacted(from);
    QCOMPARE(c.name, from.name);
    QCOMPARE(c.frameSize, from.frameSize);
    QCOMPARE(c.voice.name, from.voice.name);
    QCOMPARE(c.svg, from.svg);
    QCOMPARE(c.mouth, from.mouth);
    QCOMPARE(c.states, from.states);
    QCOMPARE(c.animations.size(), from.animations.size());
    QHash<QString, const QChar *> storage;
    QHash<QString, const PartRef *> lists;   // the parts, written out -> where they are kept
    int shared = 0;
    for (qsizetype i = 0; i < c.animations.size(); ++i) {
        const Animation &a = c.animations[i], &b = from.animations[i];
        QCOMPARE(a.name, b.name);
        QCOMPARE(a.loop, b.loop);
        QCOMPARE(a.frames.size(), b.frames.size());
        for (qsizetype j = 0; j < a.frames.size(); ++j) {
            QCOMPARE(a.frames[j].durationMs, b.frames[j].durationMs);
            QCOMPARE(a.frames[j].sound, b.frames[j].sound);
            QCOMPARE(a.frames[j].parts.size(), b.frames[j].parts.size());
            for (qsizetype k = 0; k < a.frames[j].parts.size(); ++k) {
                const PartRef &p = a.frames[j].parts[k], &q = b.frames[j].parts[k];
                QCOMPARE(p.id, q.id);
                QCOMPARE(partTransform(p), partTransform(q));
                QCOMPARE(p.opacity, q.opacity);
                // Fresh storage, and one for each name however often it is drawn.
                QVERIFY(p.id.constData() != q.id.constData());
                QCOMPARE(storage.value(p.id, p.id.constData()), p.id.constData());
                storage.insert(p.id, p.id.constData());
            }
            // Frames that list the same parts share one list.
            const QList<PartRef> &parts = a.frames[j].parts;
            if (parts.isEmpty())
                continue;
            QString written;
            for (const PartRef &p : parts) {
                written += p.id;
                for (float n : {p.dx, p.dy, p.rotate, p.cx, p.cy, p.scale, p.sx, p.sy, p.skew, p.opacity})
                    written += u'|' + QString::number(n, 'g', 9);
                written += u';';
            }
            const PartRef *kept = lists.value(written, parts.constData());
            QCOMPARE(kept, parts.constData());
            shared += lists.contains(written);
            lists.insert(written, parts.constData());
        }
    }
    QVERIFY(shared > 0);
    // Its own renderer, which knows the same artwork.
    QVERIFY(c.renderer && c.renderer != from.renderer);
    QVERIFY(c.renderer->isValid());
    QVERIFY(c.renderer->elementExists(c.mouth.value(u"closed"_s)));
}

void TestCharacterFile::voiceDefaults()
{
    const LoadResult r = parseCharacter(fixtureWith(QStringLiteral("voice"), R"({"name":"en"})"));
    QVERIFY2(r.data, qPrintable(r.error));
    QCOMPARE(r.data->voice.name, QStringLiteral("en"));
    QCOMPARE(r.data->voice.pitch, 50);
    QCOMPARE(r.data->voice.rate, 175);
}

void TestCharacterFile::animationLookupIgnoresCase()
{
    const LoadResult r = loadCharacterFile(kFixture);
    QVERIFY2(r.data, qPrintable(r.error));
    const CharacterData &c = *r.data;
    const Animation *pleased = c.animation(QStringLiteral("Pleased"));
    QVERIFY(pleased);
    QCOMPARE(c.animation(QStringLiteral("pleased")), pleased);
    QCOMPARE(c.animation(QStringLiteral("PLEASED")), pleased);
    QCOMPARE(c.animation(QStringLiteral("restpose")), c.animation(QStringLiteral("RestPose")));
    QVERIFY(c.animation(QStringLiteral("restpose")) != pleased);
    QVERIFY(!c.animation(QStringLiteral("Please")));
    QVERIFY(!c.animation(QString()));
}

void TestCharacterFile::brokenFields_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("value");   // empty: the key is removed
    QTest::addColumn<QString>("error");

    auto row = [](const char *tag, const char *path, const char *value, const char *error) {
        QTest::newRow(tag) << QString::fromUtf8(path) << QByteArray(value) << QString::fromUtf8(error);
    };
    row("unknown top key", "colour", "\"red\"", "colour: unknown key");
    row("unknown frame key", "animations.Pleased.frames[1].duration", "5",
        "animations.Pleased.frames[1].duration: unknown key");
    row("format", "format", "\"other\"", "format: expected \"horavox-character\"");
    row("version", "version", "2", "version: 2 is not supported, expected 1");
    row("name missing", "name", "", "name: missing");
    row("name empty", "name", "\"\"", "name: is empty");
    row("name blank", "name", "\"   \"", "name: must be printable text");
    row("name too long", "name", "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"",
        "name: length 65 is out of range 1..64");
    row("name control", "name", "\"a\\nb\"", "name: must be printable text");
    row("name type", "name", "7", "name: expected a string, got a number");
    row("description missing", "description", "", "description: missing");
    row("width small", "width", "15", "width: 15 is out of range 16..512");
    row("height large", "height", "513", "height: 513 is out of range 16..512");
    row("width fraction", "width", "127.5", "width: 127.5 is not an integer");
    row("width huge", "width", "1e300", "width: 1e+300 is out of range 16..512");
    row("width string", "width", "\"128\"", "width: expected an integer, got a string");
    row("voice missing", "voice", "", "voice: missing");
    row("voice type", "voice", "\"en\"", "voice: expected an object, got a string");
    row("voice name missing", "voice.name", "", "voice.name: missing");
    row("voice dotdot", "voice.name", "\"en/../x\"", "voice.name: \"en/../x\" is not a voice name");
    row("voice absolute", "voice.name", "\"/usr/x\"", "voice.name: \"/usr/x\" is not a voice name");
    row("voice space", "voice.name", "\"en us\"", "voice.name: \"en us\" is not a voice name");
    row("voice with a folder", "voice.name", "\"gmw/en\"", "voice.name: \"gmw/en\" is not a voice name");
    row("mbrola voice", "voice.name", "\"mb-en1\"",
        "voice.name: \"mb-en1\" is an MBROLA voice: espeak-ng would run another program for it");
    row("mbrola voice by name", "voice.name", "\"english-mb-en1+f3\"",
        "voice.name: \"english-mb-en1+f3\" is an MBROLA voice");
    row("mbrola voice by long name", "voice.name", "\"Afrikaans-MBROLA-1\"",
        "voice.name: \"Afrikaans-MBROLA-1\" is an MBROLA voice");
    row("control characters shown as ?", "voice.name", "\"en\\nus\\u0007\"", "voice.name: \"en?us?\" is not a voice name");
    row("long values cut", "voice.name", "\"~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\"",
        "voice.name: \"~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~...\" is not a voice name");
    row("long keys cut", "voice.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "1",
        "voice.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb...: unknown key");
    row("voice pitch", "voice.pitch", "100", "voice.pitch: 100 is out of range 0..99");
    row("voice rate low", "voice.rate", "79", "voice.rate: 79 is out of range 80..450");
    row("voice rate high", "voice.rate", "451", "voice.rate: 451 is out of range 80..450");
    row("voice unknown", "voice.volume", "3", "voice.volume: unknown key");
    row("svg missing", "svg", "", "svg: missing");
    row("svg empty", "svg", "\"\"", "svg: is empty");
    row("mouth closed missing", "mouth.closed", "", "mouth.closed: missing");
    row("mouth unknown shape", "mouth.smile", "\"body\"", "mouth.smile: unknown key");
    row("mouth bad id", "mouth.open", "\"a b\"", "mouth.open: \"a b\" is not a valid element id");
    row("mouth absent, @mouth used", "mouth", "",
        "animations.Pleased.frames[1].parts[2]: \"@mouth\" needs a mouth object");
    row("mouth id missing from svg", "mouth.closed", "\"lips\"",
        "svg: no element with id \"lips\" (named by mouth.closed)");
    row("animations empty", "animations", "{}", "animations: 0 entries, expected 1..256");
    row("no RestPose", "animations.RestPose", "", "animations: has no RestPose");
    row("case duplicate", "animations.pleased", R"({"frames":[{"ms":10,"parts":["body"]}]})",
        "animations.pleased: differs only in case from Pleased");
    row("bad animation name", "animations.Pleased now", R"({"frames":[{"ms":10,"parts":["body"]}]})",
        "animations.Pleased now: not a valid animation name");
    row("loop type", "animations.Pleased.loop", "1",
        "animations.Pleased.loop: expected a boolean, got a number");
    row("frames missing", "animations.Pleased.frames", "", "animations.Pleased.frames: missing");
    row("frames empty", "animations.Pleased.frames", "[]",
        "animations.Pleased.frames: 0 entries, expected 1..256");
    row("frame type", "animations.Pleased.frames[1]", "null",
        "animations.Pleased.frames[1]: expected an object, got null");
    row("ms short", "animations.Pleased.frames[1].ms", "5",
        "animations.Pleased.frames[1].ms: 5 is out of range 10..10000");
    row("ms negative", "animations.Pleased.frames[1].ms", "-100",
        "animations.Pleased.frames[1].ms: -100 is out of range 10..10000");
    row("ms missing", "animations.Pleased.frames[1].ms", "", "animations.Pleased.frames[1].ms: missing");
    row("sound unknown", "animations.Pleased.frames[0].sound", "\"/dev/dsp\"",
        "animations.Pleased.frames[0].sound: \"/dev/dsp\" is not one of pop, chime");
    row("parts empty", "animations.Pleased.frames[0].parts", "[]",
        "animations.Pleased.frames[0].parts: 0 entries, expected 1..64");
    row("part type", "animations.Pleased.frames[0].parts[0]", "true",
        "animations.Pleased.frames[0].parts[0]: expected an element id or an object, got a boolean");
    row("part bad id", "animations.Pleased.frames[0].parts[0]", "\"#body\"",
        "animations.Pleased.frames[0].parts[0]: \"#body\" is not a valid element id");
    row("part id missing", "animations.Pleased.frames[0].parts[1].id", "",
        "animations.Pleased.frames[0].parts[1].id: missing");
    row("part scale", "animations.Pleased.frames[0].parts[1].scale", "0",
        "animations.Pleased.frames[0].parts[1].scale: 0 is out of range 0.05..20");
    row("part opacity", "animations.Pleased.frames[0].parts[1].opacity", "1.5",
        "animations.Pleased.frames[0].parts[1].opacity: 1.5 is out of range 0..1");
    row("part dx", "animations.Pleased.frames[0].parts[1].dx", "1e308",
        "animations.Pleased.frames[0].parts[1].dx: 1e+308 is out of range -4096..4096");
    row("part rotate type", "animations.Pleased.frames[0].parts[1].rotate", "\"90\"",
        "animations.Pleased.frames[0].parts[1].rotate: expected a number, got a string");
    row("part stretch flat", "animations.Pleased.frames[0].parts[1].sx", "-0.01",
        "animations.Pleased.frames[0].parts[1].sx: -0.01 is too close to 0 (at least 0.05 either way)");
    row("part stretch huge", "animations.Pleased.frames[0].parts[1].sy", "-21",
        "animations.Pleased.frames[0].parts[1].sy: -21 is out of range -20..20");
    row("part skew", "animations.Pleased.frames[0].parts[1].skew", "75",
        "animations.Pleased.frames[0].parts[1].skew: 75 is out of range -60..60");
    row("part unknown key", "animations.Pleased.frames[0].parts[1].shear", "1",
        "animations.Pleased.frames[0].parts[1].shear: unknown key");
    row("part id not in svg", "animations.Pleased.frames[1].parts[0]", "\"arm\"",
        "svg: no element with id \"arm\" (named by animations.Pleased.frames[1].parts[0])");
}

void TestCharacterFile::brokenFields()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, value);
    QFETCH(QString, error);
    expectRefused(parseCharacter(fixtureWith(path, value)), error);
}

void TestCharacterFile::brokenBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray good = readFile(kFixture);

    QTest::newRow("empty") << QByteArray() << u"file: not valid JSON at line 1 (offset 0)"_s;
    QTest::newRow("truncated") << good.left(good.size() / 2) << u"file: not valid JSON at line "_s;
    QTest::newRow("top array") << QByteArray("[]") << u"file: expected a JSON object at the top level"_s;
    QTest::newRow("deep nesting") << QByteArray(100000, '[')
                                  << u"file: not valid JSON at line 1 (offset 1025): too deeply nested"_s;
    QTest::newRow("NaN") << QByteArray(good).replace("128", "NaN") << u"file: not valid JSON"_s;
    QTest::newRow("infinity") << QByteArray(good).replace("128", "1e999") << u"file: not valid JSON"_s;
    QTest::newRow("non-UTF-8") << QByteArray(good).replace("Tester", "Te\xff\xfe" "er")
                               << u"file: not valid JSON at line 4"_s;
    QByteArray huge = good;
    huge.append(QByteArray(kMaxCharacterFileBytes, ' '));
    QTest::newRow("over the limit")
        << huge << u"file: %1 bytes is larger than the limit of 4194304"_s.arg(huge.size());
    QByteArray padded = good;
    padded.append(QByteArray(kMaxCharacterFileBytes - good.size(), ' '));
    QTest::newRow("at the limit, loads") << padded << QString();
}

void TestCharacterFile::brokenBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const LoadResult r = parseCharacter(bytes);
    if (error.isEmpty()) {
        QVERIFY2(r.data, qPrintable(r.error));
        return;
    }
    expectRefused(r, error);
}

void TestCharacterFile::hostileSvg_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");
    auto row = [](const char *tag, const QByteArray &svg, const char *error) {
        QTest::newRow(tag) << svg << QString::fromUtf8(error);
    };
    row("not xml", kHead + "<g>", "svg: not well-formed at line 1");
    row("root not svg", "<html/>", "svg: the root element is <html>, not <svg>");
    row("two roots", svgWith("") + "<svg/>", "svg: not well-formed at line 1");
    row("no viewBox", "<svg xmlns=\"http://www.w3.org/2000/svg\">" + kParts + "</svg>",
        "svg: the root element has no viewBox");
    row("viewBox other size", QByteArray(kHead).replace("0 0 128 128", "0 0 64 64") + kParts + "</svg>",
        "svg: viewBox \"0 0 64 64\" is not \"0 0 128 128\"");
    row("viewBox offset", QByteArray(kHead).replace("0 0 128 128", "1 0 128 128") + kParts + "</svg>",
        "svg: viewBox \"1 0 128 128\" is not");
    row("viewBox of three numbers", QByteArray(kHead).replace("0 0 128 128", "0,0,128") + kParts + "</svg>",
        "svg: viewBox \"0,0,128\" is not");
    row("viewBox of five numbers", QByteArray(kHead).replace("0 0 128 128", "0 0 128 128 0") + kParts + "</svg>",
        "svg: viewBox \"0 0 128 128 0\" is not");
    row("doctype", "<!DOCTYPE svg>" + svgWith(""), "svg: DOCTYPE is not allowed");
    row("billion laughs",
        "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>" + svgWith("<text>&c;</text>"),
        "svg: DOCTYPE is not allowed");
    row("undeclared entity", svgWith("<text>&x;</text>"), "svg: not well-formed at line 1");
    row("processing instruction", "<?xml-stylesheet href=\"a.css\"?>" + svgWith(""),
        "svg: processing instruction \"xml-stylesheet\" is not allowed");
    row("script", svgWith("<script>alert(1)</script>"), "svg: <script> is not allowed");
    row("script upper case", svgWith("<SCRIPT/>"), "svg: <SCRIPT> is not allowed");
    row("foreignObject", svgWith("<foreignObject/>"), "svg: <foreignObject> is not allowed");
    row("image", svgWith("<image xlink:href=\"#body\"/>"), "svg: <image> is not allowed");
    row("font-face-uri", svgWith("<font-face-uri/>"), "svg: <font-face-uri> is not allowed");
    row("link", svgWith("<a/>"), "svg: <a> is not allowed");
    row("prefixed script", svgWith("<h:script xmlns:h=\"http://www.w3.org/1999/xhtml\"/>"),
        "svg: <script> is not allowed");
    row("onload", svgWith("<g onload=\"x()\"/>"), "svg: event attribute \"onload\" is not allowed");
    row("onclick upper case", svgWith("<g ONCLICK=\"x()\"/>"), "svg: event attribute \"ONCLICK\"");
    row("external href", svgWith("<use href=\"http://example.com/a.svg#x\"/>"),
        "svg: external reference \"http://example.com/a.svg#x\" in attribute href");
    row("file xlink:href", svgWith("<use xlink:href=\"file:///etc/passwd\"/>"),
        "svg: external reference \"file:///etc/passwd\" in attribute xlink:href");
    row("data href", svgWith("<linearGradient id=\"g\" xlink:href=\"data:,x\"/>"),
        "svg: external reference \"data:,x\" in attribute xlink:href");
    row("animated href", svgWith("<use xlink:href=\"#body\"><set attributeName=\"xlink:href\" to=\"#x\"/></use>"),
        "svg: animating \"xlink:href\" is not allowed");
    row("url in fill", svgWith("<rect fill=\"url(http://example.com/p)\"/>"),
        "svg: external reference \"url(http://example.com/p)\" in attribute fill");
    row("quoted url", svgWith("<rect fill=\"url( 'a.svg#p')\"/>"),
        "svg: external reference \"url( 'a.svg#p')\" in attribute fill");
    row("url in style attribute", svgWith("<rect style=\"fill:URL(x.svg#p)\"/>"),
        "svg: external reference \"URL(x.svg#p)\" in attribute style");
    row("url in style element", svgWith("<style>rect{fill:url(x.svg#p)}</style>"),
        "svg: external reference \"url(x.svg#p)\" in <style>");
    row("url split by a comment", svgWith("<style>rect{fill:u<!-- -->rl(x.svg#p)}</style>"),
        "svg: external reference \"url(x.svg#p)\" in <style>");
    row("url in CDATA", svgWith("<style><![CDATA[rect{fill:url(x.svg#p)}]]></style>"),
        "svg: external reference \"url(x.svg#p)\" in <style>");
    row("huge style sheet", svgWith("<style>" + QByteArray("rect{fill:red}").repeated(5000) + "</style>"),
        "svg: more than 65536 characters of style");
    row("style sheets add up", svgWith(("<style>" + QByteArray("rect{fill:red}").repeated(2500) + "</style>").repeated(2)
                                       + "<rect style=\"" + QByteArray("fill:red;").repeated(100) + "\"/>"),
        "svg: more than 65536 characters of style");
    row("import", svgWith("<style>@import 'x.css';</style>"), "svg: @import in <style>");
    row("css escape", svgWith("<style>rect{fill:\\75rl(x.svg#p)}</style>"),
        "svg: escape sequence in <style>");
    row("duplicate id", svgWith("<g id=\"body\"/>"), "svg: duplicate id \"body\"");
    row("too deep", svgWith(QByteArray("<g>").repeated(65) + QByteArray("</g>").repeated(65)),
        "svg: elements nested deeper than 64");
    row("too many elements", svgWith(QByteArray("<g/>").repeated(10001)), "svg: more than 10000 elements");
    QByteArray attributes;
    for (int i = 0; i < 65; ++i)
        attributes += " a" + QByteArray::number(i) + "='>='";
    row("too many attributes", svgWith("<g" + attributes + "/>"), "svg: an element has more than 64 attributes");
    row("dashes", svgWith("<path d=\"M0 0h9\" stroke-dasharray=\"0.01\"/>"), "svg: stroke-dasharray is not allowed");
    row("dashes in style", svgWith("<path style=\"stroke-dasharray:1\"/>"), "svg: stroke-dasharray is not allowed");
    row("dashes in style element", svgWith("<style>path{stroke-dasharray:1}</style>"),
        "svg: stroke-dasharray is not allowed");
    row("long path", svgWith("<path d=\"M0 0" + QByteArray(" l1 1").repeated(10001) + "\"/>"),
        "svg: path data has more than 20000 numbers");
    row("long polyline", svgWith("<polyline points=\"" + QByteArray("1,2 ").repeated(10001) + "\"/>"),
        "svg: path data has more than 20000 numbers");
    row("long text", svgWith("<text>" + QByteArray("W").repeated(4097) + "</text>"),
        "svg: more than 4096 characters of text");
    row("many stops", svgWith("<linearGradient>" + QByteArray("<stop/>").repeated(257) + "</linearGradient>"),
        "svg: a gradient has more than 256 stops");
    row("use cycle", svgWith("<g id=\"l\"><g><use xlink:href=\"#l\"/></g></g>"),
        "svg: reference cycle through element \"l\"");
    QByteArray fan = "<g id=\"u0\"><rect/></g>";
    for (int i = 1; i < 7; ++i)
        fan += "<g id=\"u" + QByteArray::number(i) + "\">"
               + ("<use xlink:href=\"#u" + QByteArray::number(i - 1) + "\"/>").repeated(10) + "</g>";
    row("use explosion", svgWith(fan), "svg: references expand to more than 10000 elements");

    // Work, not bytes: selectors times elements, and stroked points times width.
    QByteArray selectors = ".s0";
    for (int i = 1; i < 600; ++i)
        selectors += ",.s" + QByteArray::number(i);
    row("style selectors times elements",
        svgWith("<style>" + selectors + "{opacity:1}</style>" + QByteArray("<rect/>").repeated(1000)),
        "svg: 600 style selectors for 1006 elements: more than 500000 to match");
    const QByteArray points = QByteArray("1,2 ").repeated(1000);
    row("wide stroke", svgWith("<polyline stroke=\"#000\" stroke-width=\"400\" points=\"" + points + "\"/>"),
        "svg: stroking costs 256000 (points times width), more than 200000");
    row("stroke from the groups around",
        svgWith("<g style=\"stroke:red\"><g stroke-width=\"3in\"><polyline points=\"" + points + "\"/></g></g>"),
        "svg: stroking costs 256000 (points times width), more than 200000");
    row("stroke from a style sheet",
        svgWith("<style>.w{stroke:#000;stroke-width:300}</style><polyline class=\"w\" points=\"" + points + "\"/>"),
        "svg: stroking costs 256000 (points times width), more than 200000");
}

void TestCharacterFile::hostileSvg()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, error);
    expectRefused(parseCharacter(withSvg(svg)), error);
}

// What the table's rows are built on loads, so each row fails for its own reason.
void TestCharacterFile::innerReferencesLoad()
{
    const QByteArray svg = svgWith(QByteArray("<defs><linearGradient id=\"g\"/><linearGradient id=\"h\" "
                                   "xlink:href=\"#g\"/></defs><g id=\"fine\" style=\"fill:url(#h)\">"
                                   "<use xlink:href=\"#body\"/><rect fill=\"url(#g)\"/></g>"
                                   "<style>rect{fill:url(#g)}</style>")
                                   // '=' in comments, CDATA and values are not attributes
                                   + "<!--" + QByteArray("a=").repeated(100) + "-->"
                                   + "<style><![CDATA[" + QByteArray("[a=b]{}").repeated(100) + "]]></style>"
                                   + "<g id=\"v\" class=\"" + QByteArray("=").repeated(100) + "\"/>"
                                   // limits are per gradient, and spaces are not text
                                   + ("<linearGradient>" + QByteArray("<stop/>").repeated(256) + "</linearGradient>").repeated(2)
                                   + "<text>" + QByteArray("W \n").repeated(4096) + "</text>"
                                   // a wide stroke width alone strokes nothing
                                   + "<path stroke-width=\"400\" stroke-dasharray=\"none\" d=\"M0 0" + QByteArray(" l1 1").repeated(9999) + "\"/>"
                                   // 150 uses of 50 rectangles stay under the expansion limit
                                   + "<defs><g id=\"many\">" + QByteArray("<rect/>").repeated(50) + "</g></defs>"
                                   + QByteArray("<use xlink:href=\"#many\"/>").repeated(150));
    const LoadResult r = parseCharacter(withSvg(svg));
    QVERIFY2(r.data, qPrintable(r.error));
    QCOMPARE(r.data->svg, svg);
}

void TestCharacterFile::viewBoxApartByCommasOrBlanks()
{
    for (const char *box : {"0,0,128,128", " 0, 0  128\t128 ", "0 ,0,, 128 ,128"}) {
        const QByteArray svg = QByteArray(kHead).replace("0 0 128 128", box) + kParts + "</svg>";
        const LoadResult r = parseCharacter(withSvg(svg));
        QVERIFY2(r.data, qPrintable(QString::fromLatin1(box) + QStringLiteral(": ") + r.error));
    }
}

void TestCharacterFile::drawingCostPerFrame_data()
{
    QTest::addColumn<int>("size");          // frame width and height
    QTest::addColumn<int>("groupSize");     // rectangles in the group "many"
    QTest::addColumn<int>("uses");          // how often one frame draws it
    QTest::addColumn<QString>("error");     // empty: loads

    QTest::newRow("600 at 128, loads") << 128 << 10 << 60 << QString();
    QTest::newRow("610 at 128") << 128 << 10 << 61
        << u"animations.Pleased.frames[0]: draws 610 elements, more than 600 for a 128x128 frame"_s;
    QTest::newRow("fewer at 512") << 512 << 10 << 4
        << u"animations.Pleased.frames[0]: draws 40 elements, more than 37 for a 512x512 frame"_s;
    QTest::newRow("more at 64") << 64 << 39 << 60 << QString();
}

// One frame may name a large group many times: the sum of its parts is what
// it costs to draw.
void TestCharacterFile::drawingCostPerFrame()
{
    QFETCH(int, size);
    QFETCH(int, groupSize);
    QFETCH(int, uses);
    QFETCH(QString, error);
    const QByteArray box = "0 0 " + QByteArray::number(size) + " " + QByteArray::number(size);
    const QByteArray svg = QByteArray(kHead).replace("0 0 128 128", box) + kParts
                           + "<g id=\"many\">" + QByteArray("<rect/>").repeated(groupSize - 1) + "</g></svg>";
    QJsonObject doc = fixture();
    doc.insert(u"width"_s, size);
    doc.insert(u"height"_s, size);
    doc.insert(u"svg"_s, QString::fromUtf8(svg));
    QJsonArray parts;
    for (int i = 0; i < uses; ++i)
        parts.append(u"many"_s);
    QJsonObject frame{{u"ms"_s, 100}, {u"parts"_s, parts}};
    QJsonObject animations = doc.value(u"animations"_s).toObject();
    animations.insert(u"Pleased"_s, QJsonObject{{u"frames"_s, QJsonArray{frame}}});
    doc.insert(u"animations"_s, animations);

    const LoadResult r = parseCharacter(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    if (error.isEmpty())
        QVERIFY2(r.data, qPrintable(r.error));
    else
        expectRefused(r, error);
}

// Files inside every size limit that took seconds to read or to draw are
// refused by the scan's counts, at once, not by the time their drawing takes.
void TestCharacterFile::slowCorpusFilesRefusedByTheirCounts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("5900 selectors, 9000 elements") << u"bad-slow-style.acs"_s
        << u"svg: 5900 style selectors for 9006 elements: more than 500000 to match"_s;
    QTest::newRow("9990 points at width 400") << u"bad-slow-stroke.acs"_s
        << u"svg: stroking costs 2557440 (points times width), more than 200000"_s;
}

void TestCharacterFile::slowCorpusFilesRefusedByTheirCounts()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    const LoadResult r = parseCharacter(readFile(QStringLiteral(HORAVOX_CORPUS_DIR "/") + file));
    QVERIFY(!r.data);
    QCOMPARE(r.error, error);
}

// What no count catches shows when the frame is drawn once at load: a stroke
// of width 4 (well inside the stroke count) zigzagging across the whole frame
// 2000 times takes a few hundred ms to draw (three tries stay within the
// 3 s all the parts may take, even on a busy machine).
void TestCharacterFile::slowFrameRefusedWhenDrawn()
{
    QByteArray points;
    quint32 x = 1;
    for (int i = 0; i < 2000; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        points += QByteArray::number((x >> 8) % 128) + ',' + QByteArray::number((x >> 16) % 128) + ' ';
    }
    QJsonObject doc = fixture();
    doc.insert(u"svg"_s, QString::fromUtf8(svgWith("<polyline id=\"zigzag\" fill=\"none\" stroke=\"#000\" "
                                                   "stroke-width=\"4\" points=\"" + points + "\"/>")));
    QJsonObject animations = doc.value(u"animations"_s).toObject();
    animations.insert(u"RestPose"_s, QJsonObject{{u"frames"_s, QJsonArray{QJsonObject{
        {u"ms"_s, 100}, {u"parts"_s, QJsonArray{u"body"_s, u"zigzag"_s}}}}}});
    doc.insert(u"animations"_s, animations);
    const LoadResult r = parseCharacter(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    QVERIFY(!r.data);
    static const QRegularExpression kSlow(
        u"^animations\\.RestPose\\.frames\\[0\\]: takes \\d+ ms to draw, more than 50$"_s);
    QVERIFY2(kSlow.match(r.error).hasMatch(), qPrintable(r.error));
}

void TestCharacterFile::loadFileErrorsNameThePath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("none.acs"));
    LoadResult r = loadCharacterFile(missing);
    QVERIFY(!r.data);
    QCOMPARE(r.error, missing + QStringLiteral(": no such file"));

    const QString broken = dir.filePath(QStringLiteral("broken.acs"));
    writeFile(broken, fixtureWith(QStringLiteral("width"), "8"));
    r = loadCharacterFile(broken);
    QVERIFY(!r.data);
    QCOMPARE(r.error, broken + QStringLiteral(": width: 8 is out of range 16..512"));

    const QString huge = dir.filePath(QStringLiteral("huge.acs"));
    writeFile(huge, QByteArray(kMaxCharacterFileBytes + 1, ' '));
    r = loadCharacterFile(huge);
    QVERIFY(!r.data);
    QCOMPARE(r.error, huge + QStringLiteral(": file: larger than the limit of 4194304 bytes"));

    r = loadCharacterFile(dir.path());
    QVERIFY(!r.data);
    QCOMPARE(r.error, dir.path() + QStringLiteral(": not a regular file"));

    const QString fifo = dir.filePath(QStringLiteral("fifo.acs"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    r = loadCharacterFile(fifo);   // returns at once rather than waiting for a writer
    QVERIFY(!r.data);
    QCOMPARE(r.error, fifo + QStringLiteral(": not a regular file"));
}

void TestCharacterFile::findCharacterFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");   // relative to the temporary folder; empty: not found

    QTest::newRow("exact") << u"Merlin.acs"_s << u"one/Merlin.acs"_s;
    QTest::newRow("lower case asked") << u"merlin.acs"_s << u"one/Merlin.acs"_s;
    QTest::newRow("upper case asked") << u"MERLIN.ACS"_s << u"one/Merlin.acs"_s;
    QTest::newRow("stored lower case") << u"Peedy.acs"_s << u"one/peedy.acs"_s;
    QTest::newRow("first folder wins") << u"genie.acs"_s << u"one/GENIE.acs"_s;
    QTest::newRow("second folder, exact match first") << u"robby.acs"_s << u"two/robby.acs"_s;
    QTest::newRow("exact match first, other case") << u"ROBBY.acs"_s << u"two/ROBBY.acs"_s;
    QTest::newRow("missing") << u"Clippy.acs"_s << QString();
    QTest::newRow("folders are not files") << u"sub"_s << QString();
    QTest::newRow("prefix only") << u"Merlin"_s << QString();
    QTest::newRow("path with folder") << u"@/two/Genie.acs"_s << u"two/Genie.acs"_s;
    QTest::newRow("path is not folded") << u"@/two/GENIE.ACS"_s << QString();
    QTest::newRow("relative path missing") << u"two/robby.acs"_s << QString();
    QTest::newRow("dot") << u"."_s << QString();
    QTest::newRow("dot dot") << u".."_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("climbing path") << u"../one/Merlin.acs"_s << QString();
    QTest::newRow("backslash") << u"one\\Merlin.acs"_s << QString();
    QTest::newRow("NUL") << QStringLiteral("Merlin.acs") + QChar(0) << QString();
    QTest::newRow("non-ASCII case is not folded") << u"\u00c9LAN.acs"_s << QString();
}

void TestCharacterFile::findCharacterFile()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("one/sub")) && dir.mkpath(QStringLiteral("two")));
    for (const char *name : {"one/Merlin.acs", "one/peedy.acs", "one/GENIE.acs", "two/Genie.acs",
                             "two/robby.acs", "two/ROBBY.acs", "two/Merlin.acs", "two/\u00e9lan.acs"})
        writeFile(dir.filePath(QString::fromUtf8(name)));

    file.replace(QStringLiteral("@"), root.path());
    const QStringList dirs{dir.filePath(QStringLiteral("one")), dir.filePath(QStringLiteral("two"))};
    const QString found = horavox::agent::findCharacterFile(file, dirs);
    QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
}

void TestCharacterFile::searchDirsInOrder()
{
    const QByteArray oldChars = qgetenv("HORAVOX_CHARACTERS");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    auto restore = qScopeGuard([&] {
        qputenv("HORAVOX_CHARACTERS", oldChars);
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("HOME", oldHome);
    });

    qputenv("HORAVOX_CHARACTERS", "/a::/b:");
    qputenv("XDG_DATA_HOME", "/data");
    QStringList dirs = characterSearchDirs();
    QCOMPARE(dirs.size(), 6);
    QCOMPARE(dirs.mid(0, 3), (QStringList{u"/a"_s, u"/b"_s, u"/data/Horavox/characters"_s}));
    // This test runs from the build tree: the characters built there, then
    // the shipped ones beside the executable, as installed (bin/ and share/
    // side by side), then where the build installs them.
    QCOMPARE(dirs[3], QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR));
    QCOMPARE(dirs[4], QDir::cleanPath(QCoreApplication::applicationDirPath()
                                      + u"/../share/horavox/characters"_s));
    QVERIFY2(dirs[5].startsWith(u'/') && dirs[5].endsWith(QStringLiteral("/horavox/characters")),
             qPrintable(dirs[5]));
    QCOMPARE(userCharacterDir(), u"/data/Horavox/characters"_s);

    qputenv("HORAVOX_CHARACTERS", "");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", "/home/someone");
    dirs = characterSearchDirs();
    QCOMPARE(dirs.size(), 4);
    QCOMPARE(dirs[0], u"/home/someone/.local/share/Horavox/characters"_s);

    qputenv("XDG_DATA_HOME", "relative/path");
    QCOMPARE(userCharacterDir(), u"/home/someone/.local/share/Horavox/characters"_s);
}

void TestCharacterFile::buildTreeOnlyWhenRunFromIt_data()
{
    const QString built = QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR);
    const QString tree = QFileInfo(built).path();
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("searchesBuildTree");
    QTest::newRow("the program in the build tree") << tree << true;
    QTest::newRow("a test below it") << tree + u"/tests/agent"_s << true;
    QTest::newRow("installed under /usr") << u"/usr/bin"_s << false;
    QTest::newRow("installed in the home folder") << u"/home/someone/.local/bin"_s << false;
    QTest::newRow("a folder that only begins like the tree") << tree + u"-copy/bin"_s << false;
    QTest::newRow("no program") << QString() << false;
}

void TestCharacterFile::buildTreeOnlyWhenRunFromIt()
{
    QFETCH(QString, programDir);
    QFETCH(bool, searchesBuildTree);
    const QByteArray oldChars = qgetenv("HORAVOX_CHARACTERS");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    auto restore = qScopeGuard([&] {
        qputenv("HORAVOX_CHARACTERS", oldChars);
        qputenv("XDG_DATA_HOME", oldData);
    });
    qputenv("HORAVOX_CHARACTERS", "/mine");
    qputenv("XDG_DATA_HOME", "/data");

    const QStringList dirs = characterSearchDirs(programDir);
    const QString built = QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR);
    // The user's folders always come first.
    QCOMPARE(dirs.mid(0, 2), (QStringList{u"/mine"_s, u"/data/Horavox/characters"_s}));
    QCOMPARE(dirs.contains(built), searchesBuildTree);
    // Run from the tree, its own characters before any installed copy.
    if (searchesBuildTree)
        QCOMPARE(dirs.indexOf(built), 2);
    // Beside an installed program, then where the build installs them.
    if (!programDir.isEmpty())
        QVERIFY(dirs.contains(QDir::cleanPath(programDir + u"/../share/horavox/characters"_s)));
    QVERIFY(dirs.last().endsWith(u"/horavox/characters"_s));
}

void TestCharacterFile::shippedCharacterLoads_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("Merlin") << u"Merlin.acs"_s;
    QTest::newRow("Genie") << u"Genie.acs"_s;
    QTest::newRow("Peedy") << u"Peedy.acs"_s;
    QTest::newRow("Robby") << u"Robby.acs"_s;
}

void TestCharacterFile::shippedCharacterLoads()
{
    QFETCH(QString, file);
    const QString path =
        horavox::agent::findCharacterFile(file.toLower(), {QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR)});
    if (path.isEmpty())
        QFAIL(qPrintable(file + QStringLiteral(" is not in " HORAVOX_BUILT_CHARACTERS_DIR)));
    const LoadResult r = loadCharacterFile(path);
    QVERIFY2(r.data, qPrintable(r.error));
    const CharacterData &c = *r.data;
    QCOMPARE(c.name + QStringLiteral(".acs"), file);
    QVERIFY(!c.description.isEmpty());
    QVERIFY(c.mouth.contains(QStringLiteral("closed")));
    QStringList names;
    for (const char *name : {"Congratulate", "Confused", "Decline", "DoMagic1", "Explain", "Greet",
                             "LookDown", "Pleased", "Read", "Searching", "Show", "Hide", "Speak",
                             "MoveLeft", "MoveRight", "MoveUp", "MoveDown", "TurnLeft", "TurnRight",
                             "TurnUp", "TurnDown", "TurnLeftEnd", "TurnRightEnd", "TurnUpEnd",
                             "TurnDownEnd", "RestPose"}) {
        QVERIFY2(c.animation(QString::fromLatin1(name).toLower()), name);
        names << QString::fromLatin1(name);
    }
    for (const Animation &a : c.animations)
        if (a.name.startsWith(QLatin1String("Idle"), Qt::CaseInsensitive))
            names << a.name;
    QVERIFY2(names.size() >= 28 && names.size() <= 30, "not two to four idle routines");

    // No two of them show the same thing.
    QHash<QString, QString> seen;   // frames spelt out -> animation
    for (const QString &name : std::as_const(names)) {
        QString frames;
        for (const Frame &f : c.animation(name)->frames)
            for (const PartRef &p : f.parts)
                frames += u"%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11;"_s.arg(p.id).arg(p.dx).arg(p.dy).arg(p.rotate)
                              .arg(p.cx).arg(p.cy).arg(p.scale).arg(p.sx).arg(p.sy).arg(p.skew).arg(p.opacity);
        QVERIFY2(!seen.contains(frames), qPrintable(name + u" looks like "_s + seen.value(frames)));
        seen.insert(frames, name);
    }
}

QTEST_MAIN(TestCharacterFile)
#include "tst_characterfile.moc"

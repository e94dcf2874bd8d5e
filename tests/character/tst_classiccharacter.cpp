// A classic character file, written by our own encoder, chosen through "Click
// to load a new one" on the clock with the real runtime: it greets, walks to
// the clock, speaks with a moving mouth and idles with its own animations.
#include "agent/characterwindow.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "character/host.h"
#include "classicwriter.h"
#include "core/clockwindow.h"
#include "core/menunames.h"
#include "tests/support/runtimestage.h"
#include "tests/support/services.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace horavox;
using namespace Qt::StringLiterals;

namespace {

struct RealRig
{
    qint64 now = 1000;
    test::ManualClock clock{QDateTime(QDate(2026, 12, 17), QTime(15, 0))};
    test::MemorySettingsStore settings;
    core::ClockState state;
    core::Speaker speaker{clock, state};
    test::ScriptedDialogs dialogs;
    test::CountingBeeper beeper;
    agent::Runtime runtime{[this] {
        agent::Runtime::Options o;
        o.elapsedMs = [this] { return now; };
        o.soundOutput = false;
        return o;
    }()};
    std::unique_ptr<agent::Control> control = runtime.createControl(u"Agent1"_s);
    core::Services services{clock, settings, state, dialogs, *control, speaker, beeper};
    core::ClockWindow window{services};
    int ended = 0;
    character::CharacterHost host{services, window, {[this] { ++ended; }, [] { return 12000.0; }}};
};

} // namespace

class TestClassicCharacter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsFromTheMenuGreetsWalksSpeaksAndIdles();
};

void TestClassicCharacter::loadsFromTheMenuGreetsWalksSpeaksAndIdles()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath(u"config"_s));
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(u"data"_s)));
    qputenv("HORAVOX_CHARACTERS", QFile::encodeName(tmp.filePath(u"installed"_s)));
    QDir().mkpath(tmp.filePath(u"installed"_s));
    QVERIFY(QFile::copy(QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR "/Merlin.acs"), tmp.filePath(u"installed/Merlin.acs"_s)));
    QDir().mkpath(tmp.filePath(u"elsewhere"_s));
    const QString tinyPath = tmp.filePath(u"elsewhere/Tiny.acs"_s);
    {
        const classic::Converted tiny = classic::tinyCharacter();
        QFile out(tinyPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(classic::write(tiny.data, tiny.options));
    }

    RealRig rig;
    rig.window.show();
    rig.window.move(96, 200);
    rig.settings.values.insert(u"LastCharacter"_s, u"Merlin"_s);
    QVERIFY(rig.control->Characters().Load(u"Merlin"_s, u"Merlin.acs"_s));
    QVERIFY(rig.host.characterset(u"Merlin"_s));
    QCOMPARE(rig.window.menu().caption(core::menuitem::mnu_default), u"Merlin - Click to load a new one"_s);

    // The user picks the classic file in the dialog.
    rig.dialogs.files << tinyPath;
    rig.window.menu().item(core::menuitem::mnu_default)->trigger();
    QCOMPARE(rig.ended, 0);
    QCOMPARE(rig.window.menu().caption(core::menuitem::mnu_default), u"Tiny - Click to load a new one"_s);
    QCOMPARE(rig.settings.values.value(u"LastCharacter"_s), u"Tiny"_s);
    QVERIFY(QFile::exists(tmp.filePath(u"data/Horavox/characters/Tiny.acs"_s)));
    auto tiny = std::dynamic_pointer_cast<agent::RuntimeCharacter>(rig.control->Characters().Item(u"Tiny"_s));
    QVERIFY(tiny);
    QCOMPARE(tiny->data().format, agent::CharacterData::Format::Classic);

    QStringList started;
    connect(tiny.get(), &agent::RuntimeCharacter::requestStarted, this, [&](const QString &w) { started << w; });
    QSet<QString> animations;
    QSet<qint64> speakingPictures;
    auto run = [&](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 10) {
            test::settle(*tiny);
            rig.now += 10;
            tiny->advance();
            if (!tiny->animationName().isEmpty())
                animations << tiny->animationName();
            if (tiny->animationName() == u"Speak" && tiny->classicFrame() == 0)
                speakingPictures << tiny->window()->picture().cacheKey();
        }
    };
    tiny->advance();
    run(6000);
    // Shown, greeted, walked up to the clock: its own states' animations.
    QCOMPARE(started.size(), 3);
    QCOMPARE(started[0], u"Show"_s);
    QCOMPARE(started[1], u"Speak good afternoon, Nobody"_s);
    QVERIFY(started[2].startsWith(u"MoveTo "_s));
    QVERIFY(animations.contains(u"Show"_s) && animations.contains(u"Speak"_s) && animations.contains(u"MoveLeft"_s));
    QVERIFY(!tiny->busy());
    // Beside the clock, where the placement puts a 32-pixel character.
    QCOMPARE(u"MoveTo %1,%2"_s.arg(tiny->position().x()).arg(tiny->position().y()), started[2]);
    // On one and the same frame the picture changed with the mouth.
    QVERIFY2(speakingPictures.size() >= 2, qPrintable(QString::number(speakingPictures.size())));

    // say, as every announcement does.
    speakingPictures.clear();
    rig.speaker.say(u"The time is 3 o'clock."_s);
    tiny->advance();
    run(5000);
    QVERIFY(started.contains(u"Speak The time is 3 o'clock."_s));
    QVERIFY(speakingPictures.size() >= 2);

    // Nothing to do: its idling state's animation, now and then.
    animations.clear();
    run(30000);
    QVERIFY(animations.contains(u"Idle1_1"_s));
    QVERIFY(tiny->window()->isVisible());
}

QTEST_MAIN(TestClassicCharacter)
#include "tst_classiccharacter.moc"

// Playback of classic characters: animations named by states, branches by
// their chances, exits when a request ends early, the speaking mouth from
// mouth overlays, frame sounds, idling, transparency. The files are written
// by our own encoder; time is a hand-moved clock.
#include "agent/balloon.h"
#include "agent/characterwindow.h"
#include "agent/framerenderer.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "classicwriter.h"
#include "tests/support/runtimestage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace horavox::agent;
using namespace Qt::StringLiterals;
namespace classic = horavox::classic;

namespace {

using horavox::test::Activity;

// Hands the test's folder to the runtime as its one search folder, so the bare name "Tiny.acs" is
// found where initTestCase() wrote it.
struct Stage : horavox::test::RuntimeStage
{
    explicit Stage(const QString &dir) : RuntimeStage({dir}) {}
    std::shared_ptr<RuntimeCharacter> load() { return RuntimeStage::load(u"c"_s, u"Tiny.acs"_s); }
    // The step is how far the clock moves between two advances. With 10 ms no frame of 80 or 100
    // ms is stepped over; a larger step is quicker but sees less.
    void run(RuntimeCharacter &c, qint64 ms, qint64 step = 10) { RuntimeStage::run(c, ms, step); }
};

} // namespace

class TestClassicPlayback : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void walkTakesBranchesByChance_data();
    void walkTakesBranchesByChance();
    void walkExitsByExitBranches();
    void loadsAndShowsByItsStates();
    void stopLeavesByTheExitBranch();
    void nextRequestWaitsForTheExit();
    void idleStatesPlayAndLeaveByTheirExit();
    void returnAnimationEndsACutMove();
    void speakingMouthFollowsThePhonemes();
    void frameSoundsFollowTheOptions_data();
    void frameSoundsFollowTheOptions();
    void transparentIndexCutsTheShape();
    void branchChancesShowInPlayback();

private:
    // Holds the one character file that all the stages load. It belongs to the test object, so it
    // outlives each stage and is removed at the end.
    QTemporaryDir m_dir;
    QTemporaryDir m_settingsDir;
};

// Qt Test runs this once before the first test. If a check fails here the other tests are not run,
// so they can count on the file being there.
void TestClassicPlayback::initTestCase()
{
    QVERIFY(m_dir.isValid() && m_settingsDir.isValid());
    // Must come before any QSettings object is made: the path has no effect on objects that exist
    // already.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    const classic::Converted tiny = classic::tinyCharacter();
    // The file is flushed and closed when it goes out of scope at the end of this function, before
    // any test loads it.
    QFile out(m_dir.filePath(u"Tiny.acs"_s));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(classic::write(tiny.data, tiny.options));
}

void TestClassicPlayback::walkTakesBranchesByChance_data()
{
    QTest::addColumn<QList<Branch>>("branches");
    QTest::addColumn<int>("roll");
    QTest::addColumn<int>("next");
    // A branch is the frame to go to and its chance in a hundred. The chances are laid end to end:
    // here rolls 0 to 29 take frame 0, 30 to 59 take frame 3, and from 60 on neither is taken.
    const QList<Branch> two{{0, 30}, {3, 30}};
    QTest::newRow("first branch") << two << 0 << 0;
    QTest::newRow("first, its last chance") << two << 29 << 0;
    QTest::newRow("second branch") << two << 30 << 3;
    QTest::newRow("neither: the next frame") << two << 60 << 2;
    // The two ends of the scale: a chance of 100 still holds for a roll of 99, and a chance of 0
    // is not taken even by a roll of 0.
    QTest::newRow("always") << QList<Branch>{{3, 100}} << 99 << 3;
    QTest::newRow("never") << QList<Branch>{{3, 0}} << 0 << 2;
}

void TestClassicPlayback::walkTakesBranchesByChance()
{
    QFETCH(QList<Branch>, branches);
    QFETCH(int, roll);
    QFETCH(int, next);
    Animation a;
    for (int i = 0; i < 4; ++i) {
        Frame f;
        f.durationMs = 100;
        a.frames << f;
    }
    a.frames[1].branches = branches;
    int rolls = 0;
    // The roll is handed in, so the test fixes the outcome and counts how often the walk asks for
    // one.
    FrameWalk walk(a, 0, [&] { ++rolls; return roll; });
    walk.advanceTo(150);
    QCOMPARE(walk.index(), 1);
    QCOMPARE(walk.nextChangeMs(), 200);
    QCOMPARE(rolls, 0);          // frames without branches roll nothing
    // Frame 1 lasts from 100 to 200 ms. The roll is made once, as the frame ends, and not when it
    // is entered at 100.
    walk.advanceTo(200);
    QCOMPARE(walk.index(), next);
    QCOMPARE(rolls, 1);
    // Two changes of frame make 3 steps, so the starting frame counts as one.
    QCOMPARE(walk.steps(), 3);
    walk.advanceTo(100000);
    // With next == 0 the fixed roll sends the walk back from frame 1 each time, so it can't end.
    // The other rows run out after frame 3.
    QVERIFY(walk.finished() || next == 0);
}

void TestClassicPlayback::walkExitsByExitBranches()
{
    // 0 -> 1 -> back to 0 always; both leave by frame 3; frame 2 lasts 0 ms.
    Animation a;
    for (int ms : {100, 100, 0, 100}) {
        Frame f;
        f.durationMs = ms;
        a.frames << f;
    }
    a.frames[1].branches = {{0, 100}};
    a.frames[0].exitFrame = 3;
    a.frames[1].exitFrame = 3;
    FrameWalk walk(a, 0, [] { return 0; });
    // One round of frames 0 and 1 takes 200 ms, so at 1000 the sixth round begins and 1050 is in
    // the middle of frame 0.
    walk.advanceTo(1050);
    QVERIFY(!walk.finished());   // loops for ever by itself
    QCOMPARE(walk.index(), 0);
    QVERIFY(walk.exit(1050));
    QVERIFY(walk.exiting());
    QCOMPARE(walk.index(), 3);
    // The exit frame starts at the moment of the exit: 1050 + 100 = 1150. What was left of frame 0
    // is dropped.
    QCOMPARE(walk.nextChangeMs(), 1150);
    walk.advanceTo(1150);
    QVERIFY(walk.finished());
    QVERIFY(!walk.exit(1200));
    // From a frame without an exit branch there is nothing to leave by.
    FrameWalk other(a, 0, [] { return 0; });
    // Changed after the walk was made, and the walk must notice: it reads the caller's animation
    // rather than a copy, so the animation has to outlive the walk.
    a.frames[0].exitFrame = -1;
    QVERIFY(!other.exit(10));
    // A loop of 0 ms frames cannot hold time still.
    Animation spin;
    for (int i = 0; i < 2; ++i) {
        Frame f;
        f.durationMs = 0;
        // Frame 0 leads to frame 1 and frame 1 to frame 0, both with certainty and without any
        // time passing. Unless the walk gives up by itself, the call below would not return.
        f.branches = {{1 - i, 100}};
        spin.frames << f;
    }
    FrameWalk stuck(spin, 0, [] { return 0; });
    stuck.advanceTo(0);
    QVERIFY(stuck.finished());
}

void TestClassicPlayback::loadsAndShowsByItsStates()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    QVERIFY(c);
    QCOMPARE(c->Name(), u"Tiny"_s);
    QCOMPARE(c->Width(), 32);
    c->MoveTo(500, 300, 0);
    c->Show();
    // The clock has not moved: the move of 0 ms takes no time, so a single advance carries it out
    // and starts Show as well.
    c->advance();
    // The Showing state names SHOW, in the file's upper case.
    QCOMPARE(c->animationName(), u"Show"_s);
    stage.run(*c, 200);
    QVERIFY(!c->busy());
    QVERIFY(c->window()->isVisible());
}

void TestClassicPlayback::stopLeavesByTheExitBranch()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->Show();
    stage.run(*c, 200);
    // Made after Show has ended, so the log holds only the start and the end of Speak.
    Activity activity(*c);
    c->Speak(u"Hello there, this is a rather long sentence to say."_s);
    stage.run(*c, 450);
    QCOMPARE(c->animationName(), u"Speak"_s);
    // The stop has to catch a frame that can be left by an exit, or there would be no coming to
    // rest to look at.
    QVERIFY(c->classicFrame() == 0 || c->classicFrame() == 1);
    c->Stop();
    // The request has ended; the character comes to rest by frame 2.
    QCOMPARE(activity.log.size(), 2);
    QVERIFY(activity.log.last().startsWith(u"end Speak"_s));
    QVERIFY(c->comingToRest());
    QCOMPARE(c->classicFrame(), 2);
    // Either no balloon was ever made or it is hidden; both will do.
    QVERIFY(!c->balloon() || !c->balloon()->isVisible());
    stage.run(*c, 110);
    QVERIFY(!c->comingToRest());
    QCOMPARE(c->animationName(), QString());
    QCOMPARE(activity.log.size(), 2);   // the exit is nobody's request
}

void TestClassicPlayback::nextRequestWaitsForTheExit()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->Show();
    stage.run(*c, 200);
    c->Speak(u"Hi."_s);
    c->Play(u"Greet"_s);
    bool sawExit = false;
    QString last;
    // pending() leaves out the request that is running, so busy() is added. The limit of 1000
    // rounds is 10 s on the stage's clock and keeps a request that hangs from hanging the test.
    for (int i = 0; i < 1000 && c->pending() + (c->busy() ? 1 : 0) > 0; ++i) {
        stage.run(*c, 10);
        if (c->comingToRest()) {
            sawExit = true;
            QCOMPARE(c->classicFrame(), 2);
            QCOMPARE(c->pending(), 1);   // Greet waits
        }
        // The name is empty while the character rests, so last keeps the last animation that
        // really played.
        if (!c->animationName().isEmpty())
            last = c->animationName();
    }
    QVERIFY(sawExit);
    QCOMPARE(last, u"Greet"_s);
}

void TestClassicPlayback::idleStatesPlayAndLeaveByTheirExit()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->Show();
    stage.run(*c, 200);
    bool idled = false;
    // 300 steps of 100 ms are the 30 s named in the message.
    for (int i = 0; i < 300 && !idled; ++i) {
        stage.run(*c, 100, 100);
        idled = c->animationName() == u"Idle1_1";
    }
    QVERIFY2(idled, "no idle animation within 30 s");
    // Somewhere in frames 0 or 1 (which can exit): a request makes it leave by frame 3.
    while (c->classicFrame() > 1 || c->classicFrame() < 0) {
        // Frame 1 goes on or back by chance, so the idle may get past the frames that have an
        // exit. The test is skipped then, since chance is no failure.
        if (c->animationName().isEmpty())
            QSKIP("the idle ended before it could be cut");   // a roll took it through
        stage.run(*c, 10);
    }
    c->Play(u"Greet"_s);
    // Checked without an advance in between: Play() itself cuts the idle, and Greet has to wait
    // until frame 3 has had its time.
    QVERIFY(c->comingToRest());
    QCOMPARE(c->classicFrame(), 3);
    stage.run(*c, 90);
    QCOMPARE(c->animationName(), u"Greet"_s);
}

void TestClassicPlayback::returnAnimationEndsACutMove()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->MoveTo(600, 300, 0);
    c->Show();
    stage.run(*c, 200);
    // Leftwards: the Moving Left state.
    c->MoveTo(100, 300, 2000);
    stage.run(*c, 300);
    QCOMPARE(c->animationName(), u"MoveLeft"_s);
    c->Stop();
    QVERIFY(c->comingToRest());
    // The cut move does not leave by a frame of its own: another animation, RestPose, is played to
    // bring the character to rest.
    QCOMPARE(c->animationName(), u"RestPose"_s);
    stage.run(*c, 200);
    QVERIFY(!c->comingToRest());
    // Rightwards: no such state, and no Move animation: it just glides.
    c->MoveTo(700, 300, 500);
    stage.run(*c, 100);
    QVERIFY(c->busy());
    QCOMPARE(c->animationName(), QString());
}

void TestClassicPlayback::speakingMouthFollowsThePhonemes()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->Show();
    stage.run(*c, 200);
    const Animation *speak = c->data().animation(u"Speak"_s);
    FrameRenderer renderer(c->data());
    // The renderer draws the pictures to expect. Below, the mouth on screen is recognised by
    // comparing whole pictures with these.
    const QImage closed = renderer.draw(speak->frames[0], u"closed"_s, 1.0);
    const QImage still = renderer.draw(speak->frames[0], QString(), 1.0);
    QVERIFY(closed == still);   // the closed overlay replaces the head with the same head
    QSet<QString> shapes;
    c->Speak(u"Open wide, say ah and oh and ee."_s);
    c->advance();
    for (int i = 0; i < 400 && c->busy(); ++i) {
        stage.run(*c, 10);
        // classicFrame() counts within the animation being shown, so it may index Speak's frames
        // only while Speak plays.
        if (c->animationName() != u"Speak" || c->comingToRest())
            continue;
        const QImage shown = c->window()->picture();
        for (const QString &shape : {u"closed"_s, u"open"_s, u"wide"_s, u"round"_s})
            if (shown == renderer.draw(speak->frames[c->classicFrame()], shape, shown.devicePixelRatio()))
                shapes << (shape == u"round" ? u"open"_s : shape);   // the tiny mouth has no narrow one
    }
    // Since "round" is counted as "open", only closed, open and wide can get into the set: 3 means
    // that each was seen.
    QVERIFY2(shapes.size() >= 3, qPrintable(QStringList(shapes.begin(), shapes.end()).join(u',')));
    // Not speaking: no overlay at all.
    stage.run(*c, 200);
    QCOMPARE(c->animationName(), QString());
    const QImage rest = renderer.draw(c->data().animation(u"RestPose"_s)->frames[0], QString(), 1.0);
    // QImage takes two pictures of different formats as unequal, whatever their pixels, so both
    // are converted first.
    QCOMPARE(c->window()->picture().convertToFormat(QImage::Format_ARGB32), rest.convertToFormat(QImage::Format_ARGB32));
}

void TestClassicPlayback::frameSoundsFollowTheOptions_data()
{
    QTest::addColumn<bool>("characterOn");
    QTest::addColumn<bool>("optionOn");
    QTest::addColumn<QStringList>("played");
    // One sound each for the Show, the Hide and the second Show that the test asks for.
    QTest::newRow("on") << true << true << QStringList{u"sound 0"_s, u"sound 0"_s, u"sound 0"_s};
    QTest::newRow("character off") << false << true << QStringList{};
    QTest::newRow("options off") << true << false << QStringList{};
}

void TestClassicPlayback::frameSoundsFollowTheOptions()
{
    QFETCH(bool, characterOn);
    QFETCH(bool, optionOn);
    Stage stage(m_dir.path());
    auto c = stage.load();
    QStringList heard;
    connect(c.get(), &RuntimeCharacter::soundEffectPlayed, this, [&heard](const QString &n) { heard << n; });
    c->setSoundEffectsOn(characterOn);
    // The options window exists only once a property sheet has been made visible, so this comes
    // before looking for its box.
    stage.control->PropertySheet().setVisible(true);
    stage.runtime.optionsWindow()->findChild<QCheckBox *>(u"soundEffects"_s)->setChecked(optionOn);
    // Show's first frame and Hide's last carry the file's sound.
    c->Show();
    c->Hide();
    c->Show();
    stage.run(*c, 600);
    QTEST(heard, "played");
}

void TestClassicPlayback::transparentIndexCutsTheShape()
{
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->Show();
    stage.run(*c, 200);
    const QImage shown = c->window()->picture();
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);          // outside the body
    QCOMPARE(shown.pixelColor(16, 22).alpha(), 255);      // the body
    QCOMPARE(shown.pixelColor(16, 22), QColor(200, 40, 40));
    FrameRenderer renderer(c->data());
    // Picture and shape come out of one call and must agree: the transparent corner lies outside
    // the shape, the painted points inside it.
    const FrameRenderer::Picture p = renderer.render(c->data().animation(u"RestPose"_s)->frames[0], QString(), 1.0, true);
    QVERIFY(!p.shape.contains(QPoint(0, 0)));
    QVERIFY(p.shape.contains(QPoint(16, 22)));   // body and head both in
    QVERIFY(p.shape.contains(QPoint(14, 7)));
    QCOMPARE(p.image.pixelColor(16, 22), QColor(200, 40, 40));
}

void TestClassicPlayback::branchChancesShowInPlayback()
{
    // Idle1_1's frame 1 goes back to frame 0 half the time: over many plays
    // both ways are taken, in about even numbers.
    Stage stage(m_dir.path());
    auto c = stage.load();
    c->Show();
    stage.run(*c, 200);
    // 200 even rolls give about 100 each way, with a spread of about 7. The limit of 60 is more
    // than five spreads away, so chance alone hardly ever fails this.
    int back = 0, on = 0;
    for (int i = 0; i < 200; ++i) {
        c->Play(u"Idle1_1"_s);
        c->advance();
        // By 170 ms the roll at the end of frame 1 has been made and the frame it chose is 10 ms
        // old: frame 0 if it went back, another if it went on.
        stage.run(*c, 170);   // frames 0 and 1 shown: 160 ms
        const int f = c->classicFrame();
        (f == 0 ? back : on) += 1;
        // Stopping and letting 100 ms pass brings the character to rest, so the next play starts
        // afresh from frame 0.
        c->Stop();
        stage.run(*c, 100);
    }
    QVERIFY2(back > 60 && on > 60, qPrintable(u"%1 back, %2 on"_s.arg(back).arg(on)));
}

QTEST_MAIN(TestClassicPlayback)
#include "tst_classicplayback.moc"

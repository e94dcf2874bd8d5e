// The runtime's characters: loading, the request queue, Stop, idling, the
// balloon, the menu and the options window. Time is a hand-moved clock; no
// sound device is used.
#include "agent/balloon.h"
#include "agent/characterwindow.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "agent/runtimeshared.h"
#include "agent/speechservice.h"
#include "tests/support/resident.h"
#include "tests/support/runtimestage.h"
#include "core/settingsstore.h"
#include "tests/support/accessibility.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <thread>


using namespace horavox::agent;
using namespace Qt::StringLiterals;

namespace {

// The folder comes from the build as a string macro; it is both the search folder and the place
// the tests read the fixture from.
const QString kFixtures = QStringLiteral(HORAVOX_RUNTIME_FIXTURES);

using horavox::test::Activity;
using horavox::test::settle;

// The program's settings file, when the options are to be kept; made before the runtime.
struct StoreHolder
{
    // Null unless the stage is to persist; the runtime is given only the bare pointer.
    std::unique_ptr<horavox::core::FileSettingsStore> store;
};

// One runtime on a hand-moved clock, with the Tester character loaded.
struct Stage : StoreHolder, horavox::test::RuntimeStage
{
    // Bases are built in the order they are listed, so the store exists before RuntimeStage is
    // given its pointer, and is destroyed after it. Swapping the two bases would break both.
    explicit Stage(bool persist = false)
        : StoreHolder{persist ? std::make_unique<horavox::core::FileSettingsStore>() : nullptr},
          RuntimeStage({kFixtures}, store.get())
    {
    }
    // Only the id can be chosen: the file is Tester.acs whatever the id. Tests that need another
    // file call the base class's load.
    std::shared_ptr<RuntimeCharacter> load(const QString &id = u"Tester"_s)
    {
        return RuntimeStage::load(id, u"Tester.acs"_s);
    }
};

} // namespace

namespace {
// Where traceHandler() puts the messages; null when nothing is being recorded. It points at a list
// local to the test, so it must be reset before that test returns.
QStringList *g_trace = nullptr;
// A message handler is a plain function and can't capture anything, hence the global list.
// Messages of other categories are dropped while it is installed, not passed on.
void traceHandler(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
{
    if (g_trace && qstrcmp(ctx.category, "horavox.agent") == 0)
        g_trace->append(msg);
}
} // namespace

class TestRuntime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadFindsFilesAndReportsWhy_data();
    void loadFindsFilesAndReportsWhy();
    void characterFieldsComeFromTheFile();
    void loadKeepsTheEventLoopTurning();
    void requestsRunInOrder();
    void showPlaysItsAnimationThenRests();
    void stopCutsTheRunningRequestAndEmptiesTheQueue();
    void stopCutsSpeechAndClosesTheBalloon();
    void stopLeavesShowAndHideAtTheirEnd_data();
    void stopLeavesShowAndHideAtTheirEnd();
    void hiddenCharacterComesIntoViewFirst_data();
    void hiddenCharacterComesIntoViewFirst();
    void playOfMissingAnimationFailsAtOnce();
    void requestsToUnloadedCharacterFail();
    void tornDownWhileFourSpeak_data();
    void tornDownWhileFourSpeak();
    void everyRequestIsTracedAsIssued();
    void charactersOfSeveralControlsKeepTheirOwnQueues();
    void moveToTakesItsTime_data();
    void moveToTakesItsTime();
    void screenRectIsWhereTheMovesEnd();
    void balloonShowsWordsAsSpokenThenCloses();
    void balloonOffInOptionsShowsNone();
    void spokenWordsReachAssistiveTechnology();
    void hiddenCharacterRunsNoTimers();
    void freedMemoryGoesBackToTheSystem();
    void threadHeapTopGoesBackOnceFreed();
    void freedMemoryWaitsForAQuietSpell();
    void idleDrawingThreadEnds();
    void requestsHandFreedMemoryBackWhenQuiet();
    void idleAnimationsPlayAndGiveWay();
    void restingCharacterSleepsUntilItsNextRoutine();
    void heldFramesNeedNoWakeNorNewPicture();
    void framesAreDrawnWithOnePoolThread();
    void speakingShowsWhatFallsDueSoonInOnePicture();
    void charactersSpeakingTogetherWakeTogether();
    void menuListsCommandsThenOwnItems();
    void leftDragMovesTheCharacter();
    void soundEffectsFollowTheCharacterAndTheOptions_data();
    void soundEffectsFollowTheCharacterAndTheOptions();
    void optionsWindowIsOnePerRuntimeAndStored();
    void shippedCharactersPlayWhatTheProgramAsks_data();
    void shippedCharactersPlayWhatTheProgramAsks();

private:
    QTemporaryDir m_settingsDir;
};

void TestRuntime::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Set before the first settings store is opened, so the tests' settings go under the temporary
    // folder and not into the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_settingsDir.path()));
}

void TestRuntime::loadFindsFilesAndReportsWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");   // empty: loads; "<dirs>" stands for the search folders
    QTest::newRow("bare name") << u"Tester.acs"_s << QString();
    QTest::newRow("bare name, other case") << u"tESTER.ACS"_s << QString();
    // An absolute path is used as it is and needs no search folder.
    QTest::newRow("path") << kFixtures + u"/Tester.acs"_s << QString();
    QTest::newRow("missing") << u"Merlin.acs"_s << u"Merlin.acs: no such character file in <dirs>"_s;
    QTest::newRow("missing path") << u"/nowhere/Tester.acs"_s << u"/nowhere/Tester.acs: no such file"_s;
    // A stored "../../x/Merlin" would be looked up from wherever the program started.
    QTest::newRow("relative path") << u"<relative>"_s
        << u"<relative>: a character file with a folder must be an absolute path"_s;
    // The names in angle brackets are no files: the test swaps them for the path of an edited copy
    // of the fixture, in the file name and in the expected error alike.
    QTest::newRow("broken") << u"<broken>"_s << u"<broken>: width: 8 is out of range 16..512"_s;
    // A voice of the speech engine's that would start another program.
    QTest::newRow("mbrola voice") << u"<en-german-1>"_s
        << u"<en-german-1>: voice.name: \"en-german-1\" is an MBROLA voice: espeak-ng would run another program for it"_s;
}

// Rows with a plain name or path are loaded as they stand. The others first get their file made:
// the fixture's relative path, or a copy of the fixture with one value replaced.
void TestRuntime::loadFindsFilesAndReportsWhy()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    QTemporaryDir dir;
    if (file == u"<relative>") {
        // A path that finds the fixture from the current folder.
        file = QDir::current().relativeFilePath(kFixtures + u"/Tester.acs"_s);
        // The slash matters: without it the path would count as a bare name and be looked for in
        // the search folders.
        QVERIFY(QFileInfo(file).isFile() && file.contains(u'/'));
        error.replace(u"<relative>"_s, file);
    } else if (file.startsWith(u'<')) {
        QFile in(kFixtures + u"/Tester.acs"_s);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // For the voice row the name without its brackets becomes the value: "<en-german-1>" puts
        // "en-german-1" where "en-us" stood.
        if (file == u"<broken>")
            bytes.replace("\"width\": 64", "\"width\": 8");
        else
            bytes.replace("\"name\": \"en-us\"", "\"name\": \"" + file.mid(1).chopped(1).toUtf8() + '"');
        // Kept because file is about to be overwritten, while the expected error still holds the
        // placeholder.
        const QString placeholder = file;
        file = dir.filePath(u"Broken.acs"_s);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closed before the load, so the bytes are on disk and not still in this object's buffer.
        out.close();
        error.replace(placeholder, file);
    }
    Stage stage;
    error.replace(u"<dirs>"_s, kFixtures);
    const Status s = stage.control->Characters().Load(u"Tester"_s, file);
    QCOMPARE(s.error(), error);
    // A load that fails must leave nothing behind: the item exists exactly when no error was
    // expected.
    QCOMPARE(bool(stage.control->Characters().Item(u"Tester"_s)), error.isEmpty());
    if (error.isEmpty()) {
        // A second load under the same id is refused; the first stays.
        QVERIFY(!stage.control->Characters().Load(u"tester"_s, file));
        // The refused id differed only in its case, so ids are compared without regard to it. The
        // one listed keeps the spelling of the first load.
        QCOMPARE(stage.control->loadedIds(), QStringList{u"Tester"_s});
    }
}

void TestRuntime::characterFieldsComeFromTheFile()
{
    Stage stage;
    auto c = stage.load();
    QVERIFY(c);
    QCOMPARE(c->Name(), u"Tester"_s);
    QCOMPARE(c->Description(), u"A red ball that exists to be tested."_s);
    QCOMPARE(c->Width(), 64);
    QCOMPARE(c->Height(), 64);
}

// The file is read and its frames drawn on a thread of its own; meanwhile
// this thread's events (here a timer that is due) are handled. The artwork is
// read once, and the renderer the loader read it with is this thread's, held
// by the frames alone so that it can be read anew at rest.
void TestRuntime::loadKeepsTheEventLoopTurning()
{
    Stage stage;
    bool timerRan = false;
    QTimer::singleShot(0, &stage.runtime, [&timerRan] { timerRan = true; });
    auto c = stage.load();
    const bool ranDuringLoad = timerRan;
    QVERIFY(c);
    QVERIFY(ranDuringLoad);
    QVERIFY(!c->data().renderer);
    const QSvgRenderer *artwork = c->frames().artwork();
    QVERIFY(artwork);
    QCOMPARE(artwork->thread(), QThread::currentThread());
    QVERIFY(artwork->elementExists(u"body"_s));
}

void TestRuntime::requestsRunInOrder()
{
    Stage stage;
    auto c = stage.load();
    Activity activity(*c);
    QSignalSpy done(c.get(), &Character::requestsDone);
    // All of these only join the queue: no clock moves until run(), so none has begun when the
    // count of 7 is checked.
    QVERIFY(c->MoveTo(10, 20, 0));
    QVERIFY(c->Show());
    QVERIFY(c->Play(u"Wave"_s));
    QVERIFY(c->Speak(u"one two"_s));
    QVERIFY(c->MoveTo(200, 100, 400));
    // Asked for in lower case on purpose: the log below shows "Play Wave", the spelling of the
    // file and not that of the caller.
    QVERIFY(c->Play(u"wave"_s));
    QVERIFY(c->Hide());
    // Queued, not yet carried out: the calls returned at once.
    QCOMPARE(c->pending(), 7);
    QVERIFY(!c->shown());
    QVERIFY(c->hasRequests());
    stage.run(*c, 10000);
    // Told once, when the last of them has ended.
    QCOMPARE(done.size(), 1);
    QVERIFY(!c->hasRequests());
    // Each end comes before the next start, so no two requests overlap, and the order is the one
    // they were asked in.
    QCOMPARE(activity.log,
             (QStringList{u"start MoveTo 10,20"_s, u"end MoveTo 10,20"_s, u"start Show"_s, u"end Show"_s,
                          u"start Play Wave"_s, u"end Play Wave"_s, u"start Speak one two"_s, u"end Speak one two"_s,
                          u"start MoveTo 200,100"_s, u"end MoveTo 200,100"_s, u"start Play Wave"_s,
                          u"end Play Wave"_s, u"start Hide"_s, u"end Hide"_s}));
    QCOMPARE(c->position(), QPoint(200, 100));
    QVERIFY(!c->shown());
    QVERIFY(!c->window()->isVisible());
}

void TestRuntime::showPlaysItsAnimationThenRests()
{
    Stage stage;
    auto c = stage.load();
    c->Show();
    // Starts Show without moving the clock, so what is checked next is the animation's first
    // picture.
    c->advance();
    // From its very first picture: the ball at half size (Show), not at rest.
    QVERIFY(c->window()->isVisible());
    QCOMPARE(c->animationName(), u"Show"_s);
    QCOMPARE(c->window()->picture().pixelColor(32, 32), QColor(255, 0, 0));
    // This point is 16 pixels above the middle: outside the ball at half size, inside it at full
    // size. The same point turns red below, once the character is at rest.
    QCOMPARE(c->window()->picture().pixelColor(32, 16).alpha(), 0);
    stage.run(*c, 400);
    QCOMPARE(c->animationName(), QString());
    QCOMPARE(c->window()->picture().pixelColor(32, 16), QColor(255, 0, 0));
    QCOMPARE(c->window()->picture().pixelColor(32, 44), QColor(0, 0, 0));   // the closed mouth
}

void TestRuntime::stopCutsTheRunningRequestAndEmptiesTheQueue()
{
    Stage stage;
    auto c = stage.load();
    c->Show();
    // Lets Show finish before the log is started, so that only the requests made below are in it.
    stage.run(*c, 1000);
    Activity activity(*c);
    c->MoveTo(0, 0, 0);
    c->MoveTo(400, 400, 4000);
    c->Play(u"Wave"_s);
    c->Speak(u"never said"_s);
    // The move of 0 ms takes no time, so 1000 of the second move's 4000 ms are gone: it is under
    // way, but not halfway in spite of the variable's name.
    stage.run(*c, 1000);
    QVERIFY(c->busy());
    const QPoint halfway = c->position();
    QVERIFY(halfway != QPoint(0, 0) && halfway != QPoint(400, 400));
    QSignalSpy done(c.get(), &Character::requestsDone);
    QVERIFY(c->Stop());
    QVERIFY(!c->busy());
    QCOMPARE(c->pending(), 0);
    QVERIFY(!c->hasRequests());
    // Stop() tells it before it returns, once for the whole queue. The 10 s that follow must not
    // bring a second signal.
    QCOMPARE(done.size(), 1);
    stage.run(*c, 10000);
    QCOMPARE(done.size(), 1);
    // The move ended where it was cut; nothing queued behind it ran.
    QCOMPARE(c->position(), halfway);
    // A request that is cut still reports its end, but one that never began reports nothing:
    // neither Wave nor the speech shows up.
    QCOMPARE(activity.log, (QStringList{u"start MoveTo 0,0"_s, u"end MoveTo 0,0"_s,
                                              u"start MoveTo 400,400"_s, u"end MoveTo 400,400"_s}));
    QVERIFY(c->shown());
}

void TestRuntime::stopCutsSpeechAndClosesTheBalloon()
{
    Stage stage;
    auto c = stage.load();
    c->Show();
    c->Speak(u"This is a rather long sentence that takes a few seconds to say."_s);
    stage.run(*c, 800);
    QVERIFY(c->busy());
    QVERIFY(c->balloon() && c->balloon()->isVisible());
    // Some but not all of the text is shown, which proves that the stop falls in the middle of the
    // speech.
    const qsizetype shown = c->balloon()->shownText().size();
    QVERIFY(shown > 0 && shown < c->balloon()->text().size());
    c->Stop();
    QVERIFY(!c->busy());
    QVERIFY(!c->balloon()->isVisible());
    // Stop followed by a new utterance: only the new one is heard.
    c->Speak(u"Next."_s);
    stage.run(*c, 100);
    QCOMPARE(c->balloon()->text(), u"Next."_s);
}

void TestRuntime::stopLeavesShowAndHideAtTheirEnd_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("Show") << false;
    QTest::newRow("Hide") << true;
}

void TestRuntime::stopLeavesShowAndHideAtTheirEnd()
{
    QFETCH(bool, hide);
    Stage stage;
    auto c = stage.load();
    // For Hide the character must first be fully in view, or there would be nothing to hide; Show
    // is cut on a fresh character.
    if (hide) {
        c->Show();
        stage.run(*c, 1000);
        c->Hide();
    } else {
        c->Show();
    }
    // 60 ms is short enough for the animation still to be playing when it is stopped.
    stage.run(*c, 60);
    QCOMPARE(c->animationName(), hide ? u"Hide"_s : u"Show"_s);
    c->Stop();
    // No advance follows the stop: it puts the character where the cut request would have led,
    // shown for Show and hidden for Hide, at once.
    QCOMPARE(c->shown(), !hide);
    QCOMPARE(c->window()->isVisible(), !hide);
}

void TestRuntime::hiddenCharacterComesIntoViewFirst_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("animation");   // what plays once it is in view
    QTest::newRow("Speak") << u"Speak"_s << u"Speak"_s;
    QTest::newRow("Play") << u"Play"_s << u"Wave"_s;
    QTest::newRow("MoveTo") << u"MoveTo"_s << u"Move"_s;
}

void TestRuntime::hiddenCharacterComesIntoViewFirst()
{
    QFETCH(QString, request);
    QFETCH(QString, animation);
    Stage stage;
    auto c = stage.load();
    // Shown and hidden again, so the character is out of view because of a Hide and not because it
    // was never shown.
    c->Show();
    c->Hide();
    stage.run(*c, 2000);
    QVERIFY(!c->shown());

    Activity activity(*c);
    QStringList traced;
    g_trace = &traced;
    QLoggingCategory::setFilterRules(u"horavox.agent.debug=true"_s);
    // No check may stand between here and the handler's return: a failing one leaves the function
    // at once and would keep the handler installed, with g_trace pointing at a list that is gone.
    const QtMessageHandler previous = qInstallMessageHandler(traceHandler);
    if (request == u"Speak")
        c->Speak(u"Here I am, talking."_s);
    else if (request == u"Play")
        c->Play(u"Wave"_s);
    else
        c->MoveTo(300, 200, 1000);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    g_trace = nullptr;
    c->advance();
    // In view at once, with the Show animation, before the request itself runs.
    QVERIFY(c->shown());
    QVERIFY(c->window()->isVisible());
    QCOMPARE(c->animationName(), u"Show"_s);
    // The Show that brings it into view plays inside the request, which reports its own start only
    // afterwards.
    QVERIFY(activity.log.isEmpty());
    stage.run(*c, 400);
    QCOMPARE(c->animationName(), animation);
    if (request == u"Speak")
        QVERIFY(c->balloon() && c->balloon()->isVisible());
    stage.run(*c, 5000);
    QVERIFY(!c->busy());
    QVERIFY(c->shown());
    // Only what was asked is listed: no Show was issued.
    QCOMPARE(activity.log.size(), 2);
    QVERIFY(activity.log.constFirst().startsWith(u"start "_s + request));
    // One request gives one traced message, so the Show that comes with it isn't traced either.
    QCOMPARE(traced.size(), 1);
    QVERIFY2(traced.constFirst().startsWith(u"Tester "_s + request), qPrintable(traced.constFirst()));
    // Hide still hides it.
    c->Hide();
    stage.run(*c, 2000);
    QVERIFY(!c->shown());
}

void TestRuntime::playOfMissingAnimationFailsAtOnce()
{
    Stage stage;
    auto c = stage.load();
    const Status s = c->Play(u"Congratulate"_s);
    // The failure comes back from the call itself. Nothing is queued, so a bad name can't hold up
    // the requests behind it.
    QVERIFY(!s);
    QCOMPARE(s.error(), u"Tester has no animation \"Congratulate\""_s);
    QCOMPARE(c->pending(), 0);
    QVERIFY(!c->busy());
    // Names compare without regard to case.
    QVERIFY(c->Play(u"WAVE"_s));
    // Still 1 because the clock has not moved: the request waits for an advance.
    QCOMPARE(c->pending(), 1);
}

void TestRuntime::tornDownWhileFourSpeak_data()
{
    QTest::addColumn<bool>("runtimeFirst");
    QTest::newRow("characters, then the runtime") << false;
    // The program may keep a character past the runtime: what they share lives on.
    QTest::newRow("the runtime, then the characters") << true;
}

// Quitting while four characters speak long texts: the speech thread is still
// making their utterances. Everything goes, the speech thread with it.
void TestRuntime::tornDownWhileFourSpeak()
{
    QFETCH(bool, runtimeFirst);
    // Weak, so that the test's own look at the service doesn't keep it alive and hide a leak.
    std::weak_ptr<SpeechService> speech;
    {
        auto stage = std::make_unique<Stage>();
        // Asked for while the stage exists. The shared pointer returned here is dropped at once;
        // from then on only the runtime and its characters keep the service.
        speech = SpeechService::shared();
        std::vector<std::unique_ptr<Control>> controls;
        QList<std::shared_ptr<RuntimeCharacter>> cast;
        // 31 characters 300 times over, 9300 for each character, so that there is still speech to
        // be made when everything is torn down.
        const QString text = u"The time is 15 minutes past 2. "_s.repeated(300);
        for (int i = 0; i < 4; ++i) {
            // Each has a control of its own, which is why all four can be loaded under the same
            // id.
            controls.push_back(stage->runtime.createControl(u"Quitter%1"_s.arg(i)));
            QVERIFY(controls.back()->Characters().Load(u"Tester"_s, u"Tester.acs"_s));
            auto c = std::dynamic_pointer_cast<RuntimeCharacter>(controls.back()->Characters().Item(u"Tester"_s));
            QVERIFY(c);
            c->Show();
            c->Speak(text);
            cast << c;
        }
        // Each has begun to speak: the first utterance is being made, as far
        // ahead of what was heard as the speech thread goes; the others wait
        // behind it.
        for (int step = 0; step < 40; ++step) {
            // Two clocks are at work: the stage's moves by 40 times 50 ms, 2 s in all, while the
            // short real wait gives the speech thread time to work and its events a chance to
            // arrive.
            stage->now += 50;
            for (const auto &c : cast)
                c->advance();
            QTest::qWait(5);
        }
        for (const auto &c : cast)
            QCOMPARE(c->animationName(), u"Speak"_s);
        QVERIFY(!speech.expired());
        if (runtimeFirst) {
            // The characters are still held by cast here, so they outlive both their controls and
            // the runtime. Events are handled in between to show that nothing left in the queue
            // touches what is gone.
            controls.clear();
            stage.reset();
            QCoreApplication::processEvents();
            cast.clear();
        } else {
            // The usual order: the test's own pointers first, then the controls, which let go of
            // theirs, and the runtime last.
            cast.clear();
            controls.clear();
            stage.reset();
        }
    }
    // Objects given to deleteLater() go only when their event is delivered. No event loop runs at
    // this point, so those events are sent by hand before the service is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(speech.expired());
}

void TestRuntime::requestsToUnloadedCharacterFail()
{
    Stage stage;
    auto c = stage.load();
    c->Show();
    stage.run(*c, 500);
    // Left in the queue on purpose: the unload happens with a request still waiting.
    c->Speak(u"going"_s);
    QVERIFY(stage.control->Characters().Unload(u"tester"_s));
    QVERIFY(!stage.control->Characters().Item(u"Tester"_s));
    QVERIFY(!stage.control->Characters().Unload(u"Tester"_s));
    // The test's pointer keeps the object alive after the unload, so these calls are valid; each
    // returns the same error instead of doing anything.
    for (const Status &s : {c->Show(), c->Hide(), c->Speak(u"x"_s), c->Play(u"Wave"_s), c->MoveTo(1, 1), c->Stop()})
        QCOMPARE(s.error(), u"character \"Tester\" is not loaded"_s);
    // What belongs to the screen goes with the unload, not with the last pointer to the character.
    QVERIFY(!c->window());
    QVERIFY(!c->balloon());
    QVERIFY(!c->timerActive());
}

void TestRuntime::everyRequestIsTracedAsIssued()
{
    QStringList trace;
    g_trace = &trace;
    QLoggingCategory::setFilterRules(u"horavox.agent.debug=true"_s);
    // As above, no check stands between installing the handler and putting the old one back:
    // returning early would leave it writing to a dead list.
    const QtMessageHandler previous = qInstallMessageHandler(traceHandler);
    {
        Stage stage;
        Control &control = *stage.control;
        control.Characters().Load(u"Merlin"_s, u"tester.ACS"_s);
        // This load fails for want of a file and is traced like the one that works: the trace
        // tells what was asked, not what came of it.
        control.Characters().Load(u"Ghost"_s, u"Nobody.acs"_s);
        auto c = control.Characters().Item(u"Merlin"_s);
        c->Show();
        c->Speak(u"The time is 15 minutes past 2"_s);
        c->Speak(u"Say \"<b>hi</b>\" \u00e0 2"_s);
        c->Play(u"Congratulate"_s);   // no such animation: traced all the same
        c->Play(u"wave"_s);
        c->MoveTo(186, 116);
        c->MoveTo(-5, 7, 100);
        c->Stop();
        c->Hide();
        control.Characters().Unload(u"Merlin"_s);
        // The character is already unloaded, so this call fails, but it too is traced.
        c->Speak(u"gone"_s);
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    g_trace = nullptr;
    // The arguments are written as a JSON array: quotes inside a text are escaped, the accented
    // letter stays as it is, and MoveTo has a third number only where the caller gave a speed.
    const QStringList expected{
        u"Merlin Load [\"Merlin\",\"tester.ACS\"]"_s,
        u"Ghost Load [\"Ghost\",\"Nobody.acs\"]"_s,
        u"Merlin Show []"_s,
        u"Merlin Speak [\"The time is 15 minutes past 2\"]"_s,
        u"Merlin Speak [\"Say \\\"<b>hi</b>\\\" \u00e0 2\"]"_s,
        u"Merlin Play [\"Congratulate\"]"_s,
        u"Merlin Play [\"wave\"]"_s,
        u"Merlin MoveTo [186,116]"_s,
        u"Merlin MoveTo [-5,7,100]"_s,
        u"Merlin Stop []"_s,
        u"Merlin Hide []"_s,
        u"Merlin Unload [\"Merlin\"]"_s,
        u"Merlin Speak [\"gone\"]"_s,
    };
    QCOMPARE(trace, expected);
}

void TestRuntime::charactersOfSeveralControlsKeepTheirOwnQueues()
{
    Stage stage;
    auto first = stage.load();
    auto other = stage.runtime.createControl(u"Agent2"_s);
    QVERIFY(other->Characters().Load(u"Second"_s, u"tester.acs"_s));
    auto second = std::dynamic_pointer_cast<RuntimeCharacter>(other->Characters().Item(u"Second"_s));
    QVERIFY(second && second != first);
    // Two controls of one runtime, each with its own character, share the stage's clock but not a
    // queue.
    first->Show();
    second->Show();
    first->MoveTo(300, 0, 1000);
    second->MoveTo(0, 300, 1000);
    // RuntimeStage's run() drives one character, so here the clock is moved by hand and both are
    // advanced at each step. 30 times 20 ms are 600 ms, less than the moves alone take.
    for (int i = 0; i < 30; ++i) {
        stage.now += 20;
        first->advance();
        second->advance();
    }
    // Both are on their way at the same time.
    QVERIFY(first->busy() && second->busy());
    // Stopping one must leave the other's move going.
    second->Stop();
    QVERIFY(first->busy());
    QVERIFY(!second->busy());
}

void TestRuntime::moveToTakesItsTime_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("expectedMs");
    QTest::newRow("given") << 1000 << 1000;
    QTest::newRow("show's speed") << 100 << 100;
    // A speed of -1 asks for the default, which depends on the distance; 500 is the length of the
    // walk below.
    QTest::newRow("default") << -1 << defaultMoveMs(500);
}

void TestRuntime::moveToTakesItsTime()
{
    QFETCH(int, speed);
    QFETCH(int, expectedMs);
    Stage stage;
    auto c = stage.load();
    c->MoveTo(0, 0, 0);
    c->Show();
    stage.run(*c, 1000);
    // The sides are 300 and 400, so the straight way is 500 pixels.
    c->MoveTo(300, 400, speed);   // 500 pixels away
    // Starts the move at the present time, so that the two halves that follow are counted from
    // here.
    c->advance();
    stage.run(*c, expectedMs / 2, 10);
    const QPoint mid = c->position();
    // Half the time should be half the way, at 150,200. The tolerance of 12 and 16 pixels is 4 per
    // cent of the way on each axis.
    QVERIFY2(std::abs(mid.x() - 150) <= 12 && std::abs(mid.y() - 200) <= 16,
             qPrintable(u"%1,%2"_s.arg(mid.x()).arg(mid.y())));
    QCOMPARE(c->window()->pos(), mid);
    if (speed != 100)
        QCOMPARE(c->animationName(), u"Move"_s);
    // The 40 ms on top cover the last step and the end of the request, so that busy() is false
    // below.
    stage.run(*c, expectedMs / 2 + 40, 10);
    QCOMPARE(c->position(), QPoint(300, 400));
    QCOMPARE(c->window()->pos(), QPoint(300, 400));
    QVERIFY(!c->busy());
    // The limits of the default: even no distance takes 300 ms, and a walk of 5000 pixels takes no
    // more than 2000.
    QCOMPARE(defaultMoveMs(0), 300);
    QCOMPARE(defaultMoveMs(400), 1000);
    QCOMPARE(defaultMoveMs(5000), 2000);
}

void TestRuntime::screenRectIsWhereTheMovesEnd()
{
    Stage stage;
    auto c = stage.load();
    const QSize frame(c->Width(), c->Height());
    c->MoveTo(0, 0, 0);
    c->Show();
    stage.run(*c, 1000);
    QCOMPARE(c->screenRect(), QRect(QPoint(0, 0), frame));

    // Where the walk ends, before it begins and while it is under way.
    c->MoveTo(300, 400, 1000);
    // No advance has been made yet: the answer comes from the waiting request, not from where the
    // window is.
    QCOMPARE(c->screenRect(), QRect(QPoint(300, 400), frame));
    c->advance();
    stage.run(*c, 500, 10);
    QVERIFY(c->position() != QPoint(300, 400));
    QCOMPARE(c->screenRect(), QRect(QPoint(300, 400), frame));
    // The last move asked for, kept on the screen as the move will be.
    c->Speak(u"on my way"_s);
    c->MoveTo(-500, 50, 0);
    // A left edge of -500 is moved to 0 while 50 is kept. The Speak queued in between doesn't
    // matter: the last move counts, not the last request.
    QCOMPARE(c->screenRect(), QRect(QPoint(0, 50), frame));
    // A stop leaves it where it was cut.
    c->Stop();
    QCOMPARE(c->screenRect(), QRect(c->position(), frame));
}

void TestRuntime::balloonShowsWordsAsSpokenThenCloses()
{
    Stage stage;
    auto c = stage.load();
    c->MoveTo(400, 400, 0);
    c->Show();
    stage.run(*c, 500);
    const QString text = u"The time is 15 minutes past 2"_s;
    c->Speak(text);
    c->advance();
    settle(*c);
    // The same window is used for the whole utterance, so the pointer can be kept through the loop
    // below.
    BalloonWindow *b = c->balloon();
    QVERIFY(b && b->isVisible());
    QCOMPARE(b->text(), text);
    QCOMPARE(c->animationName(), u"Speak"_s);
    // Words appear as they are heard, in order, each time a longer prefix.
    QStringList seen;
    for (int i = 0; i < 400 && c->busy(); ++i) {
        stage.run(*c, 20);
        const QString shown = b->shownText();
        // Only changes are kept, so the size of the list is the number of different texts that
        // were shown.
        if (seen.isEmpty() || seen.last() != shown)
            seen << shown;
    }
    QVERIFY(!c->busy());
    // The sentence has seven words. Four different texts are enough to tell that it grew bit by
    // bit, without fixing how many words come with each step.
    QVERIFY2(seen.size() >= 4, qPrintable(seen.join(u'|')));
    for (const QString &s : seen)
        QVERIFY(text.startsWith(s));
    QCOMPARE(b->shownText(), text);
    // Above the character, pointing at it, then gone a little after the end.
    QVERIFY(b->geometry().bottom() < 400);
    QVERIFY(b->isVisible());
    // The stage's clock stands still here: the balloon closes by a real timer, so up to 5 s of
    // real time are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!b->isVisible(), 5000);
}

void TestRuntime::balloonOffInOptionsShowsNone()
{
    Stage stage;
    auto c = stage.load();
    stage.control->PropertySheet().setVisible(true);
    // The box is found by its object name, so renaming it in the options window breaks this test.
    auto *box = stage.runtime.optionsWindow()->findChild<QCheckBox *>(u"wordBalloon"_s);
    QVERIFY(box && box->isChecked());
    box->setChecked(false);
    c->Show();
    c->Speak(u"quietly"_s);
    stage.run(*c, 200);
    QVERIFY(c->busy());
    QVERIFY(!c->balloon() || !c->balloon()->isVisible());
}

void TestRuntime::spokenWordsReachAssistiveTechnology()
{
    // What the runtime sends when a character begins to speak.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const QAccessible::Event kAnnouncement = QAccessible::Announcement;
#else
    // Qt has had the Announcement event since 6.8; with an older Qt the runtime's ObjectShow event
    // is counted in its place.
    const QAccessible::Event kAnnouncement = QAccessible::ObjectShow;
#endif
    Stage stage;
    auto c = stage.load();
    c->Show();
    stage.run(*c, 500);
    QCOMPARE(QAccessible::queryAccessibleInterface(c->window())->text(QAccessible::Name), u"Tester"_s);
    QCOMPARE(horavox::test::unnamedAccessibles(c->window()), QStringList());

    horavox::test::AccessibleEvents events;
    // Without active accessibility no events would be seen, and the counts below would mean
    // nothing.
    QVERIFY(events.active);
    c->Speak(u"The time is half past 2."_s);
    stage.run(*c, 100);
    BalloonWindow *b = c->balloon();
    QVERIFY(b && b->isVisible());
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
    QCOMPARE(a->role(), QAccessible::Notification);
    // The whole utterance as it begins, not only the words shown so far.
    QCOMPARE(a->text(QAccessible::Name), u"The time is half past 2."_s);
    QAccessibleTextInterface *text = a->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 24);
    QCOMPARE(text->text(0, -1), u"The time is half past 2."_s);
    // Offsets start at 0 and the end is not included: "The time is " is 12 characters long, so 12
    // to 16 is the four letters of "half".
    QCOMPARE(text->text(12, 16), u"half"_s);
    QCOMPARE(events.count(QAccessible::NameChanged, b), 1);
    // How many announcements one utterance makes is left open; the count is kept so that the next
    // one can be seen to add to it.
    const int announced = events.count(kAnnouncement, b);
    QVERIFY(announced >= 1);
    QCOMPARE(horavox::test::unnamedAccessibles(b), QStringList());
    stage.run(*c, 5000);

    // The next utterance is announced again, with its own words.
    c->Speak(u"Next."_s);
    stage.run(*c, 100);
    // Read through the interface fetched before: it must give the new words, not a copy made at
    // the first utterance.
    QCOMPARE(a->text(QAccessible::Name), u"Next."_s);
    QCOMPARE(events.count(QAccessible::NameChanged, b), 2);
    QVERIFY(events.count(kAnnouncement, b) > announced);
    stage.run(*c, 3000);

    // Without a balloon the character window itself tells what is said.
    stage.control->PropertySheet().setVisible(true);
    stage.runtime.optionsWindow()->findChild<QCheckBox *>(u"wordBalloon"_s)->setChecked(false);
    c->Speak(u"No balloon."_s);
    stage.run(*c, 100);
    QCOMPARE(events.count(kAnnouncement, c->window()), 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(c->window())->text(QAccessible::Description),
             u"No balloon."_s);
    // Still 2: with the option off the hidden balloon isn't given the new words.
    QCOMPARE(events.count(QAccessible::NameChanged, b), 2);
}

void TestRuntime::restingCharacterSleepsUntilItsNextRoutine()
{
    // Between idle routines one timer is armed, for the next routine; waking
    // early (anything else that runs) keeps that time rather than drawing a new one.
    Stage stage;
    auto c = stage.load();
    c->Show();
    stage.run(*c, 500);
    QCOMPARE(c->animationName(), QString());
    const int wait = c->nextWakeMs();
    // A routine comes 8 to 20 s after the character came to rest. Show ended at some point in the
    // 500 ms just run, so up to that much of the wait may be gone already.
    QVERIFY2(wait >= 8000 - 500 && wait <= 20000, qPrintable(QString::number(wait)));
    const int pictures = c->pictures();
    // One millisecond before it is due. If an early wake-up drew a new time, the wait below would
    // be seconds and not 1.
    stage.now += wait - 1;
    c->advance();
    QCOMPARE(c->animationName(), QString());
    QCOMPARE(c->nextWakeMs(), 1);
    QCOMPARE(c->pictures(), pictures);
    stage.now += 1;
    c->advance();
    QCOMPARE(c->animationName(), u"IdleBlink"_s);
    // During the routine: a wake-up for each new picture, none between.
    QCOMPARE(c->nextWakeMs(), 150);
    // The routine has two pictures of 150 ms each: the count goes up by one now and by one at the
    // next wake-up, and at 300 ms the character is at rest again.
    QCOMPARE(c->pictures(), pictures + 1);
    stage.now += 150;
    c->advance();
    QCOMPARE(c->pictures(), pictures + 2);
    stage.now += 150;
    c->advance();
    QCOMPARE(c->animationName(), QString());
    QVERIFY(c->nextWakeMs() >= 8000);
}

void TestRuntime::framesAreDrawnWithOnePoolThread()
{
    // The runtime keeps Qt's pool to one thread; a frame still comes when
    // that thread is busy with something else, drawn where it is asked for.
    Stage stage;
    auto c = stage.load();
    QVERIFY(c);
    QThreadPool *pool = QThreadPool::globalInstance();
    QCOMPARE(pool->maxThreadCount(), 1);
    c->Show();
    stage.run(*c, 500);
    QVERIFY(c->pictures() > 0);

    QSemaphore started, release;
    std::atomic<bool> timedOut{false};
    pool->start([&] {
        started.release();
        timedOut = !release.tryAcquire(1, 5000);
    });
    QVERIFY(started.tryAcquire(1, 5000));
    QVERIFY(!pool->tryStart([] {}));
    const int pictures = c->pictures();
    const QImage before = c->window()->picture();
    QVERIFY(c->Play(u"Wave"_s));
    stage.run(*c, 300);
    QVERIFY(c->pictures() > pictures);
    QVERIFY(c->window()->picture() != before);
    release.release();
    pool->waitForDone();
    QVERIFY(!timedOut);
}

void TestRuntime::heldFramesNeedNoWakeNorNewPicture()
{
    // A pose held over frames that draw the same picture: the character
    // sleeps through them and the window keeps its picture.
    QFile in(kFixtures + u"/Tester.acs"_s);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QJsonObject file = QJsonDocument::fromJson(in.readAll()).object();
    // A negative dy moves the part up, so the raised arm is 10 pixels higher and its picture
    // differs from the lowered one.
    const QJsonArray raised{u"body"_s, QJsonObject{{u"id"_s, u"arm"_s}, {u"dy"_s, -10}}};
    const QJsonArray lowered{u"body"_s, u"arm"_s};
    QJsonArray frames;
    // Six frames of 100 ms make only three different stretches: 300 ms lowered, 200 ms raised and
    // 100 ms lowered. These are the wake-ups checked below.
    for (const QJsonArray &parts : {lowered, lowered, lowered, raised, raised, lowered})
        frames.append(QJsonObject{{u"ms"_s, 100}, {u"parts"_s, parts}});
    QJsonObject animations = file.value(u"animations"_s).toObject();
    animations.insert(u"Hold"_s, QJsonObject{{u"frames"_s, frames}});
    // toObject() gave a copy, so the changed animations have to be put back into the file.
    file.insert(u"animations"_s, animations);
    QTemporaryDir dir;
    QFile out(dir.filePath(u"Holder.acs"_s));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(file).toJson());
    out.close();

    Stage stage;
    // Calls the base class because this stage's own load() opens Tester.acs and nothing else.
    auto c = stage.RuntimeStage::load(u"Holder"_s, out.fileName());
    QVERIFY(c);
    c->Show();
    stage.run(*c, 500);
    QVERIFY(c->Play(u"Hold"_s));
    c->advance();
    QCOMPARE(c->animationName(), u"Hold"_s);
    const QImage lowPicture = c->window()->picture();
    const int pictures = c->pictures();
    // Three frames of the same picture: the next wake-up is when it changes.
    QCOMPARE(c->nextWakeMs(), 300);
    // Woken meanwhile all the same, it shows nothing new.
    stage.now += 150;
    c->advance();
    QCOMPARE(c->pictures(), pictures);
    // An equal cache key means that it is the very same image, not one drawn anew with equal
    // pixels.
    QCOMPARE(c->window()->picture().cacheKey(), lowPicture.cacheKey());
    // 150 of the 300 ms are gone, so the early wake-up did not start the pose over.
    QCOMPARE(c->nextWakeMs(), 150);
    stage.now += 150;
    c->advance();
    QCOMPARE(c->pictures(), pictures + 1);
    QVERIFY(c->window()->picture() != lowPicture);
    QCOMPARE(c->nextWakeMs(), 200);
    stage.now += 200;
    c->advance();
    QCOMPARE(c->pictures(), pictures + 2);
    // Compared by its pixels here, since the lowered pose may be another image object when it
    // comes back.
    QCOMPARE(c->window()->picture(), lowPicture);
    // The last frame still lasts its time before the animation ends.
    QCOMPARE(c->nextWakeMs(), 100);
    stage.now += 100;
    c->advance();
    QCOMPARE(c->animationName(), QString());
}

void TestRuntime::speakingShowsWhatFallsDueSoonInOnePicture()
{
    // Woken by its own timer alone: while the utterance plays, a mouth shape,
    // word or frame due within 40 ms of a picture shows with it, so pictures
    // come no closer together than that. Between wake-ups the mouth showing is
    // always one of the coming 40 ms, never one already past.
    Stage stage;
    auto c = stage.load();
    c->Show();
    stage.run(*c, 500);
    c->Speak(u"Five past four, and a lovely, windy day."_s);
    c->advance();
    settle(*c);
    int checked = 0;
    int wakes = 0;
    int mouths = 0;
    QString lastMouth;
    for (int i = 0; i < 1000 && c->busy(); ++i) {
        const Utterance *u = c->utterance();
        const qint64 pos = c->speechPositionMs();
        const int wait = c->nextWakeMs();
        QVERIFY(wait >= 0);
        if (u && pos >= 0 && pos + wait < u->durationMs) {
            QVERIFY2(wait >= 40 || u->nextEventAfter(pos) < 0, qPrintable(QString::number(wait)));
            for (int t = 0; t < wait; ++t) {
                bool due = false;
                for (int ahead = 0; ahead <= 40 && !due; ++ahead)
                    due = mouthShapeName(u->mouthAt(pos + t + ahead)) == c->mouthShown();
                QVERIFY2(due, qPrintable(u"%1 ms: %2"_s.arg(pos + t).arg(c->mouthShown())));
                ++checked;
            }
            ++wakes;
            mouths += c->mouthShown() != lastMouth;
            lastMouth = c->mouthShown();
        }
        stage.now += std::max(wait, 1);
        c->advance();
        settle(*c);
    }
    QVERIFY(!c->busy());
    QVERIFY2(checked > 1000 && mouths >= 4, qPrintable(u"%1 ms, %2 wake-ups, %3 mouths"_s.arg(checked).arg(wakes).arg(mouths)));
}

void TestRuntime::charactersSpeakingTogetherWakeTogether()
{
    // Two characters speaking different texts, begun at different moments:
    // while both speak, each wakes on one shared beat, so both are served in
    // one turn of the event loop rather than each on its own.
    Stage stage;
    auto a = stage.load();
    auto b = stage.load(u"Other"_s);
    for (const auto &c : {a, b}) {
        c->Show();
        stage.run(*c, 500);
    }
    a->Speak(u"Five past four, and a lovely, windy day."_s);
    a->advance();
    stage.now += 13;
    b->Speak(u"Quarter to nine, time for tea."_s);
    b->advance();
    settle(*a);
    settle(*b);
    // Each wakes when its timer, set at its last turn, says.
    const auto dueOf = [&stage](const RuntimeCharacter &c) {
        return c.nextWakeMs() < 0 ? -1 : stage.now + c.nextWakeMs();
    };
    qint64 due[2] = {dueOf(*a), dueOf(*b)};
    QSet<qint64> beats;
    int together = 0;
    for (int i = 0; i < 1000 && (a->busy() || b->busy()); ++i) {
        QVERIFY(due[0] >= 0 || due[1] >= 0);
        stage.now = due[0] < 0 ? due[1] : due[1] < 0 ? due[0] : std::min(due[0], due[1]);
        for (int k = 0; k < 2; ++k) {
            RuntimeCharacter &c = *(k ? b : a);
            if (due[k] < 0 || due[k] > stage.now)
                continue;
            c.advance();
            settle(c);
            due[k] = dueOf(c);
            if (due[k] >= 0 && a->speechPositionMs() >= 0 && b->speechPositionMs() >= 0) {
                beats.insert(due[k] % 40);
                ++together;
            }
        }
    }
    QVERIFY(!a->busy() && !b->busy());
    QVERIFY2(together > 20, qPrintable(QString::number(together)));
    QCOMPARE(beats.size(), 1);
}

void TestRuntime::hiddenCharacterRunsNoTimers()
{
    Stage stage;
    auto c = stage.load();
    // Loaded but never shown: there is nothing to animate, so nothing needs to wake it.
    QVERIFY(!c->timerActive());
    c->Show();
    stage.run(*c, 1000);
    QVERIFY(c->shown());
    QVERIFY(c->window()->isVisible());
    // Visible and at rest: waiting for the next idle animation.
    QVERIFY(c->timerActive());
    c->Speak(u"bye"_s);
    c->Hide();
    stage.run(*c, 5000);
    QVERIFY(!c->shown());
    QVERIFY(!c->window()->isVisible());
    // The balloon would otherwise stay a little after the end of the speech; the Hide behind it
    // must take it away too.
    QVERIFY(!c->balloon()->isVisible());
    QVERIFY(!c->timerActive());
}

void TestRuntime::freedMemoryGoesBackToTheSystem()
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    QSKIP("the hand-back is the GNU C library's own, not the sanitizer's allocator");
#else
    // Blocks freed between live ones stay with the allocator until handed
    // back: none of them can join the heap's top, which free() trims itself.
    constexpr int blocks = 256, size = 64 * 1024;
    std::vector<char *> taken;
    for (int i = 0; i < blocks; ++i) {
        taken.push_back(static_cast<char *>(std::malloc(size)));
        std::memset(taken.back(), 1, size);
    }
    for (int i = 0; i < blocks; i += 2)
        std::free(taken[size_t(i)]);
    const qint64 before = horavox::test::residentKiB();
    releaseFreedMemory();
    const qint64 after = horavox::test::residentKiB();
    for (int i = 1; i < blocks; i += 2)
        std::free(taken[size_t(i)]);
    // Half the blocks freed, each less its first and last page at most.
    QVERIFY2(before - after >= blocks / 2 * (size / 1024) / 2,
             qPrintable(u"resident %1 KiB before, %2 KiB after"_s.arg(before).arg(after)));
#endif
}

void TestRuntime::threadHeapTopGoesBackOnceFreed()
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    QSKIP("the thresholds are the GNU C library's own, not the sanitizer's allocator");
#else
    setUpAllocator();
    // A large block of its own freed, as a character file read whole is: left
    // to itself, the library would keep twice as much free at a heap's top.
    // (Held through a volatile pointer, so that the compiler keeps the pair.)
    constexpr size_t big = 8 * 1024 * 1024;
    char *volatile file = static_cast<char *>(std::malloc(big));
    std::memset(file, 1, big);
    std::free(file);
    // A thread's own heap (not the main one, whose top the hand-back trims)
    // filled with small blocks and emptied again. The thread allocates
    // nothing else meanwhile, so nothing of its own pins the heap's top:
    // this thread reads the resident memory while the other one waits.
    std::atomic<int> step{0};
    const qint64 before = horavox::test::residentKiB();
    std::thread heap([&step] {
        constexpr int blocks = 8192, size = 2000;
        std::vector<char *> taken(blocks);
        for (char *&p : taken) {
            p = static_cast<char *>(std::malloc(size));
            std::memset(p, 1, size);
        }
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        for (char *p : taken)
            std::free(p);
        step = 3;
    });
    while (step != 1)
        std::this_thread::yield();
    const qint64 full = horavox::test::residentKiB();
    step = 2;
    while (step != 3)
        std::this_thread::yield();
    const qint64 emptied = horavox::test::residentKiB();
    heap.join();
    // 16 MB were taken. A heap that earlier threads left behind may lend some
    // of it from free blocks in its middle, which stay; the rest goes.
    QVERIFY2(full - emptied >= (full - before) / 2,
             qPrintable(u"resident %1 KiB, %2 KiB full, %3 KiB emptied"_s.arg(before).arg(full).arg(emptied)));
#endif
}

void TestRuntime::freedMemoryWaitsForAQuietSpell()
{
    int released = 0;
    QuietRelease freed(200, [&released] { ++released; });
    freed.soon();
    QThread::msleep(150);
    freed.soon();   // a second request ends within the wait: it starts again
    QCoreApplication::processEvents();
    QCOMPARE(released, 0);
    QVERIFY(freed.pending());
    QTRY_COMPARE(released, 1);
    QVERIFY(!freed.pending());
    QTest::qWait(250);
    QCOMPARE(released, 1);
    freed.soon();
    freed.now();
    QCOMPARE(released, 2);
    QVERIFY(!freed.pending());
    {
        QuietRelease gone(200, [&released] { ++released; });
        gone.soon();
    }
    QCOMPARE(released, 3);   // nothing waiting is kept past its end
}

void TestRuntime::idleDrawingThreadEnds()
{
    const auto pooledThreads = [] {
        int n = 0;
        for (const QFileInfo &task : QDir(u"/proc/self/task"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(task.filePath() + u"/comm"_s);
            n += comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)");
        }
        return n;
    };
    QSemaphore ran;
    QThreadPool::globalInstance()->start([&ran] { ran.release(); });
    ran.acquire();
    // Idle, it would wait for work for half a minute.
    QVERIFY(pooledThreads() > 0);
    endIdleThreads();
    QCOMPARE(pooledThreads(), 0);
    // And the pool still works.
    QThreadPool::globalInstance()->start([&ran] { ran.release(); });
    QVERIFY(ran.tryAcquire(1, 5000));
}

void TestRuntime::requestsHandFreedMemoryBackWhenQuiet()
{
    Stage stage;
    auto c = stage.load();
    c->Show();
    const auto runThrough = [&] {
        for (int i = 0; i < 500 && c->hasRequests(); ++i)
            stage.run(*c, 20);
        return !c->hasRequests();
    };
    c->Speak(u"hello there"_s);
    QVERIFY(runThrough());
    QVERIFY(c->freedMemoryPending());
    QTRY_VERIFY(!c->freedMemoryPending());
    // Going out of view hands it back at once.
    c->Play(u"Wave"_s);
    QVERIFY(runThrough());
    QVERIFY(c->freedMemoryPending());
    c->Hide();
    stage.run(*c, 3000);
    QVERIFY(!c->shown());
    QVERIFY(!c->freedMemoryPending());
}

void TestRuntime::idleAnimationsPlayAndGiveWay()
{
    Stage stage;
    auto c = stage.load();
    c->Show();
    stage.run(*c, 500);
    QCOMPARE(c->animationName(), QString());
    bool idled = false;
    // 250 steps of 100 ms are 25 s, more than the longest wait of 20 s between routines.
    for (int i = 0; i < 250 && !idled; ++i) {
        stage.run(*c, 100, 100);
        idled = c->animationName() == u"IdleBlink";
    }
    QVERIFY2(idled, "no idle animation within 25 s");
    // Idling is not a request, so a program that waits for the character to be free is not held up
    // by it.
    QVERIFY(!c->busy());
    // A request cuts the idle animation short at once.
    Activity activity(*c);
    c->Play(u"Wave"_s);
    // Play() ends the idle animation itself, before any advance; Wave begins only with the next
    // one.
    QCOMPARE(c->animationName(), QString());
    c->advance();
    QCOMPARE(c->animationName(), u"Wave"_s);
    QCOMPARE(activity.log, QStringList{u"start Play Wave"_s});
}

void TestRuntime::menuListsCommandsThenOwnItems()
{
    Stage stage;
    auto c = stage.load();
    // The last two arguments say whether the command is enabled and whether it is visible: "Off"
    // is listed but greyed, while "Secret" isn't listed at all.
    c->Commands().Add(u"Date"_s, u"What date is it"_s, u"What is the date?"_s, true, true);
    c->Commands().Add(u"Off"_s, u"Not now"_s, {}, false, true);
    c->Commands().Add(u"Secret"_s, u"Hidden one"_s, {}, true, false);
    c->Commands().setCaption(u"UK Horavox"_s);
    c->Commands().setVisible(true);
    c->Show();
    stage.run(*c, 300);
    QSignalSpy chosen(stage.control.get(), &Control::Command);

    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(30, 30), c->window()->mapToGlobal(QPoint(30, 30)));
    QApplication::sendEvent(c->window(), &press);
    QMenu *menu = nullptr;
    // The menu need not be open when sendEvent() returns, so events are handled until a popup
    // turns up.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QStringList items;
    // A separator with a text is listed by that text and only a bare one as "-", so the caption is
    // found whichever way the menu shows it.
    for (QAction *a : menu->actions())
        items << (a->isSeparator() && a->text().isEmpty() ? u"-"_s : a->text() + (a->isEnabled() ? u""_s : u" (off)"_s));
    QCOMPARE(items, (QStringList{u"UK Horavox"_s, u"What date is it"_s, u"Not now (off)"_s, u"-"_s, u"Hide"_s,
                                 u"Options..."_s}));
    // The action carries the command's name as its object name, which is how it is found without
    // relying on the caption.
    menu->findChild<QAction *>(u"Date"_s)->trigger();
    menu->close();
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().value<UserInput>().Name, u"Date"_s);

    // Without a visible command set only the runtime's own items remain.
    c->Commands().setVisible(false);
    QApplication::sendEvent(c->window(), &press);
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    // What is left is Hide and Options; the caption, the commands and the separator have gone with
    // the command set.
    QCOMPARE(menu->actions().size(), 2);
    menu->findChild<QAction *>(u"agentMenuOptions"_s)->trigger();
    QVERIFY(stage.runtime.optionsWindow() && stage.runtime.optionsWindow()->isVisible());
    menu->findChild<QAction *>(u"agentMenuHide"_s)->trigger();
    menu->close();
    // Choosing Hide only makes the request; the character is gone once its animation has played.
    stage.run(*c, 1000);
    QVERIFY(!c->shown());
}

void TestRuntime::leftDragMovesTheCharacter()
{
    Stage stage;
    auto c = stage.load();
    c->MoveTo(100, 100, 0);
    c->Show();
    stage.run(*c, 300);
    QWidget *w = c->window();
    // The local position is worked out from where the window is at that moment, as the window
    // moves under the pointer during the drag.
    auto mouse = [w](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(global - w->pos()), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    mouse(QEvent::MouseButtonPress, {110, 110}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {140, 120}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {160, 140}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {160, 140}, Qt::LeftButton, Qt::NoButton);
    // It was taken hold of at 110,110 with its corner at 100,100, so the corner stays 10 pixels up
    // and left of the pointer: 160,140 gives 150,130.
    QCOMPARE(w->pos(), QPoint(150, 130));
    QCOMPARE(c->position(), QPoint(150, 130));
    // Without the button held, the pointer moves alone.
    mouse(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    QCOMPARE(w->pos(), QPoint(150, 130));
    // The next walk starts from where it was dropped.
    c->MoveTo(250, 130, 1000);
    stage.run(*c, 500);
    // Half of the 1000 ms walk from 150 to 250 is 200. Had the walk started from the old place at
    // 100, it would be at about 175.
    QVERIFY(std::abs(c->position().x() - 200) <= 4);
    QCOMPARE(c->position().y(), 130);
}

void TestRuntime::soundEffectsFollowTheCharacterAndTheOptions_data()
{
    QTest::addColumn<bool>("characterOn");
    QTest::addColumn<bool>("optionOn");
    QTest::addColumn<QStringList>("played");
    // Show's first frame pops; Wave's first frame chimes.
    QTest::newRow("both on") << true << true << QStringList{u"pop"_s, u"chime"_s, u"chime"_s};
    QTest::newRow("character off") << false << true << QStringList{};
    QTest::newRow("options off") << true << false << QStringList{};
}

void TestRuntime::soundEffectsFollowTheCharacterAndTheOptions()
{
    QFETCH(bool, characterOn);
    QFETCH(bool, optionOn);
    QFETCH(QStringList, played);
    Stage stage;
    auto c = stage.load();
    QStringList heard;
    // The signal is what is counted, so the test needs no sound device to know what would be
    // heard.
    connect(c.get(), &RuntimeCharacter::soundEffectPlayed, this, [&heard](const QString &n) { heard << n; });
    c->setSoundEffectsOn(characterOn);
    stage.control->PropertySheet().setVisible(true);
    stage.runtime.optionsWindow()->findChild<QCheckBox *>(u"soundEffects"_s)->setChecked(optionOn);
    c->Show();
    c->Play(u"Wave"_s);
    // The second Wave is there to show that the sound comes with each play and not only the first
    // time.
    c->Play(u"Wave"_s);
    stage.run(*c, 2000);
    QCOMPARE(heard, played);
}

void TestRuntime::optionsWindowIsOnePerRuntimeAndStored()
{
    {
        horavox::core::FileSettingsStore data;
        // A value that has nothing to do with the options; it must still be there after the
        // options window has stored its own.
        data.write(u"LastCharacter"_s, u"Peedy"_s);
        // Written out before the stage opens a store of its own on the same settings.
        QVERIFY(data.sync());
    }
    {
        Stage stage(true);
        QVERIFY(!stage.runtime.optionsWindow());
        stage.control->PropertySheet().setVisible(true);
        QWidget *w = stage.runtime.optionsWindow();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->objectName(), u"agentOptions"_s);
        auto other = stage.runtime.createControl(u"Agent2"_s);
        other->PropertySheet().setVisible(true);
        // The second control's sheet brings up the window that is already there instead of another
        // one.
        QCOMPARE(stage.runtime.optionsWindow(), w);
        w->findChild<QCheckBox *>(u"speechOutput"_s)->setChecked(false);
        w->findChild<QCheckBox *>(u"soundEffects"_s)->setChecked(false);
        w->findChild<QSlider *>(u"volume"_s)->setValue(35);
        w->findChild<QSlider *>(u"speechRate"_s)->setValue(150);
        stage.control->PropertySheet().setVisible(false);
        // One control hiding its sheet closes the window, though the other had asked for it too.
        // It goes by way of the event loop, hence the wait.
        QTRY_VERIFY(!stage.runtime.optionsWindow());
    }
    // Opened after the stage is gone, so it reads what was saved and not what the runtime still
    // had in memory.
    const horavox::core::FileSettingsStore store;
    QCOMPARE(store.option(u"SpeechOutput"_s), u"false"_s);
    QCOMPARE(store.option(u"SoundEffects"_s), u"false"_s);
    QCOMPARE(store.option(u"Volume"_s), u"35"_s);
    QCOMPARE(store.option(u"SpeechRate"_s), u"150"_s);
    // This box was not touched: the options are stored with their values even where nothing was
    // changed.
    QCOMPARE(store.option(u"WordBalloon"_s), u"true"_s);
    QCOMPARE(store.read(u"LastCharacter"_s), u"Peedy"_s);
    // A new runtime starts from what was stored.
    Stage again(true);
    again.control->PropertySheet().setVisible(true);
    QCOMPARE(again.runtime.optionsWindow()->findChild<QSlider *>(u"volume"_s)->value(), 35);
    QVERIFY(!again.runtime.optionsWindow()->findChild<QCheckBox *>(u"speechOutput"_s)->isChecked());
}

void TestRuntime::shippedCharactersPlayWhatTheProgramAsks_data()
{
    QTest::addColumn<QString>("file");
    // As the program names them.
    for (const char *file : {"Merlin.acs", "merlin.acs", "genie.acs", "Peedy.acs", "robby.acs"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestRuntime::shippedCharactersPlayWhatTheProgramAsks()
{
    QFETCH(QString, file);
    // Declared before the runtime because its clock holds a reference to it: it has to outlive the
    // runtime.
    qint64 now = 0;
    Runtime::Options o;
    o.elapsedMs = [&now] { return now; };
    o.soundOutput = false;
    Runtime runtime(o);   // the default folders: HORAVOX_CHARACTERS first
    auto control = runtime.createControl(u"Agent1"_s);
    const Status loaded = control->Characters().Load(u"c"_s, file);
    QVERIFY2(loaded, qPrintable(loaded.error()));
    auto c = std::dynamic_pointer_cast<RuntimeCharacter>(control->Characters().Item(u"c"_s));
    QCOMPARE(c->Width(), 128);
    QCOMPARE(c->Height(), 128);
    QVERIFY(!c->Description().isEmpty());
    c->Show();
    // "Pleased" is in the list twice, in two spellings, because names are matched without regard
    // to case.
    const QStringList gestures{u"Congratulate"_s, u"Confused"_s, u"Decline"_s, u"DoMagic1"_s, u"Explain"_s,
                               u"Greet"_s, u"LookDown"_s, u"Pleased"_s, u"pleased"_s, u"Read"_s, u"Searching"_s};
    // Play() checks the name when it is called, so a gesture the character lacks fails here by
    // name and not somewhere in the long run below.
    for (const QString &g : gestures)
        QVERIFY2(c->Play(g), qPrintable(g));
    c->Speak(u"The time is half past 2."_s);
    c->MoveTo(300, 300);
    c->Hide();
    // Every frame shown along the way has something drawn on it (but for
    // appearing and disappearing, which may begin or end with nothing).
    QSet<qint64> pictures;
    // 3000 steps of 20 ms allow 60 s on the test's clock for the whole queue; if that isn't
    // enough, the check on busy() below fails.
    for (int i = 0; i < 3000 && (c->busy() || c->pending() > 0); ++i) {
        settle(*c);
        now += 20;
        c->advance();
        const QImage &img = c->window()->picture();
        const QString anim = c->animationName();
        // The cache key tells a new picture from one that is still being held, so each is looked
        // at only once.
        if (c->shown() && anim != u"Show" && anim != u"Hide" && !pictures.contains(img.cacheKey())) {
            pictures.insert(img.cacheKey());
            QVERIFY(!img.isNull());
            int opaque = 0;
            // Every fourth pixel each way is enough: for 128 by 128 pixels that is 1024 points, of
            // which more than 40, about 4 per cent, must be mostly opaque.
            for (int y = 0; y < img.height(); y += 4)
                for (int x = 0; x < img.width(); x += 4)
                    opaque += img.pixelColor(x, y).alpha() > 128;
            QVERIFY2(opaque > 40, qPrintable(anim));
        }
    }
    QVERIFY(!c->busy());
    QVERIFY(!c->shown());
    // More pictures than the 11 gestures: a character that showed a single still for each of them
    // would not pass.
    QVERIFY(pictures.size() > gestures.size());
}

QTEST_MAIN(TestRuntime)
#include "tst_runtime.moc"

// Drives the character runtime from the command line.
//   agentprobe [options]
//   --file F         character file (default Merlin.acs)
//   --at X,Y         place the character there (MoveTo with speed 0)
//   --play A,B       play these animations in turn, over and over
//   --speak TEXT     speak TEXT (with --repeat, again and again)
//   --menu           open the character's menu
//   --options        open the options window
//   --quit-after S   quit after S seconds (default: run until killed)
//   --stop-after MS  Stop every character MS milliseconds after start
//   --hide           hide the character again once shown (a hidden character should cost nothing)
//   --walk X,Y       walk to X,Y and back (no speed given: the runtime's own), over and over
//   --load-times N   print the median time of N loads of the file, in ms, and quit
//   --speak-latency N  print the median time from Speak to the first sample taken
//                      by the sound output over N utterances, in ms, and quit
//   --chars N        the text of --speak or --speak-latency repeated or cut to N characters
//   --release-after MS  the speech thread lets go of espeak-ng after MS of quiet
//                      (0: after every utterance, so each one opens it again)
//   --quit-when-done quit once every character has carried out all its requests
//   --all X,Y        show all four shipped characters in a row from X,Y
//   --log            print each request as it starts and ends
//   --backdrop       a desktop-like window behind the characters, so that
//                    black boxes and cut-outs show in screenshots
//   --skip S         once the characters have come to rest, the runtime's clock
//                    skips S seconds of quiet: --skip 600 goes straight on to the
//                    doze that otherwise comes after ten minutes, the idle cost
//                    of the rest of the day, measured without waiting for it
#include "agent/desktop.h"
#include "agent/freedmemory.h"
#include "agent/runtime.h"
#include "agent/characterwindow.h"
#include "agent/runtimecharacter.h"
#include "agent/speechservice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace horavox::agent;

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int loadTimes(Runtime &runtime, const QString &file, int n)
{
    QList<double> ms;
    for (int i = 0; i < n; ++i) {
        auto control = runtime.createControl(QStringLiteral("Probe"));
        QElapsedTimer t;
        t.start();
        const Status s = control->Characters().Load(QStringLiteral("c"), file);
        ms.append(t.nsecsElapsed() / 1e6);
        if (!s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
    }
    std::printf("load_ms %.3f\n", median(ms));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    setUpAllocator();   // as the program does
    prepareWindowSystem();
    QApplication app(argc, argv);
    QCommandLineParser cl;
    const QCommandLineOption file(QStringLiteral("file"), {}, QStringLiteral("F"), QStringLiteral("Merlin.acs"));
    const QCommandLineOption at(QStringLiteral("at"), {}, QStringLiteral("X,Y"));
    const QCommandLineOption play(QStringLiteral("play"), {}, QStringLiteral("A,B"));
    const QCommandLineOption speak(QStringLiteral("speak"), {}, QStringLiteral("TEXT"));
    const QCommandLineOption repeat(QStringLiteral("repeat"));
    const QCommandLineOption menu(QStringLiteral("menu"));
    const QCommandLineOption options(QStringLiteral("options"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"), {}, QStringLiteral("S"));
    const QCommandLineOption loads(QStringLiteral("load-times"), {}, QStringLiteral("N"));
    const QCommandLineOption latency(QStringLiteral("speak-latency"), {}, QStringLiteral("N"));
    const QCommandLineOption all(QStringLiteral("all"), {}, QStringLiteral("X,Y"));
    const QCommandLineOption backdrop(QStringLiteral("backdrop"));
    const QCommandLineOption log(QStringLiteral("log"));
    const QCommandLineOption stopAfter(QStringLiteral("stop-after"), {}, QStringLiteral("MS"));
    const QCommandLineOption hide(QStringLiteral("hide"));
    const QCommandLineOption walk(QStringLiteral("walk"), {}, QStringLiteral("X,Y"));
    const QCommandLineOption chars(QStringLiteral("chars"), {}, QStringLiteral("N"));
    const QCommandLineOption whenDone(QStringLiteral("quit-when-done"));
    const QCommandLineOption skip(QStringLiteral("skip"), {}, QStringLiteral("S"));
    const QCommandLineOption releaseAfter(QStringLiteral("release-after"), {}, QStringLiteral("MS"));
    cl.addOptions({file, at, play, speak, repeat, menu, options, quitAfter, loads, latency, all, backdrop, log,
                   stopAfter, hide, walk, chars, whenDone, skip, releaseAfter});
    cl.process(app);

    QWidget desk;
    if (cl.isSet(backdrop)) {
        desk.setWindowFlags(Qt::FramelessWindowHint);
        desk.setGeometry(QGuiApplication::primaryScreen()->geometry());
        desk.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                          "stop:0 #3a6ea5, stop:1 #8fb3d9);"));
        desk.show();
    }

    Runtime::Options ro;
    QElapsedTimer since;
    since.start();
    qint64 skipped = 0;
    ro.elapsedMs = [&since, &skipped] { return since.elapsed() + skipped; };
    Runtime runtime(ro);
    if (cl.isSet(loads))
        return loadTimes(runtime, cl.value(file), cl.value(loads).toInt());
    // Qt ignores quit() while no event loop runs: one that falls due while the
    // characters still load is kept and made once the loop runs.
    bool quitDue = false;
    if (cl.isSet(quitAfter))
        QTimer::singleShot(int(cl.value(quitAfter).toDouble() * 1000), &app, [&quitDue] {
            quitDue = true;
            QCoreApplication::quit();
        });
    auto exec = [&] {
        if (quitDue)
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        return app.exec();
    };

    std::vector<std::unique_ptr<Control>> controls;
    std::vector<std::shared_ptr<RuntimeCharacter>> cast;
    auto load = [&](const QString &f, QPoint where) {
        controls.push_back(runtime.createControl(QStringLiteral("Probe%1").arg(controls.size() + 1)));
        Control &c = *controls.back();
        const Status s = c.Characters().Load(QStringLiteral("c"), f);
        if (!s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return false;
        }
        auto ch = std::dynamic_pointer_cast<RuntimeCharacter>(c.Characters().Item(QStringLiteral("c")));
        ch->Commands().Add(QStringLiteral("Hello"), QStringLiteral("Say hello"), {}, true, true);
        ch->Commands().Add(QStringLiteral("Later"), QStringLiteral("Not now"), {}, false, true);
        ch->Commands().setCaption(QStringLiteral("Probe commands"));
        ch->Commands().setVisible(true);
        if (cl.isSet(log)) {
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            QObject::connect(ch.get(), &RuntimeCharacter::requestStarted, &app, [clock](const QString &w) {
                std::printf("%6lld start %s\n", clock->elapsed(), qPrintable(w));
                std::fflush(stdout);
            });
            QObject::connect(ch.get(), &RuntimeCharacter::requestFinished, &app, [clock](const QString &w) {
                std::printf("%6lld end %s\n", clock->elapsed(), qPrintable(w));
                std::fflush(stdout);
            });
        }
        ch->MoveTo(where.x(), where.y(), 0);
        ch->Show();
        cast.push_back(ch);
        return true;
    };
    auto point = [](const QString &s) {
        const QStringList xy = s.split(QLatin1Char(','));
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(300, 300);
    };

    if (cl.isSet(all)) {
        const QPoint p = point(cl.value(all));
        int i = 0;
        for (const char *name : {"Merlin.acs", "Genie.acs", "Peedy.acs", "Robby.acs"}) {
            load(QString::fromLatin1(name), p + QPoint(150 * i, (i % 2) * 40));
            ++i;
        }
    } else if (!load(cl.value(file), cl.isSet(at) ? point(cl.value(at)) : QPoint(300, 300))) {
        return 1;
    }

    auto sized = [&](QString t) {
        if (!cl.isSet(chars) || t.isEmpty())
            return t;
        const qsizetype n = cl.value(chars).toLongLong();
        QString out;
        out.reserve(n);
        while (out.size() < n)
            out += t + QLatin1Char(' ');
        out.truncate(n);
        return out;
    };
    const QString latencyText = sized(QStringLiteral("The time is 15 minutes past 2."));
    // The runtime holds the process's speech service: this is the one it uses.
    if (cl.isSet(releaseAfter))
        SpeechService::shared()->setReleaseAfterQuiet(cl.value(releaseAfter).toInt());
    if (cl.isSet(latency)) {
        auto ch = cast.front();
        const int n = cl.value(latency).toInt();
        auto times = std::make_shared<QList<double>>();
        auto clock = std::make_shared<QElapsedTimer>();
        auto next = std::make_shared<std::function<void()>>();
        *next = [=, &app] {
            if (times->size() >= n) {
                std::printf("speak_to_first_sample_ms %.3f\n", median(*times));
                app.quit();
                return;
            }
            ch->Stop();
            clock->start();
            ch->Speak(latencyText);
        };
        QObject::connect(ch.get(), &RuntimeCharacter::speechStarted, &app, [=, &app] {
            times->append(clock->nsecsElapsed() / 1e6);
            QTimer::singleShot(300, &app, [next] { (*next)(); });
        });
        QTimer::singleShot(1500, &app, [next] { (*next)(); });
        QTimer::singleShot(60000, &app, [&app] {
            std::fprintf(stderr, "no sound output took any samples\n");
            app.exit(1);
        });
        return exec();
    }

    const QStringList anims = cl.value(play).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString text = sized(cl.value(speak));
    if (cl.isSet(skip))
        for (const auto &ch : cast)
            QObject::connect(ch.get(), &Character::requestsDone, &app, [&] {
                if (skipped == 0 && std::none_of(cast.begin(), cast.end(), [](const auto &c) { return c->hasRequests(); }))
                    skipped = qint64(cl.value(skip).toDouble() * 1000);
            });
    if (cl.isSet(whenDone))
        for (const auto &ch : cast)
            QObject::connect(ch.get(), &Character::requestsDone, &app, [&] {
                if (std::none_of(cast.begin(), cast.end(), [](const auto &c) { return c->hasRequests(); }))
                    app.quit();
            });
    auto cue = [&](const std::shared_ptr<RuntimeCharacter> &ch) {
        for (const QString &a : anims)
            if (!ch->Play(a))
                std::fprintf(stderr, "no animation %s\n", qPrintable(a));
        if (!text.isEmpty())
            ch->Speak(text);
    };
    for (const auto &ch : cast) {
        cue(ch);
        if (cl.isSet(hide))
            ch->Hide();
    }
    if (cl.isSet(stopAfter))
        QTimer::singleShot(cl.value(stopAfter).toInt(), &app, [&] {
            for (const auto &ch : cast)
                ch->Stop();
        });
    QTimer again;
    if (cl.isSet(repeat)) {
        QObject::connect(&again, &QTimer::timeout, &app, [&] {
            for (const auto &ch : cast)
                if (!ch->busy() && ch->pending() == 0)
                    cue(ch);
        });
        again.start(200);
    }
    QTimer walking;
    if (cl.isSet(walk)) {
        const QPoint there = point(cl.value(walk));
        const QPoint home = cl.isSet(at) ? point(cl.value(at)) : QPoint(300, 300);
        bool out = true;
        QObject::connect(&walking, &QTimer::timeout, &app, [&, there, home]() mutable {
            const auto &ch = cast.front();
            if (ch->busy() || ch->pending() > 0)
                return;
            const QPoint to = out ? there : home;
            ch->MoveTo(to.x(), to.y(), -1);
            out = !out;
        });
        walking.start(200);
    }
    if (cl.isSet(menu))
        QTimer::singleShot(1500, &app, [&] {
            if (QWidget *w = cast.front()->window()) {
                QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(60, 60), w->mapToGlobal(QPoint(60, 60)));
                QApplication::sendEvent(w, &e);
            }
        });
    if (cl.isSet(options))
        QTimer::singleShot(500, &app, [&] { controls.front()->PropertySheet().setVisible(true); });
    return exec();
}

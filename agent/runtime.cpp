#include "agent/runtime.h"

#include "agent/characterfile.h"
#include "agent/optionswindow.h"
#include "agent/runtimecharacter.h"
#include "agent/runtimeshared.h"
#include "agent/voiceaudio.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <semaphore>
#include <thread>

namespace horavox::agent {

class RuntimePrivate
{
public:
    explicit RuntimePrivate(Runtime::Options o)
    {
        if (!o.elapsedMs) {
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            o.elapsedMs = [timer] { return timer->elapsed(); };
        }
        if (o.searchDirs.isEmpty())
            o.searchDirs = characterSearchDirs();
        // Frames are drawn on the global thread pool one at a time (the
        // window's thread waits for each), and Qt's painter hands work to the
        // pool only from outside it: one thread serves both. With more, what
        // a drawing thread keeps (the painter's caches, the picture at rest)
        // is spread over a heap arena of each, about 0.3 MiB more at rest.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        shared = std::make_shared<RuntimeShared>(std::move(o.elapsedMs), std::move(o.searchDirs),
                                                 o.settings, o.soundOutput);
        // The microphone records through the sound output's own connection.
        if (!o.audioInput && o.soundOutput)
            o.audioInput = [connection = shared->sound.connection()] {
                return std::make_unique<MicrophoneInput>(connection);
            };
        shared->voice = std::make_unique<VoiceControl>(
            shared->settings, VoiceControl::Options{std::move(o.audioInput), o.grabListeningKey, o.voiceLibrary});
    }

    std::shared_ptr<RuntimeShared> shared;
};

qreal largestDevicePixelRatio()
{
    qreal dpr = 1;
    for (const QScreen *screen : QGuiApplication::screens())
        dpr = std::max(dpr, screen->devicePixelRatio());
    return dpr;
}

LoadResult loadWithoutBlocking(const QString &path, ParseOptions options)
{
    options.rendererThread = QThread::currentThread();
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance())
        return loadCharacterFile(path, options);

    std::atomic<bool> done{false};
    std::binary_semaphore copied{0};
    LoadResult result;
    std::optional<CharacterData> loaded;
    QObject waker;
    std::thread worker([&] {
        result = loadCharacterFile(path, options);
        loaded = std::move(result.data);
        done = true;
        // Wakes the wait below; it is joined before waker goes.
        QMetaObject::invokeMethod(&waker, [] {}, Qt::QueuedConnection);
        // What this thread built it also frees: freed on another thread, the
        // smaller blocks would wait in that thread's cache of freed blocks,
        // each keeping a page of this thread's heap in memory.
        copied.acquire();
        loaded.reset();
    });
    // Windows keep painting and timers keep running meanwhile. Input waits, so
    // that nothing the user does can reach into the load; a request to quit
    // is kept and ends the program once the load is over.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    // Packed into this thread's memory; the loader's own copy, scattered
    // among all it freed, goes with the loader, and the freed memory is
    // handed back.
    {
        // However the copy ends, the loader then lets its own go and ends.
        const auto letGo = qScopeGuard([&] {
            copied.release();
            worker.join();
        });
        if (loaded)
            result.data = compacted(*loaded);
    }
    if (result.data)
        releaseFreedMemory();
    return result;
}

namespace {

class RuntimeControl final : public Control
{
public:
    RuntimeControl(std::shared_ptr<RuntimeShared> shared, const QString &objectName)
        : m_shared(std::move(shared))
    {
        setObjectName(objectName);
    }

protected:
    std::shared_ptr<Character> createCharacter(const QString &id, const QString &file,
                                               QString *error) override
    {
        // A name with a folder is used only when absolute: a relative one would
        // depend on the folder the program was started from. An absolute path
        // is loaded as given, so that the loader names what is wrong with it.
        if (file.contains(QLatin1Char('/')) && QDir::isRelativePath(file)) {
            *error = QStringLiteral("%1: a character file with a folder must be an absolute path")
                         .arg(file);
            return {};
        }
        const QString path = file.contains(QLatin1Char('/')) ? file : findCharacterFile(file, m_shared->searchDirs);
        if (path.isEmpty()) {
            *error = QStringLiteral("%1: no such character file in %2")
                         .arg(file, m_shared->searchDirs.join(QLatin1Char(':')));
            return {};
        }
        ParseOptions options;
        options.devicePixelRatio = largestDevicePixelRatio();
        options.voiceRefusal = [speech = m_shared->speech](const QString &voice) {
            return speech->voiceRefusal(voice);
        };
        LoadResult loaded = loadWithoutBlocking(path, std::move(options));
        if (!loaded.data) {
            *error = loaded.error;
            return {};
        }
        return std::make_shared<RuntimeCharacter>(id, std::move(*loaded.data), m_shared);
    }

    void showPropertySheet(bool visible) override
    {
        if (visible)
            m_shared->showOptions();
        else
            m_shared->hideOptions();
    }

private:
    std::shared_ptr<RuntimeShared> m_shared;
};

} // namespace

Runtime::Runtime(QObject *parent) : Runtime(Options{}, parent) {}

Runtime::Runtime(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<RuntimePrivate>(std::move(options)))
{
}

Runtime::~Runtime() = default;

std::unique_ptr<Control> Runtime::createControl(const QString &objectName)
{
    return std::make_unique<RuntimeControl>(d->shared, objectName);
}

void Runtime::beep()
{
    const AgentSettings &s = d->shared->settings.get();
    if (!d->shared->sound.playDetached(belowSpeech(beepTone()), linearVolume(std::max(s.volume, 40))))
        QApplication::beep();
}

void Runtime::addOptionsPage(const OptionsPage &page)
{
    d->shared->optionsPages.append(page);
}

QWidget *Runtime::optionsWindow() const
{
    return d->shared->optionsWindow();
}

VoiceControl *Runtime::voice() const
{
    return d->shared->voice.get();
}

} // namespace horavox::agent

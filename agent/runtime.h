// The real character runtime: characters you can see and hear.
#pragma once

#include "agent.h"
#include "agent/characterfile.h"

#include <functional>
#include <memory>

class QWidget;

namespace horavox::agent {

class OptionStore;

// Loads a character file on a thread of its own while this thread keeps
// handling its events (but not user input), so windows never freeze on a
// file however slow it is to read. The renderer it keeps belongs to this thread.
LoadResult loadWithoutBlocking(const QString &path, ParseOptions options = {});
// The largest device pixel ratio of the screens: frames are timed at it.
qreal largestDevicePixelRatio();

class AudioInput;
class RuntimePrivate;
class VoiceControl;
struct OptionsPage;

// Shared by every control of the process: the speech engine, the sound
// output, the options and the character folders.
class Runtime : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Monotonic milliseconds; defaults to a QElapsedTimer.
        std::function<qint64()> elapsedMs;
        // Folders searched for bare file names; defaults to characterSearchDirs().
        QStringList searchDirs;
        // Where the options are kept (the program's settings, group "Agent");
        // without one they last as long as the runtime (tests).
        OptionStore *settings = nullptr;
        // Use the desktop's sound output; without it every sound is timed
        // from elapsedMs and nothing is heard (tests).
        bool soundOutput = true;
        // Where voice commands are heard from; by default the desktop's
        // microphone, and none without the sound output.
        std::function<std::unique_ptr<AudioInput>()> audioInput;
        // Grab the listening key from the X server.
        bool grabListeningKey = true;
        // The speech recogniser's library, for the dynamic loader; empty: the
        // installed pocketsphinx.
        QString voiceLibrary;
    };

    explicit Runtime(QObject *parent = nullptr);
    Runtime(Options options, QObject *parent = nullptr);
    ~Runtime() override;

    // A new control; objectName names it in the trace ("Agent1").
    std::unique_ptr<Control> createControl(const QString &objectName);

    // A short tone through the sound output that speech uses; falls back to
    // the platform beep when there is no sound output.
    void beep();

    // Adds a page of the program's own to the options window, after the
    // runtime's pages; it shows from the next time the window opens.
    void addOptionsPage(const OptionsPage &page);

    // The options window while it is open, else null.
    QWidget *optionsWindow() const;
    // Voice commands, for the runtime's own tests and benchmarks.
    VoiceControl *voice() const;

private:
    std::unique_ptr<RuntimePrivate> d;
};

} // namespace horavox::agent

// Speech recognition with pocketsphinx, off the user-interface thread.
//
// The recogniser hears the phrases it is given, as one grammar, with a path
// of common words beside them that is no command; speech outside the phrases
// often takes that path, but not always, so it is asked to listen only while
// the user wants it to.
// All calls come from the thread that made it; its signals arrive there.
#pragma once

#include "agent/pcmformat.h"
#include "agent/voicegrammar.h"

#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>

#include <memory>

class QThread;

Q_DECLARE_LOGGING_CATEGORY(lcVoice)

namespace horavox::agent {

// What one utterance was heard as.
struct VoiceHeard
{
    QString words;   // lower case, blank-separated; empty when nothing was recognised

    struct Match
    {
        quint64 owner = 0;
        QString command;
    };
    QList<Match> commands;   // the phrases the words say, in the order given
};

// Where the acoustic model and the dictionary are, and the recogniser's
// library, loaded when voice input is first used.
struct VoiceModels
{
    QString acousticModel;   // a folder
    QString dictionary;      // a file
    QString library = QStringLiteral("libpocketsphinx.so.3");   // a name for the dynamic loader

    // Debian's pocketsphinx-en-us, or the folder HORAVOX_VOICE_MODELS names
    // (holding en-us/ and cmudict-en-us.dict).
    static VoiceModels standard();
    // Empty when both are there, else what is missing.
    QString missing() const;
};

class VoiceRecognizer : public QObject
{
    Q_OBJECT
public:
    enum class State { Loading, Ready, Failed };

    // Starts loading the models on the recogniser's own thread; loaded() tells how it went.
    explicit VoiceRecognizer(VoiceModels models = VoiceModels::standard(), QObject *parent = nullptr);
    ~VoiceRecognizer() override;

    State state() const { return m_state; }
    // Why the recogniser failed to load.
    const QString &error() const { return m_error; }

    // The phrases to listen for; replaces the earlier ones. Phrases that cannot
    // be heard are left out, each with a warning (once) on lcVoice.
    void setPhrases(const QList<VoicePhrase> &phrases);

    // Begins an utterance and returns its number; feed() it, then finish() it.
    quint64 begin();
    // Sound of the utterance, in any PCM format (converted on the recogniser's thread).
    void feed(const QByteArray &pcm, const PcmFormat &format);
    // The utterance is complete: heard() follows.
    void finish();
    // The utterance is dropped: no heard() for it.
    void cancel();

Q_SIGNALS:
    void loaded(bool ok, const QString &error);
    // A grammar was built from the phrases; problems lists the ones left out.
    void grammarBuilt(const QStringList &problems);
    // The voice activity detector found speech begin or end in the utterance.
    void speechStarted(quint64 utterance);
    void speechEnded(quint64 utterance);
    void heard(quint64 utterance, const horavox::agent::VoiceHeard &result);

private:
    class Worker;
    template<typename F> void post(F &&f);

    QThread *m_thread;
    Worker *m_worker;   // lives in m_thread
    State m_state = State::Loading;
    QString m_error;
    quint64 m_utterance = 0;
    quint64 m_wanted = 0;   // the utterance whose result is still wanted
};

} // namespace horavox::agent

Q_DECLARE_METATYPE(horavox::agent::VoiceHeard)

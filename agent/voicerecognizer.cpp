#include "agent/voicerecognizer.h"

#include "agent/symbols.h"
#include "agent/voiceaudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcVoice, "horavox.voice", QtWarningMsg)

namespace horavox::agent {

namespace {
const char kSearch[] = "commands";

// The recogniser's library, opened when voice input is first turned on
// rather than linked: a clock that is never spoken to does not map it (nor
// the numerical libraries it brings). Declared types come from its headers.
struct Sphinx
{
    decltype(&ps_args) args = nullptr;
    decltype(&cmd_ln_parse_r) parseConfig = nullptr;
    decltype(&cmd_ln_free_r) freeConfig = nullptr;
    decltype(&ps_init) init = nullptr;
    decltype(&ps_free) free = nullptr;
    decltype(&ps_lookup_word) lookupWord = nullptr;
    decltype(&ckd_free) freeString = nullptr;
    decltype(&ps_start_utt) startUtterance = nullptr;
    decltype(&ps_process_raw) processRaw = nullptr;
    decltype(&ps_get_in_speech) inSpeech = nullptr;
    decltype(&ps_end_utt) endUtterance = nullptr;
    decltype(&ps_get_hyp) hypothesis = nullptr;
    decltype(&ps_set_jsgf_string) setJsgf = nullptr;
    decltype(&ps_set_search) setSearch = nullptr;
    QString error;   // why it cannot be used
};

// Opened once per library and kept for the rest of the process: unloading
// it again is not worth what its libraries may leave behind. Recognisers
// keep a reference to their entry, which a map never moves.
const Sphinx &sphinx(const QString &library)
{
    static std::mutex lock;
    static std::map<QString, Sphinx> loaded;
    const std::lock_guard guard(lock);
    if (const auto it = loaded.find(library); it != loaded.end())
        return it->second;
    Sphinx s;
    void *handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        s.error = QStringLiteral("the speech recogniser's library cannot be loaded (%1)")
                      .arg(QString::fromLocal8Bit(dlerror()));
        return loaded.emplace(library, s).first->second;
    }
    QString missing;
    resolveSymbol(handle, "ps_args", s.args, &missing);
    resolveSymbol(handle, "cmd_ln_parse_r", s.parseConfig, &missing);
    resolveSymbol(handle, "cmd_ln_free_r", s.freeConfig, &missing);
    resolveSymbol(handle, "ps_init", s.init, &missing);
    resolveSymbol(handle, "ps_free", s.free, &missing);
    resolveSymbol(handle, "ps_lookup_word", s.lookupWord, &missing);
    resolveSymbol(handle, "ckd_free", s.freeString, &missing);
    resolveSymbol(handle, "ps_start_utt", s.startUtterance, &missing);
    resolveSymbol(handle, "ps_process_raw", s.processRaw, &missing);
    resolveSymbol(handle, "ps_get_in_speech", s.inSpeech, &missing);
    resolveSymbol(handle, "ps_end_utt", s.endUtterance, &missing);
    resolveSymbol(handle, "ps_get_hyp", s.hypothesis, &missing);
    resolveSymbol(handle, "ps_set_jsgf_string", s.setJsgf, &missing);
    resolveSymbol(handle, "ps_set_search", s.setSearch, &missing);
    if (!missing.isEmpty()) {
        s = Sphinx();
        s.error = QStringLiteral("the speech recogniser's library %1 lacks %2").arg(library, missing);
        dlclose(handle);
    }
    return loaded.emplace(library, s).first->second;
}
} // namespace

VoiceModels VoiceModels::standard()
{
    const QByteArray dir = qgetenv("HORAVOX_VOICE_MODELS");
    const QString base = dir.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us")
                                       : QDir(QString::fromLocal8Bit(dir)).absolutePath();
    return {base + QStringLiteral("/en-us"), base + QStringLiteral("/cmudict-en-us.dict")};
}

QString VoiceModels::missing() const
{
    // pocketsphinx ends the whole process on a model it cannot read, so look first.
    QStringList gone;
    for (const char *part : {"mdef", "means", "variances", "transition_matrices"})
        if (!QFileInfo(acousticModel + QLatin1Char('/') + QLatin1String(part)).isReadable())
            gone.append(acousticModel + QLatin1Char('/') + QLatin1String(part));
    if (!QFileInfo(dictionary).isReadable())
        gone.append(dictionary);
    return gone.isEmpty() ? QString()
                          : QStringLiteral("the speech recognition models are missing (%1)")
                                .arg(gone.join(QLatin1String(", ")));
}

// The decoder and everything that touches it, on the recogniser's thread.
class VoiceRecognizer::Worker : public QObject
{
public:
    ~Worker() override
    {
        // The decoder was made from the configuration, so it goes first. Either may be null when
        // load() stopped early; m_sphinx is set before both.
        if (m_ps)
            m_sphinx->free(m_ps);
        if (m_config)
            m_sphinx->freeConfig(m_config);
    }

    QString load(const VoiceModels &models)
    {
        if (const QString missing = models.missing(); !missing.isEmpty())
            return missing;
        const Sphinx &library = sphinx(models.library);
        if (!library.error.isEmpty())
            return library.error;
        m_sphinx = &library;
        const QByteArray hmm = QFile::encodeName(models.acousticModel);
        const QByteArray dict = QFile::encodeName(models.dictionary);
        std::vector<QByteArray> args{"-hmm", hmm, "-dict", dict, "-logfn", "/dev/null"};
        // argv only points into the byte arrays in args, so args must stay alive and unchanged
        // until the settings are parsed.
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        m_config = m_sphinx->parseConfig(nullptr, m_sphinx->args(), int(argv.size()), argv.data(), TRUE);
        if (!m_config)
            return QStringLiteral("the speech recogniser does not accept its settings");
        m_ps = m_sphinx->init(m_config);
        if (!m_ps)
            return QStringLiteral("the speech recogniser cannot load its models");
        return {};
    }

    // Builds the grammar at once but puts it to use only between utterances: while one runs, it
    // waits in m_pending until finish() or cancel(). A second call in that time replaces the
    // waiting grammar. Without a decoder nothing is built and the list of problems is empty.
    QStringList setPhrases(const QList<VoicePhrase> &phrases)
    {
        if (!m_ps)
            return {};
        VoiceGrammar grammar = buildVoiceGrammar(phrases, [this](const QString &word) {
            // The library allocates the pronunciation it returns, so the string goes back through
            // the library's own free function.
            char *pron = m_sphinx->lookupWord(m_ps, word.toUtf8().constData());
            const bool known = pron != nullptr;
            m_sphinx->freeString(pron);
            return known;
        }, voiceFillerWords());
        for (const QString &problem : std::as_const(grammar.problems)) {
            if (!m_reported.contains(problem)) {
                m_reported.insert(problem);
                qCWarning(lcVoice).noquote() << problem;
            }
        }
        // Copied before the grammar is moved away.
        const QStringList problems = grammar.problems;
        m_pending = std::move(grammar);
        m_hasPending = true;
        if (!m_inUtterance)
            applyPending();
        return problems;
    }

    void begin()
    {
        // Ends an utterance that was never finished and takes over a waiting grammar, so the check
        // of m_searchSet below sees the newest one. If no grammar is in use, no utterance starts:
        // feed() then does nothing and finish() gives an empty result.
        cancel();
        m_inSpeech = false;
        if (!m_ps || !m_searchSet)
            return;
        m_inUtterance = m_sphinx->startUtterance(m_ps) == 0;
    }

    // Returns +1 when speech began, -1 when it ended, 0 otherwise.
    int feed(const QByteArray &pcm, const PcmFormat &format)
    {
        if (!m_inUtterance)
            return 0;
        if (!m_converter || format != m_format) {
            m_format = format;
            m_converter = std::make_unique<PcmConverter>(format);
        }
        const QByteArray samples = m_converter->push(pcm);
        if (samples.isEmpty())
            return 0;
        // The length counts samples, not bytes: 640 bytes are 320 samples of 16 bits. The two
        // FALSE flags ask the decoder to search as the sound comes in and tell it that this block
        // is not the whole utterance.
        m_sphinx->processRaw(m_ps, reinterpret_cast<const int16 *>(samples.constData()),
                       size_t(samples.size()) / sizeof(int16), FALSE, FALSE);
        const bool inSpeech = m_sphinx->inSpeech(m_ps) != 0;
        // Only a change is reported: detector readings 0, 1, 1, 0 over four blocks return 0, 1, 0,
        // -1.
        if (inSpeech == m_inSpeech)
            return 0;
        m_inSpeech = inSpeech;
        return inSpeech ? 1 : -1;
    }

    VoiceHeard finish()
    {
        VoiceHeard heard;
        if (m_inUtterance) {
            m_sphinx->endUtterance(m_ps);
            m_inUtterance = false;
            int32 score = 0;
            if (const char *hyp = m_sphinx->hypothesis(m_ps, &score))
                heard.words = QString::fromUtf8(hyp).simplified();
            // Matched while m_active is still the grammar the utterance was decoded with; a
            // waiting one is applied only further down.
            for (const VoiceGrammar::Entry *e : m_active.match(heard.words))
                heard.commands.append({e->owner, e->command});
        }
        m_converter.reset();
        if (m_hasPending)
            applyPending();
        return heard;
    }

    void cancel()
    {
        if (m_inUtterance) {
            m_sphinx->endUtterance(m_ps);
            m_inUtterance = false;
        }
        m_converter.reset();
        if (m_hasPending)
            applyPending();
    }

private:
    // Must run with no utterance in progress; its callers see to that. m_searchSet stays false
    // until the decoder has accepted both the grammar and the search, so an empty or rejected
    // grammar makes begin() start nothing.
    void applyPending()
    {
        m_active = std::move(m_pending);
        m_pending = {};
        m_hasPending = false;
        m_searchSet = false;
        if (m_active.jsgf.isEmpty())
            return;
        if (m_sphinx->setJsgf(m_ps, kSearch, m_active.jsgf.toUtf8().constData()) != 0
            || m_sphinx->setSearch(m_ps, kSearch) != 0) {
            qCWarning(lcVoice).noquote() << "the speech recogniser rejected the grammar of the voice commands:\n"
                                         << m_active.jsgf;
            return;
        }
        m_searchSet = true;
    }

    const Sphinx *m_sphinx = nullptr;
    ps_decoder_t *m_ps = nullptr;
    cmd_ln_t *m_config = nullptr;
    VoiceGrammar m_active;    // what the running utterance is matched against
    VoiceGrammar m_pending;   // set while an utterance runs, taken after it
    bool m_hasPending = false;
    bool m_searchSet = false;
    bool m_inUtterance = false;
    bool m_inSpeech = false;
    PcmFormat m_format;
    std::unique_ptr<PcmConverter> m_converter;
    QSet<QString> m_reported;
};

VoiceRecognizer::VoiceRecognizer(VoiceModels models, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_worker(new Worker)
{
    qRegisterMetaType<horavox::agent::VoiceHeard>();
    m_thread->setObjectName(QStringLiteral("voice"));
    // Possible only because the worker has no parent; the destructor deletes it instead. Loading
    // is posted first, so setPhrases() or begin() called right after construction still runs after
    // it.
    m_worker->moveToThread(m_thread);
    m_thread->start();
    post([this, models](Worker &w) {
        const QString error = w.load(models);
        QMetaObject::invokeMethod(this, [this, error] {
            m_state = error.isEmpty() ? State::Ready : State::Failed;
            m_error = error;
            Q_EMIT loaded(error.isEmpty(), error);
        }, Qt::QueuedConnection);
    });
}

VoiceRecognizer::~VoiceRecognizer()
{
    // The posted calls use this, so the thread has to end before the members go. wait() blocks
    // until the call in progress returns, which can be a whole model load; only then can the
    // worker be deleted from this thread.
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

template<typename F>
void VoiceRecognizer::post(F &&f)
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker, f = std::forward<F>(f)] { f(*w); },
                              Qt::QueuedConnection);
}

void VoiceRecognizer::setPhrases(const QList<VoicePhrase> &phrases)
{
    post([this, phrases](Worker &w) {
        const QStringList problems = w.setPhrases(phrases);
        QMetaObject::invokeMethod(this, [this, problems] { Q_EMIT grammarBuilt(problems); },
                                  Qt::QueuedConnection);
    });
}

quint64 VoiceRecognizer::begin()
{
    // Numbers start at 1, which leaves 0 in m_wanted to mean that no result is wanted.
    const quint64 utterance = ++m_utterance;
    m_wanted = utterance;
    post([](Worker &w) { w.begin(); });
    return utterance;
}

void VoiceRecognizer::feed(const QByteArray &pcm, const PcmFormat &format)
{
    // After cancel() or a delivered result m_wanted is 0 while m_utterance keeps its number, so
    // sound that still arrives is dropped without being posted.
    if (m_wanted != m_utterance)
        return;
    const quint64 utterance = m_utterance;
    post([this, pcm, format, utterance](Worker &w) {
        const int change = w.feed(pcm, format);
        if (change == 0)
            return;
        QMetaObject::invokeMethod(this, [this, change, utterance] {
            // Checked again on arrival, since the utterance may have been cancelled or replaced
            // while the worker was busy.
            if (utterance != m_wanted)
                return;
            if (change > 0)
                Q_EMIT speechStarted(utterance);
            else
                Q_EMIT speechEnded(utterance);
        }, Qt::QueuedConnection);
    });
}

void VoiceRecognizer::finish()
{
    if (m_wanted != m_utterance)
        return;
    const quint64 utterance = m_utterance;
    post([this, utterance](Worker &w) {
        const VoiceHeard result = w.finish();
        QMetaObject::invokeMethod(this, [this, utterance, result] {
            // If utterance 4 begins before the result of 3 arrives, m_wanted is 4 and the result
            // of 3 is dropped. A second finish() for the same utterance also ends here, as the
            // first result has reset m_wanted.
            if (utterance != m_wanted)
                return;
            // Reset before the signal, so a slot may call begin() from heard() and its new number
            // is not overwritten.
            m_wanted = 0;
            Q_EMIT heard(utterance, result);
        }, Qt::QueuedConnection);
    });
}

void VoiceRecognizer::cancel()
{
    if (m_wanted == 0)
        return;
    // Takes effect at once on this side: results already on their way are ignored, even before the
    // worker gets to its cancel().
    m_wanted = 0;
    post([](Worker &w) { w.cancel(); });
}

} // namespace horavox::agent

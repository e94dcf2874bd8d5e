#include "agent/speechengine.h"

#include <espeak-ng/speak_lib.h>

#include "agent/freedmemory.h"
#include "agent/speechstream.h"
#include "agent/svgcheck.h"
#include "agent/symbols.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringTokenizer>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define HORAVOX_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HORAVOX_LSAN 1
#endif
#endif
#ifdef HORAVOX_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace horavox::agent {

QString mouthShapeName(MouthShape shape)
{
    switch (shape) {
    case MouthShape::Closed: return QStringLiteral("closed");
    case MouthShape::Open: return QStringLiteral("open");
    case MouthShape::Wide: return QStringLiteral("wide");
    case MouthShape::Round: return QStringLiteral("round");
    }
    // Reached only by a value that is none of the enumerators.
    return QStringLiteral("closed");
}

MouthShape mouthForPhoneme(QStringView phoneme)
{
    // espeak-ng mnemonics: stress marks and length marks carry no shape.
    QString p;
    p.reserve(phoneme.size());
    for (const QChar c : phoneme)
        if (!QStringView(u"',:;!#%=").contains(c))
            p.append(c);
    // Pauses end up here, also long ones: "_:" has already lost its length mark.
    if (p.isEmpty() || p == u"_" || p.startsWith(u'_'))
        return MouthShape::Closed;
    const QChar c = p.front();
    // Lips meet for the bilabials and touch the teeth for f and v.
    if (QStringView(u"pbmfv").contains(c))
        return MouthShape::Closed;
    // Rounded vowels and w.
    if (QStringView(u"oOuUw0").contains(c) || p.startsWith(u"aU"))
        return MouthShape::Round;
    // Spread vowels and the sibilants.
    if (QStringView(u"iIeEjszSZ").contains(c) || p == u"tS" || p == u"dZ")
        return MouthShape::Wide;
    // What no earlier test claimed: "a" is open though "aU" is round, and "t" is open though "tS"
    // is wide.
    return MouthShape::Open;
}

// Moves a cursor over the words begun by atMs. The list may grow between calls, as it does for
// streamed speech, but must not be shortened or reordered under the cursor.
qsizetype Utterance::spokenChars(qint64 atMs) const
{
    // The cursor only moves forward, so an earlier time than the last one has to start again from
    // the first word.
    if (atMs < m_wordAskedMs) {
        m_wordCursor = 0;
        m_spokenEnd = 0;
    }
    m_wordAskedMs = atMs;
    while (m_wordCursor < words.size() && words[m_wordCursor].audioMs <= atMs) {
        const WordEvent &w = words[m_wordCursor++];
        m_spokenEnd = std::max(m_spokenEnd, w.start + w.length);
    }
    // At the end of finished speech the whole text counts, including white space after the last
    // word. While more is being made, durationMs is no such end.
    if (complete && atMs >= durationMs)
        return text.size();
    return std::min(m_spokenEnd, text.size());
}

MouthShape Utterance::mouthAt(qint64 atMs) const
{
    // Outside the speech the mouth is shut, whatever shape the last event left.
    if (atMs < 0 || atMs >= durationMs)
        return MouthShape::Closed;
    if (atMs < m_mouthAskedMs)
        m_mouthCursor = 0;
    m_mouthAskedMs = atMs;
    while (m_mouthCursor < mouth.size() && mouth[m_mouthCursor].audioMs <= atMs)
        ++m_mouthCursor;
    // The event before the cursor is the latest one begun; before the first event the mouth is
    // still shut.
    return m_mouthCursor > 0 ? mouth[m_mouthCursor - 1].shape : MouthShape::Closed;
}

// Searches the lists afresh and leaves the cursors alone, so it can be asked about times in any
// order. With speech ending at 1000, a word at 600 and a mouth event at 450, asking at 400 gives
// 450.
qint64 Utterance::nextEventAfter(qint64 atMs) const
{
    qint64 next = durationMs > atMs ? durationMs : -1;
    // A negative next means no candidate yet, so the first later time is taken as it is.
    auto consider = [&](qint64 ms) {
        if (ms > atMs && (next < 0 || ms < next))
            next = ms;
    };
    // Both lists are in order: the first event past atMs is the only candidate.
    const auto word = std::upper_bound(words.begin(), words.end(), atMs,
                                       [](qint64 t, const WordEvent &w) { return t < w.audioMs; });
    if (word != words.end())
        consider(word->audioMs);
    const auto shape = std::upper_bound(mouth.begin(), mouth.end(), atMs,
                                        [](qint64 t, const MouthEvent &m) { return t < m.audioMs; });
    if (shape != mouth.end())
        consider(shape->audioMs);
    return next;
}

namespace {

// The words of text as (start, length): runs of anything but white space.
QList<std::pair<qsizetype, qsizetype>> splitWords(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        // White space at the end of the text leaves an empty run, which is no word. " hi you"
        // gives (1, 2) and (4, 3).
        if (i > start)
            words.append({start, i - start});
    }
    return words;
}

struct Collector
{
    QByteArray pcm;
    QList<WordEvent> words;
    QList<MouthEvent> mouth;
    qsizetype textSize = 0;
    // Where each code point of the text starts and its end, as QString
    // indices; empty when every code point is one QChar (index = position).
    const QList<qsizetype> *codePointStart = nullptr;
    qsizetype maxBytes = 0;
    const std::atomic<bool> *cancel = nullptr;
    SpeechStream *stream = nullptr;   // set: everything goes there as it is made
    // The shape last kept (a mouth starts closed): phonemes that leave it as
    // it is are not kept, so whoever follows wakes only when it changes.
    MouthShape lastShape = MouthShape::Closed;
};

int onSynth(short *wav, int samples, espeak_EVENT *events)
{
    auto *c = static_cast<Collector *>(events ? events->user_data : nullptr);
    if (!c)
        return 1;
    const qsizetype wordsBefore = c->words.size();
    const qsizetype mouthBefore = c->mouth.size();
    for (espeak_EVENT *e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_WORD && e->text_position >= 1) {
            const auto &cps = *c->codePointStart;
            const qsizetype end = cps.isEmpty() ? c->textSize : cps.size() - 1;
            const auto at = [&](qsizetype i) { return cps.isEmpty() ? i : cps[i]; };
            const qsizetype first = std::min<qsizetype>(e->text_position - 1, end);
            const qsizetype last = std::clamp<qsizetype>(first + e->length, first, end);
            const qsizetype start = at(first);
            const qsizetype length = at(last) - start;
            c->words.append({start, length, e->audio_position});
        } else if (e->type == espeakEVENT_PHONEME) {
            const QString name = QString::fromUtf8(e->id.string, qstrnlen(e->id.string, 8));
            const MouthShape shape = mouthForPhoneme(name);
            if (shape != c->lastShape)
                c->mouth.append({e->audio_position, shape});
            c->lastShape = shape;
        }
    }
    if (c->stream) {
        // Events only ever come with the samples they belong to, or before them.
        QList<WordEvent> words = c->words.mid(wordsBefore);
        QList<MouthEvent> mouth = c->mouth.mid(mouthBefore);
        c->words.clear();
        c->mouth.clear();
        const qsizetype bytes = wav && samples > 0 ? qsizetype(samples) * 2 : 0;
        return c->stream->push(reinterpret_cast<const char *>(wav), bytes, std::move(words), std::move(mouth)) ? 0 : 1;
    }
    if (wav && samples > 0)
        c->pcm.append(reinterpret_cast<const char *>(wav), qsizetype(samples) * 2);
    // A runaway utterance is cut rather than filling memory.
    return c->pcm.size() > c->maxBytes || (c->cancel && *c->cancel) ? 1 : 0;
}

// Control characters are never spoken; replacing them one for one keeps
// text positions the same and leaves nothing that espeak could take as a command.
QString plainText(const QString &text)
{
    QString out = text;
    // Tabs and line breaks are control characters too and become blanks. Surrogate halves fall in
    // another category, so pairs stay whole.
    for (QChar &ch : out)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = QLatin1Char(' ');
    return out;
}

// Bounds synthesize() only; a stream is held back by its listener instead.
constexpr qint64 kMaxUtteranceMs = 10 * 60 * 1000;

} // namespace

Utterance estimateUtterance(const QString &text, int wordsPerMinute)
{
    Utterance u;
    u.text = text;
    // At 150 words per minute a word gets 400 ms. One of ten letters then takes 800, and a single
    // letter, whose share would be 80, is raised to the floor of 200. The inner max keeps a rate
    // of zero from dividing by zero.
    const qint64 msPerWord = 60000 / std::max(wordsPerMinute, 1);
    qint64 at = 0;
    for (const auto &[start, length] : splitWords(text)) {
        u.words.append({start, length, at});
        // Longer words take longer: a word of five letters takes one word's time.
        at += std::max<qint64>(msPerWord / 2, msPerWord * length / 5);
    }
    u.durationMs = at;
    return u;
}

VoiceFiles voiceFilesIn(const QString &dataDir)
{
    QStringList files;
    QSet<QString> mbrolaKeys;
    QHash<QString, int> answers;   // how many voices answer to a key
    QSet<QString> names;
    for (const QString &top : {QStringLiteral("voices"), QStringLiteral("lang")}) {
        const QString root = dataDir + QLatin1Char('/') + top;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.size() > 65536 || !file.open(QIODevice::ReadOnly))
                continue;
            QString name;
            bool mbrola = false;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.startsWith(QLatin1String("mbrola")) && (line.size() == 6 || line.at(6).isSpace()))
                    mbrola = true;
                else if (line.startsWith(QLatin1String("name")) && line.size() > 4 && line.at(4).isSpace())
                    name = line.mid(5).trimmed();
            }
            // espeak-ng takes a voice by its name, its file's path below the
            // folder, or that path's last part; a variant by its file name.
            const QString relative = QDir(root).relativeFilePath(path);
            const QString id = relative.toLower();
            const QString tail = id.section(QLatin1Char('/'), -1);
            if (!name.isEmpty())
                names << name.toLower();
            if (id.startsWith(QLatin1String("!v/"))) {
                if (mbrola)
                    mbrolaKeys << id;
            } else if (mbrola) {
                mbrolaKeys << id << tail;
                if (!name.isEmpty())
                    mbrolaKeys << name.toLower();
            } else {
                files << top + QLatin1Char('/') + relative;
                ++answers[id];
                if (tail != id)
                    ++answers[tail];
            }
        }
    }
    VoiceFiles found;
    for (const QString &key : std::as_const(mbrolaKeys))
        found.mbrola += key + QLatin1Char('\n');
    // A key two voices answer to is left to espeak-ng to settle.
    for (const QString &file : std::as_const(files)) {
        const QString id = file.section(QLatin1Char('/'), 1).toLower();
        const QString tail = id.section(QLatin1Char('/'), -1);
        if (answers.value(id) == 1 && answers.value(tail) == 1 && !names.contains(id) && !names.contains(tail))
            found.files += file + QLatin1Char('\n');
    }
    found.mbrola.squeeze();
    found.files.squeeze();
    return found;
}

bool VoiceFiles::isMbrola(QStringView key) const
{
    // A key is found whole: at the start or after the line before, and to its line's end.
    for (qsizetype at = mbrola.indexOf(key); at >= 0; at = mbrola.indexOf(key, at + 1))
        if ((at == 0 || mbrola.at(at - 1) == QLatin1Char('\n')) && at + key.size() < mbrola.size()
            && mbrola.at(at + key.size()) == QLatin1Char('\n'))
            return true;
    return false;
}

QString SpeechEngine::voiceRefusal(const QString &voiceName) const
{
    const QString language = voiceName.section(QLatin1Char('+'), 0, 0).toLower();
    const QString variant = voiceName.section(QLatin1Char('+'), 1).toLower();
    if ((!language.isEmpty() && m_voices.isMbrola(language))
        || (!variant.isEmpty() && m_voices.isMbrola(QStringLiteral("!v/") + variant)))
        return QStringLiteral("\"%1\" is an MBROLA voice: espeak-ng would run another program for it")
            .arg(shownInError(voiceName));
    return {};
}

namespace {

// The few entry points of espeak-ng used here, looked up when it is opened.
struct Espeak
{
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetVoiceByFile) setVoiceByFile = nullptr;
    decltype(&espeak_SetParameter) setParameter = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_Info) info = nullptr;
    decltype(&espeak_ListVoices) listVoices = nullptr;
    decltype(&espeak_Terminate) terminate = nullptr;
};

// espeak-ng keeps some of what it allocates in its own variables until the
// process ends; closed, they go with the library and the leak checker can no
// longer tell whose the blocks were. Calls that leave such blocks are made
// with the checker looking away, as it would for the library left open.
struct LibraryAllocations
{
    LibraryAllocations()
    {
#ifdef HORAVOX_LSAN
        __lsan_disable();
#endif
    }
    ~LibraryAllocations()
    {
#ifdef HORAVOX_LSAN
        __lsan_enable();
#endif
    }
    LibraryAllocations(const LibraryAllocations &) = delete;
    LibraryAllocations &operator=(const LibraryAllocations &) = delete;
};

// espeak-ng's state is the process's: every engine shares one opening of the
// library, closed when the last holder lets go. Closed, the library and what
// it brought in (libpcaudio, libasound, libsonic) leave the process, and its
// state with them: the next opening starts afresh.
struct Library
{
    std::mutex lock;
    void *handle = nullptr;
    QString name;
    Espeak api;
    int sampleRate = 0;
    int holders = 0;
    // espeak-ng 1.51 never frees the voice list it hands out; closed, it leaks.
    bool freeVoiceList = false;
    // That list, asked for before the opening's first voice chosen by name:
    // such a choice reads every voice file to list them, and so does every
    // listing; made here, it is the only one and is freed at close as it is.
    const espeak_VOICE **voiceList = nullptr;
    QString failure;   // set once an opening failed in a way that cannot be undone
};

Library &library()
{
    static Library l;
    return l;
}

// Opens espeak-ng (or counts one more holder); its sample rate, or 0 and why not.
int acquire(const QString &name, QString *error)
{
    Library &l = library();
    const std::lock_guard guard(l.lock);
    if (!l.failure.isEmpty()) {
        *error = l.failure;
        return 0;
    }
    if (l.holders > 0) {
        if (l.name != name) {
            *error = QStringLiteral("espeak-ng is already open from %1").arg(l.name);
            return 0;
        }
        ++l.holders;
        return l.sampleRate;
    }
    void *handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QStringLiteral("the speech synthesiser's library cannot be loaded (%1)")
                     .arg(QString::fromLocal8Bit(dlerror()));
        return 0;
    }
    Espeak api;
    QString missing;
    resolveSymbol(handle, "espeak_Initialize", api.initialize, &missing);
    resolveSymbol(handle, "espeak_SetSynthCallback", api.setSynthCallback, &missing);
    resolveSymbol(handle, "espeak_SetVoiceByName", api.setVoiceByName, &missing);
    resolveSymbol(handle, "espeak_SetVoiceByFile", api.setVoiceByFile, &missing);
    resolveSymbol(handle, "espeak_SetParameter", api.setParameter, &missing);
    resolveSymbol(handle, "espeak_Synth", api.synth, &missing);
    resolveSymbol(handle, "espeak_Info", api.info, &missing);
    resolveSymbol(handle, "espeak_ListVoices", api.listVoices, &missing);
    resolveSymbol(handle, "espeak_Terminate", api.terminate, &missing);
    if (!missing.isEmpty()) {
        dlclose(handle);
        *error = QStringLiteral("the speech synthesiser's library %1 lacks %2").arg(name, missing);
        return 0;
    }
    // Synchronous: the samples come to onSynth on the calling thread, inside espeak_Synth.
    const LibraryAllocations kept;
    const int rate = api.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr,
                                    espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        // Left open: what a failed start leaves running is unknown.
        l.failure = *error = QStringLiteral("the speech synthesiser cannot start (is espeak-ng-data there?)");
        return 0;
    }
    api.setSynthCallback(onSynth);
    l.handle = handle;
    l.name = name;
    l.api = api;
    l.sampleRate = rate;
    l.holders = 1;
    l.freeVoiceList = QByteArray(api.info(nullptr)).startsWith("1.51");
    return rate;
}

void letGo()
{
    Library &l = library();
    const std::lock_guard guard(l.lock);
    if (--l.holders > 0)
        return;
    std::free(const_cast<espeak_VOICE **>(l.voiceList));
    l.voiceList = nullptr;
    l.api.terminate();
    dlclose(l.handle);
    l.handle = nullptr;
    l.api = {};
    // What espeak-ng freed goes back to the system, not only to the allocator.
    releaseFreedMemory();
}

// The library's entry points; only while the caller holds it.
const Espeak &espeak()
{
    return library().api;
}

// Gives espeak-ng the voice by its file, when known: by name, it reads every
// voice file to find one. The file goes as /proc/self/fd/N, since espeak-ng
// lower-cases the path it is given ("en-US" is no "en-us") and overruns a
// buffer on a long one. False when it cannot go that way.
bool setVoiceFile(const SpeechEngine &engine, const QString &name)
{
    // By name, the language is taken in any case and the variant as written;
    // by file, both are lower-cased.
    const QString language = name.section(QLatin1Char('+'), 0, 0);
    const QString variant = name.section(QLatin1Char('+'), 1);
    QStringView file;
    for (const QStringView f : QStringTokenizer(engine.voiceFiles().files, QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringView id = f.sliced(f.indexOf(QLatin1Char('/')) + 1);
        const QStringView tail = id.sliced(id.lastIndexOf(QLatin1Char('/')) + 1);
        if (id.compare(language, Qt::CaseInsensitive) == 0 || tail.compare(language, Qt::CaseInsensitive) == 0) {
            file = f;
            break;
        }
    }
    const QString variants = engine.dataDir() + QStringLiteral("/voices/!v/");
    if (file.isEmpty()
        || (!variant.isEmpty() && (variant != variant.toLower() || !QFileInfo(variants + variant).isFile())))
        return false;
    const int fd = ::open(QFile::encodeName(engine.dataDir() + QLatin1Char('/') + file.toString()).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    if (!variant.isEmpty())
        path += '+' + variant.toUtf8();
    bool set = false;
    if (path.size() < 40) {
        const LibraryAllocations kept;
        set = espeak().setVoiceByFile(path.constData()) == EE_OK;
    }
    ::close(fd);
    return set;
}

// Gives espeak-ng the voice, or "en" if it has no such voice; the name of
// the one it has now.
QString setVoice(const SpeechEngine &engine, const QString &name)
{
    if (setVoiceFile(engine, name))
        return name;
    Library &l = library();
    const Espeak &api = l.api;
    const LibraryAllocations kept;
    {
        const std::lock_guard guard(l.lock);
        if (l.freeVoiceList && !l.voiceList)
            l.voiceList = api.listVoices(nullptr);
    }
    if (api.setVoiceByName(name.toUtf8().constData()) == EE_OK)
        return name;
    if (!setVoiceFile(engine, QStringLiteral("en")))
        api.setVoiceByName("en");
    return QStringLiteral("en");
}

} // namespace

SpeechEngine::SpeechEngine(const QString &library) : m_library(library.isEmpty() ? QString::fromLatin1(kLibrary) : library)
{
    QString error;
    m_sampleRate = acquire(m_library, &error);
    m_held = m_sampleRate > 0;
    if (!m_held) {
        qWarning("Horavox: %s; speech is shown in the balloon without sound", qPrintable(error));
        return;
    }
    const char *data = nullptr;
    espeak().info(&data);
    if (data) {
        m_dataDir = QString::fromLocal8Bit(data);
        m_voices = voiceFilesIn(m_dataDir);
    }
    // Opened to see that it starts and where its data is; held from the
    // first utterance on, so a character that never speaks never holds it.
    release();
}

SpeechEngine::~SpeechEngine()
{
    m_keepOpen = false;
    release();
}

void SpeechEngine::release()
{
    if (!m_held || m_keepOpen)
        return;
    m_held = false;
    letGo();
}

bool SpeechEngine::hold()
{
    if (m_held)
        return true;
    if (!available())
        return false;
    QString error;
    m_held = acquire(m_library, &error) > 0;
    if (!m_held)
        qWarning("Horavox: %s; speech is shown in the balloon without sound", qPrintable(error));
    return m_held;
}

int SpeechEngine::scaledRate(int wordsPerMinute, int ratePercent)
{
    // 175 at 120 percent is 210; at 300 percent it would be 525 and is held to 450. Estimated
    // timings use the same clamped rate.
    return std::clamp(wordsPerMinute * ratePercent / 100, 80, 450);
}

namespace {

// The text's code point starts as QString indices, and its end: espeak-ng
// counts its event positions in code points.
QList<qsizetype> codePointStarts(const QString &plain)
{
    // Without surrogate pairs the positions are the indices: nothing to keep.
    const bool pairs = std::any_of(plain.begin(), plain.end(), [](QChar ch) { return ch.isHighSurrogate(); });
    QList<qsizetype> starts;
    if (!pairs)
        return starts;
    starts.reserve(plain.size() + 1);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        starts.append(i);
        if (plain.at(i).isHighSurrogate() && i + 1 < plain.size() && plain.at(i + 1).isLowSurrogate())
            ++i;
    }
    starts.append(plain.size());
    return starts;
}

// English in any of its forms, by language ("en", "gmw/en-US+f2") or by name
// ("English (America)"): espeak-ng closes it whole. Any other voice may not.
bool isEnglish(const QString &voiceName)
{
    const QString voice = voiceName.section(QLatin1Char('+'), 0, 0);
    const QString language = voice.section(QLatin1Char('/'), -1);
    return language.compare(u"en", Qt::CaseInsensitive) == 0 || language.startsWith(u"en-", Qt::CaseInsensitive)
           || language.startsWith(u"english", Qt::CaseInsensitive);
}

// One synthesis into c, on the engine's thread. english: whether the voice
// spoken with was English.
bool run(const SpeechEngine &engine, Collector &c, const QString &text, const Voice &voice, int rate, bool *english)
{
    // Whatever the caller checked, no voice here may start another program.
    const Espeak &api = espeak();
    *english = isEnglish(setVoice(engine, engine.voiceRefusal(voice.name).isEmpty() ? voice.name : QStringLiteral("en")));
    api.setParameter(espeakRATE, rate, 0);
    api.setParameter(espeakPITCH, std::clamp(voice.pitch, 0, 99), 0);

    c.textSize = text.size();
    const QString plain = plainText(text);
    const std::wstring wide = plain.toStdWString();
    const QList<qsizetype> starts = codePointStarts(plain);
    c.codePointStart = &starts;
    return api.synth(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t), 0, POS_CHARACTER, 0,
                        espeakCHARS_WCHAR, nullptr, &c) == EE_OK;
}

} // namespace

Utterance SpeechEngine::synthesize(const QString &text, const Voice &voice, int ratePercent,
                                   const std::atomic<bool> *cancel)
{
    const int rate = scaledRate(voice.rate, ratePercent);
    if (text.trimmed().isEmpty() || !hold())
        return estimateUtterance(text, rate);

    Collector c;
    c.cancel = cancel;
    c.maxBytes = qsizetype(kMaxUtteranceMs * m_sampleRate / 1000 * 2);
    bool english = true;
    const bool ran = run(*this, c, text, voice, rate, &english);
    m_keepOpen = m_keepOpen || !english;
    if (!ran || c.pcm.isEmpty())
        return estimateUtterance(text, rate);

    Utterance u;
    u.text = text;
    u.sampleRate = m_sampleRate;
    u.durationMs = qint64(c.pcm.size() / 2) * 1000 / m_sampleRate;
    u.pcm = std::move(c.pcm);
    u.words = std::move(c.words);
    u.mouth = std::move(c.mouth);
    return u;
}

void SpeechEngine::synthesizeInto(SpeechStream &stream, const QString &text, const Voice &voice, int ratePercent)
{
    const int rate = scaledRate(voice.rate, ratePercent);
    bool made = false;
    if (!text.trimmed().isEmpty() && hold()) {
        Collector c;
        c.stream = &stream;
        bool english = true;
        made = run(*this, c, text, voice, rate, &english) && stream.bytesMade() > 0;
        m_keepOpen = m_keepOpen || !english;
    }
    if (made || stream.bytesMade() > 0) {
        stream.finish();
        return;
    }
    // No sound: the words at speech pace, so the balloon still runs.
    const Utterance u = estimateUtterance(text, rate);
    stream.push(nullptr, 0, u.words, u.mouth);
    stream.finish(true, u.durationMs);
}

} // namespace horavox::agent

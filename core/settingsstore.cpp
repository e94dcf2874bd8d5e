/*
 * Holds the settings as an INI document in memory, loaded once by the constructor and written back
 * whole by sync. Reads and writes touch only that document; a write sets m_dirty, and a successful
 * sync clears it. Settings and character options live in different groups of the same document, so
 * either kind of sync saves both. A load error is remembered for the whole run and blocks saving.
 */
#include "core/settingsstore.h"

#include "core/safefile.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace horavox::core {

namespace {

constexpr qint64 kMaxSettingsBytes = 1024 * 1024;
const QString kAgentGroup = QStringLiteral("Agent");

QString defaultPath()
{
    // The generic location adds no organisation or application name, so the path does not depend
    // on what QApplication is called.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Horavox/Horavox.conf");
}

void report(const QString &text)
{
    std::fprintf(stderr, "Horavox: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A quoted value: "..." with \\, \", \n, \r, \t and \xHH escapes. The reading
// ends at the closing quote; what follows it is ignored.
QString unquoted(QStringView text)
{
    QString out;
    // Starts at 1 because the caller has seen the opening quote at 0.
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"')
            break;
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar e = text[++i];
        if (e == u'n')
            out += u'\n';
        else if (e == u'r')
            out += u'\r';
        else if (e == u't')
            out += u'\t';
        else if (e == u'x') {
            qsizetype end = i + 1;
            while (end < text.size() && end < i + 5 && isHexDigit(text[end]))
                ++end;
            // With no hex digit after the x the conversion fails and the escape yields nothing;
            // the characters after it are then read as ordinary text.
            bool ok = false;
            const uint code = text.mid(i + 1, end - i - 1).toUInt(&ok, 16);
            if (ok)
                out += QChar(char16_t(code));
            // Steps back one because the loop adds one: after \x41 the reading resumes just behind
            // the 1.
            i = end - 1;
        } else {
            out += e;
        }
    }
    return out;
}

// Values are kept as written: a value is quoted only when it would not read
// back the same bare (spaces at either end, a leading quote, a backslash,
// control characters).
QString stored(const QString &value)
{
    // An empty value counts as bare and is written as nothing after the equals sign.
    const bool bare = !value.isEmpty() ? !value.front().isSpace() && !value.back().isSpace()
                                             && value.front() != u'"'
                                       : true;
    // A raw newline would end the entry early, since parse splits the text into lines first.
    const bool plain = std::none_of(value.begin(), value.end(), [](QChar c) {
        return c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (bare && plain)
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        // Inner quotes need the backslash here because unquoted stops at the first plain one. A
        // value such as a"b never gets this far: only a leading quote forces quoting.
        if (c == u'\\' || c == u'"')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

} // namespace

// Malformed lines are skipped rather than failing the whole parse. Entries before the first
// heading go into a group with an empty name. When a key is repeated, set overwrites it, so the
// last value wins in the first one's place.
IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    QString group;
    for (QByteArray raw : bytes.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        // Tested before the equals sign is looked for, so [a=b] is a heading and not an entry.
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            group = trimmed.mid(1, trimmed.size() - 2).trimmed();
            continue;
        }
        // The first equals sign divides the line: a=b=c gives key a and value b=c. A line without
        // one, or starting with one, is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        doc.set(group, key, value.startsWith(u'"') ? unquoted(value) : value);
    }
    return doc;
}

QByteArray IniDocument::text() const
{
    QString out;
    for (const Group &g : m_groups) {
        if (!out.isEmpty())
            out += u'\n';
        out += u'[' + g.name + QStringLiteral("]\n");
        for (const auto &[key, value] : g.entries)
            out += key + u'=' + stored(value) + u'\n';
    }
    return out.toUtf8();
}

// Names match by case. A missing key gives nullopt, which keeps it apart from a key stored empty.
std::optional<QString> IniDocument::value(const QString &group, const QString &key) const
{
    for (const Group &g : m_groups)
        if (g.name == group)
            for (const auto &[k, v] : g.entries)
                if (k == key)
                    return v;
    return std::nullopt;
}

// Replaces in place or appends at the end, so the file keeps its order and a key occurs once per
// group.
void IniDocument::set(const QString &group, const QString &key, const QString &value)
{
    auto g = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group &x) { return x.name == group; });
    if (g == m_groups.end()) {
        m_groups.append(Group{group, {}});
        // Appending may move the list's storage, so the iterator is taken afresh.
        g = m_groups.end() - 1;
    }
    for (auto &[k, v] : g->entries)
        if (k == key) {
            v = value;
            return;
        }
    g->entries.append({key, value});
}

FileSettingsStore::FileSettingsStore(QString path)
    : m_path(path.isEmpty() ? defaultPath() : std::move(path))
{
    QString why;
    // If neither bytes nor a reason come back, nothing is reported, the document stays empty and a
    // later sync may write the file.
    if (const auto bytes = readRegularFile(m_path, kMaxSettingsBytes, &why)) {
        m_doc = IniDocument::parse(*bytes);
    } else if (!why.isEmpty()) {
        // Left alone: this run starts from the defaults and never writes it.
        m_loadError = why;
        report(QStringLiteral("%1: %2; starting with the default settings, the file is left as it is")
                   .arg(QDir::toNativeSeparators(m_path), why));
    }
}

FileSettingsStore::~FileSettingsStore()
{
    // After a load error sync could only fail and report again, so it is not tried.
    if (m_dirty && m_loadError.isEmpty())
        sync();
}

QString FileSettingsStore::read(const QString &key, const QString &def) const
{
    return m_doc.value(kDataGroup, key).value_or(def);
}

bool FileSettingsStore::write(const QString &key, const QString &text)
{
    m_doc.set(kDataGroup, key, text);
    m_dirty = true;
    // Only memory has changed, so this cannot fail; trouble with the file shows in sync.
    return true;
}

// With nothing to save it succeeds, even after a load error. On failure m_dirty stays set, so the
// next call tries again, and m_error holds the reason until a save succeeds.
bool FileSettingsStore::sync()
{
    if (!m_dirty)
        return true;
    QString why;
    if (!m_loadError.isEmpty())
        why = QStringLiteral("it was not read at start-up (%1), so it is left as it is").arg(m_loadError);
    else if (replaceFile(m_path, m_doc.text(), &why)) {
        m_dirty = false;
        m_error.clear();
        return true;
    }
    m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), why);
    report(QStringLiteral("the settings could not be saved to ") + m_error);
    return false;
}

std::optional<QString> FileSettingsStore::option(const QString &name) const
{
    return m_doc.value(kAgentGroup, name);
}

void FileSettingsStore::setOption(const QString &name, const QString &text)
{
    m_doc.set(kAgentGroup, name, text);
    m_dirty = true;
}

void FileSettingsStore::syncOptions()
{
    // The interface returns no result here; a failure can still be read from syncError.
    sync();
}

QString FileSettingsStore::fileName() const
{
    return m_path;
}

} // namespace horavox::core

#include "svgcheck.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace horavox::agent {

namespace {

QString fail(const QString &why)
{
    return QStringLiteral("svg: ") + why;
}

// Long hostile values are cut in messages.
QString shown(QStringView value)
{
    constexpr qsizetype kMax = 60;
    if (value.size() <= kMax)
        return value.toString();
    return value.left(kMax).toString() + QStringLiteral("...");
}

bool isForbiddenElement(QStringView name)
{
    static const QLatin1String kForbidden[] = {
        QLatin1String("script"), QLatin1String("foreignObject"), QLatin1String("image"),
        QLatin1String("font-face-uri"), QLatin1String("a"),
    };
    return std::any_of(std::begin(kForbidden), std::end(kForbidden), [&](QLatin1String f) {
        return name.compare(f, Qt::CaseInsensitive) == 0;
    });
}

// Every url(...) in CSS or an attribute must point inside the document.
// Returns the first one that does not, or an empty string.
QString externalUrl(QStringView text)
{
    static const QLatin1String kUrl("url(");
    for (qsizetype at = text.indexOf(kUrl, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(kUrl, at + 1, Qt::CaseInsensitive)) {
        qsizetype i = at + kUrl.size();
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size() && (text[i] == u'"' || text[i] == u'\''))
            ++i;
        if (i >= text.size() || text[i] != u'#') {
            qsizetype end = text.indexOf(u')', at);
            return (end < 0 ? text.mid(at) : text.mid(at, end - at + 1)).toString();
        }
    }
    return {};
}

// Style text (a <style> element or a style attribute): no imports, no
// external urls, and no escapes that could spell either in disguise.
QString checkCss(QStringView css, const QString &where)
{
    if (css.contains(QLatin1String("@import"), Qt::CaseInsensitive))
        return fail(QStringLiteral("@import in %1").arg(where));
    if (css.contains(u'\\'))
        return fail(QStringLiteral("escape sequence in %1").arg(where));
    if (const QString url = externalUrl(css); !url.isEmpty())
        return fail(QStringLiteral("external reference \"%1\" in %2").arg(shown(url), where));
    return {};
}

QString checkViewBox(QStringView viewBox, QSize frameSize)
{
    static const QRegularExpression kSep(QStringLiteral("[\\s,]+"));
    const QString trimmed = viewBox.trimmed().toString();
    const QStringList parts = trimmed.split(kSep, Qt::SkipEmptyParts);
    const double want[4] = {0, 0, double(frameSize.width()), double(frameSize.height())};
    bool good = parts.size() == 4;
    for (int i = 0; good && i < 4; ++i) {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        good = ok && v == want[i];
    }
    if (good)
        return {};
    return fail(QStringLiteral("viewBox \"%1\" is not \"0 0 %2 %3\"")
                    .arg(shown(viewBox))
                    .arg(frameSize.width())
                    .arg(frameSize.height()));
}

// The most attributes of any tag, counted as '=' outside quotes, skipping
// comments, CDATA and processing instructions. Stops counting at limit + 1.
int mostAttributes(const QByteArray &xml, int limit)
{
    auto skipPast = [&](qsizetype from, const char *end) {
        const qsizetype at = xml.indexOf(end, from);
        return at < 0 ? xml.size() : at + qsizetype(qstrlen(end));
    };
    int most = 0;
    qsizetype i = 0;
    const qsizetype n = xml.size();
    while (i < n && most <= limit) {
        i = xml.indexOf('<', i);
        if (i < 0)
            break;
        const QByteArrayView rest = QByteArrayView(xml).sliced(i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
            continue;
        }
        if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
            continue;
        }
        int count = 0;
        char quote = 0;
        for (++i; i < n; ++i) {
            const char c = xml[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                ++count;
            } else if (c == '>') {
                break;
            }
        }
        most = std::max(most, count);
    }
    return most;
}

// The element tree with its fragment references, to bound what the renderer
// expands: a <use> of a group that holds <use>s multiplies, and a cycle never ends.
class ReferenceGraph
{
public:
    int add(int parent)
    {
        m_edges.append(QList<int>());
        m_refs.append(QStringList());
        const int index = int(m_edges.size()) - 1;
        if (parent >= 0)
            m_edges[parent].append(index);
        return index;
    }
    bool addId(const QString &id, int node)
    {
        if (m_ids.contains(id))
            return false;
        m_ids.insert(id, node);
        return true;
    }
    void addReference(int node, const QString &target) { m_refs[node].append(target); }

    // Empty when the expanded tree is finite and small enough.
    QString check()
    {
        for (qsizetype n = 0; n < m_refs.size(); ++n)
            for (const QString &target : std::as_const(m_refs[n]))
                if (const auto it = m_ids.constFind(target); it != m_ids.cend())
                    m_edges[n].append(*it);
        if (m_edges.isEmpty())
            return {};

        enum State : char { Unseen, Open, Done };
        QList<State> state(m_edges.size(), Unseen);
        QList<qint64> size(m_edges.size(), 0);
        struct Step { int node; qsizetype next; };
        QList<Step> stack{{0, 0}};
        state[0] = Open;
        while (!stack.isEmpty()) {
            Step &top = stack.last();
            const QList<int> &edges = m_edges[top.node];
            if (top.next < edges.size()) {
                const int to = edges[top.next++];
                if (state[to] == Open)
                    return fail(QStringLiteral("reference cycle through element %1")
                                    .arg(describe(to)));
                if (state[to] == Unseen) {
                    state[to] = Open;
                    stack.append({to, 0});
                }
                continue;
            }
            qint64 total = 1;
            for (int to : edges)
                total = std::min(total + size[to], kMaxSvgExpandedElements + 1);
            size[top.node] = total;
            state[top.node] = Done;
            stack.removeLast();
        }
        if (size[0] > kMaxSvgExpandedElements)
            return fail(QStringLiteral("references expand to more than %1 elements")
                            .arg(kMaxSvgExpandedElements));
        return {};
    }

private:
    QString describe(int node) const
    {
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (it.value() == node)
                return QStringLiteral("\"%1\"").arg(shown(it.key()));
        return QStringLiteral("without id");
    }

    QList<QList<int>> m_edges;      // children, then resolved references
    QList<QStringList> m_refs;
    QHash<QString, int> m_ids;
};

} // namespace

QString checkSvg(const QByteArray &svg, QSize frameSize)
{
    if (mostAttributes(svg, kMaxSvgAttributes) > kMaxSvgAttributes)
        return fail(QStringLiteral("an element has more than %1 attributes").arg(kMaxSvgAttributes));

    QXmlStreamReader xml(svg);
    ReferenceGraph graph;
    QList<int> open;                // element nodes from the root down
    int elements = 0;
    int styleDepth = 0;             // > 0 inside a <style> element
    QString styleText;              // checked whole: comments or CDATA may split it
    bool sawRoot = false;

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("DOCTYPE is not allowed"));
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("entity \"%1\" is not allowed").arg(shown(xml.name())));
        case QXmlStreamReader::ProcessingInstruction:
            return fail(QStringLiteral("processing instruction \"%1\" is not allowed")
                            .arg(shown(xml.processingInstructionTarget())));
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            if (!sawRoot) {
                if (name != QLatin1String("svg"))
                    return fail(QStringLiteral("the root element is <%1>, not <svg>").arg(shown(name)));
                sawRoot = true;
                const auto attrs = xml.attributes();
                if (!attrs.hasAttribute(QLatin1String("viewBox")))
                    return fail(QStringLiteral("the root element has no viewBox"));
                if (QString why = checkViewBox(attrs.value(QLatin1String("viewBox")), frameSize);
                    !why.isEmpty())
                    return why;
            }
            if (isForbiddenElement(name))
                return fail(QStringLiteral("<%1> is not allowed").arg(shown(name)));
            if (++elements > kMaxSvgElements)
                return fail(QStringLiteral("more than %1 elements").arg(kMaxSvgElements));
            if (open.size() >= kMaxSvgDepth)
                return fail(QStringLiteral("elements nested deeper than %1").arg(kMaxSvgDepth));
            const int node = graph.add(open.isEmpty() ? -1 : open.last());
            open.append(node);
            if (name == QLatin1String("style"))
                ++styleDepth;

            const auto attrs = xml.attributes();
            for (const QXmlStreamAttribute &attr : attrs) {
                const QStringView attrName = attr.name();
                const QStringView value = attr.value();
                if (attrName.startsWith(QLatin1String("on"), Qt::CaseInsensitive))
                    return fail(QStringLiteral("event attribute \"%1\" is not allowed")
                                    .arg(shown(attr.qualifiedName())));
                if (attrName.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) {
                    if (!value.startsWith(u'#'))
                        return fail(QStringLiteral("external reference \"%1\" in attribute %2")
                                        .arg(shown(value), shown(attr.qualifiedName())));
                    graph.addReference(node, value.mid(1).toString());
                }
                // <set>/<animate> could otherwise swap a checked reference for another.
                if (attrName == QLatin1String("attributeName") &&
                    value.endsWith(QLatin1String("href"), Qt::CaseInsensitive))
                    return fail(QStringLiteral("animating \"%1\" is not allowed").arg(shown(value)));
                if (attrName == QLatin1String("id") && !graph.addId(value.toString(), node))
                    return fail(QStringLiteral("duplicate id \"%1\"").arg(shown(value)));
                if (attrName == QLatin1String("style")) {
                    if (QString why = checkCss(value, QStringLiteral("attribute style")); !why.isEmpty())
                        return why;
                } else if (const QString url = externalUrl(value); !url.isEmpty()) {
                    return fail(QStringLiteral("external reference \"%1\" in attribute %2")
                                    .arg(shown(url), shown(attr.qualifiedName())));
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("style") && --styleDepth == 0) {
                if (QString why = checkCss(styleText, QStringLiteral("<style>")); !why.isEmpty())
                    return why;
                styleText.clear();
            }
            if (!open.isEmpty())
                open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (styleDepth > 0)
                styleText += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return fail(QStringLiteral("not well-formed at line %1, column %2: %3")
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber())
                        .arg(xml.errorString()));
    if (!sawRoot)
        return fail(QStringLiteral("no root element"));
    return graph.check();
}

} // namespace horavox::agent

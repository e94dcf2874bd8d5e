/*
 * Decides whether an SVG may be drawn: it refuses scripts, references out of the document and
 * content that would be too costly to render. checkSvg() first counts attributes on the raw bytes;
 * Scanner then reads the XML once, with stacks that follow the open elements and totals that grow
 * along the way. Style matching, stroke cost and reference expansion can be judged only on the
 * whole document, so they come after the last token. An empty reason means accepted, and the
 * result then also tells how many elements each id draws.
 */
#include "svgcheck.h"

#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>

namespace horavox::agent {

namespace {

// Qt's dasher puts no bound on the number of dashes: a tiny dash along a long
// path takes seconds to draw, each frame.
const QString kNoDashes = QStringLiteral("stroke-dasharray is not allowed");

QString fail(const QString &why)
{
    return QStringLiteral("svg: ") + why;
}

// Text quoted from the document is shortened and cleared of control characters before it goes into
// a message.
QString shown(QStringView value)
{
    return shownInError(value);
}

// Expects the local name, so a namespace prefix makes no difference. Names are compared whole: "a"
// refuses <a> but not <animate>.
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
        // Blanks and one quote may stand before the target, so url( "#g") passes while
        // url(pic.png) is returned.
        qsizetype i = at + kUrl.size();
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size() && (text[i] == u'"' || text[i] == u'\''))
            ++i;
        // Text that ends right after "url(" has no fragment to show and counts as external.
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
    // The searches here see literal spellings only, while a CSS parser would read \75rl( as url(.
    if (css.contains(u'\\'))
        return fail(QStringLiteral("escape sequence in %1").arg(where));
    if (css.contains(QLatin1String("stroke-dasharray"), Qt::CaseInsensitive))
        return fail(kNoDashes);
    if (const QString url = externalUrl(css); !url.isEmpty())
        return fail(QStringLiteral("external reference \"%1\" in %2").arg(shown(url), where));
    return {};
}

QString checkViewBox(QStringView viewBox, QSize frameSize)
{
    // Numbers apart by blanks or commas.
    QList<QStringView> parts;
    // Start of the number being read, or -1 between numbers.
    qsizetype start = -1;
    // Runs one step past the end, where a gap is assumed, so that the last number is closed as
    // well.
    for (qsizetype i = 0; i <= viewBox.size(); ++i) {
        const bool gap = i == viewBox.size() || viewBox[i].isSpace() || viewBox[i] == u',';
        if (gap && start >= 0) {
            parts.append(viewBox.sliced(start, i - start));
            start = -1;
        } else if (!gap && start < 0) {
            start = i;
        }
    }
    // Values are compared as numbers, not as text: for a frame of 320 by 200, "0,0 320.0 200" is
    // accepted.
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
    // An unterminated section runs to the end of the data, which also ends the outer loop.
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
        // A '>' or '=' inside quotes belongs to the value: <p a="x>y" b='1=2'> counts two
        // attributes.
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
    // Nodes are numbered in the order they are added. The root, added first with parent -1, is
    // therefore 0, where check() starts.
    int add(int parent)
    {
        m_edges.append(QList<int>());
        m_refs.append(QStringList());
        const int index = int(m_edges.size()) - 1;
        if (parent >= 0)
            m_edges[parent].append(index);
        return index;
    }
    // Returns false for an id already taken and leaves the first holder in place.
    bool addId(const QString &id, int node)
    {
        if (m_ids.contains(id))
            return false;
        m_ids.insert(id, node);
        return true;
    }
    // The target is kept as text because its element may come later in the document.
    void addReference(int node, const QString &target) { m_refs[node].append(target); }

    // Empty when the expanded tree is finite and small enough.
    QString check()
    {
        // Ids are resolved here, once all are known; a reference to an unknown id adds no edge.
        // This appends to the edges, so check() is meant to run once per graph.
        for (qsizetype n = 0; n < m_refs.size(); ++n)
            for (const QString &target : std::as_const(m_refs[n]))
                if (const auto it = m_ids.constFind(target); it != m_ids.cend())
                    m_edges[n].append(*it);
        if (m_edges.isEmpty())
            return {};

        // Open marks the nodes on the path now being followed, so an edge back to one of them
        // closes a cycle. Reaching a Done node again is plain reuse.
        enum State : char { Unseen, Open, Done };
        QList<State> state(m_edges.size(), Unseen);
        QList<qint64> size(m_edges.size(), 0);
        // A node and the index of its next edge to follow. The explicit stack replaces recursion,
        // because chains of references can run deeper than the elements are nested.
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
                    // Appending may move the stack's storage, so top must not be used after this;
                    // the loop fetches it again.
                    stack.append({to, 0});
                }
                continue;
            }
            // A node counts itself plus everything below each edge, shared targets once per use. A
            // group of ten leaves is 11, a <use> of it 12, and a group of ten such uses 121.
            // Stopping at the limit plus one keeps the sum from overflowing while still showing
            // that it is exceeded.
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
        // Every element hangs below the root, so the walk has given each id its size by now.
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            m_drawn.insert(it.key(), size[it.value()]);
        return {};
    }

    // After check(): how many elements drawing each id draws.
    const QHash<QString, qint64> &drawnElements() const { return m_drawn; }

private:
    // A linear search, run only to word the cycle message.
    QString describe(int node) const
    {
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (it.value() == node)
                return QStringLiteral("\"%1\"").arg(shown(it.key()));
        return QStringLiteral("without id");
    }

    QList<QList<int>> m_edges;      // children, then resolved references
    // Targets as written, by node, until check() resolves them.
    QList<QStringList> m_refs;
    QHash<QString, int> m_ids;
    QHash<QString, qint64> m_drawn;
};

// Digit runs in path data; "1e5" counts twice, which only errs on the safe side.
qsizetype countNumbers(QStringView data)
{
    qsizetype count = 0;
    bool inNumber = false;
    for (QChar c : data) {
        const bool digit = c >= u'0' && c <= u'9';
        if (digit && !inNumber)
            ++count;
        // A dot continues a number but does not start one: "10.5-3" counts two.
        inNumber = digit || (inNumber && c == u'.');
    }
    return count;
}

// The selectors of a style sheet, each of which the renderer matches against
// every element: one per rule, one more per comma before its block.
qint64 countSelectors(QStringView css)
{
    qint64 count = 0;
    // Commas inside a block separate values, not selectors, so they count at depth 0 only:
    // "a,b{x:y,z}" gives two.
    int depth = 0;
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            // Selectors inside a comment do not count, and an unterminated comment ends the sheet.
            // After the jump i stands on the closing slash, which the loop then steps over.
            const qsizetype end = css.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                break;
            i = end + 1;
        } else if (c == u'{') {
            if (depth++ == 0)
                ++count;
        } else if (c == u'}') {
            // Kept at zero or above, so a stray closing brace does not hide the rules after it.
            depth = std::max(0, depth - 1);
        } else if (c == u',' && depth == 0) {
            ++count;
        }
    }
    return count;
}

// A length in pixels: "4", "4px", "2mm", "10%" (of the frame's diagonal).
// Negative when it does not read as one.
double lengthInPixels(QStringView text, double diagonal)
{
    const QStringView t = text.trimmed();
    qsizetype end = 0;
    // A minus sign is not taken, so "-2" leaves no number to read and gives -1.
    while (end < t.size() && (t[end].isDigit() || t[end] == u'.' || t[end] == u'+'))
        ++end;
    bool ok = false;
    const double value = t.left(end).toDouble(&ok);
    if (!ok)
        return -1;
    const QStringView unit = t.mid(end).trimmed();
    // "2mm" comes to 7.56 pixels; "10%" with a diagonal of 400 comes to 40.
    struct Unit { const char *name; double px; };
    static const Unit kUnits[] = {{"px", 1}, {"pt", 4.0 / 3}, {"pc", 16}, {"mm", 3.78},
                                  {"cm", 37.8}, {"in", 96}, {"em", 16}, {"ex", 8}};
    if (unit.isEmpty())
        return value;
    if (unit == u"%")
        return value * diagonal / 100;
    for (const Unit &u : kUnits)
        if (unit.compare(QLatin1String(u.name), Qt::CaseInsensitive) == 0)
            return value * u.px;
    // An unknown unit leaves the bare number as pixels, so "3 !important" gives 3.
    return value;
}

// The value of one property in a style attribute ("stroke-width: 3; fill: red").
std::optional<QStringView> declaration(QStringView style, QLatin1String property)
{
    std::optional<QStringView> found;
    // The name must match whole, so asking for "stroke" does not pick up "stroke-width". A later
    // declaration replaces an earlier one, as in CSS.
    for (QStringView decl : style.split(u';')) {
        const qsizetype colon = decl.indexOf(u':');
        if (colon > 0 && decl.left(colon).trimmed().compare(property, Qt::CaseInsensitive) == 0)
            found = decl.mid(colon + 1).trimmed();
    }
    return found;
}

// The largest stroke width that a style sheet sets anywhere.
double widestStroke(QStringView css, double diagonal)
{
    static const QLatin1String kProperty("stroke-width");
    // Selectors are ignored, so the result holds for whichever elements the rules match. A value
    // that does not read as a length gives -1 and loses to the starting 0.
    double widest = 0;
    for (qsizetype at = css.indexOf(kProperty, 0, Qt::CaseInsensitive); at >= 0;
         at = css.indexOf(kProperty, at + 1, Qt::CaseInsensitive)) {
        const qsizetype colon = css.indexOf(u':', at);
        if (colon < 0)
            break;
        // The value ends at the semicolon, the closing brace or the end of the sheet.
        qsizetype end = colon + 1;
        while (end < css.size() && css[end] != u';' && css[end] != u'}')
            ++end;
        widest = std::max(widest, lengthInPixels(css.mid(colon + 1, end - colon - 1), diagonal));
    }
    return widest;
}

// One pass of QXmlStreamReader over the document. Each check returns the
// reason for refusal, or an empty string.
class Scanner
{
public:
    explicit Scanner(QSize frameSize) : m_frameSize(frameSize) {}

    // Stops at the first reason found, so a refusal here comes before any syntax error further on.
    // After a syntax error the reader reports its end, and the error is looked at below the loop.
    QString run(const QByteArray &svg)
    {
        QXmlStreamReader xml(svg);
        while (!xml.atEnd()) {
            QString why;
            switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                return fail(QStringLiteral("DOCTYPE is not allowed"));
            case QXmlStreamReader::EntityReference:
                return fail(QStringLiteral("entity \"%1\" is not allowed").arg(shown(xml.name())));
            case QXmlStreamReader::ProcessingInstruction:
                return fail(QStringLiteral("processing instruction \"%1\" is not allowed")
                                .arg(shown(xml.processingInstructionTarget())));
            case QXmlStreamReader::StartElement:
                why = startElement(xml.name(), xml.attributes());
                break;
            case QXmlStreamReader::EndElement:
                why = endElement(xml.name());
                break;
            case QXmlStreamReader::Characters:
                why = characters(xml.text());
                break;
            default:
                break;
            }
            if (!why.isEmpty())
                return why;
        }
        if (xml.hasError())
            return fail(QStringLiteral("not well-formed at line %1, column %2: %3")
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(xml.errorString()));
        // Keeps a document without elements from passing; the viewBox is checked only when the
        // first element opens.
        if (m_elements == 0)
            return fail(QStringLiteral("no root element"));
        // The renderer tries each selector on each element, so the product is what counts: 200
        // selectors for 500 elements make 100000 matches.
        if (const qint64 selectors = m_selectors; selectors * m_elements > kMaxSvgStyleMatches)
            return fail(QStringLiteral("%1 style selectors for %2 elements: more than %3 to match")
                            .arg(selectors).arg(m_elements).arg(kMaxSvgStyleMatches));
        if (const qint64 cost = strokeCost(); cost > kMaxSvgStrokeCost)
            return fail(QStringLiteral("stroking costs %1 (points times width), more than %2")
                            .arg(cost).arg(kMaxSvgStrokeCost));
        // Comes last because it needs the complete graph, and it also fills what drawnElements()
        // returns.
        return m_graph.check();
    }

    const QHash<QString, qint64> &drawnElements() const { return m_graph.drawnElements(); }

private:
    QString startElement(QStringView name, const QXmlStreamAttributes &attrs)
    {
        // No element counted yet, so this is the root; its viewBox must match the frame exactly.
        if (m_elements == 0) {
            if (name != QLatin1String("svg"))
                return fail(QStringLiteral("the root element is <%1>, not <svg>").arg(shown(name)));
            if (!attrs.hasAttribute(QLatin1String("viewBox")))
                return fail(QStringLiteral("the root element has no viewBox"));
            if (QString why = checkViewBox(attrs.value(QLatin1String("viewBox")), m_frameSize);
                !why.isEmpty())
                return why;
        }
        if (isForbiddenElement(name))
            return fail(QStringLiteral("<%1> is not allowed").arg(shown(name)));
        if (++m_elements > kMaxSvgElements)
            return fail(QStringLiteral("more than %1 elements").arg(kMaxSvgElements));
        if (m_open.size() >= kMaxSvgDepth)
            return fail(QStringLiteral("elements nested deeper than %1").arg(kMaxSvgDepth));
        // The top of m_stops still belongs to the parent here, as this element's own entry is
        // pushed further down. Stops are thus counted per direct parent.
        if (name == QLatin1String("stop") && !m_stops.isEmpty() && ++m_stops.last() > kMaxSvgStops)
            return fail(QStringLiteral("a gradient has more than %1 stops").arg(kMaxSvgStops));
        // The top of m_open is likewise still the parent. m_open, m_stops and m_paint must grow
        // and shrink together, since endElement() pops all three.
        const int node = m_graph.add(m_open.isEmpty() ? -1 : m_open.last());
        m_open.append(node);
        m_stops.append(0);
        // Has to come before the attributes are read: attribute() records path data with the paint
        // on top of this stack.
        m_paint.append(paintOf(attrs));
        if (name == QLatin1String("style"))
            ++m_styleDepth;
        for (const QXmlStreamAttribute &attr : attrs)
            if (QString why = attribute(node, attr); !why.isEmpty())
                return why;
        return {};
    }

    // How an element strokes, from its own attributes and style, else its parent's.
    struct Paint
    {
        // Unset means that neither the element nor an ancestor says; whether it strokes then
        // depends on the style sheets.
        enum Stroke : char { Unset, Yes, No } stroke = Unset;
        double width = -1;      // pixels; negative when not set
    };

    Paint paintOf(const QXmlStreamAttributes &attrs) const
    {
        // Starts as a copy of the parent's paint, so what this element leaves out is inherited.
        Paint p = m_paint.isEmpty() ? Paint() : m_paint.last();
        const auto apply = [&](QStringView stroke, bool hasStroke, QStringView width, bool hasWidth) {
            if (hasStroke)
                p.stroke = stroke.trimmed() == u"none" ? Paint::No : Paint::Yes;
            if (hasWidth)
                p.width = lengthInPixels(width, diagonal());
        };
        apply(attrs.value(QLatin1String("stroke")), attrs.hasAttribute(QLatin1String("stroke")),
              attrs.value(QLatin1String("stroke-width")),
              attrs.hasAttribute(QLatin1String("stroke-width")));
        // Applied after the plain attributes, because a style attribute overrides them:
        // stroke="red" with style="stroke:none" does not stroke.
        const QStringView style = attrs.value(QLatin1String("style"));
        const auto stroke = declaration(style, QLatin1String("stroke"));
        const auto width = declaration(style, QLatin1String("stroke-width"));
        apply(stroke.value_or(QStringView()), stroke.has_value(), width.value_or(QStringView()),
              width.has_value());
        return p;
    }

    double diagonal() const
    {
        // 400 for a frame of 320 by 240.
        return std::hypot(double(m_frameSize.width()), double(m_frameSize.height()));
    }

    // Points times width over the stroked path data. A style sheet may stroke
    // anything and widen any stroke, so with one that strokes, every path counts.
    qint64 strokeCost() const
    {
        // Wider strokes are counted as twice the frame's longer side.
        const double widest = 2.0 * std::max(m_frameSize.width(), m_frameSize.height());
        const bool sheetStrokes = m_sheetStrokeWidth >= 0;
        double total = 0;
        for (const auto &[points, paint] : m_strokes) {
            // Paths that do not stroke cost nothing. One with no stroke of its own counts as soon
            // as a sheet mentions strokes, since selectors are not matched here.
            if (paint.stroke == Paint::No || (paint.stroke == Paint::Unset && !sheetStrokes))
                continue;
            // An unset width is 1, and a wider sheet width replaces the element's own: 500 points
            // at width 4 cost 2000, or 5000 with a sheet that sets 10.
            const double width = std::max({paint.width < 0 ? 1.0 : paint.width, m_sheetStrokeWidth, 1.0});
            total += double(points) * std::min(width, widest);
        }
        // Capped while still a double, so that the conversion cannot overflow.
        return qint64(std::min(total, 1e15));
    }

    QString attribute(int node, const QXmlStreamAttribute &attr)
    {
        const QStringView name = attr.name();
        const QStringView value = attr.value();
        const QString qualified = shown(attr.qualifiedName());
        // Goes by the prefix alone, so onclick and onload are refused without a list of events.
        if (name.startsWith(QLatin1String("on"), Qt::CaseInsensitive))
            return fail(QStringLiteral("event attribute \"%1\" is not allowed").arg(qualified));
        // The local name is compared, which covers both href and xlink:href.
        if (name.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) {
            if (!value.startsWith(u'#'))
                return fail(QStringLiteral("external reference \"%1\" in attribute %2")
                                .arg(shown(value), qualified));
            m_graph.addReference(node, value.mid(1).toString());
        }
        // <set>/<animate> could otherwise swap a checked reference for another.
        if (name == QLatin1String("attributeName") &&
            value.endsWith(QLatin1String("href"), Qt::CaseInsensitive))
            return fail(QStringLiteral("animating \"%1\" is not allowed").arg(shown(value)));
        if (name.compare(QLatin1String("stroke-dasharray"), Qt::CaseInsensitive) == 0 &&
            value.trimmed() != QLatin1String("none"))
            return fail(kNoDashes);
        if (name == QLatin1String("d") || name == QLatin1String("points")) {
            // Two numbers make a point: "M0 0L10 0L10 10" has six numbers and three points. The
            // limit on numbers applies to the document as a whole, not to each path.
            const qsizetype numbers = countNumbers(value);
            m_numbers += numbers;
            if (m_numbers > kMaxSvgPathNumbers)
                return fail(QStringLiteral("path data has more than %1 numbers").arg(kMaxSvgPathNumbers));
            m_strokes.append({numbers / 2, m_paint.last()});
        }
        // With two holders of one id, the graph could not tell which of them a reference draws.
        if (name == QLatin1String("id") && !m_graph.addId(value.toString(), node))
            return fail(QStringLiteral("duplicate id \"%1\"").arg(shown(value)));
        if (name == QLatin1String("style"))
            return style(value, QStringLiteral("attribute style"));
        // Catches references in ordinary attributes: fill="url(#g)" passes, fill="url(pic.svg#g)"
        // does not.
        if (const QString url = externalUrl(value); !url.isEmpty())
            return fail(QStringLiteral("external reference \"%1\" in attribute %2").arg(shown(url), qualified));
        return {};
    }

    QString endElement(QStringView name)
    {
        if (!m_open.isEmpty()) {
            m_open.removeLast();
            m_stops.removeLast();
            m_paint.removeLast();
        }
        // The collected text is judged when the outermost <style> closes.
        if (name == QLatin1String("style") && --m_styleDepth == 0) {
            const QString why = style(m_styleText, QStringLiteral("<style>"));
            m_selectors += countSelectors(m_styleText);
            // A mention of "stroke" is enough for the sheet to count as stroking, with a width of
            // at least 1.
            if (m_styleText.contains(QLatin1String("stroke"), Qt::CaseInsensitive))
                m_sheetStrokeWidth = std::max({m_sheetStrokeWidth, 1.0,
                                               widestStroke(m_styleText, diagonal())});
            // Emptied so that the next <style> is not checked and counted together with this one.
            m_styleText.clear();
            return why;
        }
        return {};
    }

    QString characters(QStringView text)
    {
        if (m_styleDepth > 0) {
            m_styleText += text;    // checked whole: comments or CDATA may split it
            return {};
        }
        // White space is left out, so indentation does not use up the allowance.
        m_textLength += std::count_if(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
        if (m_textLength > kMaxSvgText)
            return fail(QStringLiteral("more than %1 characters of text").arg(kMaxSvgText));
        return {};
    }

    // All style text of the document counts towards one limit.
    QString style(QStringView css, const QString &where)
    {
        // Added up before the content is looked at, for style attributes and <style> elements
        // alike.
        m_styleLength += css.size();
        if (m_styleLength > kMaxSvgStyle)
            return fail(QStringLiteral("more than %1 characters of style").arg(kMaxSvgStyle));
        return checkCss(css, where);
    }

    const QSize m_frameSize;
    ReferenceGraph m_graph;
    QList<int> m_open;              // element nodes from the root down
    QList<int> m_stops;             // <stop> children of each open element
    int m_elements = 0;
    int m_styleDepth = 0;           // > 0 inside a <style> element
    QString m_styleText;
    // Numbers in path and point data so far, over the whole document.
    qsizetype m_numbers = 0;
    qsizetype m_textLength = 0;
    QList<Paint> m_paint;           // of each open element
    QList<std::pair<qsizetype, Paint>> m_strokes;  // points of each path and its paint
    // Summed over all <style> elements, for the matching limit at the end of run().
    qint64 m_selectors = 0;
    double m_sheetStrokeWidth = -1; // widest stroke a style sheet sets; negative: none strokes
    qsizetype m_styleLength = 0;
};

} // namespace

QString shownInError(QStringView text)
{
    // The dots are added after the cut, so a shortened text comes to 63 characters.
    constexpr qsizetype kMax = 60;
    QString shown = text.left(kMax).toString();
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return text.size() > kMax ? shown + QStringLiteral("...") : shown;
}

SvgCheck checkSvg(const QByteArray &svg, QSize frameSize)
{
    // Done on the raw bytes before parsing, so a tag with a huge number of attributes is refused
    // before the XML reader has to build its attribute list.
    if (mostAttributes(svg, kMaxSvgAttributes) > kMaxSvgAttributes)
        return {fail(QStringLiteral("an element has more than %1 attributes").arg(kMaxSvgAttributes)), {}};
    Scanner scanner(frameSize);
    QString error = scanner.run(svg);
    if (!error.isEmpty())
        return {error, {}};
    // Filled by the graph check at the end of run(), so it is returned only once run() has found
    // no reason to refuse.
    return {QString(), scanner.drawnElements()};
}

} // namespace horavox::agent

// The manual built from the README: every picture it shows and every page
// it links to is there.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// A page that cannot be read comes back as empty text with a warning, so each test checks for that
// before it searches.
QString page(const QDir &manual)
{
    QFile file(manual.filePath(u"index.html"_s));
    if (!file.open(QIODevice::ReadOnly))
        qWarning() << "cannot read" << file.fileName();
    return QString::fromUtf8(file.readAll());
}
} // namespace

class TestManual : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyPictureIsBesideIt();
    void everyLinkResolves();
};

void TestManual::everyPictureIsBesideIt()
{
    const QDir manual(QStringLiteral(HORAVOX_MANUAL_DIR));
    const QString html = page(manual);
    QVERIFY(!html.isEmpty());

    // The part before src cannot cross a ">", so the match stays inside one tag. Only addresses in
    // double quotes are found.
    static const QRegularExpression img(u"<img\\s[^>]*src=\"([^\"]+)\""_s);
    QStringList missing;
    int pictures = 0;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QString src = it.next().captured(1);
        // Pictures on the web are left out: the test needs no network.
        if (src.contains(u"://"_s))
            continue;
        ++pictures;
        if (!QFileInfo::exists(manual.filePath(src)))
            missing << src;
    }
    // Without this a pattern that matches nothing would pass.
    QVERIFY(pictures > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
}

void TestManual::everyLinkResolves()
{
    // The installed manual is a copy of this folder: a link that leaves it,
    // or names a file not in it, is dead there.
    const QDir manual(QStringLiteral(HORAVOX_MANUAL_DIR));
    const QString html = page(manual);
    QVERIFY(!html.isEmpty());

    static const QRegularExpression href(u"<a\\s[^>]*href=\"([^\"]*)\""_s);
    // Sets aside targets such as "https:" or "mailto:", which lead out of the manual on purpose.
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    QStringList dead;
    int links = 0;
    for (auto it = href.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        if (scheme.match(target).hasMatch())
            continue;
        ++links;
        // For "page.html#part" the file is "page.html". Without a "#" the index is -1, and
        // left(-1) returns the whole target.
        const qsizetype hash = target.indexOf(u'#');
        const QString file = QUrl::fromPercentEncoding(target.left(hash).toUtf8());
        // "#part" names a place in this page, so id="part" has to occur in it.
        if (file.isEmpty()) {
            if (!html.contains(u"id=\""_s + target.mid(hash + 1) + u'"'))
                dead << target;
            continue;
        }
        // Cleaning first brings a hidden way out to the front: "a/../../x" becomes "../x".
        const QString inside = QDir::cleanPath(file);
        if (inside.startsWith(u".."_s) || QDir::isAbsolutePath(inside)
            || !QFileInfo::exists(manual.filePath(inside)))
            dead << target;
    }
    QVERIFY(links > 0);
    QVERIFY2(dead.isEmpty(), qPrintable(dead.join(u", "_s)));
}

QTEST_GUILESS_MAIN(TestManual)
#include "tst_manual.moc"

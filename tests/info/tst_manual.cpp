// The manual built from the README: every picture it shows is there.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestManual : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyPictureIsBesideIt();
};

void TestManual::everyPictureIsBesideIt()
{
    const QDir manual(QStringLiteral(HORAVOX_MANUAL_DIR));
    QFile page(manual.filePath(u"index.html"_s));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString html = QString::fromUtf8(page.readAll());

    static const QRegularExpression img(u"<img\\s[^>]*src=\"([^\"]+)\""_s);
    QStringList missing;
    int pictures = 0;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QString src = it.next().captured(1);
        if (src.contains(u"://"_s))
            continue;
        ++pictures;
        if (!QFileInfo::exists(manual.filePath(src)))
            missing << src;
    }
    QVERIFY(pictures > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
}

QTEST_GUILESS_MAIN(TestManual)
#include "tst_manual.moc"

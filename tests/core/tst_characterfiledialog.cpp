// The character file dialog: its preview, its side bar and what the shipped
// folder shows.
#include "agent/characterpreview.h"
#include "core/characterfiledialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

using namespace horavox;
using namespace Qt::StringLiterals;

// Every test reads the folders that initTestCase lays out once, and each builds its own
// QFileDialog, so nothing carries over between dialogs.
class TestCharacterFileDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shippedFolderIsTheOneWithCharacters();
    void sidebarNamesTheShippedFolder();
    void shippedFolderShowsOnlyCharacterFiles();
    void previewShowsTheSelectedFile_data();
    void previewShowsTheSelectedFile();

private:
    QTemporaryDir m_home;
    // Set by initTestCase, and from its end on a canonical path, the form in which
    // shippedCharacterDir is expected to return it.
    QString m_shipped;
};

void TestCharacterFileDialog::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before any dialog or folder lookup, so that the tests use the temporary folder instead
    // of the user's own data.
    qputenv("XDG_DATA_HOME", m_home.filePath(u"data"_s).toLocal8Bit());
    QDir().mkpath(m_home.filePath(u"data/Horavox/characters"_s));
    // A folder as a build tree leaves it: characters beside CMake's own files.
    m_shipped = m_home.filePath(u"shipped"_s);
    QDir().mkpath(m_shipped + u"/CMakeFiles"_s);
    QVERIFY(QFile::copy(QStringLiteral(HORAVOX_TESTER_ACS), m_shipped + u"/Tester.acs"_s));
    // Opening for writing is enough to create the file. It stays empty, as only its name matters
    // to the listing.
    QFile notes(m_shipped + u"/cmake_install.cmake"_s);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QFile broken(m_shipped + u"/Broken.acs"_s);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // JSON cut off before its closing brace: the extension is right but the content cannot be
    // parsed.
    broken.write("{ \"format\": \"horavox-character\"");
    broken.close();
    // An empty folder first: the shipped one is the first that has characters.
    QDir().mkpath(m_home.filePath(u"empty"_s));
    qputenv("HORAVOX_CHARACTERS", (m_home.filePath(u"empty"_s) + u':' + m_shipped).toLocal8Bit());
    // Done after the variable is set, which keeps the path as first written. The two differ when
    // the temporary folder is reached through a symbolic link.
    m_shipped = QFileInfo(m_shipped).canonicalFilePath();
}

void TestCharacterFileDialog::shippedFolderIsTheOneWithCharacters()
{
    QCOMPARE(core::shippedCharacterDir(), m_shipped);
}

void TestCharacterFileDialog::sidebarNamesTheShippedFolder()
{
    QFileDialog dialog(nullptr, QString(), m_home.filePath(u"data/Horavox/characters"_s));
    core::prepareCharacterFileDialog(dialog, m_shipped);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Found by the object name Qt gives it in its own dialog. A native dialog has no such child
    // widgets, so the lookup also needs the Qt one to be in use.
    auto *sidebar = dialog.findChild<QListView *>(u"sidebar"_s);
    QVERIFY(sidebar);
    const QAbstractItemModel *model = sidebar->model();
    QStringList labels;
    for (int row = 0; row < model->rowCount(); ++row)
        labels << model->index(row, 0).data().toString();
    // Exactly one of each: a missing entry and a duplicate both fail.
    QCOMPARE(labels.count(u"Characters shipped with Horavox"_s), 1);
    QCOMPARE(labels.count(u"My characters"_s), 1);
    // The entry is shown whole.
    const int row = int(labels.indexOf(u"Characters shipped with Horavox"_s));
    // Retried because the layout may settle only after the window is exposed.
    QTRY_VERIFY(sidebar->visualRect(model->index(row, 0)).right() <= sidebar->viewport()->width());
    QVERIFY(sidebar->width()
            >= sidebar->fontMetrics().horizontalAdvance(u"Characters shipped with Horavox"_s));
    // Browsing into it keeps the name (the side bar renames entries as folders load).
    dialog.setDirectory(m_shipped);
    // A fixed wait instead of a retry: the name is already right, and the point is that loading
    // the folder does not change it later.
    QTest::qWait(200);
    QCOMPARE(model->index(row, 0).data().toString(), u"Characters shipped with Horavox"_s);
}

void TestCharacterFileDialog::shippedFolderShowsOnlyCharacterFiles()
{
    QFileDialog dialog(nullptr, QString(), m_shipped);
    core::prepareCharacterFileDialog(dialog, m_shipped);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *list = dialog.findChild<QListView *>(u"listView"_s);
    QVERIFY(list);
    QStringList shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The folder is read in the background and the lambda runs again on each try, so the
            // list starts over to avoid duplicates.
            shown.clear();
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row)
                shown << list->model()->index(row, 0, root).data().toString();
            return shown.size() >= 2;
        }(),
        5000);
    shown.sort();
    // Broken.acs is listed in spite of its content, while the CMakeFiles folder and
    // cmake_install.cmake beside it are left out.
    QCOMPARE(shown, (QStringList{u"Broken.acs"_s, u"Tester.acs"_s}));
    // Elsewhere folders show as usual.
    dialog.setDirectory(m_home.path());
    // The home folder holds data, empty and shipped, three folders in all, so they must be visible
    // again once the dialog leaves the shipped folder.
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount(list->rootIndex()) >= 3, 5000);
}

void TestCharacterFileDialog::previewShowsTheSelectedFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");   // its start
    QTest::addColumn<bool>("picture");
    QTest::newRow("character") << u"Tester.acs"_s << u"Tester"_s << u"A red ball"_s << true;
    // The message takes the place of the name. The description is left empty here because the test
    // checks only its length for this file.
    QTest::newRow("broken") << u"Broken.acs"_s << u"This file is not a Horavox character."_s
                            << QString() << false;
    QTest::newRow("folder") << u"CMakeFiles"_s << u"No character chosen"_s << QString() << false;
}

void TestCharacterFileDialog::previewShowsTheSelectedFile()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, picture);
    QFileDialog dialog(nullptr, QString(), m_shipped);
    core::prepareCharacterFileDialog(dialog, m_shipped);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *preview = dialog.findChild<agent::CharacterPreview *>();
    QVERIFY(preview && preview->isVisible());
    // Beside the list, not under it.
    QAbstractItemView *list = dialog.findChild<QListView *>(u"listView"_s);
    // The dialog has a list and a detail view and shows one at a time, so the position is measured
    // against whichever is visible.
    if (!list->isVisible())
        list = dialog.findChild<QAbstractItemView *>(u"treeView"_s);
    QVERIFY(list && list->isVisible());
    // Both left edges are taken in dialog coordinates. The preview must begin to the right of the
    // list's middle, which one placed underneath would not.
    QVERIFY(preview->mapTo(&dialog, QPoint()).x() > list->mapTo(&dialog, QPoint()).x() + list->width() / 2);

    // Emitted by hand instead of selecting a row, which also reaches CMakeFiles, a folder the list
    // does not show.
    Q_EMIT dialog.currentChanged(m_shipped + u'/' + file);
    // Waits for the preview to finish; the labels below are read once, without retrying.
    QTRY_VERIFY(preview->ready());
    QCOMPARE(preview->findChild<QLabel *>(u"previewName"_s)->text(), name);
    const QString said = preview->findChild<QLabel *>(u"previewDescription"_s)->text();
    if (!description.isEmpty())
        QVERIFY2(said.startsWith(description), qPrintable(said));
    if (file == u"Broken.acs")
        QVERIFY2(said.size() > 10, qPrintable(said));   // the precise reason
    const QLabel *image = preview->findChild<QLabel *>(u"previewPicture"_s);
    QCOMPARE(!image->pixmap().isNull(), picture);
    if (picture) {
        // The rest pose: the red ball.
        const QImage img = image->pixmap().toImage();
        // Samples the middle of the width, a quarter of the way down: in a 200 by 160 picture that
        // is (100, 40). The match is exact, so scaling must not blend the colour there.
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 4), QColor(255, 0, 0));
    }
}

QTEST_MAIN(TestCharacterFileDialog)
#include "tst_characterfiledialog.moc"

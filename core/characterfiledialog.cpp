#include "core/characterfiledialog.h"

#include "agent/characterfile.h"
#include "agent/characterpreview.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QUrl>

namespace horavox::core {

namespace {

QString canonical(const QString &dir)
{
    const QString c = QFileInfo(dir).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) : c;
}

// In the shipped folder only the character files show: no build-tree
// folders or other files beside them.
class ShippedFolderFilter final : public QSortFilterProxyModel
{
public:
    ShippedFolderFilter(QString shippedDir, QObject *parent)
        : QSortFilterProxyModel(parent), m_shipped(std::move(shippedDir))
    {
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *fs = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!fs || m_shipped.isEmpty())
            return true;
        if (canonical(fs->filePath(parent)) != m_shipped)
            return true;
        const QFileInfo info = fs->fileInfo(fs->index(row, 0, parent));
        return info.isFile() && info.suffix().compare(QLatin1String("acs"), Qt::CaseInsensitive) == 0;
    }

private:
    QString m_shipped;
};

// The side bar names folders after themselves; the character folders get
// names that say what they are, and the side bar is wide enough for them.
void labelSidebar(QFileDialog &dialog, const QList<std::pair<QUrl, QString>> &labels)
{
    auto *sidebar = dialog.findChild<QAbstractItemView *>(QStringLiteral("sidebar"));
    auto *model = sidebar ? qobject_cast<QStandardItemModel *>(sidebar->model()) : nullptr;
    if (!model)
        return;
    const auto relabel = [model, labels] {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // The side bar keeps each entry's folder under the role after UserRole.
            const QUrl url = index.data(Qt::UserRole + 1).toUrl();
            for (const auto &[folder, label] : labels) {
                if (url != folder)
                    continue;
                if (index.data(Qt::DisplayRole).toString() != label)
                    model->setData(index, label, Qt::DisplayRole);
                if (index.data(Qt::ToolTipRole).toString() != folder.toLocalFile())
                    model->setData(index, folder.toLocalFile(), Qt::ToolTipRole);
            }
        }
    };
    relabel();
    // The side bar renames its entries when the folders change.
    QObject::connect(model, &QAbstractItemModel::dataChanged, &dialog, relabel);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &dialog, relabel);
    int wide = 0;
    for (const auto &entry : labels)
        wide = std::max(wide, sidebar->fontMetrics().horizontalAdvance(entry.second));
    wide += sidebar->iconSize().width() + 48;
    sidebar->setMinimumWidth(wide);
    if (auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"))) {
        QList<int> sizes = splitter->sizes();
        if (sizes.size() >= 2 && sizes[0] < wide) {
            sizes[1] = std::max(0, sizes[1] - (wide - sizes[0]));
            sizes[0] = wide;
            splitter->setSizes(sizes);
        }
    }
}

} // namespace

QString shippedCharactersLabel()
{
    return QStringLiteral("Characters shipped with Horavox");
}

QString shippedCharacterDir()
{
    const QString user = canonical(agent::userCharacterDir());
    for (const QString &dir : agent::characterSearchDirs()) {
        if (canonical(dir) == user || !QFileInfo(dir).isDir())
            continue;
        const QStringList acs = QDir(dir).entryList({QStringLiteral("*.acs")}, QDir::Files);
        if (!acs.isEmpty())
            return canonical(dir);
    }
    return {};
}

void prepareCharacterFileDialog(QFileDialog &dialog, const QString &shippedDir)
{
    // The preview lives inside the dialog, so it has to be Qt's own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QStringLiteral("Choose a character"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist: "robby.txt" stands for robby.acs beside it.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Agent Characters (*.acs)"));
    dialog.setProxyModel(new ShippedFolderFilter(shippedDir, &dialog));

    // Only the places that matter here, not every folder the dialog ever saw.
    QList<QUrl> places{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath())};
    const QUrl user = QUrl::fromLocalFile(canonical(agent::userCharacterDir()));
    if (QFileInfo(user.toLocalFile()).isDir() && !places.contains(user))
        places.append(user);
    const QUrl shipped = shippedDir.isEmpty() ? QUrl() : QUrl::fromLocalFile(shippedDir);
    if (!shipped.isEmpty() && !places.contains(shipped))
        places.append(shipped);
    dialog.setSidebarUrls(places);
    QList<std::pair<QUrl, QString>> labels{{user, QStringLiteral("My characters")}};
    if (!shipped.isEmpty())
        labels.append({shipped, shippedCharactersLabel()});
    labelSidebar(dialog, labels);

    auto *preview = new agent::CharacterPreview(&dialog);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                     &agent::CharacterPreview::showFile);
    // Room for the side bar, the list and the preview side by side.
    dialog.resize(std::max(dialog.width(), 860), std::max(dialog.height(), 480));
}

} // namespace horavox::core

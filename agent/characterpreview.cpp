/*
 * Shows a summary of a character file beside a file choice. showFile starts a worker thread that
 * runs look, which loads the file and draws its first rest frame into a Seen. When the thread
 * finishes, a handler on the widget's own thread copies that result into the labels. A generation
 * number ties each result to the request that asked for it, so a late one is dropped.
 */
#include "agent/characterpreview.h"

#include "agent/characterfile.h"
#include "agent/framerenderer.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace horavox::agent {

namespace {
constexpr int kPictureSize = 128;

// Carries a QImage rather than a QPixmap because it is filled on the worker thread; the pixmap is
// made later on the widget's thread.
struct Seen
{
    QString name;
    QString description;
    QImage rest;
    QString error;
};

// Reads and draws on the calling thread; the renderer ends there too.
Seen look(const QString &path, qreal dpr)
{
    ParseOptions options;
    options.devicePixelRatio = dpr;
    LoadResult loaded = loadCharacterFile(path, options);
    Seen seen;
    if (!loaded.data) {
        // The reason without the path the dialog shows already.
        seen.error = loaded.error;
        // For the path "/a/b.acs" (8 characters) this cuts 10, the path plus the colon and space.
        if (seen.error.startsWith(path + QStringLiteral(": ")))
            seen.error.remove(0, path.size() + 2);
        return seen;
    }
    const CharacterData &data = *loaded.data;
    seen.name = data.name;
    seen.description = data.description;
    const Animation *rest = data.animation(QStringLiteral("RestPose"));
    // Without a rest animation or a frame in it, the picture stays null while the name and
    // description are still shown.
    if (rest && !rest->frames.isEmpty()) {
        FrameRenderer renderer(data);
        seen.rest = renderer.draw(rest->frames.constFirst(), QStringLiteral("closed"), dpr);
    }
    return seen;
}
} // namespace

CharacterPreview::CharacterPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("characterPreview"));
    setAccessibleName(QStringLiteral("Character preview"));
    m_picture = new QLabel;
    m_picture->setObjectName(QStringLiteral("previewPicture"));
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    m_picture->setAlignment(Qt::AlignCenter);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("previewName"));
    // The text comes from the file, so markup in it is shown literally instead of being rendered.
    m_name->setTextFormat(Qt::PlainText);
    QFont bold = m_name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_name->setFont(bold);
    m_name->setWordWrap(true);
    m_description = new QLabel;
    m_description->setObjectName(QStringLiteral("previewDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    layout->addWidget(m_name);
    layout->addWidget(m_description, 1);
    setFixedWidth(kPictureSize + 72);
    clear(QStringLiteral("No character chosen"));
}

void CharacterPreview::clear(const QString &note)
{
    m_picture->clear();
    m_picture->setAccessibleName(QStringLiteral("No picture"));
    m_name->setText(note);
    m_name->setAccessibleName(note);
    m_description->clear();
    m_description->setAccessibleName(QStringLiteral("No description"));
}

void CharacterPreview::showFile(const QString &path)
{
    // Counted even for an empty path, so that a read still running cannot overwrite the cleared
    // preview. If A gets 1 and B then gets 2, A's handler sees 1 != 2 and leaves.
    const quint64 generation = ++m_generation;
    m_path = path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        clear(QStringLiteral("No character chosen"));
        m_ready = true;
        Q_EMIT shown(path);
        return;
    }
    m_ready = false;
    clear(QStringLiteral("Looking at the file\u2026"));
    // Shared by the worker and the handler. No lock is needed: the worker writes it before
    // finished is emitted, and the handler reads it after.
    auto seen = std::make_shared<Seen>();
    const qreal dpr = devicePixelRatioF();
    QThread *worker = QThread::create([seen, path, dpr] { *seen = look(path, dpr); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this as context, the handler runs on the widget's thread and is disconnected if the
    // widget is destroyed first.
    connect(worker, &QThread::finished, this, [this, seen, generation, path] {
        if (generation != m_generation)
            return;   // another file was picked meanwhile
        if (!seen->error.isEmpty()) {
            clear(QStringLiteral("This file is not a Horavox character."));
            m_description->setText(seen->error);
            m_description->setAccessibleName(seen->error);
        } else {
            m_name->setText(seen->name);
            m_name->setAccessibleName(seen->name);
            m_description->setText(seen->description);
            m_description->setAccessibleName(seen->description.isEmpty()
                                                 ? QStringLiteral("No description")
                                                 : seen->description);
            m_picture->setPixmap(QPixmap::fromImage(seen->rest));
            m_picture->setAccessibleName(seen->name + QStringLiteral(" at rest"));
        }
        // Set before the signal, so a slot connected to shown finds ready() true.
        m_ready = true;
        Q_EMIT shown(path);
    });
    worker->start();
}

} // namespace horavox::agent

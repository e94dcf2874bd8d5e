/*
 * Builds a fixed-size window of labels with two clickable links, and fills in the version as the
 * constructor's last step. LinkLabel turns a left click, Enter or Space into one clicked signal,
 * and the window connects each link to a slot that passes the matching stored URL to the opener.
 * The version is also handed to the say callback, once per window constructed and not each time it
 * is shown.
 */
#include "info/aboutwindow.h"

#include "core/fonts.h"
#include "core/productinfo.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace horavox::info {

namespace {
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kPurple(128, 0, 128);

QLabel *label(QWidget *parent, const char *name, const QString &text, double points)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(core::sansFont(points));
    return l;
}

void colour(QLabel *l, const QColor &text, const QColor &background)
{
    // Starting from the label's own palette keeps the colour roles that are not set here.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Window, background);
    l->setPalette(p);
    // QLabel leaves its background unfilled by default; without this the Window colour would not
    // show.
    l->setAutoFillBackground(true);
}
} // namespace

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // A plain QLabel takes no keyboard focus. StrongFocus lets both Tab and a click give it, which
    // keyPressEvent() and the focus frame depend on.
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that got the press, even when the pointer has since left
    // it. The position check lets the user drag off the link to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT clicked();
        // Leaving without the base call keeps the event accepted, so the key does not travel on to
        // the parent.
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that the focus frame lies on top of the text.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // One pixel in on each side: a label of 200 by 24 gets a frame of 198 by 22.
    option.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

AboutWindow::AboutWindow(Say say, LinkOpener &opener, Links links, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_say(std::move(say)), m_opener(opener),
      m_links(std::move(links))
{
    setObjectName(QStringLiteral("frm_about"));
    setWindowTitle(QStringLiteral("About Horavox"));
    setAccessibleName(QStringLiteral("About Horavox"));

    auto *frame = new QGroupBox(QStringLiteral("All about Horavox"), this);
    frame->setObjectName(QStringLiteral("frm_1"));
    frame->setFont(core::sansFont(8.25));
    frame->setAccessibleName(QStringLiteral("All about Horavox"));

    QLabel *intro = label(frame, "lab_intro", QStringLiteral("Thank you for using Horavox"), 13.5);
    intro->setAlignment(Qt::AlignCenter);
    intro->setMinimumHeight(34);
    colour(intro, kYellow, kRed);
    intro->setAccessibleName(intro->text());

    QLabel *vers = label(frame, "lab_vers", QStringLiteral("Version "), 12);
    vers->setAccessibleName(QStringLiteral("Version"));
    // Stays empty until Form_Load() writes the number into it.
    m_version = label(frame, "lab_version", QString(), 12);
    m_version->setAccessibleName(QStringLiteral("Version number"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *rule = new QFrame(frame);
    rule->setObjectName(QStringLiteral("Line1"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setAccessibleName(QStringLiteral("Rule"));

    QLabel *main = label(frame, "lab_main", QStringLiteral("Welcome to Horavox."), 9.75);
    main->setWordWrap(true);
    main->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    main->setMinimumHeight(64);
    main->setMargin(4);
    colour(main, palette().color(QPalette::WindowText), kYellow);
    main->setAccessibleName(main->text());

    const auto link = [&](const char *name, const QString &text) {
        auto *l = new LinkLabel(text, frame);
        l->setObjectName(QLatin1String(name));
        QFont font = core::sansFont(9.75);
        font.setUnderline(true);
        l->setFont(font);
        l->setMinimumHeight(24);
        colour(l, kPurple, kYellow);
        l->setAccessibleName(text);
        return l;
    };
    m_partner = link("lab_link", QStringLiteral("Click here to goto the ") + m_links.partnerName
                                     + QStringLiteral(" web site"));
    // toDisplayString() is a readable form that leaves out any password; the opener is given the
    // QUrl itself.
    m_partner->setToolTip(m_links.partnerPage.toDisplayString());
    m_product = link("Label8", QStringLiteral("Click here to goto the Horavox home page"));
    m_product->setToolTip(m_links.productPage.toDisplayString());
    connect(m_partner, &LinkLabel::clicked, this, &AboutWindow::lab_link_Click);
    connect(m_product, &LinkLabel::clicked, this, &AboutWindow::Label8_Click);

    auto *versionRow = new QHBoxLayout;
    // The blank at the end of "Version " is the gap before the number, so the row adds none.
    versionRow->setSpacing(0);
    versionRow->addWidget(vers);
    // The stretch gives the number the rest of the row, which keeps it directly beside its
    // caption.
    versionRow->addWidget(m_version, 1);

    auto *inner = new QVBoxLayout(frame);
    inner->setSpacing(8);
    inner->addWidget(intro);
    inner->addLayout(versionRow);
    inner->addWidget(rule);
    inner->addWidget(main);
    inner->addWidget(m_partner);
    inner->addWidget(m_product);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(frame);
    frame->setMinimumWidth(360);
    // Comes after the layouts and the minimum width, because the size is worked out from them once
    // and then frozen.
    setFixedSize(sizeHint());

    // Escape closes it, as it closes a dialog.
    auto *close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // Runs last because it writes to m_version, which must exist by then.
    Form_Load();
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::Form_Load()
{
    // Fetched once, so the spoken and the shown version are the same text.
    const QString version = core::versionText();
    // The speaking pipeline applies its rules (quiet hours): the version shows regardless.
    if (m_say)
        m_say(QStringLiteral("This is version, ") + version);
    m_version->setText(version);
}

void AboutWindow::Label8_Click()
{
    m_opener.open(m_links.productPage);
}

void AboutWindow::lab_link_Click()
{
    m_opener.open(m_links.partnerPage);
}

} // namespace horavox::info

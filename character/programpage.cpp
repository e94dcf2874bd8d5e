/*
 * Lets the user set the name used in the greeting and whether the program starts at login. The
 * name is stored only when it is confirmed by the button or Enter, while the checkbox applies its
 * change at once. After an edit or a confirmation showNameState reads the settings store again and
 * derives the button's state and the sentence under the field from it. The free functions work out
 * a name from the login account.
 */
#include "character/programpage.h"

#include "character/autostart.h"
#include "core/settingsstore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QStandardPaths>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace horavox::character {

namespace {
// Longer names only fill the word balloon.
constexpr int kNameMaxLength = 60;

// What a key reads when it is missing; no stored text can equal it.
const QString kMissing(QChar(0));

// Tells a missing key from a stored empty text: the first gives nullopt, the second an empty
// string.
std::optional<QString> storedName(const core::SettingsStore &settings)
{
    const QString stored = settings.read(core::keyName(core::Key::UserName), kMissing);
    if (stored == kMissing)
        return std::nullopt;
    return stored;
}
} // namespace

QString nameFromPasswd(const QString &gecos, const QString &login)
{
    QString name = gecos.section(QLatin1Char(','), 0, 0);
    // The comma cut comes first, so only the name part is expanded: "& User,Room 5" with login
    // "guest" becomes "Guest User". A field that is empty or only spaces falls back to the login
    // name.
    if (name.contains(QLatin1Char('&')) && !login.isEmpty())
        name.replace(QLatin1Char('&'), login.left(1).toUpper() + login.mid(1));
    name = name.simplified();
    return name.isEmpty() ? login : name;
}

QString accountFullName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, and a fixed size is used then.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and leaves found null, so both are
    // tested. The entry's strings lie in buffer and are converted before it goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return nameFromPasswd(QString::fromLocal8Bit(found->pw_gecos),
                              QString::fromLocal8Bit(found->pw_name));
    return qEnvironmentVariable("USER");
}

ProgramPage::Autostart ProgramPage::sessionAutostart()
{
    return {autostartFile(), autostartEntry(QCoreApplication::applicationFilePath(),
                                            QStandardPaths::findExecutable(QStringLiteral("horavox")))};
}

ProgramPage::ProgramPage(core::SettingsStore &settings, const QString &offeredName,
                         QWidget *parent)
    : ProgramPage(settings, offeredName, sessionAutostart(), parent)
{
}

ProgramPage::ProgramPage(core::SettingsStore &settings, const QString &offeredName,
                         Autostart autostart, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_autostart(std::move(autostart))
{
    setObjectName(QStringLiteral("programPage"));
    setAccessibleName(QStringLiteral("Horavox"));

    const std::optional<QString> stored = storedName(m_settings);
    // A stored name wins over the offered one even when it is empty. A stored name of 70
    // characters is cut to 60 in the field by setMaxLength, so it differs from the store and can
    // be confirmed anew.
    m_name = new QLineEdit(stored.value_or(offeredName.left(kNameMaxLength)));
    m_name->setObjectName(QStringLiteral("userName"));
    m_name->setMaxLength(kNameMaxLength);
    m_name->setAccessibleName(QStringLiteral("Your name"));
    m_confirm = new QPushButton(QStringLiteral("&Use this name"));
    m_confirm->setObjectName(QStringLiteral("confirmUserName"));
    m_confirm->setAutoDefault(false);
    m_nameState = new QLabel;
    m_nameState->setObjectName(QStringLiteral("userNameState"));
    m_nameState->setWordWrap(true);
    // Plain text keeps a name containing markup from being rendered as rich text.
    m_nameState->setTextFormat(Qt::PlainText);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_confirm);

    m_form = new QFormLayout(this);
    auto *nameLabel = new QLabel(QStringLiteral("Your &name:"));
    nameLabel->setBuddy(m_name);
    m_form->addRow(nameLabel, nameRow);
    m_form->addRow(QString(), m_nameState);

    // The autostart folder is the desktop's record, not the settings file:
    // the box shows what is there each time the page opens.
    m_startAtLogin = new QCheckBox(QStringLiteral("&Start Horavox when I log in"));
    m_startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    m_startAtLogin->setChecked(autostartEnabled(m_autostart.file));
    m_autostartState = new QLabel;
    m_autostartState->setObjectName(QStringLiteral("startAtLoginState"));
    m_autostartState->setWordWrap(true);
    m_autostartState->setTextFormat(Qt::PlainText);
    m_autostartState->hide();
    m_form->addRow(QString(), m_startAtLogin);
    m_form->addRow(QString(), m_autostartState);
    // Connected after setChecked above, so showing the present state does not write the autostart
    // entry.
    connect(m_startAtLogin, &QCheckBox::toggled, this, &ProgramPage::setStartAtLogin);

    connect(m_confirm, &QPushButton::clicked, this, &ProgramPage::confirmName);
    connect(m_name, &QLineEdit::returnPressed, this, &ProgramPage::confirmName);
    connect(m_name, &QLineEdit::textChanged, this, &ProgramPage::showNameState);
    // The field got its first text before textChanged was connected, so the state is set once by
    // hand.
    showNameState();
}

void ProgramPage::confirmName()
{
    const QString name = m_name->text().simplified();
    // Enter gets here even while the button is disabled, so blank input has to be turned away
    // again.
    if (name.isEmpty())
        return;
    // Stored before setText, whose textChanged signal runs showNameState and compares with the
    // store. If the text was already tidy no signal comes, hence the direct call at the end.
    m_settings.setValue(core::Key::UserName, name);
    m_settings.sync();
    m_name->setText(name);
    showNameState();
}

void ProgramPage::setStartAtLogin(bool enable)
{
    const QString error = setAutostart(m_autostart.file, enable, m_autostart.entry);
    m_autostartState->setText(error);
    m_autostartState->setVisible(!error.isEmpty());
    if (!error.isEmpty()) {
        // Without the blocker, setting the box back would call setStartAtLogin again. The box
        // returns to what the autostart file says, not simply to the opposite of the click.
        const QSignalBlocker quiet(m_startAtLogin);
        m_startAtLogin->setChecked(autostartEnabled(m_autostart.file));
    }
}

void ProgramPage::showNameState()
{
    const std::optional<QString> stored = storedName(m_settings);
    const QString typed = m_name->text().simplified();
    // An empty optional differs from any text, so an offered name can be confirmed while nothing
    // is stored.
    m_confirm->setEnabled(!typed.isEmpty() && typed != stored);
    // With nothing stored this is the store's own value for the key, the same one takeOver greets
    // with, and not the text in the field.
    const QString greeted = stored.value_or(m_settings.value(core::Key::UserName));
    QString text = QStringLiteral("The character greets you as \u201c%1\u201d.").arg(greeted);
    if (!stored)
        text += QStringLiteral(" Nothing is stored until you choose \u201cUse this name\u201d.");
    m_nameState->setText(text);
}

} // namespace horavox::character

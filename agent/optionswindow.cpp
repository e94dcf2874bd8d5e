/*
 * Builds a dialog whose controls mirror the stored settings and saves each change at once, with no
 * button to confirm. Values travel in a circle: refresh copies the settings into the controls, a
 * user's change runs apply, which writes them to the SettingsHolder, and the holder's changed
 * signal leads back to refresh. The circle stops there because refresh silences the controls while
 * it fills them. The voice status takes a separate path, from VoiceControl's signal to
 * refreshVoiceStatus.
 */
#include "agent/optionswindow.h"

#include "agent/voicecontrol.h"
#include "agent/voicekey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace horavox::agent {

namespace {
// The widget has no parent yet; the layout it is added to gives it one. A page step is two single
// steps, and ticks stand a quarter of the range apart in whole numbers: 25 for 0 to 100, but 37
// for 50 to 200.
QSlider *slider(const QString &name, int min, int max, int step)
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setPageStep(step * 2);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval((max - min) / 4);
    return s;
}

QCheckBox *checkBox(const QString &name, const QString &text)
{
    auto *c = new QCheckBox(text);
    c->setObjectName(name);
    return c;
}
} // namespace

OptionsWindow::OptionsWindow(SettingsHolder &settings, const QList<OptionsPage> &pages,
                             VoiceControl *voice, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_voiceControl(voice)
{
    setObjectName(QStringLiteral("agentOptions"));
    setWindowTitle(QStringLiteral("Character Options"));
    setModal(false);
    // The dialog deletes itself when closed, by the Close button and Escape as well, so it must be
    // created with new and no pointer to it may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing this window must not count as closing the program's last one, which would end the
    // program while characters may still be on screen.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_speech = checkBox(QStringLiteral("speechOutput"), QStringLiteral("&Speak aloud"));
    m_volume = slider(QStringLiteral("volume"), 0, 100, 5);
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_rate = slider(QStringLiteral("speechRate"), 50, 200, 10);
    m_rate->setAccessibleName(QStringLiteral("Speed"));
    m_balloon = checkBox(QStringLiteral("wordBalloon"), QStringLiteral("Show the &word balloon"));
    m_effects = checkBox(QStringLiteral("soundEffects"), QStringLiteral("Play sound &effects"));

    auto *speech = new QGroupBox(QStringLiteral("Speech"));
    speech->setObjectName(QStringLiteral("speechGroup"));
    auto *form = new QFormLayout(speech);
    form->addRow(m_speech);
    form->addRow(QStringLiteral("&Volume:"), m_volume);
    form->addRow(QStringLiteral("S&peed:"), m_rate);
    form->addRow(m_balloon);
    auto *sound = new QGroupBox(QStringLiteral("Sound"));
    sound->setObjectName(QStringLiteral("soundGroup"));
    (new QVBoxLayout(sound))->addWidget(m_effects);

    m_voice = checkBox(QStringLiteral("voiceInput"), QStringLiteral("&Listen for voice commands"));
    m_listeningKey = new QComboBox;
    m_listeningKey->setObjectName(QStringLiteral("listeningKey"));
    m_listeningKey->setAccessibleName(QStringLiteral("Listening key"));
    // The entries are matched and stored by name, not by position, so reordering the list does not
    // change anyone's key, but renaming an entry does.
    for (const ListeningKey &k : listeningKeys())
        m_listeningKey->addItem(k.name);
    m_voiceStatus = new QLabel;
    m_voiceStatus->setObjectName(QStringLiteral("voiceStatus"));
    m_voiceStatus->setWordWrap(true);
    auto *voiceGroup = new QGroupBox(QStringLiteral("Voice commands"));
    voiceGroup->setObjectName(QStringLiteral("voiceGroup"));
    auto *voiceForm = new QFormLayout(voiceGroup);
    voiceForm->addRow(m_voice);
    voiceForm->addRow(QStringLiteral("Listening &key:"), m_listeningKey);
    voiceForm->addRow(m_voiceStatus);

    auto *characters = new QWidget;
    characters->setObjectName(QStringLiteral("charactersPage"));
    auto *page = new QVBoxLayout(characters);
    page->addWidget(speech);
    page->addWidget(sound);
    page->addWidget(voiceGroup);
    page->addStretch();

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("optionsTabs"));
    m_tabs->addTab(characters, QStringLiteral("&Characters"));
    // A page with no make function, or whose make returns null, is left out without a tab. The tab
    // widget takes ownership of the others.
    for (const OptionsPage &p : pages)
        if (QWidget *w = p.make ? p.make() : nullptr)
            m_tabs->addTab(w, p.title);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->setAccessibleName(QStringLiteral("Options window buttons"));
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    // Enter belongs to the field that has the focus, not to Close.
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);

    // The controls are filled before their signals are connected, so opening the window saves
    // nothing. It also has to come before refreshVoiceStatus, which reads whether the voice box is
    // checked.
    refresh(m_settings.get());
    for (QCheckBox *c : {m_speech, m_balloon, m_effects, m_voice})
        connect(c, &QCheckBox::toggled, this, &OptionsWindow::apply);
    connect(m_listeningKey, &QComboBox::currentIndexChanged, this, &OptionsWindow::apply);
    if (m_voiceControl)
        connect(m_voiceControl, &VoiceControl::statusChanged, this, &OptionsWindow::refreshVoiceStatus);
    refreshVoiceStatus();
    for (QSlider *s : {m_volume, m_rate})
        connect(s, &QSlider::valueChanged, this, &OptionsWindow::apply);
    // This also brings in changes made outside the window while it is open.
    connect(&m_settings, &SettingsHolder::changed, this, &OptionsWindow::refresh);
}

void OptionsWindow::refresh(const AgentSettings &s)
{
    // Without the blockers, the first control to change would run apply while the later ones still
    // show old values, and those would overwrite the new settings. Any new control that is
    // connected to apply needs a blocker here too.
    const QSignalBlocker b1(m_speech), b2(m_volume), b3(m_rate), b4(m_balloon), b5(m_effects), b6(m_voice),
        b7(m_listeningKey);
    m_speech->setChecked(s.speechOutput);
    m_volume->setValue(s.volume);
    // Speech and effects share the volume, so it is greyed out only when both are off.
    m_volume->setEnabled(s.speechOutput || s.soundEffects);
    m_rate->setValue(s.speechRate);
    m_balloon->setChecked(s.wordBalloon);
    m_effects->setChecked(s.soundEffects);
    m_voice->setChecked(s.voiceInput);
    // The box is not editable, so a stored name that is not in the list leaves the selection as it
    // was.
    m_listeningKey->setCurrentText(s.listeningKey);
    m_listeningKey->setEnabled(s.voiceInput);
}

void OptionsWindow::refreshVoiceStatus()
{
    // With no VoiceControl this is false as well. An unchecked box is then disabled, while a
    // checked one stays enabled so that the user can still turn it off.
    const bool microphone = m_voiceControl && m_voiceControl->microphoneAvailable();
    m_voiceStatus->setText(m_voiceControl ? m_voiceControl->status()
                                          : QStringLiteral("Voice commands are not available."));
    // Without a microphone the choice is kept, but there is nothing to listen to.
    m_voice->setEnabled(microphone || m_voice->isChecked());
}

void OptionsWindow::apply()
{
    // Starting from a copy of the current settings keeps the fields that have no control in this
    // window. Every control is read, whichever one changed.
    AgentSettings s = m_settings.get();
    s.speechOutput = m_speech->isChecked();
    s.volume = m_volume->value();
    s.speechRate = m_rate->value();
    s.wordBalloon = m_balloon->isChecked();
    s.soundEffects = m_effects->isChecked();
    s.voiceInput = m_voice->isChecked();
    s.listeningKey = m_listeningKey->currentText();
    m_settings.set(s);
}

} // namespace horavox::agent

// The runtime's options window: how characters speak and sound, and the
// pages the program adds of its own.
#pragma once

#include "agent/agentsettings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QTabWidget;

namespace horavox::agent {

class VoiceControl;

// A page of the program's own in the options window. make builds it afresh
// each time the window opens, so it starts from what is stored.
struct OptionsPage
{
    QString title;
    std::function<QWidget *()> make;
};

// A dialog that is never modal: it stays open beside the characters, and
// Escape closes it.
class OptionsWindow : public QDialog
{
    Q_OBJECT
public:
    // voice, when given, tells the window whether voice commands can work here.
    explicit OptionsWindow(SettingsHolder &settings, const QList<OptionsPage> &pages = {},
                           VoiceControl *voice = nullptr, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }

private:
    void apply();
    void refresh(const AgentSettings &s);
    void refreshVoiceStatus();

    SettingsHolder &m_settings;
    QTabWidget *m_tabs;
    QCheckBox *m_speech;
    QSlider *m_volume;
    QSlider *m_rate;
    QCheckBox *m_balloon;
    QCheckBox *m_effects;
    QCheckBox *m_voice;
    QComboBox *m_listeningKey;
    QLabel *m_voiceStatus;
    VoiceControl *m_voiceControl;
};

} // namespace horavox::agent

// The runtime's options window: how characters speak and sound.
#pragma once

#include "agent/agentsettings.h"

#include <QWidget>

class QCheckBox;
class QSlider;

namespace horavox::agent {

class OptionsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit OptionsWindow(SettingsHolder &settings, QWidget *parent = nullptr);

private:
    void apply();
    void refresh(const AgentSettings &s);

    SettingsHolder &m_settings;
    QCheckBox *m_speech;
    QSlider *m_volume;
    QSlider *m_rate;
    QCheckBox *m_balloon;
    QCheckBox *m_effects;
};

} // namespace horavox::agent

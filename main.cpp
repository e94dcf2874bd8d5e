#include "agent/desktop.h"
#include "agent/freedmemory.h"
#include "app/application.h"

#include <QByteArray>
#include <QtGlobal>

int main(int argc, char *argv[])
{
    horavox::agent::setUpAllocator();
    // Horavox places its own windows (the character beside the clock), which
    // Wayland does not allow: run on X11, through XWayland in a Wayland session,
    // unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
    horavox::agent::prepareWindowSystem();
    return horavox::app::run(argc, argv);
}

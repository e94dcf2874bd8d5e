// What the runtime's windows need to know about the desktop they are on.
#pragma once

class QWidget;

namespace horavox::agent {

// True when a compositor blends translucent windows. Without one (X11 with no
// owner of _NET_WM_CM_S0) translucent pixels show black, so windows cut
// themselves to shape instead.
bool compositorRunning();

// The window setup every character and balloon window shares: frameless,
// translucent, above other windows, out of the taskbar, never activated by
// showing, never keeping the program alive.
void makeAgentWindow(QWidget *window);

// Asks the window manager to keep a top-level window out of the taskbar and
// the pager, each time the window is shown. Call it once, before the first show.
void keepOutOfTaskbar(QWidget *window);

} // namespace horavox::agent

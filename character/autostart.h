// Starting Horavox with the session: an XDG autostart entry, a copy of the
// installed desktop entry in $XDG_CONFIG_HOME/autostart/.
#pragma once

#include <QString>

namespace horavox::character {

// $XDG_CONFIG_HOME/autostart/horavox.desktop (~/.config when unset or relative).
QString autostartFile();

// The entry is there and not switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false as some desktops write it).
bool autostartEnabled(const QString &file);

// The desktop entry to copy: the one installed beside the program (in the
// build tree, the copy beside the executable), else the built-in one. When
// `horavox` on the PATH is not this program (a build tree, another prefix),
// Exec names this program's full path, so that the session starts it.
QString autostartEntry(const QString &executablePath, const QString &programOnPath);

// Writes (enable) or removes the entry; an error message on failure, else empty.
QString setAutostart(const QString &file, bool enable, const QString &entry);

} // namespace horavox::character

// The object names of the popup menu's items, submenus and separators: the
// one place they are spelled. Looking up a name the menu does not have is a
// programming error (see MenuTree::item).
#pragma once

#include <QLatin1String>

namespace horavox::core::menuitem {

// Gives the menu code shared constants for its object names. MenuTree uses each name both as an
// objectName and as a key in its lookup tables, so the names must stay distinct: a repeated one
// would replace the earlier entry. The order here has no effect, as MenuTree's constructor decides
// where things appear.
inline constexpr QLatin1String mnu_settings("mnu_settings");
inline constexpr QLatin1String mnu_cust("mnu_cust");
inline constexpr QLatin1String ev15("ev15");
// One of the four announcement choices, which exclude one another.
inline constexpr QLatin1String ev30("ev30");
inline constexpr QLatin1String ev60("ev60");
inline constexpr QLatin1String mnu_announceoff("mnu_announceoff");
inline constexpr QLatin1String hyp23("hyp23");
inline constexpr QLatin1String mnu_character("mnu_character");
inline constexpr QLatin1String mnu_movehome("mnu_movehome");
inline constexpr QLatin1String mnu_default("mnu_default");
inline constexpr QLatin1String mnu_hide("mnu_hide");
inline constexpr QLatin1String hyp1("hyp1");
inline constexpr QLatin1String mnu_sleep("mnu_sleep");
inline constexpr QLatin1String hyp2("hyp2");
// The submenu, not to be confused with mnuAlarm, the item inside it; lookups are case sensitive.
inline constexpr QLatin1String alarm("alarm");
inline constexpr QLatin1String mnuAlarm("mnuAlarm");
inline constexpr QLatin1String mnu_alarmmessage("mnu_alarmmessage");
inline constexpr QLatin1String mnuClrAlarm("mnuClrAlarm");
inline constexpr QLatin1String hyp5("hyp5");
inline constexpr QLatin1String mnu_funny("mnu_funny");
inline constexpr QLatin1String mnu_say("mnu_say");
inline constexpr QLatin1String mnu_fun("mnu_fun");
// A separator, like the names that begin with hyp and a number.
inline constexpr QLatin1String hypcol("hypcol");
inline constexpr QLatin1String mnu_colour("mnu_colour");
inline constexpr QLatin1String mnu_forecolour("mnu_forecolour");
inline constexpr QLatin1String mnu_bakcolour("mnu_bakcolour");
inline constexpr QLatin1String hyp3("hyp3");
inline constexpr QLatin1String mnu_about("mnu_about");
inline constexpr QLatin1String hyp22("hyp22");
inline constexpr QLatin1String mnu_help("mnu_help");
inline constexpr QLatin1String hyp90("hyp90");
inline constexpr QLatin1String mnu_exit("mnu_exit");

} // namespace horavox::core::menuitem

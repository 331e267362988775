#pragma once

#include <QString>

#include <cstdint>

namespace qv {

// The program that holds the XEmbed tray selection of Qt's default screen.
class X11TrayOwner {
public:
    // The window that holds the selection; 0 when no tray runs or without X11.
    static std::uint32_t window();
    // Its process name, read through the server's X-Resource extension; empty when no tray
    // runs, or the server does not say (a remote display, no extension).
    static QString programName();
    // It docks no window where a user sees it, but turns each icon into a StatusNotifierItem
    // (Plasma's xembedsniproxy) or draws it itself from a window kept off screen (GNOME Shell):
    // drops never reach a docked icon there.
    static bool turnsIconsIntoItems();
};

} // namespace qv

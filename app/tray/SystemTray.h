#pragma once

// The desktop's system tray as the status icon sees it: the XEmbed tray protocol, whose
// manager owns the screen's selection "_NET_SYSTEM_TRAY_S<n>". Asks and docks over JUCE's
// connection (XConnection). A new tray's announcement comes as an event on the root window,
// which only a connection of its own can watch: on JUCE's, its event loop would read it and
// drop it (no window of JUCE's is the root), and the root's structure events that come with
// it would be taken for a move of JUCE's windows, which closes an open menu. Message thread.
class SystemTray
{
public:
    SystemTray();
    ~SystemTray();

    // A tray manager runs on the default screen now.
    bool isRunning();

    // The watching connection's file descriptor (-1 without a display): readable when the X
    // server has sent something, which `trayAnnounced` reads.
    int connectionFd() const;

    // Reads what the X server has sent and answers whether another tray than the one an icon
    // last docked in has taken the screen's selection meanwhile (a tray that starts, or starts
    // again, announces itself on the root window). Watched from the moment this was made; an
    // announcement read along with another answer waits here for the next call.
    bool trayAnnounced();

    // Whether the tray asks for icons without an alpha channel: it names the visual its icons
    // should use (_NET_SYSTEM_TRAY_VISUAL), and that visual is not 32 bits deep. A tray that
    // does not composite (tint2 without a compositor) cannot take a 32-bit window at all: it
    // fails to make the frame it embeds the icon in, and drops the icon. A tray that names no
    // visual takes either.
    bool wantsOpaqueIcons();

    // Asks the tray to take a window as an icon of the given size. The size goes into the
    // window's size hints first: trays read their minimum when the icon docks, and show a
    // window without one a pixel wide. The window is docked as one the tray must not map
    // (XEmbed's _XEMBED_INFO without XEMBED_MAPPED): it shows once the icon says so with
    // `showDocked`. False when no tray runs.
    bool dock (void* windowHandle, int size);

    // Tells the tray that a docked window may now be shown (XEMBED_MAPPED).
    void showDocked (void* windowHandle);

    // Writes the size into a docked window's size hints again when they lack it. A tray
    // reads them anew when they change, so this mends an icon the tray has shown a pixel
    // wide; hints that hold the size already are left alone.
    void askForSize (void* windowHandle, int size);

    // Whether a window has been taken into the tray (it is no longer a child of the root).
    bool holds (void* windowHandle);

    // The width a window has on the screen now (0 when it is gone).
    int widthOf (void* windowHandle);

    struct Area { int x = 0, y = 0, width = 0, height = 0; };

    // Where a window stands on the screen now, in the screen's pixels (empty when it is gone).
    Area screenAreaOf (void* windowHandle);

private:
    void* watch = nullptr;   // the connection that hears of new trays
    unsigned long selectionAtom = 0, managerAtom = 0;   // atoms: the tray selection, a new tray's announcement
    unsigned long dockedIn = 0;   // the tray an icon was last handed to

    void setEmbedInfo (unsigned long window, bool mapped);

    SystemTray (const SystemTray&) = delete;
    SystemTray& operator= (const SystemTray&) = delete;
};

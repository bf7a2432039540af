#pragma once

// The desktop's system tray as the status icon sees it: the XEmbed tray protocol, whose
// manager owns the screen's selection "_NET_SYSTEM_TRAY_S<n>". Has its own connection to the
// display, so asking never disturbs JUCE's. Message thread only.
class SystemTray
{
public:
    SystemTray();
    ~SystemTray();

    // A tray manager runs on the default screen now.
    bool isRunning();

    // Whether the tray asks for icons without an alpha channel: it names the visual its icons
    // should use (_NET_SYSTEM_TRAY_VISUAL), and that visual is not 32 bits deep. A tray that
    // does not composite (tint2 without a compositor) cannot take a 32-bit window at all: it
    // fails to make the frame it embeds the icon in, and drops the icon. A tray that names no
    // visual takes either.
    bool wantsOpaqueIcons();

    // Asks the tray to take a window as an icon of the given size. The size goes into the
    // window's size hints first: trays read their minimum when the icon docks, and show a
    // window without one a pixel wide. False when no tray runs.
    bool dock (void* windowHandle, int size);

    // Writes the size into a docked window's size hints again when they lack it. A tray
    // reads them anew when they change, so this mends an icon the tray has shown a pixel
    // wide; hints that hold the size already are left alone.
    void askForSize (void* windowHandle, int size);

    // Whether a window has been taken into the tray (it is no longer a child of the root).
    bool holds (void* windowHandle);

    // The width a window has on the screen now (0 when it is gone).
    int widthOf (void* windowHandle);

    // Has the program that made a docked window read its geometry again, as it does when the
    // tray moves the window: a GravityNotify sent to that program alone (the tray, which
    // watches the window too, never sees it). False when nothing could be sent.
    bool announceGeometry (void* windowHandle);

    // An X error (a tray that goes away while an icon docks, a window that is gone) is
    // written to standard error instead of ending the program. Installed once; JUCE's own
    // handler, set when it opened the display, is replaced.
    static void installErrorHandler();

    // How many X errors the handler has seen in this process.
    static int errorCount();

private:
    void* display = nullptr;

    SystemTray (const SystemTray&) = delete;
    SystemTray& operator= (const SystemTray&) = delete;
};

/*
 * Starts Xvfb on display numbers picked at random until one stays up, then connects to it.
 */
#include "MessageLoop.h"

#include "PrivateDisplay.h"

#include <X11/Xlib.h>

PrivateDisplay::PrivateDisplay (int width, int height)
{
    const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
    juce::Random random;

    for (int attempt = 0; attempt < 40 && ! server.isRunning(); ++attempt)
    {
        const int number = 150 + random.nextInt (100);
        const juce::File socket ("/tmp/.X11-unix/X" + juce::String (number));
        if (socket.exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;

        name = ":" + juce::String (number);
        server.start ({ "Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp" });
        // The socket appearing means the server can be reached. A server that exits first, or is
        // not ready within 10 seconds, is ended and another number tried.
        if (! MessageLoop::runUntil ([&] { return socket.exists() || ! server.isRunning(); }, 10000, 50)
            || ! server.isRunning())
            server.terminate();
    }

    display = server.isRunning() ? XOpenDisplay (name.toRawUTF8()) : nullptr;
}

PrivateDisplay::~PrivateDisplay()
{
    // Closed before the server stops, because Xlib ends the whole program when it finds its
    // connection broken.
    if (display != nullptr)
        XCloseDisplay (display);
    server.terminate();
}

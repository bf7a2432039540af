// Writes the contents of a shown top-level window, found by its title, as a PNG file.
//   window_grab "Velmor Lumo+" out.png
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

// Returns 2 for wrong arguments, 1 when the display, the window or its image is unavailable or the
// file cannot be written, and 0 on success.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: window_grab TITLE OUT.png\n");
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;

    Window found = 0, root, parent, *children = nullptr;
    unsigned int count = 0;
    // Lists the root's direct children, so the title has to be on the outermost window itself.
    XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);

    // Children come bottom to top: the last match is the one on top.
    for (unsigned int i = 0; i < count; ++i)
    {
        XTextProperty name {};
        XWindowAttributes attributes {};

        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            // A mapped window with an unmapped ancestor is not viewable, and XGetImage needs a
            // viewable one.
            if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == argv[1]
                && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
            XFree (name.value);
        }
    }

    XFree (children);

    // Queried afresh, because the loop's attributes belonged to whichever child it looked at last.
    XWindowAttributes attributes {};
    if (found == 0 || XGetWindowAttributes (display, found, &attributes) == 0)
    {
        std::fprintf (stderr, "no shown window \"%s\"\n", argv[1]);
        return 1;
    }

    auto* x = XGetImage (display, found, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (x == nullptr)
        return 1;

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int px = 0; px < attributes.width; ++px)
        {
            auto pixel = XGetPixel (x, px, y);
            // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699 gives
            // 51, 102 and 153.
            image.setPixelAt (px, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
        }

    XDestroyImage (x);
    XCloseDisplay (display);

    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // A JUCE FileOutputStream appends to an existing file, so an old picture must go first.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream) ? 0 : 1;
}

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>

namespace
{
// A bare X server without a window manager answers some of JUCE's window-property requests
// with errors; Xlib's default handler would end the test program for them.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}

// The about box in its dialog on a display of its own: its size and layout, the support link,
// and the keys that close it (real key events sent to the dialog's window).
#include "CAboutBox.h"

#include "HelpPages.h"
#include "LinkLauncher.h"
#include "MessageLoop.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

namespace
{
    // The keys go to the dialog that has the focus: no other program's window may take it.
    PrivateDisplay* const& desktop = TestDisplay::forAllTests();

    struct RecordingLauncher final : LinkLauncher
    {
        bool open (const juce::String& target) override { opened.add (target); return true; }
        juce::StringArray opened;
    };

    // Shows a box in its dialog, sends one key to the dialog's window and answers the modal
    // result it closed with (-1 when it stayed open).
    int closeWithKey (const char* keyName, bool& wasResizable, juce::Rectangle<int>& contentBounds)
    {
        CAboutBox box;
        box.closeButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        auto dialog = CAboutBox::createDialog (box, nullptr);

        int result = -1;
        dialog->enterModalState (true, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }), false);
        wasResizable = dialog->isResizable();
        EXPECT_EQ (dialog->getName(), "Velmor Lumo+");

        EXPECT_TRUE (MessageLoop::waitFor ([&] { return dialog->isShowing() && dialog->hasKeyboardFocus (true); }))
            << "the dialog has the keyboard focus";
        const auto window = (unsigned long) (juce::pointer_sized_uint) dialog->getWindowHandle();
        juce::ChildProcess xdotool;
        EXPECT_TRUE (xdotool.start (juce::StringArray { "xdotool", "key", "--window", juce::String (window), keyName }, 0));
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return ! xdotool.isRunning(); }));

        EXPECT_TRUE (MessageLoop::waitFor ([&] { return result != -1; })) << "the key closed the dialog";

        contentBounds = box.getBounds();
        return result;
    }
}

TEST (AboutBox, SizeLayoutAndSupportLink)
{
    RecordingLauncher launcher;
    LinkLauncher::install (&launcher);
    {
        CAboutBox box;
        EXPECT_EQ (box.getWidth(), 450);
        EXPECT_EQ (box.getHeight(), 200);
        EXPECT_EQ (box.closeButton.getName(), "m_close");
        EXPECT_EQ (box.closeButton.getButtonText(), "Click to Close");
        EXPECT_EQ (box.closeButton.getBounds(), juce::Rectangle<int> (168, 143, 136, 24));
        EXPECT_EQ (box.supportLink.getBounds(), juce::Rectangle<int> (136, 176, 192, 24));
        EXPECT_EQ (box.supportLink.getTarget(), HelpPages::supportTarget());

        juce::Image snapshot (juce::Image::RGB, 450, 200, true);
        juce::Graphics g (snapshot);
        box.paintEntireComponent (g, true);
        EXPECT_NE (snapshot.getPixelAt (20, 20), juce::Colours::black) << "the artwork is drawn";

        box.supportLink.triggerClick();
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! launcher.opened.isEmpty(); }));
    }
    LinkLauncher::install (nullptr);
    EXPECT_EQ (launcher.opened, juce::StringArray (HelpPages::supportTarget()));
}

TEST (AboutBox, ReturnClosesWithOneAndEscapeCloses)
{
    bool resizable = true;
    juce::Rectangle<int> content;

    EXPECT_EQ (closeWithKey ("Return", resizable, content), 1);
    EXPECT_FALSE (resizable);
    EXPECT_EQ (content.getWidth(), 450);
    EXPECT_EQ (content.getHeight(), 200);

    EXPECT_EQ (closeWithKey ("Escape", resizable, content), 0);
}

#pragma once

#include "FittedImage.h"
#include "LinkLauncher.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The about box: the program's artwork, a button that closes it and a link to technical
// support. It lives for one showing, in a modal dialog. Message thread only.
class CAboutBox final : public juce::Component,
                        public juce::Button::Listener
{
public:
    CAboutBox();
    ~CAboutBox() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // The dialog for a box, not yet shown: titled with the application's name, night blue,
    // centred around a component (the main window; null centres on the screen), closed by
    // Escape, a native title bar, no resizing, the content exactly the box's size. The box is
    // not owned by the dialog.
    static std::unique_ptr<juce::DialogWindow> createDialog (CAboutBox& box, juce::Component* centreAround);

    // Shows a box in its dialog and returns when it is closed: 1 by the button or Return,
    // 0 by Escape or the window's close button.
    static int showModal (juce::Component* centreAround);

    juce::TextButton closeButton;
    LauncherLink supportLink;

private:
    FittedImage backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CAboutBox)
};

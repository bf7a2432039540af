/*
 * Shows the about box modally. showModal puts the box on its stack, createDialog wraps it in a
 * window that does not own it, and runModalLoop waits there until the dialog closes. A click on
 * the button looks up that window and ends its modal state with 1, which showModal returns.
 */
#include "CAboutBox.h"

#include "AboutArtwork.h"
#include "HelpPages.h"
#include "ProductInfo.h"

CAboutBox::CAboutBox()
    : closeButton ("m_close"),
      supportLink (HelpPages::hasSupportAddress() ? TRANS ("Email Technical Support") : TRANS ("Technical Support"),
                   HelpPages::supportTarget())
{
    closeButton.setButtonText (TRANS ("Click to Close"));
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.addListener (this);
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF4F4F4F));
    closeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF5C5C5C));
    closeButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    addAndMakeVisible (closeButton);

    supportLink.setTooltip (juce::translate (supportLink.getTarget()));
    supportLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xCCFFFFFF));
    addAndMakeVisible (supportLink);

    backgroundImage.setImage (AboutArtwork::image());
    // setSize calls resized() at once, so the button and link are already placed when the
    // constructor ends.
    setSize (AboutArtwork::width, AboutArtwork::height);
}

CAboutBox::~CAboutBox()
{
    closeButton.removeListener (this);
}

void CAboutBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    backgroundImage.draw (g, { 0, 0, AboutArtwork::width, AboutArtwork::height });
}

// A fixed layout: the artwork leaves this place free for them.
void CAboutBox::resized()
{
    closeButton.setBounds (168, 143, 136, 24);
    supportLink.setBounds (136, 176, 192, 24);
}

void CAboutBox::buttonClicked (juce::Button* button)
{
    if (button != &closeButton)
        return;

    // Without a dialog around the box, as when it is only painted, the click does nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (1);
}

std::unique_ptr<juce::DialogWindow> CAboutBox::createDialog (CAboutBox& box, juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = ProductInfo::applicationName;
    options.dialogBackgroundColour = juce::Colour (0xFF191970);
    options.content.setNonOwned (&box);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    // JUCE sizes the window for its own title bar before it switches to the native one, which
    // leaves the content that much larger; the content is sized again once the bar is native.
    std::unique_ptr<juce::DialogWindow> dialog (options.create());
    dialog->setContentComponentSize (AboutArtwork::width, AboutArtwork::height);
    // create() centred the window with its earlier size, so it is centred again with the size it
    // has now.
    dialog->centreAroundComponent (centreAround, dialog->getWidth(), dialog->getHeight());
    return dialog;
}

int CAboutBox::showModal (juce::Component* centreAround)
{
    CAboutBox box;
    // The shortcut is added here, not in the constructor: a box made elsewhere does not answer to
    // Return by itself.
    box.closeButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    // Declared after the box, the dialog is destroyed first, while its content still exists.
    auto dialog = createDialog (box, centreAround);
    return dialog->runModalLoop();
}

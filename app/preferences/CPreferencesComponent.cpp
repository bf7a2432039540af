/*
 * Builds the settings page and carries each change from a control to the stored settings, the
 * audio device manager or the output stage's parameter set. Small factory functions make the
 * controls, the constructor fills them, and the JUCE listener callbacks compare the control's
 * pointer to pick a handler. Choices of device, channels and rate become an OutputSwitch request,
 * after which the boxes are filled again from the device manager, so they show what is in use.
 * Fills are silent, so they don't come back as user choices; the dither controls are the exception
 * and report asynchronously. The page also holds a callback on the routing device while it exists,
 * and keeps English texts on its controls so it can be translated again in place.
 */
#include "CPreferencesComponent.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "DeviceChoices.h"
#include "GraphDocumentComponent.h"
#include "ModuleAccess.h"
#include "ProductInfo.h"
#include "SettingsKeys.h"
#include "TavikHardwareDevice.h"
#include "TavikMeterAudioProcessor.h"

namespace
{
    // Colours are written as 0xAARRGGBB, so the leading 66 makes this outline about 40 percent
    // opaque and lets the black background through.
    const juce::Colour groupOutline (0x66CDCDCD);
    const juce::Colour sliderText (0xFF64A2E6);

    // The English texts stay on each control, so a new translation can be applied later.
    const juce::Identifier englishText ("englishText");
    const juce::Identifier englishTooltip ("englishTooltip");

    // Stores the untranslated strings as component properties, where refreshTranslatedTexts()
    // finds them. An empty string is stored too, so the property then exists and counts as a text
    // to show; a control whose text must be left alone has to lose the property, as versionLabel
    // does.
    void keepTexts (juce::Component& component, const juce::String& text, const juce::String& tooltip)
    {
        component.getProperties().set (englishText, text);
        component.getProperties().set (englishTooltip, tooltip);
    }

    // Component itself has no tooltip setter, so the cast finds out whether this control has one;
    // a GroupComponent does not and is skipped. An empty tooltip is set as it is, without a lookup
    // in the translations.
    void setTooltip (juce::Component& component, const juce::String& tooltip)
    {
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component))
            client->setTooltip (tooltip.isEmpty() ? juce::String() : juce::translate (tooltip));
    }

    // The returned pointer owns the group; the parent holds just a plain pointer to it as a child.
    // A JUCE component takes itself off its parent when it is destroyed, so letting go of the
    // pointer is enough to remove it.
    std::unique_ptr<juce::GroupComponent> makeGroup (juce::Component& parent, const juce::String& text)
    {
        auto group = std::make_unique<juce::GroupComponent> ("new group", juce::translate (text));
        group->setColour (juce::GroupComponent::outlineColourId, groupOutline);
        group->setColour (juce::GroupComponent::textColourId, juce::Colours::white);
        keepTexts (*group, text, {});
        parent.addAndMakeVisible (*group);
        return group;
    }

    // The text argument must be the English one, since it is both translated here and kept for
    // later translations. Passing a text that is already translated would make the next language
    // change look up the wrong key.
    std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& text, const juce::String& tooltip = {},
                                            const juce::String& name = "new label")
    {
        auto label = std::make_unique<juce::Label> (name, juce::translate (text));
        label->setTooltip (tooltip.isEmpty() ? juce::String() : juce::translate (tooltip));
        label->setFont (juce::Font (15.0f, juce::Font::plain));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        keepTexts (*label, text, tooltip);
        parent.addAndMakeVisible (*label);
        return label;
    }

    // The toggle starts unticked, and its listener is attached before the caller sets a state.
    // Callers therefore set the first state with dontSendNotification, or buttonClicked() would
    // treat it as a click.
    std::unique_ptr<juce::ToggleButton> makeToggle (juce::Component& parent, juce::Button::Listener& listener,
                                                    const juce::String& text, const juce::String& tooltip)
    {
        auto toggle = std::make_unique<juce::ToggleButton> ("new toggle button");
        toggle->setButtonText (juce::translate (text));
        toggle->setTooltip (juce::translate (tooltip));
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle->addListener (&listener);
        keepTexts (*toggle, text, tooltip);
        parent.addAndMakeVisible (*toggle);
        return toggle;
    }

    // Returns an empty box with its listener already attached. Whoever fills it has to choose the
    // notification type with care, because a plain selection would run comboBoxChanged().
    std::unique_ptr<juce::ComboBox> makeBox (juce::Component& parent, juce::ComboBox::Listener& listener, const juce::String& tooltip = {})
    {
        auto box = std::make_unique<juce::ComboBox> ("new combo box");
        box->setTooltip (tooltip.isEmpty() ? juce::String() : juce::translate (tooltip));
        box->setEditableText (false);
        box->setJustificationType (juce::Justification::centredLeft);
        box->setTextWhenNothingSelected ({});
        box->setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
        box->addListener (&listener);
        // The visible text of a box comes from its items, so no English text is kept here, just
        // the tooltip. Item texts need their own translation, as the dither types get in
        // refreshTranslatedTexts().
        keepTexts (*box, {}, tooltip);
        parent.addAndMakeVisible (*box);
        return box;
    }

    // Values snap to minimum plus a whole number of steps. With 100 to 1000 in steps of 50, a
    // value of 730 is 12.6 steps up, becomes 13 steps and is set as 750.
    std::unique_ptr<juce::Slider> makeSlider (juce::Component& parent, juce::Slider::Listener& listener, double minimum, double maximum,
                                              double step, int textBoxWidth, const juce::String& tooltip)
    {
        auto slider = std::make_unique<juce::Slider> ("new slider");
        slider->setTooltip (juce::translate (tooltip));
        slider->setRange (minimum, maximum, step);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 20);
        slider->setColour (juce::Slider::textBoxTextColourId, sliderText);
        slider->addListener (&listener);
        keepTexts (*slider, {}, tooltip);
        parent.addAndMakeVisible (*slider);
        return slider;
    }

    // Takes no listener, unlike the other factories for input controls. The constructor adds one
    // to the editors whose Return, Escape and focus events it needs.
    std::unique_ptr<juce::TextEditor> makeEditor (juce::Component& parent, const juce::String& tooltip, juce::Colour highlight)
    {
        auto editor = std::make_unique<juce::TextEditor> ("new text editor");
        editor->setTooltip (juce::translate (tooltip));
        editor->setMultiLine (false, true);
        // With this off, Return reaches textEditorReturnKeyPressed() on the listeners and adds no
        // line break to the text.
        editor->setReturnKeyStartsNewLine (false);
        editor->setReadOnly (false);
        editor->setScrollbarsShown (false);
        editor->setCaretVisible (true);
        editor->setPopupMenuEnabled (true);
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::highlightColourId, highlight);
        editor->setText ({});
        keepTexts (*editor, {}, tooltip);
        parent.addAndMakeVisible (*editor);
        return editor;
    }

    // The numeric values go into the image cache key in drawIcon(), so each entry needs a value of
    // its own.
    enum class Icon { close, login, clearCache };

    // The image buttons' artwork, drawn here: a 40 x 40 round button with a sign.
    juce::Image drawIcon (Icon icon, bool down)
    {
        // Each icon takes two neighbouring keys, one for up and one for down. Login has the value
        // 1, so its pressed image gets the base plus 1 * 2 + 1 = 3. The cache is shared by the
        // whole process, so no other image may use a key in this range.
        const auto hash = (juce::int64) 0x7e1f0000 + (int) icon * 2 + (down ? 1 : 0);

        // A juce::Image shares its pixels between copies, so callers get the cached picture itself
        // and must not draw on it. JUCE drops images that have gone unused for a while; the next
        // call then draws and caches the icon again.
        if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
            return cached;

        // The last argument clears the image to transparent, so the corners outside the circle
        // show the page behind the button.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        // The 2 pixel margin leaves room for the outline: a 1.5 wide stroke reaches 0.75 beyond
        // the ellipse, to 1.25, and so is not cut off at the image edge.
        const auto ring = juce::Rectangle<float> (2.0f, 2.0f, 36.0f, 36.0f);
        g.setColour (juce::Colour (down ? 0xFF3A6EA5 : 0xFF2A2A2A));
        g.fillEllipse (ring);
        g.setColour (juce::Colour (0xFFCDCDCD));
        g.drawEllipse (ring, 1.5f);

        juce::Path sign;

        // There is no default case, so an Icon without a case here gets the round button with no
        // sign on it. The paths stay open because they are stroked and not filled.
        switch (icon)
        {
            case Icon::close:
                sign.startNewSubPath (13.0f, 13.0f); sign.lineTo (27.0f, 27.0f);
                sign.startNewSubPath (27.0f, 13.0f); sign.lineTo (13.0f, 27.0f);
                break;
            case Icon::login:
                sign.startNewSubPath (12.0f, 20.0f); sign.lineTo (26.0f, 20.0f);
                sign.startNewSubPath (21.0f, 14.0f); sign.lineTo (27.0f, 20.0f); sign.lineTo (21.0f, 26.0f);
                break;
            case Icon::clearCache:
                sign.startNewSubPath (14.0f, 14.0f); sign.lineTo (26.0f, 14.0f);
                sign.startNewSubPath (15.0f, 16.0f); sign.lineTo (17.0f, 28.0f); sign.lineTo (23.0f, 28.0f); sign.lineTo (25.0f, 16.0f);
                break;
        }

        g.strokePath (sign, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        juce::ImageCache::addImageToCache (image, hash);
        return image;
    }

    // The images are 40 x 40, but they are scaled with the button and keep their proportions, so
    // setBounds() decides the size on screen and the images never resize the button.
    std::unique_ptr<juce::ImageButton> makeImageButton (juce::Component& parent, juce::Button::Listener& listener, Icon icon,
                                                        const juce::String& tooltip, bool withOverImage)
    {
        auto button = std::make_unique<juce::ImageButton> ("new button");
        button->setTooltip (tooltip.isEmpty() ? juce::String() : juce::translate (tooltip));
        button->addListener (&listener);

        // Without an over image, ImageButton draws the normal one while the mouse is over it, at
        // the over opacity of 0.959. Both variants therefore react to the mouse by a slight fade.
        // The transparent overlay colours mean that no tint is laid over the artwork.
        if (withOverImage)
            button->setImages (false, true, true,
                               drawIcon (icon, false), 1.0f, juce::Colours::transparentBlack,
                               drawIcon (icon, false), 0.959f, juce::Colours::transparentBlack,
                               drawIcon (icon, true), 0.937f, juce::Colours::transparentBlack);
        else
            button->setImages (false, true, true,
                               drawIcon (icon, false), 1.0f, juce::Colours::transparentBlack,
                               {}, 0.959f, juce::Colours::transparentBlack,
                               drawIcon (icon, true), 1.0f, juce::Colours::transparentBlack);

        keepTexts (*button, {}, tooltip);
        parent.addAndMakeVisible (*button);
        return button;
    }

    // The caller supplies the default, so the same key must get the same default wherever it is
    // read. Otherwise a toggle could show one state while its handler flips the other. The default
    // is also the answer when there are no services.
    juce::var readSetting (const char* key, const juce::var& defaultValue)
    {
        if (auto* services = AppServices::get())
            return services->getSetting (key, defaultValue);

        return defaultValue;
    }

    // Without services the change is dropped silently, and the control goes on showing the new
    // value.
    void writeSetting (const char* key, const juce::var& value)
    {
        if (auto* services = AppServices::get())
            services->setSetting (key, value);
    }

    // writeSetting() alone only hands the value to the services. Handlers that want it saved right
    // away call this afterwards; the toggles and the language choice do not.
    void saveSettingsNow()
    {
        if (auto* services = AppServices::get())
            services->saveSettingsIfNeeded();
    }

    // The position in this table is the value stored as the dither type: choosing "Noise Shaping"
    // writes 3. Reordering the names would change the meaning of values already stored.
    // NEEDS_TRANS leaves the English text as it is, so each use has to translate it.
    const char* const ditherTypeNames[] = { NEEDS_TRANS ("None"), NEEDS_TRANS ("Rectangular PDF"), NEEDS_TRANS ("Triangular PDF"),
                                            NEEDS_TRANS ("Noise Shaping"), NEEDS_TRANS ("Rectangular with Noise Shaping") };

    // The codes and names belong together by position: the code is what gets stored, the name is
    // what the box shows. A new language needs an entry at the same place in both tables.
    const char* const languageCodes[] = { "en", "fr", "de", "no" };
    const char* const languageNames[] = { NEEDS_TRANS ("English"), NEEDS_TRANS ("French"), NEEDS_TRANS ("German"), NEEDS_TRANS ("Norwegian") };

    // Fills a box from a list without telling its listeners; items are numbered from 1
    // unless idOf numbers them.
    void fillBox (juce::ComboBox& box, const DeviceChoices::List& list, int (*idOf) (int index, double value) = nullptr)
    {
        // This removes the selection too. A listener told of it would get a change with index -1
        // in the middle of the fill.
        box.clear (juce::dontSendNotification);

        // list.values is read only when idOf is given, so a list that is numbered from 1 can do
        // without values. An id must not be 0, which a combo box uses for "nothing selected".
        for (int i = 0; i < list.items.size(); ++i)
            box.addItem (list.items[i], idOf != nullptr ? idOf (i, list.values[i]) : i + 1);

        // The selection goes by position and not by id, so it works for both ways of numbering. A
        // position with no item, such as -1, leaves the box without a selection.
        box.setSelectedItemIndex (list.chosen, juce::dontSendNotification);
    }

    // Waits, at most devicePollLimitMs, until the device in use (if any) reports open or
    // closed as asked.
    void waitForDevice (juce::AudioDeviceManager& manager, bool open)
    {
        // Each round sleeps on the calling thread, so the interface stands still while this waits.
        // A limit of 1000, for example, would give at most ten checks.
        constexpr int stepMs = 100;

        for (int waited = 0; waited < CPreferencesComponent::devicePollLimitMs; waited += stepMs)
        {
            // Asked for again in each round, because the manager may replace or drop its device
            // during the wait.
            auto* device = manager.getCurrentAudioDevice();

            // With no device there is nothing to wait for, so a null device ends the wait
            // whichever state was asked for. The caller isn't told whether the state was reached
            // or the time ran out.
            if (device == nullptr || device->isOpen() == open)
                return;

            juce::Thread::sleep (stepMs);
        }
    }
}

// The order of the steps matters. The controls come first, because filling the lists, reading the
// dither values and resized() all use them without a null check. The device callback comes last,
// when a refill finds a complete page. The host is moved into its member before the body runs,
// since watcher() reads it there.
CPreferencesComponent::CPreferencesComponent (GraphDocumentComponent& document, Host pageHost)
    : graphDocument (document),
      host (std::move (pageHost))
{
    auto& self = *this;

    ditherGroup = makeGroup (self, NEEDS_TRANS ("Dither"));

    // Made by hand because no factory makes text buttons. The keepTexts() call below is therefore
    // needed here as well, or the button would keep its old language after a change.
    itunesPathButton = std::make_unique<juce::TextButton> ("new button");
    itunesPathButton->setButtonText (TRANS ("click-to-set"));
    itunesPathButton->setTooltip (TRANS ("Path to iTunes xml library for scanning."));
    itunesPathButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00FFFFFF));
    itunesPathButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00FFFFFF));
    itunesPathButton->setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFAEAEAE));
    itunesPathButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    itunesPathButton->addListener (this);
    keepTexts (*itunesPathButton, NEEDS_TRANS ("click-to-set"), NEEDS_TRANS ("Path to iTunes xml library for scanning."));
    addAndMakeVisible (*itunesPathButton);

    inputDeviceGroup = makeGroup (self, NEEDS_TRANS ("Input Device"));
    itunesGroup = makeGroup (self, "iTunes");
    libraryLabel = makeLabel (self, NEEDS_TRANS ("Library"), NEEDS_TRANS ("Set the folder for your iTunes Library"));
    trackCacheGroup = makeGroup (self, NEEDS_TRANS ("Track Cache"));
    trackCacheSlider = makeSlider (self, *this, 1.0, 12.0, 1.0, 52, NEEDS_TRANS ("Maximum number of tracks to load into memory for playback"));
    maxTracksLabel = makeLabel (self, NEEDS_TRANS ("Max Tracks"), NEEDS_TRANS ("Maximum number of tracks to load into memory for playback"));
    updatesGroup = makeGroup (self, NEEDS_TRANS ("Updates"));
    checkUpdateToggle = makeToggle (self, *this, NEEDS_TRANS ("Check for updates on launch"), NEEDS_TRANS ("Check for updates on launch. Must be connected to internet."));
    // Just a starting state: the stored setting replaces it further down.
    checkUpdateToggle->setToggleState (true, juce::dontSendNotification);
    releaseLabel = makeLabel (self, NEEDS_TRANS ("Release"));
    typeLabel = makeLabel (self, NEEDS_TRANS ("Type"));
    ditherTypeBox = makeBox (self, *this, NEEDS_TRANS ("Dither Types"));
    tidalLoginGroup = makeGroup (self, NEEDS_TRANS ("TIDAL Login"));
    inputDeviceLabel = makeLabel (self, NEEDS_TRANS ("Device"));
    tidalUserLabel = makeLabel (self, NEEDS_TRANS ("User Name"), NEEDS_TRANS ("Your TIDAL user acccount name"));
    outputDeviceGroup = makeGroup (self, NEEDS_TRANS ("Output Device"));
    inputChannelsLabel = makeLabel (self, NEEDS_TRANS ("Channels"));
    tidalPasswordLabel = makeLabel (self, NEEDS_TRANS ("Password"), NEEDS_TRANS ("Your TIDAL password"));
    itunesPathEditor = makeEditor (self, NEEDS_TRANS ("Location of local iTunes library"), juce::Colour (0x40C1C1C1));
    releaseSlider = makeSlider (self, *this, 0.0, 10.0, 1.0, 30, NEEDS_TRANS ("Release in ms"));
    inputChannelsBox = makeBox (self, *this);
    inputDeviceBox = makeBox (self, *this);
    tidalPasswordEditor = makeEditor (self, NEEDS_TRANS ("Tidal Account Password"), juce::Colour (0x40E5E5F3));
    tidalPasswordEditor->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    tidalUserEditor = makeEditor (self, NEEDS_TRANS ("Tidal User Account Name"), juce::Colour (0x40C1C1C1));
    tidalUserEditor->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    qualityBox = makeBox (self, *this);
    outputDeviceLabel = makeLabel (self, NEEDS_TRANS ("Device"), NEEDS_TRANS ("Set your sound output device"));
    outputDeviceBox = makeBox (self, *this, NEEDS_TRANS ("Output Device for audio. Arrow keys can also be used to set device."));
    outputChannelsLabel = makeLabel (self, NEEDS_TRANS ("Channels"), NEEDS_TRANS ("Set the sound output channels, when used with multichannel sound output devices"));
    outputChannelsBox = makeBox (self, *this, NEEDS_TRANS ("Output Channel Routing. Arrow keys can also be used to set device."));
    ditherFilterLabel = makeLabel (self, NEEDS_TRANS ("Filter"));
    ditherFilterBox = makeBox (self, *this);
    bitDepthLabel = makeLabel (self, NEEDS_TRANS ("Bit Depth"));
    bitDepthBox = makeBox (self, *this, NEEDS_TRANS ("Bit depth for dither"));
    frequencyLabel = makeLabel (self, NEEDS_TRANS ("Frequency"), NEEDS_TRANS ("Max Volume Setting"));
    frequencySlider = makeSlider (self, *this, 0.0, 20000.0, 10.0, 52, NEEDS_TRANS ("Frequency for Noise Shaped Dither"));
    outputRateLabel = makeLabel (self, NEEDS_TRANS ("Sample Rate"), NEEDS_TRANS ("Sample Rate for your hardware. This should be set at 44100.0 for use with TIDAL"));
    outputRateBox = makeBox (self, *this, NEEDS_TRANS ("Output Device Sample Rate"));
    inputRateLabel = makeLabel (self, NEEDS_TRANS ("Sample Rate"));
    inputRateBox = makeBox (self, *this);
    artworkCacheGroup = makeGroup (self, NEEDS_TRANS ("Artwork / Playlist Cache"));
    artworkCacheSlider = makeSlider (self, *this, 100.0, 1000.0, 50.0, 52, NEEDS_TRANS ("Memory (in Megabytes) to use for storing artwork."));
    qualityLabel = makeLabel (self, NEEDS_TRANS ("Quality"), NEEDS_TRANS ("Use High / Low settings to reduce skips and dropouts during low bandwidth periods"));
    closeButton = makeImageButton (self, *this, Icon::close, {}, true);
    tidalLoginButton = makeImageButton (self, *this, Icon::login, NEEDS_TRANS ("Login to Tidal"), false);

    tidalStatusLabel = makeLabel (self, {}, NEEDS_TRANS ("Tidal Login Status"));
    tidalStatusLabel->setColour (juce::Label::textColourId, juce::Colour (0xFF60B0E0));
    tidalStatusLabel->setColour (juce::Label::outlineColourId, groupOutline);
    tidalStatusLabel->setColour (juce::TextEditor::textColourId, juce::Colour (0xFF60B0E0));

    msLabel = makeLabel (self, "ms", NEEDS_TRANS ("Max Volume Setting"));

    versionLabel = makeLabel (self, "2.1", {}, {});
    versionLabel->setFont (juce::Font (12.0f, juce::Font::plain));
    versionLabel->setJustificationType (juce::Justification::centred);
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (0xFFEEEEEE));
    // Without its English text the label is passed over by refreshTranslatedTexts(). Otherwise a
    // language change would put back the text given above in place of the application version set
    // below.
    versionLabel->getProperties().remove (englishText);

    followSystemToggle = makeToggle (self, *this, NEEDS_TRANS ("Follow System Output Device"), NEEDS_TRANS ("Output Device will follow System Output Device and Sample Rate"));
    bufferSizeLabel = makeLabel (self, NEEDS_TRANS ("Buffer Size"), NEEDS_TRANS ("Use larger buffer size to reduce skips and dropouts."));
    bufferSizeBox = makeBox (self, *this, NEEDS_TRANS ("Output Device Buffer Size"));
    tidalLoginLogoutButton = makeImageButton (self, *this, Icon::login, NEEDS_TRANS ("Login and Logout of TIDAL"), false);
    remoteGroup = makeGroup (self, "Velmor Remote");
    enablePairingToggle = makeToggle (self, *this, NEEDS_TRANS ("Enable Pairing for Velmor Remote"), NEEDS_TRANS ("Enable Pairing for use with Velmor Remote"));
    enablePairingToggle->setToggleState (true, juce::dontSendNotification);
    clearCacheButton = makeImageButton (self, *this, Icon::clearCache, NEEDS_TRANS ("Clear the Playlist and Artwork Cache."), false);
    zyrGroup = makeGroup (self, NEEDS_TRANS ("Zyr Room Correction"));
    enableZyrToggle = makeToggle (self, *this, NEEDS_TRANS ("Enable Zyr Room Correction"),
                                  NEEDS_TRANS ("Enable Zyr Room Correction. The change takes effect after a restart."));
    enableZyrToggle->setToggleState (true, juce::dontSendNotification);
    languageGroup = makeGroup (self, NEEDS_TRANS ("Language"));
    languageBox = makeBox (self, *this);
    useAsRemoteToggle = makeToggle (self, *this, NEEDS_TRANS ("Use as Remote for Velmor Player"), NEEDS_TRANS ("Use with Velmor"));
    useAsRemoteToggle->setToggleState (true, juce::dontSendNotification);

    // Both calls need their boxes, sliders and toggles to exist already, so they come after the
    // last control is made.
    fillDeviceLists();
    initialiseDitherControls();

    // These controls are hidden but still have to exist: resized() places each of them, and
    // saveTidalLogin() reads tidalUserEditor. Dropping the creation of one would leave a null
    // pointer there.
    for (auto* unused : std::initializer_list<juce::Component*> {
             artworkCacheSlider.get(), artworkCacheGroup.get(), clearCacheButton.get(), tidalLoginGroup.get(), tidalUserLabel.get(),
             qualityLabel.get(), tidalPasswordLabel.get(), tidalUserEditor.get(), tidalPasswordEditor.get(), tidalLoginButton.get(),
             tidalStatusLabel.get(), qualityBox.get(), trackCacheSlider.get(), maxTracksLabel.get(), trackCacheGroup.get(),
             itunesPathButton.get(), libraryLabel.get(), itunesGroup.get(), itunesPathEditor.get() })
        unused->setVisible (false);

    enablePairingToggle->setToggleState ((bool) readSetting (SettingsKeys::enablepairing, false), juce::dontSendNotification);
    zyrGroup->setVisible (false);
    // Shown with the same default that buttonClicked() passes to toggleSetting(), so with nothing
    // stored the tick and the stored meaning agree. A notification here would reach
    // buttonClicked() and flip the stored value.
    checkUpdateToggle->setToggleState ((bool) readSetting (SettingsKeys::checkupdate, true), juce::dontSendNotification);
    fillLanguageList();
    useAsRemoteToggle->setToggleState (false, juce::dontSendNotification);

    // Both editors report here, but the callbacks act only on the user name; events from the
    // password editor are ignored.
    tidalUserEditor->addListener (this);
    tidalPasswordEditor->addListener (this);
    tidalPasswordEditor->setPasswordCharacter ((juce::juce_wchar) 0x25CF);

    versionLabel->setText (ProductInfo::applicationVersion, juce::dontSendNotification);

    // setSize() calls resized() before it returns, so every control placed there must have been
    // made by now.
    setSize (pageWidth, pageHeight);

    // The watcher calls on the message thread; the panel may be gone by then only if the
    // registration outlived it, which the destructor prevents, but the check costs nothing.
    if (auto* deviceWatcher = watcher())
        deviceWatcher->clientCallback = [safeThis = juce::Component::SafePointer<CPreferencesComponent> (this)]
        {
            if (safeThis != nullptr)
                safeThis->fillDeviceLists();
        };
}

// The body runs while the members still exist, which saveTidalLogin() needs because it reads the
// user name editor. The callback is taken away first, so the routing device cannot ask a
// half-destroyed page for a refill.
CPreferencesComponent::~CPreferencesComponent()
{
    // The routing device is asked for again and not remembered from the constructor, so one that
    // has gone in the meantime is simply skipped.
    if (auto* deviceWatcher = watcher())
        deviceWatcher->clientCallback = nullptr;

    // The password is never stored: the settings file is plain text.
    saveTidalLogin();
}

void CPreferencesComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

// The page is the left 600 x 480 pixels that the compact view shows in its settings width;
// every shown control lies inside it. The room-correction switch and the remote-use switch
// stay hidden; the TIDAL, iTunes and cache controls were hidden when they were made.
void CPreferencesComponent::resized()
{
    // The left column's groups run from x 4 to 274 and their boxes end at 97 + 170 = 267, which
    // leaves 7 pixels before the outline. A wider box has to stay within that.
    outputDeviceGroup->setBounds (4, 10, 270, 170);
    outputDeviceLabel->setBounds (10, 37, 80, 24);
    outputDeviceBox->setBounds (97, 37, 170, 24);
    outputChannelsLabel->setBounds (10, 66, 80, 24);
    outputChannelsBox->setBounds (97, 67, 170, 24);
    outputRateLabel->setBounds (10, 97, 90, 24);
    outputRateBox->setBounds (97, 97, 170, 24);
    bufferSizeLabel->setBounds (10, 125, 90, 24);
    bufferSizeBox->setBounds (97, 127, 170, 24);
    followSystemToggle->setBounds (13, 153, 240, 25);

    inputDeviceGroup->setBounds (4, 182, 270, 130);
    inputDeviceLabel->setBounds (10, 206, 80, 24);
    inputDeviceBox->setBounds (97, 209, 170, 24);
    inputChannelsLabel->setBounds (10, 243, 90, 24);
    inputChannelsBox->setBounds (97, 245, 170, 24);
    inputRateLabel->setBounds (10, 278, 90, 24);
    inputRateBox->setBounds (97, 280, 170, 24);

    // The right column starts at 292, 18 pixels after the left one ends. Its boxes end at 374 +
    // 180 = 554, inside the group's edge at 562.
    ditherGroup->setBounds (292, 10, 270, 170);
    typeLabel->setBounds (298, 37, 75, 24);
    ditherTypeBox->setBounds (374, 37, 180, 24);
    ditherFilterLabel->setBounds (298, 66, 75, 24);
    ditherFilterBox->setBounds (374, 67, 180, 24);
    bitDepthLabel->setBounds (298, 95, 80, 24);
    bitDepthBox->setBounds (374, 96, 180, 24);
    frequencyLabel->setBounds (298, 124, 80, 24);
    frequencySlider->setBounds (374, 125, 179, 22);
    releaseLabel->setBounds (298, 152, 80, 24);
    releaseSlider->setBounds (372, 153, 157, 24);
    msLabel->setBounds (532, 152, 25, 24);

    updatesGroup->setBounds (293, 182, 270, 45);
    checkUpdateToggle->setBounds (307, 194, 240, 27);
    languageGroup->setBounds (292, 226, 270, 55);
    languageBox->setBounds (316, 245, 224, 24);
    remoteGroup->setBounds (292, 284, 270, 45);
    enablePairingToggle->setBounds (301, 298, 240, 27);

    versionLabel->setBounds (0, 450, 50, 13);

    // Controls hidden by the constructor get bounds as well, some of them outside the page, like
    // this button at y 540. Showing one of those takes new bounds as well as setVisible().
    itunesPathButton->setBounds (378, 540, 180, 24);
    itunesGroup->setBounds (296, 518, 270, 58);
    libraryLabel->setBounds (302, 540, 75, 24);
    trackCacheGroup->setBounds (296, 401, 270, 54);
    trackCacheSlider->setBounds (378, 422, 180, 24);
    maxTracksLabel->setBounds (878, 373, 78, 24);
    tidalLoginGroup->setBounds (588, 470, 270, 145);
    tidalUserLabel->setBounds (594, 494, 80, 24);
    tidalPasswordLabel->setBounds (594, 527, 80, 24);
    itunesPathEditor->setBounds (376, 539, 180, 24);
    tidalPasswordEditor->setBounds (681, 528, 170, 24);
    tidalUserEditor->setBounds (681, 493, 170, 24);
    qualityBox->setBounds (771, 571, 80, 24);
    artworkCacheGroup->setBounds (296, 456, 270, 60);
    artworkCacheSlider->setBounds (378, 478, 180, 24);
    qualityLabel->setBounds (720, 571, 54, 24);
    closeButton->setBounds (864, 8, 40, 40);
    tidalLoginButton->setBounds (592, 560, 40, 40);
    tidalStatusLabel->setBounds (637, 571, 85, 24);
    tidalLoginLogoutButton->setBounds (594, 564, 40, 40);
    clearCacheButton->setBounds (312, 472, 40, 40);
    zyrGroup->setBounds (588, 412, 270, 45);
    enableZyrToggle->setBounds (597, 426, 240, 27);
    useAsRemoteToggle->setBounds (58, 290, 216, 27);

    // This runs at every layout, so making one of these four visible elsewhere would last only
    // until the next change of size.
    useAsRemoteToggle->setVisible (false);
    tidalLoginLogoutButton->setVisible (false);
    zyrGroup->setVisible (false);
    enableZyrToggle->setVisible (false);
}

// Saves when the user name is confirmed. Escape and loss of focus are routed through here too, so
// all three ways of leaving the field have the same effect.
void CPreferencesComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == tidalUserEditor.get())
        saveTidalLogin();
}

// Escape keeps what was typed and saves it, just as Return does; it does not bring the earlier
// name back.
void CPreferencesComponent::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    textEditorReturnKeyPressed (editor);
}

// Catches a name that was typed and then left by clicking elsewhere or tabbing on, without Return.
void CPreferencesComponent::textEditorFocusLost (juce::TextEditor& editor)
{
    textEditorReturnKeyPressed (editor);
}

// Takes the text directly from the editor, so the editor must still exist. The save follows at
// once because the destructor calls this too, with no later step on this page to do it.
void CPreferencesComponent::saveTidalLogin()
{
    writeSetting (SettingsKeys::tidallogin, tidalUserEditor->getText());
    saveSettingsNow();
}

// Flips the stored value and does not look at the button, so the two stay in step only if the
// button was first shown from the same key and default. With nothing stored and a default of true,
// the first click writes false.
void CPreferencesComponent::toggleSetting (const char* key, bool defaultValue)
{
    writeSetting (key, ! (bool) readSetting (key, defaultValue));
}

// Only the change from off to on brings up the message; switching off is stored quietly. A missing
// value counts as off, as it does in the constructor.
void CPreferencesComponent::togglePairing()
{
    const bool wasOn = (bool) readSetting (SettingsKeys::enablepairing, false);
    writeSetting (SettingsKeys::enablepairing, ! wasOn);

    if (! wasOn)
        if (auto* services = AppServices::get())
            services->dialogs().showAlert (juce::translate ("Please restart application to enable remote."), {});
}

// The new value is both stored and passed to the routing device, so it takes effect at once. The
// default of true has to match the one in fillDeviceLists(), which sets the tick.
void CPreferencesComponent::toggleFollowSystem()
{
    const bool follow = ! (bool) readSetting (SettingsKeys::devicefollowsystem, true);
    writeSetting (SettingsKeys::devicefollowsystem, follow);

    // Only what the routing does with a default the desktop picks: it goes on watching the
    // server either way, to keep "TavikStream" the default and to replace a lost output.
    if (auto* deviceWatcher = watcher())
        deviceWatcher->setFollowingSystemOutput (follow);
}

// A toggle button has already changed its own tick when this is called, so the branches below deal
// with the stored value and don't touch the button. Buttons without a branch do nothing.
void CPreferencesComponent::buttonClicked (juce::Button* button)
{
    if (button == checkUpdateToggle.get())
        toggleSetting (SettingsKeys::checkupdate, true);
    else if (button == enablePairingToggle.get())
        togglePairing();
    else if (button == enableZyrToggle.get())
        toggleSetting (SettingsKeys::enablezyr, false);
    else if (button == useAsRemoteToggle.get())
        writeSetting (SettingsKeys::usewithvelmor, true);
    else if (button == followSystemToggle.get())
        toggleFollowSystem();
    else if (button == closeButton.get())
    {
        // Leaving the settings deletes this panel: not from inside its own handler.
        if (host.leave)
            juce::MessageManager::callAsync (host.leave);
    }
    else if (button == clearCacheButton.get())
    {
        if (auto* services = AppServices::get())
            services->dialogs().confirm (juce::translate ("Clear Cache"),
                                         juce::translate ("This will clear your local cache of data and artwork.  Are you sure?"),
                                         [] (bool) {});
    }
}

// The cache sliders go to the settings and are saved at once, while the dither sliders write to
// the output stage's parameters. The casts to int lose nothing, since each of these sliders moves
// in whole-number steps.
void CPreferencesComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == trackCacheSlider.get())
    {
        writeSetting (SettingsKeys::cachesize, (int) slider->getValue());
        saveSettingsNow();
    }
    else if (slider == artworkCacheSlider.get())
    {
        writeSetting (SettingsKeys::artcachesize, (int) slider->getValue());
        saveSettingsNow();
    }
    else if (slider == frequencySlider.get())
    {
        writeDitherValue (MeterPosition::ditherFrequency, (int) slider->getValue());
    }
    else if (slider == releaseSlider.get())
    {
        writeDitherValue (MeterPosition::ditherRelease, (int) slider->getValue());
    }
}

// The lists are filled without notifications, so a call here means a choice by the user or one of
// the delayed notifications from initialiseDitherControls(). Handlers for device choices may
// therefore refill the boxes without being called again.
void CPreferencesComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == languageBox.get())
        chooseLanguage();
    else if (box == outputDeviceBox.get())
        selectDevice (false);
    else if (box == inputDeviceBox.get())
        selectDevice (true);
    else if (box == outputChannelsBox.get())
        selectChannelPair (false);
    else if (box == inputChannelsBox.get())
        selectChannelPair (true);
    else if (box == outputRateBox.get())
        selectOutputRate();
    else if (box == bufferSizeBox.get())
        selectBufferSize();
    else if (box == ditherTypeBox.get())
    {
        // The position is the stored value, so "None" writes 0. A box with nothing selected gives
        // -1, which must not be written.
        if (const auto position = box->getSelectedItemIndex(); position >= 0)
            writeDitherValue (MeterPosition::ditherType, position);
    }
    else if (box == ditherFilterBox.get())
    {
        if (const auto position = box->getSelectedItemIndex(); position >= 0)
            writeDitherValue (MeterPosition::ditherFilter, position);
    }
    else if (box == bitDepthBox.get())
    {
        // The parameter holds the depth in bits and not the position: the first entry writes 16,
        // the second 24, and no selection writes nothing.
        const auto position = box->getSelectedItemIndex();

        if (position == 0 || position == 1)
            writeDitherValue (MeterPosition::bitDepth, position == 0 ? 16 : 24);
    }
}

// Turns the stored code into a position in the table; "de" is at position 2 and selects German.
// The selection is made silently, because a notification would run chooseLanguage(), store the
// code again and reload the translations.
void CPreferencesComponent::fillLanguageList()
{
    languageBox->clear (juce::dontSendNotification);

    const auto code = readSetting (SettingsKeys::language, "en").toString();
    int position = 0;   // an unknown code shows English, the default

    for (int i = 0; i < (int) std::size (languageCodes); ++i)
        if (code == languageCodes[i])
            position = i;

    for (int i = 0; i < (int) std::size (languageNames); ++i)
        languageBox->addItem (juce::translate (languageNames[i]), i + 1);

    languageBox->setSelectedItemIndex (position, juce::dontSendNotification);
}

// loadTranslations() gets no argument, so the chosen code is stored before the call. With no
// selection the stored language stays as it is.
void CPreferencesComponent::chooseLanguage()
{
    const auto position = languageBox->getSelectedItemIndex();

    if (position < 0)
        return;

    // jmin keeps the position inside the code table even if the box should have more entries than
    // there are codes.
    writeSetting (SettingsKeys::language, languageCodes[juce::jmin (position, (int) std::size (languageCodes) - 1)]);

    if (auto* services = AppServices::get())
        services->loadTranslations();
}

// Translates again from the English text kept on each control. The text on screen can't serve for
// that: after a first translation it is no longer a key in the translations.
void CPreferencesComponent::refreshTranslatedTexts()
{
    // getChildren() gives the direct children only, so the inner labels that combo boxes and
    // sliders use for their own text are not touched here.
    for (auto* child : getChildren())
    {
        auto& properties = child->getProperties();

        if (properties.contains (englishText))
        {
            const auto text = properties[englishText].toString();
            const auto shown = text.isEmpty() ? juce::String() : juce::translate (text);

            // Toggle and image buttons are covered by the cast to Button. Sliders, boxes and
            // editors match none of the three casts and keep their contents, so text the user has
            // typed survives a language change.
            if (auto* label = dynamic_cast<juce::Label*> (child))
                label->setText (shown, juce::dontSendNotification);
            else if (auto* button = dynamic_cast<juce::Button*> (child))
                button->setButtonText (shown);
            else if (auto* group = dynamic_cast<juce::GroupComponent*> (child))
                group->setText (shown);
        }

        // Kept apart from the visible text because sliders, boxes and editors have a tooltip to
        // translate but no text of this kind.
        if (properties.contains (englishTooltip))
            setTooltip (*child, properties[englishTooltip].toString());

        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            box->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    }

    // Read before the texts change: the box answers no selection once its item's text
    // differs from the text it shows.
    const auto selected = ditherTypeBox->getSelectedId();

    // Items are changed in place by their id and not added anew, so ids and order, and with them
    // the stored dither type, stay the same. jmin keeps the loop within both the box and the
    // table.
    for (int i = 0; i < juce::jmin (ditherTypeBox->getNumItems(), (int) std::size (ditherTypeNames)); ++i)
        ditherTypeBox->changeItemText (ditherTypeBox->getItemId (i), juce::translate (ditherTypeNames[i]));

    // The box shows its item's text as it was when chosen: shown again, without telling anyone.
    if (selected != 0)
        ditherTypeBox->setSelectedId (selected, juce::dontSendNotification);

    // The channel pairs are named in the language too ("Left & Right").
    fillDeviceLists();
}

// Read from the document at each use and never kept, and it can be null. Callers that go on to
// outputSwitch() must check it first.
juce::AudioDeviceManager* CPreferencesComponent::deviceManager() const
{
    return graphDocument.deviceManager;
}

// Covers both a host without a routing function and a function that returns no device. Since
// nothing is kept, each caller works with the device the host has at that moment.
TavikHardwareDevice* CPreferencesComponent::watcher() const
{
    return host.routing ? host.routing() : nullptr;
}

// Brings the device boxes in line with the manager. It runs at construction, when the routing
// device reports a change, after a switch, when the user refuses a restart and after a language
// change. Without a manager the boxes keep what they show.
void CPreferencesComponent::fillDeviceLists()
{
    if (auto* manager = deviceManager())
    {
        // All the boxes are filled from this one reading, so they describe the same moment.
        const auto choices = DeviceChoices::read (*manager);

        fillBox (*outputDeviceBox, choices.outputs);
        fillBox (*outputRateBox, choices.outputRates);
        fillBox (*bufferSizeBox, choices.bufferSizes);
        fillBox (*outputChannelsBox, choices.outputPairs);
        fillBox (*inputDeviceBox, choices.inputs);
        // Here the id is the rate itself, so an entry shown as 48000 gets the id 48000. jmax turns
        // a rate of 0 into id 1, because 0 would mean no selection.
        fillBox (*inputRateBox, choices.inputRates, [] (int, double rate) { return juce::jmax (1, DeviceChoices::shownRate (rate)); });
        fillBox (*inputChannelsBox, choices.inputPairs);
    }

    // This only ever sets the tick. The toggle starts unticked and a click changes it by itself,
    // so with a stored false there is nothing to do here.
    if ((bool) readSetting (SettingsKeys::devicefollowsystem, true))
        followSystemToggle->setToggleState (true, juce::dontSendNotification);
}

// Makes a new object for each call, bound to the current manager and routing device. It
// dereferences the manager, so a caller has to know that there is one; the routing device may be
// null.
OutputSwitch CPreferencesComponent::outputSwitch() const
{
    return OutputSwitch (*deviceManager(), watcher());
}

// Every device choice ends here: the boxes show the device in use, and a failure (the
// previous device plays again) is told.
OutputSwitch::Result CPreferencesComponent::switchOutput (const OutputSwitch::Request& request, OutputSwitch::RatePolicy policy)
{
    // The refill runs for each outcome and before any message, so the boxes already show the real
    // device while the user reads it. The request holds its own copy of the choice and is not
    // affected when the boxes change.
    const auto result = outputSwitch().apply (request, policy);
    fillDeviceLists();

    if (result.outcome == OutputSwitch::Outcome::failed)
        if (auto* services = AppServices::get())
            services->dialogs().showAlert (juce::translate ("Error setting device."), result.error);

    return result;
}

// Tries the device at once and asks the user only when its sample rate differs. That question is
// answered in the callback below, which may run after this page has gone.
void CPreferencesComponent::selectDevice (bool isInput)
{
    auto& box = isInput ? *inputDeviceBox : *outputDeviceBox;

    // A selection of -1 means that no device is chosen, and its empty text would be no device name
    // to ask for.
    if (deviceManager() == nullptr || box.getSelectedItemIndex() < 0)
        return;

    // Only the side that was chosen is filled in; the other keeps the request's initial value. The
    // device is named by the text of the box, so the item texts have to be the device names.
    OutputSwitch::Request request;
    (isInput ? request.input : request.output) = box.getText();

    // "TavikStream" runs at the rate the system output had at start; an output at another
    // rate is only taken by a restart, which makes it again at that rate.
    if (switchOutput (request, OutputSwitch::RatePolicy::askFirst).outcome != OutputSwitch::Outcome::rateDiffers)
    {
        // Reached for a failed switch as well as for one that worked; switchOutput() has already
        // reported the failure.
        saveSettingsNow();
        return;
    }

    // Without services nobody can be asked, so the switch is not made. The boxes were refilled by
    // switchOutput() and show the device in use.
    auto* services = AppServices::get();

    if (services == nullptr)
        return;

    // The routing stays quiet while the user decides.
    auto* deviceWatcher = watcher();
    // Remembered so that the answer puts the earlier state back. Switching listening on regardless
    // would wake a routing device that had been quiet before the question.
    const bool wasListening = deviceWatcher != nullptr && deviceWatcher->isListening();

    if (deviceWatcher != nullptr)
        deviceWatcher->setListening (false);

    services->dialogs().confirm (
        juce::translate ("The Sample Rate of the the Output does match."),
        juce::translate ("Do you want to change sample rate and quit? ") + "\n" + juce::translate ("Relaunch Velmor Lumo+ to use new output."),
        [safeThis = juce::Component::SafePointer<CPreferencesComponent> (this),
         routingOf = host.routing, request, wasListening] (bool ok)
        {
            // Done before looking at the page, because the routing device must get its listening
            // state back even if the page was closed during the question. That is why the routing
            // function is captured by itself and not reached through the page.
            if (auto* routing = routingOf ? routingOf() : nullptr)
                routing->setListening (wasListening);

            if (safeThis != nullptr)
            {
                // Refusing leaves the device alone. The boxes are read once more, as the devices
                // may have changed while the question was open.
                if (ok)
                    safeThis->switchOutputAndQuit (request);
                else
                    safeThis->fillDeviceLists();
            }
        });
}

// Carries out the switch the user agreed to and then quits. The request comes by value because
// closeFirst is set on it here. The manager is used without a check, since selectDevice() has made
// sure of it before asking.
void CPreferencesComponent::switchOutputAndQuit (OutputSwitch::Request request)
{
    auto* manager = deviceManager();

    request.closeFirst = true;
    // switchAtOnce is needed here: with askFirst the differing rate would be reported again and
    // the device not changed.
    outputSwitch().apply (request, OutputSwitch::RatePolicy::switchAtOnce);
    // Gives the device time to open before the settings are saved and the quit is posted. The wait
    // has a limit, so a device that stays closed cannot hold up the quit for good.
    waitForDevice (*manager, true);
    saveSettingsNow();

    // The quit deletes this panel: it runs as a message of its own.
    juce::MessageManager::callAsync ([]
    {
        // Looked up when the message runs, not when it is posted, because the services may have
        // gone in between.
        if (auto* services = AppServices::get())
            services->requestQuit();
    });
}

// The position in the box is the number of the pair in the request, so the first entry is pair 0.
// Only the chosen side is set, and a box without a selection changes nothing.
void CPreferencesComponent::selectChannelPair (bool isInput)
{
    const auto pair = (isInput ? inputChannelsBox : outputChannelsBox)->getSelectedItemIndex();

    if (deviceManager() == nullptr || pair < 0)
        return;

    OutputSwitch::Request request;
    (isInput ? request.inputPair : request.outputPair) = pair;
    switchOutput (request, OutputSwitch::RatePolicy::switchAtOnce);
}

// One rate is set for the device as a whole, although there are two rate boxes. A position in a
// box is used as a position in the device's own list of rates, so both must have the same order.
void CPreferencesComponent::selectOutputRate()
{
    auto* manager = deviceManager();

    if (manager == nullptr)
        return;

    OutputSwitch::Request request;

    if (auto* device = manager->getCurrentAudioDevice())
    {
        const auto rates = device->getAvailableSampleRates();

        // The output box comes last and so wins. With rates of 44100, 48000 and 96000, input
        // position 1 and output position 2 give 96000; with no output selection, 48000 from the
        // input box remains. Positions outside the list are skipped.
        for (auto position : { inputRateBox->getSelectedItemIndex(), outputRateBox->getSelectedItemIndex() })
            if (position >= 0 && position < rates.size())
                request.sampleRate = rates[position];
    }

    switchOutput (request, OutputSwitch::RatePolicy::switchAtOnce);
}

// Goes directly to the device manager and not through switchOutput(), since just one field of the
// present setup changes. The position is looked up in DeviceChoices::bufferSizes, so the box must
// list the sizes in that order.
void CPreferencesComponent::selectBufferSize()
{
    auto* manager = deviceManager();
    const auto position = bufferSizeBox->getSelectedItemIndex();

    if (manager == nullptr || position < 0 || position >= (int) std::size (DeviceChoices::bufferSizes))
        return;

    // Starts from a copy of the current setup, so devices, channels and rate stay as they are. The
    // true below tells JUCE to treat the setup as the user's own choice, which it then keeps in
    // its saved state.
    auto setup = manager->getAudioDeviceSetup();
    setup.bufferSize = DeviceChoices::bufferSizes[position];
    manager->setAudioDeviceSetup (setup, true);
    saveSettingsNow();
}

TavikMeterAudioProcessor* CPreferencesComponent::findMetersProcessor() const
{
    return ModuleAccess::outputStage (graphDocument.graph.graph);
}

// Gives null unless there is an output stage with a set that has a bitDepth entry. That one entry
// is the test for the whole dither section: initialiseDitherControls() reads type, frequency and
// release without checking them, so a set with bitDepth has to have those too.
CParamSet* CPreferencesComponent::ditherSet() const
{
    if (auto* outputStage = findMetersProcessor())
        if (auto* set = outputStage->getParameterSet(); set != nullptr && set->at (MeterPosition::bitDepth) != nullptr)
            return set;

    return nullptr;
}

// Looks the set up anew for each write, because the output stage in the graph may have changed
// since the page was built. If there is no target, the value is dropped and the control still
// shows it.
void CPreferencesComponent::writeDitherValue (MeterPosition position, int value)
{
    if (auto* target = ModuleAccess::valueAt (ditherSet(), position))
        *target = juce::var (value);
}

// The shown values are set with asynchronous notifications, so each control whose shown
// value differs from the stored one writes it back: a bit depth other than 16 or 24
// becomes 16, a frequency off the 10 Hz steps the nearest step.
void CPreferencesComponent::initialiseDitherControls()
{
    // The listeners are already attached, so the boxes have to be emptied silently.
    ditherTypeBox->clear (juce::dontSendNotification);
    ditherFilterBox->clear (juce::dontSendNotification);
    bitDepthBox->clear (juce::dontSendNotification);

    // The order matters and not the ids: comboBoxChanged() takes the first entry as 16 bits and
    // the second as 24.
    bitDepthBox->addItem ("16", 1);
    bitDepthBox->addItem ("24", 2);

    // Counting starts at 1 because an item id of 0 means no selection. The ids are thus one higher
    // than the stored dither type.
    int id = 1;

    for (auto* type : ditherTypeNames)
        ditherTypeBox->addItem (juce::translate (type), id++);

    auto* set = ditherSet();

    // Without a set the choices are listed but none is selected, and the sliders stay at their
    // lowest values.
    if (set == nullptr)
        return;

    auto read = [set] (MeterPosition position) { return ModuleAccess::valueAt (set, position)->getValue(); };

    // The notification comes as a later message, after the constructor has returned, so
    // comboBoxChanged() finds a finished page. A stored 24 selects the second entry, and any other
    // value selects the first.
    bitDepthBox->setSelectedItemIndex ((int) read (MeterPosition::bitDepth) == 24 ? 1 : 0, juce::sendNotificationAsync);
    // The stored type is used directly as a position. A value with no entry in the table leaves
    // the box without a selection, and comboBoxChanged() then writes nothing.
    ditherTypeBox->setSelectedItemIndex ((int) read (MeterPosition::ditherType), juce::sendNotificationAsync);
    // The slider also keeps the value within its range, so a stored 25000 is shown, and then
    // written back, as 20000.
    frequencySlider->setValue ((double) read (MeterPosition::ditherFrequency), juce::sendNotificationAsync);
    releaseSlider->setValue ((double) read (MeterPosition::ditherRelease), juce::sendNotificationAsync);
}

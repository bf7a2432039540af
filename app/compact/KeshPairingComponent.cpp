#include "KeshPairingComponent.h"

#include "AppServices.h"

namespace
{
    const juce::Colour labelBlue (0xff60b0e1);

    juce::var setting (const juce::String& key, const juce::var& fallback)
    {
        if (auto* services = AppServices::get())
            return services->getSetting (key, fallback);
        return fallback;
    }

    int storedCode (int slot) { return setting ("remotecode" + juce::String (slot + 1), 0).toString().getIntValue(); }
    juce::String storedName (int slot) { return setting ("remotename" + juce::String (slot + 1), juce::String()).toString(); }
    juce::String storedAddress (int slot) { return setting ("remoteaddress" + juce::String (slot + 1), juce::String()).toString(); }

    // A paired phone as the page names it: its name and the address it paired from, since a
    // name can be copied.
    juce::String phoneOf (int slot)
    {
        const auto name = storedName (slot), address = storedAddress (slot);
        if (address.isEmpty())
            return name;
        return name.isEmpty() ? address : name + " (" + address + ")";
    }

    // A round button of 96 x 96 with its word, plain or highlighted.
    juce::Image roundButton (const juce::String& word, bool highlighted)
    {
        const auto key = (juce::int64) (word.hashCode64() * 2 + (highlighted ? 1 : 0)) ^ 0x5a17c0de;

        if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
            return cached;

        juce::Image image (juce::Image::ARGB, 96, 96, true);
        juce::Graphics g (image);
        const juce::Rectangle<float> ring (4.0f, 4.0f, 88.0f, 88.0f);
        g.setColour (highlighted ? juce::Colour (0xff1d4f6e) : juce::Colour (0xff151a1f));
        g.fillEllipse (ring);
        g.setColour (labelBlue.withAlpha (highlighted ? 1.0f : 0.85f));
        g.drawEllipse (ring.reduced (2.0f), 4.0f);
        g.setColour (highlighted ? juce::Colours::white : labelBlue);
        g.setFont (juce::Font ("Liberation Sans", 24.0f, juce::Font::bold));
        g.drawText (word, image.getBounds(), juce::Justification::centred);
        juce::ImageCache::addImageToCache (image, key);
        return image;
    }

    // The logo of 112 x 43: the product's name in two lines.
    juce::Image pairingLogo()
    {
        const juce::int64 key = 0x70a1c0de;

        if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
            return cached;

        juce::Image image (juce::Image::ARGB, 112, 43, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font ("Liberation Sans", 22.0f, juce::Font::bold));
        g.drawText ("Velmor", 0, 0, 112, 25, juce::Justification::centred);
        g.setColour (labelBlue);
        g.setFont (juce::Font ("Liberation Sans", 14.0f, juce::Font::plain));
        g.drawText ("Lumo+ Remote", 0, 24, 112, 18, juce::Justification::centred);
        juce::ImageCache::addImageToCache (image, key);
        return image;
    }

    template <typename ButtonType>
    std::unique_ptr<ButtonType> makeButton (const juce::String& word, const juce::String& tooltip)
    {
        auto button = std::make_unique<ButtonType> ("new button");
        button->setTooltip (tooltip);
        const auto normal = roundButton (word, false);
        const auto over = roundButton (word, true);
        button->setImages (false, true, true, normal, 1.0f, {}, over, 0.959f, {}, over, 1.0f, {});
        return button;
    }

    std::unique_ptr<juce::Label> makeLabel()
    {
        auto label = std::make_unique<juce::Label> ("new label", juce::String());
        label->setFont (juce::Font (15.0f));
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        return label;
    }
}

const PairingClock& PairingClock::system()
{
    struct System final : PairingClock
    {
        double nowMs() const override { return juce::Time::getMillisecondCounterHiRes(); }
    };
    static const System clock;
    return clock;
}

// Return in the code field confirms its code while Pair shows, when its key went down there
// after the code was offered: a Return held, or repeating, from before confirms nothing.
// The field tells the page when it takes and loses the focus (the confirmation rule's
// second condition).
class KeshPairingComponent::CodeEditor final : public juce::TextEditor
{
public:
    explicit CodeEditor (KeshPairingComponent& p) : juce::TextEditor ("new text editor"), panel (p) {}

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress (juce::KeyPress::returnKey))
        {
            const bool fresh = ! returnDown;
            returnDown = true;

            if (fresh && panel.mPairButton->isVisible())
                panel.confirmEnteredCode();
            return true;
        }

        // Escape goes on to the window, and so do the up and down keys, which move nothing
        // in one line and with Ctrl are the window's volume keys.
        if (key == juce::KeyPress (juce::KeyPress::escapeKey) || key.isKeyCode (juce::KeyPress::upKey)
            || key.isKeyCode (juce::KeyPress::downKey))
            return false;

        return juce::TextEditor::keyPressed (key);
    }

    // A key went down or up: once Return is up, its next key-down counts.
    bool keyStateChanged (bool isKeyDown) override
    {
        if (! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey))
            returnDown = false;
        return juce::TextEditor::keyStateChanged (isKeyDown);
    }

    // A Return already down now (held where the field could not hear it go down) counts
    // only once it went up: when a code is offered and when the field takes the focus.
    void takeReturnState() { returnDown = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey); }

    void focusGained (FocusChangeType cause) override
    {
        takeReturnState();
        panel.remember (PairingPageMemory::Focus::field);
        if (panel.windowHasFocus())
            panel.mConfirmRule.fieldFocused();
        juce::TextEditor::focusGained (cause);
    }

    void focusLost (FocusChangeType cause) override
    {
        panel.mConfirmRule.fieldLeft();
        juce::TextEditor::focusLost (cause);
    }

private:
    KeshPairingComponent& panel;
    bool returnDown = false;   // Return went down, in the field or before, and is not up yet
};

namespace
{
    // The mark of a focused button: a ring inside its bounds.
    void drawFocusMark (juce::Graphics& g, juce::Rectangle<float> area, float corner)
    {
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (area.reduced (1.5f), corner, 2.0f);
    }
}

// Return or Space on a focused Decline or Disconnect button presses it as the key is read.
// JUCE's own press posts the click, and a page made anew before it arrived (a phone's
// request makes one) dropped it with the old button: the key did nothing.
template <typename Base>
class KeshPairingComponent::PressedAtOnce : public Base
{
public:
    using Base::Base;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (this->isEnabled() && onKeyPress != nullptr
            && (key.isKeyCode (juce::KeyPress::returnKey) || key == juce::KeyPress (juce::KeyPress::spaceKey)))
        {
            onKeyPress();
            return true;
        }

        return Base::keyPressed (key);
    }

    std::function<void()> onKeyPress;
};

// A Disconnect button: it takes the keyboard focus only when the user tabs to it, so that
// no default focus and no stray key ever lands on it. Focused, it shows a ring.
class KeshPairingComponent::TabOnlyButton final : public PressedAtOnce<juce::ImageButton>
{
public:
    explicit TabOnlyButton (const juce::String& name) : PressedAtOnce<juce::ImageButton> (name)
    {
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    void takeFocusByTab()
    {
        setWantsKeyboardFocus (true);
        grabKeyboardFocus();
    }

    void focusLost (FocusChangeType cause) override
    {
        setWantsKeyboardFocus (false);
        juce::ImageButton::focusLost (cause);
        repaint();
    }

    void focusGained (FocusChangeType cause) override
    {
        juce::ImageButton::focusGained (cause);
        repaint();
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        juce::ImageButton::paintButton (g, highlighted, down);
        if (hasKeyboardFocus (false))
            drawFocusMark (g, getLocalBounds().toFloat(), (float) getWidth() / 2.0f);
    }
};

// Decline, which shows its focus as the Disconnect buttons do.
class KeshPairingComponent::DeclineButton final : public PressedAtOnce<juce::TextButton>
{
public:
    using PressedAtOnce<juce::TextButton>::PressedAtOnce;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        juce::TextButton::paintButton (g, highlighted, down);
        if (hasKeyboardFocus (false))
            drawFocusMark (g, getLocalBounds().toFloat(), 4.0f);
    }

    void focusGained (FocusChangeType cause) override
    {
        juce::TextButton::focusGained (cause);
        repaint();
    }

    void focusLost (FocusChangeType cause) override
    {
        juce::TextButton::focusLost (cause);
        repaint();
    }
};

KeshPairingComponent::KeshPairingComponent (RemotePairing* managerToUse, std::shared_ptr<PairingPageMemory> memory,
                                            const PairingClock* clock)
    : mMemory (memory != nullptr ? std::move (memory) : std::make_shared<PairingPageMemory>()),
      mConfirmRule (clock != nullptr ? *clock : PairingClock::system())
{
    mGroup = std::make_unique<juce::GroupComponent> ("new group", TRANS ("Pair Remote for iPhone or iPad"));
    mGroup->setColour (juce::GroupComponent::outlineColourId, juce::Colour (0x66cdcdcd));
    mGroup->setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    addAndMakeVisible (*mGroup);

    // Return reaches Pair through the window's key listener below, not as a shortcut: a
    // shortcut would also fire on the Return that presses a focused button.
    mPairButton = makeButton<juce::ImageButton> ("PAIR", TRANS ("Pair"));
    mPairButton->setWantsKeyboardFocus (false);
    mPairButton->setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (*mPairButton);

    mStatusLabel = makeLabel();
    addAndMakeVisible (*mStatusLabel);
    mHintLabel = makeLabel();
    addAndMakeVisible (*mHintLabel);
    mRequestLabel = makeLabel();
    addChildComponent (*mRequestLabel);

    mDisconnectButton1 = makeButton<TabOnlyButton> ("DISC", TRANS ("Disconnect from Remote"));
    addAndMakeVisible (*mDisconnectButton1);

    mCodeEditor = std::make_unique<CodeEditor> (*this);
    mCodeEditor->setMultiLine (false);
    mCodeEditor->setReturnKeyStartsNewLine (false);
    mCodeEditor->setReadOnly (false);
    mCodeEditor->setScrollbarsShown (false);
    mCodeEditor->setCaretVisible (true);
    mCodeEditor->setPopupMenuEnabled (false);
    mCodeEditor->setFont (juce::Font (24.0f));
    mCodeEditor->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    mCodeEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    mCodeEditor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40e5e5f3));
    mCodeEditor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00050505));
    mCodeEditor->setColour (juce::CaretComponent::caretColourId, juce::Colours::black);
    mCodeEditor->setWantsKeyboardFocus (true);
    addAndMakeVisible (*mCodeEditor);

    mDisconnectButton2 = makeButton<TabOnlyButton> ("DISC", TRANS ("Disconnect from Remote"));
    addAndMakeVisible (*mDisconnectButton2);

    mDeclineButton = std::make_unique<DeclineButton> (TRANS ("Decline"), TRANS ("Decline this pairing request"));
    mDeclineButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff151a1f));
    mDeclineButton->setColour (juce::TextButton::textColourOffId, labelBlue);
    mDeclineButton->setColour (juce::ComboBox::outlineColourId, labelBlue.withAlpha (0.85f));
    addChildComponent (*mDeclineButton);

    for (auto* b : { static_cast<juce::Button*> (mPairButton.get()), static_cast<juce::Button*> (mDisconnectButton1.get()),
                     static_cast<juce::Button*> (mDisconnectButton2.get()), static_cast<juce::Button*> (mDeclineButton.get()) })
        b->addListener (this);

    mDisconnectButton1->onKeyPress = [this] { buttonClicked (mDisconnectButton1.get()); };
    mDisconnectButton2->onKeyPress = [this] { buttonClicked (mDisconnectButton2.get()); };
    mDeclineButton->onKeyPress = [this] { buttonClicked (mDeclineButton.get()); };

    // Buttons take the focus only by Tab, after the code field.
    mDeclineButton->setMouseClickGrabsKeyboardFocus (false);

    mCodeEditor->setExplicitFocusOrder (1);
    mDeclineButton->setExplicitFocusOrder (2);
    mDisconnectButton1->setExplicitFocusOrder (3);
    mDisconnectButton2->setExplicitFocusOrder (4);
    mGroup->setExplicitFocusOrder (5);
    mStatusLabel->setExplicitFocusOrder (6);
    mHintLabel->setExplicitFocusOrder (6);
    mRequestLabel->setExplicitFocusOrder (6);

    // The page holds the focus itself whenever the code field is hidden, so that focus never
    // falls to a Disconnect button.
    setWantsKeyboardFocus (true);

    mLogo = pairingLogo();
    setSize (775, 600);

    mManager = managerToUse;

    if (mManager != nullptr)
        mManager->addChangeListener (this);

    mPairAttempted = false;
    mHintLabel->setText ({}, juce::dontSendNotification);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    setVisible (true);
    // A click anywhere on the page (its labels and buttons too) brings the user to the field.
    addMouseListener (this, true);
    mCodeEditor->addListener (this);
    mWaitingForManager = false;
    mConfirmRule.codeShown();   // the field as the page first shows it
    updatePairingStatus();
}

KeshPairingComponent::~KeshPairingComponent()
{
    // The children give the focus back to the page as they go: that is not the user's.
    mLeaving = true;
    if (auto* current = sharedRemotePairing)
        current->removeChangeListener (this);

    removeMouseListener (this);
    mCodeEditor->removeListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
}

// Whether the page's window holds the X input focus. Only then does the page move the
// keyboard focus: in JUCE, giving a component the focus asks the X server for it, which
// would take the keyboard from whatever program the user is typing in.
bool KeshPairingComponent::windowHasFocus() const
{
    auto* peer = getPeer();
    return isShowing() && peer != nullptr && peer->isFocused();
}

void KeshPairingComponent::focusCodeField()
{
    if (mCodeEditor->isVisible() && ! mCodeEditor->hasKeyboardFocus (false) && windowHasFocus())
        mCodeEditor->grabKeyboardFocus();
}

void KeshPairingComponent::restoreFocus()
{
    using Focus = PairingPageMemory::Focus;
    const auto where = mMemory->focus;

    if (where == Focus::field && mCodeEditor->isVisible())
        mCodeEditor->grabKeyboardFocus();
    else if (where == Focus::decline && mDeclineButton->isVisible())
        mDeclineButton->grabKeyboardFocus();
    else if (where == Focus::disconnect1 && mDisconnectButton1->isVisible())
        mDisconnectButton1->takeFocusByTab();
    else if (where == Focus::disconnect2 && mDisconnectButton2->isVisible())
        mDisconnectButton2->takeFocusByTab();
    else
        grabKeyboardFocus();
}

// Shown in the focused window, the page takes the keyboard focus, so that no key goes to
// what had it before the page came up; a page made anew puts it back where the user left
// it on the page before.
void KeshPairingComponent::parentHierarchyChanged()
{
    mWindowActive = windowHasFocus();

    if (mWindowActive && ! hasKeyboardFocus (true))
        restoreFocus();
}

void KeshPairingComponent::focusGained (FocusChangeType)
{
    mFocusOnArrival = false;
    remember (PairingPageMemory::Focus::page);
}

void KeshPairingComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != mDeclineButton.get())
        focusCodeField();
}

void KeshPairingComponent::globalFocusChanged (juce::Component* focused)
{
    const bool active = windowHasFocus();
    const bool activated = active && ! mWindowActive;
    mWindowActive = active;

    if (! active)
        return;

    // The user activated the window while a request waits: he comes to the field.
    if (activated && mOfferedCode != 0 && mCodeEditor->isVisible())
    {
        mFocusOnArrival = false;
        focusCodeField();
        return;
    }

    if (hasKeyboardFocus (true))
    {
        mFocusOnArrival = false;
        return;
    }

    // The page came up while its window had no keyboard focus, or the focus went nowhere in
    // the focused window: the window's default pick must not be where the next key lands.
    if (mFocusOnArrival || focused == nullptr)
        restoreFocus();
}

// Tab and Shift+Tab move through the page's shown controls: the code field, Decline and the
// Disconnect buttons, which only thus take the focus.
bool KeshPairingComponent::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::tabKey) || ! hasKeyboardFocus (true))
        return false;

    juce::Array<juce::Component*> controls;

    for (auto* c : { static_cast<juce::Component*> (mCodeEditor.get()), static_cast<juce::Component*> (mDeclineButton.get()),
                     static_cast<juce::Component*> (mDisconnectButton1.get()), static_cast<juce::Component*> (mDisconnectButton2.get()) })
        if (c->isVisible())
            controls.add (c);

    if (controls.isEmpty())
        return false;

    const int current = controls.indexOf (juce::Component::getCurrentlyFocusedComponent());
    const int step = key.getModifiers().isShiftDown() ? -1 : 1;
    const int next = current < 0 ? (step > 0 ? 0 : controls.size() - 1) : (current + step + controls.size()) % controls.size();
    auto* target = controls[next];

    if (auto* button = dynamic_cast<TabOnlyButton*> (target))
        button->takeFocusByTab();
    else
        target->grabKeyboardFocus();

    using Focus = PairingPageMemory::Focus;
    if (target != mCodeEditor.get())
        remember (target == mDeclineButton.get() ? Focus::decline
                                                 : target == mDisconnectButton1.get() ? Focus::disconnect1 : Focus::disconnect2);

    return true;
}

RemotePairing* KeshPairingComponent::manager() const
{
    return mManager != nullptr && mManager == sharedRemotePairing ? mManager : nullptr;
}

void KeshPairingComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.drawImage (mLogo, juce::Rectangle<float> (464.0f, 258.0f, 100.0f, 28.0f), juce::RectanglePlacement::centred);
}

void KeshPairingComponent::resized()
{
    mGroup->setBounds (46, 43, 584, 256);
    mPairButton->setBounds (400, 130, 64, 64);
    mStatusLabel->setBounds (90, 83, 480, 24);
    mHintLabel->setBounds (93, 216, 480, 24);
    mRequestLabel->setBounds (90, 194, 480, 22);
    mDisconnectButton1->setBounds (295, 130, 64, 64);
    mCodeEditor->setBounds (254, 145, 120, 36);
    mDisconnectButton2->setBounds (400, 130, 64, 64);
    mDeclineButton->setBounds (140, 148, 100, 30);
}

void KeshPairingComponent::updatePairingStatus()
{
    auto* m = manager();

    if (m == nullptr)
    {
        mWaitingForManager = true;
        mCodeEditor->setText ({}, false);
        mPairButton->setVisible (false);
        mDisconnectButton1->setVisible (false);
        mDisconnectButton2->setVisible (false);
        mDeclineButton->setVisible (false);
        mOfferedCode = 0;
        mCodeEditor->setVisible (false);   // nothing could take a code
        mStatusLabel->setText (juce::translate (pairingOffText), juce::dontSendNotification);
        mHintLabel->setText (juce::translate (restartText), juce::dontSendNotification);
        startTimer (1000);
        return;
    }

    stopTimer();
    mWaitingForManager = false;
    mStatusLabel->setColour (juce::Label::textColourId, labelBlue);
    mHintLabel->setColour (juce::Label::textColourId, labelBlue);

    const int c1 = storedCode (0), c2 = storedCode (1);
    const int offered = m->waitingCode();
    const bool waits = offered != 0 && offered != 1;

    // A request is offered while a slot is free, whatever name it gives.
    const bool prompt = (c1 == 0 && c2 == 0) || ((c1 == 0 || c2 == 0) && waits);

    if (prompt)
    {
        mHintLabel->setText (TRANS ("Click on Pair to connect Remote"), juce::dontSendNotification);
        const int shownBefore = mOfferedCode;
        mOfferedCode = waits ? offered : 0;
        const int freeSlot = c1 != 0 && c2 == 0 ? 1 : 0;
        const auto name = waits ? m->waitingName() : storedName (freeSlot);
        auto text = name.isNotEmpty() ? TRANS ("Please check the 4 digit code displayed on \"NAME\"").replace ("NAME", name)
                                      : TRANS ("Launch iOS app and check the 4 digit code.");

        // The address the request came from, so that a stranger using a known name shows.
        if (const auto address = waits ? m->waitingAddress() : juce::String(); address.isNotEmpty())
            text << " (" << address << ")";

        mStatusLabel->setText (text, juce::dontSendNotification);

        // A Return already down when a code is offered confirms nothing; a new request, or
        // the field coming back into view, starts the time to read its code again.
        const auto request = waits ? juce::String (offered) + "\n" + m->waitingName() + "\n" + m->waitingAddress() : juce::String();
        if (mOfferedCode != shownBefore)
            mCodeEditor->takeReturnState();
        if (request != mOfferedRequest || ! mCodeEditor->isVisible())
            mConfirmRule.codeShown();
        mOfferedRequest = request;

        mCodeEditor->setText (waits ? juce::String (offered) : juce::String(), false);
        mCodeEditor->setVisible (true);
        mRequestLabel->setVisible (false);
        mPairButton->setVisible (true);
        mDeclineButton->setVisible (waits);
        mDisconnectButton1->setVisible (false);
        mDisconnectButton2->setVisible (false);
        return;
    }

    mOfferedCode = 0;
    mOfferedRequest = {};
    const auto first = c1 != 0 ? phoneOf (0) : juce::String();
    const auto second = c2 != 0 ? phoneOf (1) : juce::String();
    const auto connectedText = c1 != 0 && c2 != 0
                                   ? TRANS ("Connected to NAME1, and NAME2").replace ("NAME1", first).replace ("NAME2", second)
                                   : TRANS ("Connected to NAME").replace ("NAME", first + second);
    mStatusLabel->setText (connectedText, juce::dontSendNotification);

    // With both slots paired, a waiting request is named, and why it cannot be paired.
    if (waits)
    {
        const auto name = m->waitingName(), address = m->waitingAddress();
        auto request = TRANS ("\"NAME\" asks to pair").replace ("NAME", name.isNotEmpty() ? name : address);
        if (name.isNotEmpty() && address.isNotEmpty())
            request << " (" << address << ")";
        mRequestLabel->setText (request, juce::dontSendNotification);
        mHintLabel->setText (juce::translate (RemotePairing::bothSlotsPairedText), juce::dontSendNotification);
    }
    else
    {
        mHintLabel->setText (TRANS ("Click on Disconnect to close connection or change devices"), juce::dontSendNotification);
    }

    mRequestLabel->setVisible (waits);

    // Each Disconnect button unpairs the phone it stands for.
    mShownSlots[0] = c1 != 0 ? 0 : 1;
    mShownSlots[1] = 1;

    mCodeEditor->setVisible (false);
    mPairButton->setVisible (false);
    mDeclineButton->setVisible (false);
    mDisconnectButton1->setVisible (true);
    mDisconnectButton2->setVisible (c1 != 0 && c2 != 0);
}

bool KeshPairingComponent::confirmEnteredCode()
{
    if (! mConfirmRule.allows())
    {
        mPairAttempted = false;
        mHintLabel->setText (juce::translate (confirmTooEarlyText), juce::dontSendNotification);
        return false;
    }

    pairWithEnteredCode();
    return true;
}

void KeshPairingComponent::pairWithEnteredCode()
{
    mPairAttempted = false;
    auto* m = manager();

    if (m == nullptr || (storedCode (0) != 0 && storedCode (1) != 0))
        return;

    const int code = codeOf (mCodeEditor->getText());
    mHintLabel->setText (TRANS ("Pairing..."), juce::dontSendNotification);
    m->pairWithCode (code);
    mPairAttempted = true;
}

int KeshPairingComponent::codeOf (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    long long value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (value * 10 + (*p - '0'), 2147483647LL);

    return (int) (negative ? -value : value);
}

void KeshPairingComponent::disconnectRemote (int index)
{
    auto* m = manager();

    if (m == nullptr)
        return;

    // The page keeps the keyboard focus: a request shown next is not armed by the key that
    // disconnected.
    remember (PairingPageMemory::Focus::page);

    if (mCodeEditor->hasKeyboardFocus (false) || mDisconnectButton1->hasKeyboardFocus (false)
        || mDisconnectButton2->hasKeyboardFocus (false))
        grabKeyboardFocus();

    m->unpair (storedCode (mShownSlots[index == 0 ? 0 : 1]));
    mCodeEditor->setText ({}, false);
}

void KeshPairingComponent::declineWaitingRequest()
{
    mPairAttempted = false;

    if (auto* m = manager(); m != nullptr && mOfferedCode != 0)
        m->decline (mOfferedCode);
}

void KeshPairingComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updatePairingStatus();

    if (auto* m = manager())
    {
        const auto refusal = m->refusalReason();

        if (mRequestLabel->isVisible())
            ;   // the reason the waiting request cannot be paired stays
        else if (m->lastAuthenticationSucceeded())
            mHintLabel->setText (TRANS ("Click on Disconnect to close connection"), juce::dontSendNotification);
        else if (mPairAttempted)
            mHintLabel->setText (refusal.isNotEmpty() ? refusal : TRANS ("Invalid Code"), juce::dontSendNotification);
        else
            mHintLabel->setText ({}, juce::dontSendNotification);
    }

    mPairAttempted = false;
}

void KeshPairingComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == mCodeEditor.get() && editor.getText().length() == 4)
        confirmEnteredCode();
}

void KeshPairingComponent::timerCallback()
{
    if (! mWaitingForManager)
        return;

    if (auto* current = sharedRemotePairing)
    {
        mManager = current;
        mManager->addChangeListener (this);
        updatePairingStatus();
    }
}

void KeshPairingComponent::buttonClicked (juce::Button* button)
{
    if (button == mPairButton.get())
        confirmEnteredCode();
    else if (button == mDisconnectButton1.get())
        disconnectRemote (0);
    else if (button == mDisconnectButton2.get())
        disconnectRemote (1);
    else if (button == mDeclineButton.get())
        declineWaitingRequest();
}

juce::TextEditor& KeshPairingComponent::codeEditor() const
{
    return *mCodeEditor;
}

juce::Button& KeshPairingComponent::declineButton() const
{
    return *mDeclineButton;
}

juce::Button& KeshPairingComponent::disconnectButton (int index) const
{
    return index == 0 ? *mDisconnectButton1 : *mDisconnectButton2;
}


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

    std::unique_ptr<juce::ImageButton> makeButton (const juce::String& word, const juce::String& tooltip)
    {
        auto button = std::make_unique<juce::ImageButton> ("new button");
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

// The code field passes Return and Escape on: Return presses Pair while it shows.
class KeshPairingComponent::CodeEditor final : public juce::TextEditor
{
public:
    explicit CodeEditor (KeshPairingComponent& p) : juce::TextEditor ("new text editor"), panel (p) {}

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress (juce::KeyPress::returnKey))
        {
            if (panel.mPairButton->isVisible())
                panel.pairWithEnteredCode();
            return true;
        }

        if (key == juce::KeyPress (juce::KeyPress::escapeKey))
            return false;

        return juce::TextEditor::keyPressed (key);
    }

private:
    KeshPairingComponent& panel;
};

KeshPairingComponent::KeshPairingComponent (RemotePairing* managerToUse)
{
    mGroup = std::make_unique<juce::GroupComponent> ("new group", TRANS ("Pair Remote for iPhone or iPad"));
    mGroup->setColour (juce::GroupComponent::outlineColourId, juce::Colour (0x66cdcdcd));
    mGroup->setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    addAndMakeVisible (*mGroup);

    mPairButton = makeButton ("PAIR", TRANS ("Pair"));
    mPairButton->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    mPairButton->setWantsKeyboardFocus (false);
    mPairButton->setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (*mPairButton);

    mStatusLabel = makeLabel();
    addAndMakeVisible (*mStatusLabel);
    mHintLabel = makeLabel();
    addAndMakeVisible (*mHintLabel);

    mDisconnectButton1 = makeButton ("DISC", TRANS ("Disconnect from Remote"));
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

    mDisconnectButton2 = makeButton ("DISC", TRANS ("Disconnect from Remote"));
    addAndMakeVisible (*mDisconnectButton2);

    for (auto* b : { mPairButton.get(), mDisconnectButton1.get(), mDisconnectButton2.get() })
    {
        b->addListener (this);
        b->setExplicitFocusOrder (1);
    }

    mGroup->setExplicitFocusOrder (2);
    mStatusLabel->setExplicitFocusOrder (3);
    mHintLabel->setExplicitFocusOrder (3);
    mCodeEditor->setExplicitFocusOrder (0);

    mLogo = pairingLogo();
    setSize (775, 600);

    mManager = managerToUse;

    if (mManager != nullptr)
        mManager->addChangeListener (this);

    mPairAttempted = false;
    mHintLabel->setText ({}, juce::dontSendNotification);
    setVisible (true);
    focusCodeField();
    mCodeEditor->addListener (this);
    mWaitingForManager = false;
    updatePairingStatus();
}

KeshPairingComponent::~KeshPairingComponent()
{
    if (auto* current = sharedRemotePairing)
        current->removeChangeListener (this);

    mCodeEditor->removeListener (this);
    stopTimer();
}

// The field takes the focus once the page is on screen (the main component shows it after
// making it).
void KeshPairingComponent::focusCodeField()
{
    if (isShowing() && mCodeEditor->isVisible())
        mCodeEditor->grabKeyboardFocus();
}

void KeshPairingComponent::parentHierarchyChanged()
{
    focusCodeField();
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
    mDisconnectButton1->setBounds (295, 130, 64, 64);
    mCodeEditor->setBounds (254, 145, 120, 36);
    mDisconnectButton2->setBounds (400, 130, 64, 64);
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
    const int p1 = m->pendingCode (0), p2 = m->pendingCode (1);
    const bool waits1 = p1 != 0 && p1 != 1;
    const bool waits2 = p2 != 0 && p2 != 1;

    bool prompt;
    if (c1 == 0 && c2 == 0)
        prompt = true;
    else if (c1 != 0 && c2 != 0)
        prompt = false;
    else if (c1 != 0)
        prompt = waits2;
    else
        prompt = waits1;

    if (prompt)
    {
        mHintLabel->setText (TRANS ("Click on Pair to connect Remote"), juce::dontSendNotification);
        const int slot = c1 != 0 && c2 == 0 ? 1 : 0;
        const int pending = m->pendingCode (slot);
        const auto waitingName = pending != 0 ? m->pendingName (slot) : juce::String();
        const auto name = waitingName.isNotEmpty() ? waitingName : storedName (slot);
        auto text = name.isNotEmpty() ? TRANS ("Please check the 4 digit code displayed on \"NAME\"").replace ("NAME", name)
                                      : TRANS ("Launch iOS app and check the 4 digit code.");

        // The address the request came from, so that a stranger using a known name shows.
        if (const auto address = pending != 0 ? m->pendingAddress (slot) : juce::String(); address.isNotEmpty())
            text << " (" << address << ")";

        mStatusLabel->setText (text, juce::dontSendNotification);

        mCodeEditor->setText (pending != 0 ? juce::String (pending) : juce::String(), false);
        mCodeEditor->setVisible (true);
        mPairButton->setVisible (true);
        mDisconnectButton1->setVisible (false);
        mDisconnectButton2->setVisible (false);
        return;
    }

    const auto first = c1 != 0 ? storedName (0) : juce::String();
    const auto second = c2 != 0 ? storedName (1) : juce::String();
    const auto connectedText = first.isNotEmpty() && second.isNotEmpty()
                                   ? TRANS ("Connected to NAME1, and NAME2").replace ("NAME1", first).replace ("NAME2", second)
                                   : TRANS ("Connected to NAME").replace ("NAME", first + second);
    mStatusLabel->setText (connectedText, juce::dontSendNotification);
    mHintLabel->setText (TRANS ("Click on Disconnect to close connection or change devices"), juce::dontSendNotification);
    mCodeEditor->setVisible (false);
    mPairButton->setVisible (false);
    mDisconnectButton1->setVisible (true);
    mDisconnectButton2->setVisible (first.isNotEmpty() && second.isNotEmpty());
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

    m->unpair (storedCode (index == 0 ? 0 : 1));
    mCodeEditor->setText ({}, false);
}

void KeshPairingComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updatePairingStatus();

    if (auto* m = manager())
    {
        if (m->lastAuthenticationSucceeded())
            mHintLabel->setText (TRANS ("Click on Disconnect to close connection"), juce::dontSendNotification);
        else
            mHintLabel->setText (mPairAttempted ? TRANS ("Invalid Code") : juce::String(), juce::dontSendNotification);
    }

    mPairAttempted = false;
}

void KeshPairingComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == mCodeEditor.get() && editor.getText().length() == 4)
        pairWithEnteredCode();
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
        pairWithEnteredCode();
    else if (button == mDisconnectButton1.get())
        disconnectRemote (0);
    else if (button == mDisconnectButton2.get())
        disconnectRemote (1);
}

juce::TextEditor& KeshPairingComponent::codeEditor() const
{
    return *mCodeEditor;
}

#pragma once

#include "PairingConfirmRule.h"
#include "RemotePairing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The remote page: pairs a phone and disconnects paired phones. It shows a prompt view (the
// code field, prefilled with the code of the request that waits, its name and address, the
// Pair button and Decline) or a connected view (the paired phones with the addresses they
// paired from, and one or two Disconnect buttons; with both slots paired, a waiting request
// is named there with the reason it cannot be paired), chosen from the stored pairing state
// ("remotecode1"/"remotecode2", "remotename1"/"remotename2", "remoteaddress1"/
// "remoteaddress2") and the manager's waiting request: the prompt view while a slot is free
// and a request waits or nothing is paired. Pair, Return in the code field or a fourth typed
// character confirms.
//
// The page comes up by itself when a phone asks, so no key acts on it unless the user chose
// where it goes. A request never moves the keyboard focus: the page takes it from a panel
// it replaces, and the code field only when the user comes to it (a click on the page or
// the field, Tab, or activating the window while a request waits). The page moves the
// focus only while its window holds the X input focus (JUCE asks the X server for it
// otherwise). A confirmation (Return in the field, a click on Pair, the fourth character
// typed) counts only when the user had time to read the code (PairingConfirmRule); one
// that comes too early only says so. A Return confirms only from the field, and only when
// its key went down after the code was offered. After a Disconnect the focus stays on the
// page itself. Where the user put the focus is kept in a PairingPageMemory that the page's
// owner holds, so that a page made anew for a request puts it back. A Disconnect button
// takes the focus only by Tab, never by a click or as a default; Decline and the
// Disconnect buttons show their focus, and Space presses them as Return does.
//
// Without a remote manager (pairing switched off) it says where to switch pairing on.
// Message thread only.
class KeshPairingComponent final : public juce::Component,
                                   public juce::TextEditor::Listener,
                                   public juce::ChangeListener,
                                   public juce::Timer,
                                   public juce::Button::Listener,
                                   private juce::FocusChangeListener
{
public:
    // manager: the program's remote manager, or null. memory: where the user left the focus
    // on the page, kept by the owner while the page shows (the page keeps its own when
    // null). clock: the time of the confirmation rule (the system's when null).
    explicit KeshPairingComponent (RemotePairing* manager, std::shared_ptr<PairingPageMemory> memory = nullptr,
                                   const PairingClock* clock = nullptr);
    ~KeshPairingComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void mouseDown (const juce::MouseEvent&) override;

    void updatePairingStatus();
    void pairWithEnteredCode();
    // A confirmation by the user (Return, Pair, the fourth character): sends the code when
    // the confirmation rule allows it, else shows confirmTooEarlyText. True when sent.
    bool confirmEnteredCode();
    void disconnectRemote (int index);
    void declineWaitingRequest();

    // The code typed into the field, read as C's atoi reads it: leading blanks and one
    // sign, then digits up to the first other character; 0 when no digit comes first.
    static int codeOf (const juce::String& text) noexcept;

    // For tests and screenshots.
    juce::String statusText() const { return mStatusLabel->getText(); }
    juce::String hintText() const { return mHintLabel->getText(); }
    juce::TextEditor& codeEditor() const;
    juce::Button& pairButton() const { return *mPairButton; }
    juce::Button& disconnectButton (int index) const;
    juce::Button& declineButton() const;
    juce::String requestText() const { return mRequestLabel->isVisible() ? mRequestLabel->getText() : juce::String(); }
    bool isWaitingForManager() const noexcept { return mWaitingForManager; }

    static constexpr const char* pairingOffText = NEEDS_TRANS ("Pairing is off: switch on \"Enable Pairing for Velmor Remote\" in SETUP.");
    static constexpr const char* restartText = NEEDS_TRANS ("Then quit and restart Velmor Lumo+ to pair a phone.");
    static constexpr const char* confirmTooEarlyText = NEEDS_TRANS ("Check the code on the phone, then confirm");

private:
    class CodeEditor;
    template <typename Base> class PressedAtOnce;
    class TabOnlyButton;
    class DeclineButton;

    bool windowHasFocus() const;
    // The user comes to the field: it takes the focus when it shows.
    void focusCodeField();
    // Puts the focus where the memory says the user left it, or on the page.
    void restoreFocus();
    void remember (PairingPageMemory::Focus where)
    {
        if (! mLeaving)
            mMemory->focus = where;
    }
    // Follows the window's activation: the field takes the focus when the user activates
    // the window while a request waits.
    void globalFocusChanged (juce::Component*) override;

    // The manager while it is still the program's one manager, else null.
    RemotePairing* manager() const;

    RemotePairing* mManager = nullptr;
    bool mPairAttempted = false;
    bool mWaitingForManager = false;
    std::unique_ptr<juce::GroupComponent> mGroup;
    std::unique_ptr<juce::ImageButton> mPairButton;
    std::unique_ptr<juce::Label> mStatusLabel;
    std::unique_ptr<juce::Label> mHintLabel;
    std::unique_ptr<TabOnlyButton> mDisconnectButton1;
    std::unique_ptr<CodeEditor> mCodeEditor;
    std::unique_ptr<TabOnlyButton> mDisconnectButton2;
    std::unique_ptr<DeclineButton> mDeclineButton;
    std::unique_ptr<juce::Label> mRequestLabel;             // a request that two paired phones leave waiting
    bool mFocusOnArrival = true;                            // not yet had the focus
    bool mLeaving = false;                                  // being deleted
    bool mWindowActive = false;                             // the window held the X input focus when last looked at
    std::shared_ptr<PairingPageMemory> mMemory;
    PairingConfirmRule mConfirmRule;
    juce::String mOfferedRequest;                           // the request whose code the field shows, as a key
    juce::Image mLogo;
    // The slots whose phones the connected view shows, in the Disconnect buttons' order.
    int mShownSlots[2] = { 0, 1 };
    // The code of the request the prompt view offers, 0 when none.
    int mOfferedCode = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeshPairingComponent)
};

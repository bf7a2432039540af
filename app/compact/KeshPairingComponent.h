#pragma once

#include "RemotePairing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The remote page: pairs a phone and disconnects paired phones. It shows a prompt view (the
// code field, prefilled with the code of the phone that waits, and the Pair button) or a
// connected view (the names of the paired phones and one or two Disconnect buttons), chosen
// from the stored pairing state ("remotecode1"/"remotecode2", "remotename1"/"remotename2")
// and the manager's waiting codes. Pair, Return or a fourth typed character confirms.
// Without a remote manager (pairing switched off) it says where to switch pairing on.
// Message thread only.
class KeshPairingComponent final : public juce::Component,
                                   public juce::TextEditor::Listener,
                                   public juce::ChangeListener,
                                   public juce::Timer,
                                   public juce::Button::Listener
{
public:
    // manager: the program's remote manager, or null.
    explicit KeshPairingComponent (RemotePairing* manager);
    ~KeshPairingComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    void updatePairingStatus();
    void pairWithEnteredCode();
    void disconnectRemote (int index);

    // The code typed into the field, read as C's atoi reads it: leading blanks and one
    // sign, then digits up to the first other character; 0 when no digit comes first.
    static int codeOf (const juce::String& text) noexcept;

    // For tests and screenshots.
    juce::String statusText() const { return mStatusLabel->getText(); }
    juce::String hintText() const { return mHintLabel->getText(); }
    juce::TextEditor& codeEditor() const;
    juce::Button& pairButton() const { return *mPairButton; }
    juce::Button& disconnectButton (int index) const { return index == 0 ? *mDisconnectButton1 : *mDisconnectButton2; }
    bool isWaitingForManager() const noexcept { return mWaitingForManager; }

    static constexpr const char* pairingOffText = NEEDS_TRANS ("Pairing is off: switch on \"Enable Pairing for Velmor Remote\" in SETUP.");
    static constexpr const char* restartText = NEEDS_TRANS ("Then quit and restart Velmor Lumo+ to pair a phone.");

private:
    class CodeEditor;

    void focusCodeField();

    // The manager while it is still the program's one manager, else null.
    RemotePairing* manager() const;

    RemotePairing* mManager = nullptr;
    bool mPairAttempted = false;
    bool mWaitingForManager = false;
    std::unique_ptr<juce::GroupComponent> mGroup;
    std::unique_ptr<juce::ImageButton> mPairButton;
    std::unique_ptr<juce::Label> mStatusLabel;
    std::unique_ptr<juce::Label> mHintLabel;
    std::unique_ptr<juce::ImageButton> mDisconnectButton1;
    std::unique_ptr<CodeEditor> mCodeEditor;
    std::unique_ptr<juce::ImageButton> mDisconnectButton2;
    juce::Image mLogo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeshPairingComponent)
};

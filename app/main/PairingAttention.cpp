/*
 * Each trigger runs update(), which works out the wanted hint afresh from the waiting code and the
 * window's peer, then changes only what differs from urgentWindow.
 */
#include "PairingAttention.h"

#include "XConnection.h"

PairingAttention::PairingAttention (RemotePairing& p, std::function<juce::Component*()> w)
    : pairing (p), window (std::move (w))
{
    pairing.addChangeListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // A request may already be waiting before the listeners are attached.
    update();
}

PairingAttention::~PairingAttention()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    pairing.removeChangeListener (this);
    stopTimer();
    clear();
}

void PairingAttention::clear()
{
    if (urgentWindow != nullptr)
        XConnection::setUrgent (urgentWindow, false);
    urgentWindow = nullptr;
}

void PairingAttention::update()
{
    auto* shown = window ? window() : nullptr;
    auto* peer = shown != nullptr ? shown->getPeer() : nullptr;
    void* handle = peer != nullptr ? peer->getNativeHandle() : nullptr;
    const bool waits = pairing.waitingCode() != 0;
    // A non-null handle implies a non-null peer, so isFocused() must come last.
    const bool urgent = waits && handle != nullptr && ! peer->isFocused();

    // If the native window changes from A to B, A loses the hint here and B gets it below.
    if (urgentWindow != nullptr && (! urgent || urgentWindow != handle))
        clear();

    // Recorded only on success, so a failed call is retried at the next update.
    if (urgent && urgentWindow == nullptr && XConnection::setUrgent (handle, true))
        urgentWindow = handle;

    // The window's activation and loss of focus are looked at while a request waits.
    if (waits)
    {
        if (! isTimerRunning())
            startTimer (300);
    }
    else
    {
        stopTimer();
    }
}

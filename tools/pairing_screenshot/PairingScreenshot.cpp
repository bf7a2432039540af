// Renders the remote page in its prompt view (a phone waits with its code) and its
// connected view (two phones paired) side by side into one PNG file:
//   pairing_screenshot <remote_page.png>
#include "FakeAppServices.h"
#include "KeshPairingComponent.h"

#include <cstdio>

namespace
{
    // A pairing state that stands still: the name and address follow from waiting, where 0 means
    // that nobody is asking, and the actions do nothing, so the page cannot change its own state.
    struct StillPairing : RemotePairing
    {
        int waiting = 0;
        int waitingCode() const override { return waiting; }
        juce::String waitingName() const override { return waiting != 0 ? "Anna's iPhone" : ""; }
        juce::String waitingAddress() const override { return waiting != 0 ? "192.168.1.20" : ""; }
        bool lastAuthenticationSucceeded() const override { return false; }
        void pairWithCode (int) override {}
        void decline (int) override {}
        void unpair (int) override {}
    };

    // Runs the message loop first so that pending updates reach the panel. The fixed area gives
    // both views the same size, which the sheet's layout relies on.
    juce::Image snapshot (KeshPairingComponent& panel)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        // The page's content lies in its upper part; the rest is black.
        return panel.createComponentSnapshot ({ 0, 0, 680, 330 }, true, 1.0f);
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: pairing_screenshot <remote_page.png>\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    FakeAppServices services;
    StillPairing pairing;
    // Points at a local object, so it is set back to nullptr once both panels are gone.
    sharedRemotePairing = &pairing;

    // Prompt view: the first remote has a name but code 0, while code 4711 is waiting.
    services.setSetting ("remotename1", "Anna's iPhone");
    services.setSetting ("remotecode1", 0);
    pairing.waiting = 4711;
    juce::Image prompt, connected;
    {
        KeshPairingComponent panel (&pairing);
        prompt = snapshot (panel);
    }

    // Connected view: the code that was waiting is now stored for the first remote, a second one
    // is added and nobody waits. A new panel is built, so nothing carries over from the prompt.
    services.setSetting ("remotecode1", 4711);
    services.setSetting ("remotename2", "Studio iPad");
    services.setSetting ("remotecode2", 2222);
    pairing.waiting = 0;
    {
        KeshPairingComponent panel (&pairing);
        connected = snapshot (panel);
    }
    sharedRemotePairing = nullptr;

    const int gap = 12;
    // With snapshots of 680 by 330 the sheet is 2 * 680 + 3 * 12 = 1396 wide and 330 + 2 * 12 =
    // 354 high.
    juce::Image sheet (juce::Image::RGB, prompt.getWidth() * 2 + gap * 3, prompt.getHeight() + gap * 2, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff1e2024));
        g.drawImageAt (prompt, gap, gap);
        g.drawImageAt (connected, prompt.getWidth() + gap * 2, gap);
    }

    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    file.getParentDirectory().createDirectory();
    // FileOutputStream would append to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (sheet, out))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}

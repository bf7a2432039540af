#pragma once

class GraphDocumentComponent;
class TavikHardwareDevice;

// What the compact view and its command list need of the main content that holds them: the
// graph document whose panels they show, the window's width, the device watcher, and the
// panel operations (each also sizes the window). The main content implements it and hands
// it to the view, which hands it on to its list; neither knows the main content's class.
// Message thread only.
class PanelHost
{
public:
    virtual ~PanelHost() = default;

    virtual GraphDocumentComponent& getGraphDocument() const = 0;
    virtual int getMainWindowWidth() const = 0;

    // The device watcher that keeps the system output on "TavikStream", or null.
    virtual TavikHardwareDevice* getHardwareDevice() const = 0;

    // The panel operations: each chooses the compact view's panel and the window's width.
    virtual void showEqualizerPanel (bool expand) = 0;
    virtual void showConditionerPanel (bool show) = 0;
    virtual void showSettingsPanel (bool force) = 0;
    virtual void showZyrPanel (bool expand) = 0;
    virtual void showPairingPanel (bool expand) = 0;
};

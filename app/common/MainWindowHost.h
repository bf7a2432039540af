#pragma once

class GraphDocumentComponent;
class TavikHardwareDevice;

// What the main content component needs of the main window. The application's window
// implements it; tests use a stand-in, so nothing here needs the application object.
class MainWindowHost
{
public:
    virtual ~MainWindowHost() = default;

    virtual int getMainWindowWidth() const = 0;

    // Gives the window a new width and height; its position stays.
    virtual void setMainWindowSize (int width, int height) = 0;

    // The graph document of the running engine, announced as soon as it exists (before any
    // module panel is made, since panels look modules up through the application) and
    // withdrawn with null before it goes.
    virtual void setGraphDocument (GraphDocumentComponent* document) = 0;

    // The device watcher that keeps the system output on "TavikStream"; null until the
    // start routine has made it, and again once the window has let it go.
    virtual TavikHardwareDevice* getHardwareDevice() const { return nullptr; }
};

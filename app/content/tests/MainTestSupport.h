#pragma once

#include "FakeAppServices.h"
#include "FakeAudioDeviceType.h"
#include "GraphTestSupport.h"
#include "KeshMainComponent.h"
#include "MainWindowHost.h"

#include <memory>
#include <vector>

// The main window as the main content component sees it: a width and a height, and the
// graph document it publishes, handed on to the application services as the real window
// does.
struct FakeMainWindow : MainWindowHost
{
    explicit FakeMainWindow (FakeAppServices& s) : services (s) {}

    int getMainWindowWidth() const override { return width; }
    void setMainWindowSize (int w, int h) override { width = w; height = h; }
    void setGraphDocument (GraphDocumentComponent* document) override;
    TavikHardwareDevice* getHardwareDevice() const override { return hardwareDevice; }

    FakeAppServices& services;
    int width = 1024;
    int height = 600;
    GraphDocumentComponent* graphDocument = nullptr;
    TavikHardwareDevice* hardwareDevice = nullptr;   // not owned
    std::vector<GraphDocumentComponent*> publishedDocuments;
};

// Everything the main content component needs, with a stand-in stereo device open.
struct MainComponentRig
{
    explicit MainComponentRig (bool withTavikStream = true, const juce::String& output = "Speakers");
    ~MainComponentRig();

    KeshMainComponent& start();
    void quit();

    juce::AudioProcessorGraph& graph() const;
    int connectionCount() const;

    FakeAppServices services;
    GraphTest::Formats formats;
    juce::AudioDeviceManager deviceManager;
    FakeMainWindow window { services };
    std::unique_ptr<KeshMainComponent> main;
};

#pragma once

#include "BBDNPanelComponent.h"
#include "Bbdn3AudioProcessorEditor.h"
#include "MessageLoop.h"
#include "ProcessorTestSupport.h"

#include <FakeAppServices.h>
#include <SettingsKeys.h>

#include <cstdlib>

// A prepared processor, application services with settings in
// memory and recording dialogs, a scratch settings and documents folder, and the editor.
struct PanelFixture
{
    explicit PanelFixture (bool expert = true, std::function<void (FakeAppServices&)> beforeEditor = {})
        : services (scratch.folder)
    {
        ::setenv ("XDG_DOCUMENTS_DIR", scratch.folder.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);

        if (expert)
            scratch.write ("DebugFlag", "");

        if (beforeEditor)
            beforeEditor (services);

        editor.reset (static_cast<Bbdn3AudioProcessorEditor*> (p.processor.createEditor()));
        MessageLoop::runFor (30);
    }

    ~PanelFixture()
    {
        editor = nullptr;
        ::unsetenv ("XDG_DOCUMENTS_DIR");
    }

    BBDNPanelComponent& panel() { return editor->getPanel(); }
    BBDNParamSet& model() { return *p.processor.getParamSet(); }
    int setting (const char* key) { return (int) services.getSetting (key, -1); }

    // A click as the user makes it: the button's own state change, then its listeners.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        MessageLoop::runFor (30);
    }

    ScratchFolder scratch;
    FakeAppServices services;
    PreparedProcessor p;
    std::unique_ptr<Bbdn3AudioProcessorEditor> editor;
};

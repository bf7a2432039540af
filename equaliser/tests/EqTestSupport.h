#pragma once

#include "CParamSet.h"
#include "DSPplugin.h"
#include "FakeAppServices.h"
#include "WexaMEQAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace EqTest
{
    // A private home for one test: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a
    // fresh temporary folder (removed afterwards), and the packaged resources are the
    // source tree's, or a folder of the test's own.
    class ScopedHome
    {
    public:
        ScopedHome();
        ~ScopedHome();

        juce::File root;
        juce::File dataFolder() const;        // $XDG_DATA_HOME/Tavik Studio
        juce::File documentsFolder() const;

        // Points the packaged resources at a folder of the test's own.
        void useResources (const juce::File& resources);

    private:
        std::vector<std::pair<std::string, std::string>> saved;
        void set (const char* name, const juce::String& value);
    };

    // Records every call an equaliser core receives.
    struct CoreLog
    {
        std::mutex lock;
        std::vector<std::pair<int, float>> parameters;   // (index, value), every core
        int coresMade = 0;
        int resets = 0;
        bool emitNaN = false;   // the next processed block comes out as NaN

        void clear();
        // The values each core index received since the last clear, per core, in order.
        std::vector<std::pair<int, float>> take();
    };

    class RecordingCore : public DSPplugin
    {
    public:
        explicit RecordingCore (std::shared_ptr<CoreLog> l) : log (std::move (l)) {}
        void setSampleRate (float) override {}
        void processFloat (const float* in, float* out, int frames) override;
        void processDouble (const double* in, double* out, int frames) override;
        void reset() override;
        int getLatency() override { return 0; }
        void setParameter (int index, const float* value) override;
        void getData (int, void*) override {}

    private:
        std::shared_ptr<CoreLog> log;
    };

    WexaMEQAudioProcessor::CoreFactory recordingFactory (std::shared_ptr<CoreLog> log);

    // The live value at a position of a processor's set.
    CParamValue& live (WexaMEQAudioProcessor& processor, EqPosition position);

    // The vars of a set, by position.
    std::vector<juce::var> varsOf (const CParamSet& set);

    // Writes bytes into a file (made with its folders).
    void writeBytes (const juce::File& file, const juce::String& text);

    // A valid preset text: the equaliser's table defaults with a name and a first frequency.
    juce::String presetText (const juce::String& name, double freq1 = 100.0, const juce::String& category = "EQ Presets");
}

// Renders the noise-reduction editor, expert face shown, after learning an estimate from
// a coloured noise, into a PNG file:
//   noise_reduction_screenshot <output.png>
#include "Bbdn3AudioProcessor.h"
#include "Bbdn3AudioProcessorEditor.h"

#include <AppServices.h>
#include <TavikLookAndFeel.h>

#include <cstdio>
#include <map>
#include <random>

namespace
{
    // Drops every request without calling its callback, so no window can open and block the run,
    // and code waiting for an answer is not continued.
    class SilentDialogs : public Dialogs
    {
    public:
        void showAlert (const juce::String&, const juce::String&, std::function<void()>) override {}
        void confirm (const juce::String&, const juce::String&, std::function<void (bool)>) override {}
        void chooseFileToOpen (const juce::String&, const juce::File&, const juce::String&, std::function<void (const juce::File&)>) override {}
        void chooseFileToSave (const juce::String&, const juce::File&, const juce::String&, std::function<void (const juce::File&)>) override {}
        void showMenu (const juce::PopupMenu&, std::function<void (int)>) override {}
    };

    // Settings in memory and a settings folder holding the marker that shows the expert face.
    class ScreenshotServices : public AppServices
    {
    public:
        // TemporaryFile just picks a name, so the folder has to be created here. The object
        // installs itself last, when the folder and the settings are complete.
        ScreenshotServices()
        {
            folder.getFile().createDirectory();
            folder.getFile().getChildFile ("DebugFlag").create();
            settings["nrpreset"] = 4;
            settings["nrmode"] = 0;
            settings["nrbypass"] = 0;
            install (this);
        }

        // Uninstalls first, so nobody can reach the object through AppServices while its members
        // are being destroyed. The folder is deleted with its contents because it is not empty.
        ~ScreenshotServices() override
        {
            install (nullptr);
            folder.getFile().deleteRecursively();
        }

        // Looks the key up with find, so asking for an unknown key returns the caller's default
        // without adding an entry.
        juce::var getSetting (const juce::String& key, const juce::var& defaultValue) override
        {
            const auto found = settings.find (key);
            return found != settings.end() ? found->second : defaultValue;
        }

        void setSetting (const juce::String& key, const juce::var& value) override { settings[key] = value; }
        void saveSettingsIfNeeded() override {}
        Dialogs& dialogs() override { return silent; }
        bool createZyrEngine() override { return false; }
        juce::File settingsFolder() override { return folder.getFile(); }

    private:
        juce::TemporaryFile folder;
        std::map<juce::String, juce::var> settings;
        SilentDialogs silent;
    };

    // Noise falling off towards high frequencies, as a hiss and hum would.
    void learnEstimate (Bbdn3AudioProcessor& processor)
    {
        // Has to come before the blocks below, which supply the noise to be learnt.
        processor.startEstimate();

        // The fixed seed makes repeated runs of the same build learn from the same noise.
        std::mt19937 generator (7);
        std::normal_distribution<float> white (0.0f, 0.05f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float low = 0.0f;

        // 24 blocks of 512 samples are 12288 samples, about 0.28 s at 44.1 kHz.
        for (int block = 0; block < 24; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                // A one-pole low-pass: each step moves low by 5 % of its distance to a new random
                // value, so from 0 an input of 0.1 gives 0.005. At 44.1 kHz the corner lies near
                // 360 Hz.
                low += 0.05f * (white (generator) - low);
                // The second, independent draw adds a weak white floor, so the high frequencies do
                // not fade away entirely.
                const float sample = low * 4.0f + 0.1f * white (generator);
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
        }

        // Called directly, so the step that the timer would trigger has run before the function
        // returns.
        processor.timerCallback();
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TavikLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    int result = 0;
    {
        // The services must be installed before the processor is made. Destruction runs in
        // reverse: editor, processor, then services.
        ScreenshotServices services;
        Bbdn3AudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, 44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        // The editor applies the stored level first; the learnt estimate then stays shown.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        learnEstimate (processor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        output.getParentDirectory().createDirectory();
        juce::FileOutputStream out (output);
        juce::PNGImageFormat png;

        // An existing file is opened at its end. The position therefore goes back to 0 before
        // truncate, which cuts the file at the current position; otherwise remains of an old
        // picture would stay in the file. The checks stop at the first failure.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk() || ! png.writeImageToStream (image, out))
        {
            std::fprintf (stderr, "cannot write %s\n", output.getFullPathName().toRawUTF8());
            result = 1;
        }
    }

    // Clears the default pointer before the look-and-feel it refers to is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}

// Renders the equaliser editor with a factory preset into a PNG file:
//   equaliser_screenshot <output.png> [preset name]
#include "CParamSet.h"
#include "TavikLookAndFeel.h"
#include "WexaMEQAudioProcessor.h"
#include "WexaMEQAudioProcessorEditor.h"
#include "WexaMEQPanelComponent.h"

#include <cstdio>

// Drives a real processor and editor: the preset is picked through the panel's chooser, the
// message loop runs briefly, then the panel is snapshotted. Returns 0 on success, 1 if the image
// can't be written, 2 without an output path.
int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output.png> [preset name]\n", argv[0]);
        return 2;
    }
    // A relative path resolves against the working directory; an absolute one is used as it is.
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String presetName (argc > 2 ? argv[2] : "Vocal Clarity");

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TavikLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    int result = 0;
    {
        // This scope destroys the editor, then the processor, while the look and feel and JUCE are
        // still alive.
        WexaMEQAudioProcessor processor;
        processor.loadFactoryPresets();
        processor.prepareToPlay (48000.0, 512);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& panel = static_cast<WexaMEQAudioProcessorEditor&> (*editor).getPanel();
        const auto& presets = processor.getPresets();
        for (int i = 0; i < presets.size(); ++i)
            if (presets[i]->name == presetName)
                panel.getPresetChooser().selectPreset (i);

        // Let the values' notifications reach the panel and the curve.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        output.getParentDirectory().createDirectory();
        juce::FileOutputStream out (output);
        juce::PNGImageFormat png;
        // FileOutputStream starts at the end of an existing file, so rewind and truncate first;
        // otherwise the PNG would be appended to the old contents.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk() || ! png.writeImageToStream (image, out))
        {
            std::fprintf (stderr, "cannot write %s\n", output.getFullPathName().toRawUTF8());
            result = 1;
        }
    }

    // Clears the default before the local lookAndFeel it points to is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}

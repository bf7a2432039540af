// Renders the output-stage panels and the room-correction panels into two PNG files:
//   module_screenshots <output_stage.png> <room_correction.png>
#include "FakeAppServices.h"
#include "TavikLookAndFeel.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikMeterAudioProcessorEditor.h"
#include "TavikMeterPanelBase.h"
#include "TavikZyrAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"

#include <cmath>
#include <cstdio>

namespace
{
    // Blocks for 200 ms while the message thread's queue is handled, so asynchronous updates
    // posted by the code before the call are delivered before the next step relies on them.
    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (200); }

    // Returns false when the file cannot be opened or the PNG cannot be encoded; main turns that
    // into exit code 1.
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // JUCE opens an existing file for appending, so an old picture has to go first or the new
        // PNG would be written behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    // Places snapshots of components side by side on the panels' dark background.
    juce::Image compose (const juce::Array<juce::Component*>& parts, int gap)
    {
        // The width starts with the left gap and each part adds itself plus the gap to its right.
        // Parts 100 and 200 wide with a gap of 12 give 12 + 112 + 212 = 336. The height is that of
        // the tallest part, with a gap added above and below.
        int width = gap, height = 0;
        for (auto* c : parts)
        {
            width += c->getWidth() + gap;
            height = juce::jmax (height, c->getHeight());
        }
        juce::Image sheet (juce::Image::ARGB, width, height + 2 * gap, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xFF1E2024));
        int x = gap;
        // Advances x by the same amounts as the width loop, so the last part ends exactly one gap
        // before the right edge.
        for (auto* c : parts)
        {
            g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f), x, gap);
            x += c->getWidth() + gap;
        }
        return sheet;
    }

    // Plays one block of a test tone through the meter processor and shows the resulting levels in
    // three layouts, all reading the same processor.
    juce::Image outputStage (FakeAppServices& services)
    {
        // Stored before the processor is constructed, so the value is already there whenever the
        // processor first asks for it.
        services.setSetting ("maingain", -12);
        TavikMeterAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, 48000.0, 4800);
        processor.prepareToPlay (48000.0, 4800);
        processor.getParameterSet()->at (MeterPosition::gain)->setValue (-18.0);

        juce::AudioBuffer<float> buffer (2, 4800);
        juce::MidiBuffer midi;
        // A 440 Hz sine: 4800 samples at 48 kHz last 0.1 s, which is 44 whole cycles. The right
        // channel has half the amplitude, about 6 dB below the left, so the two channels can be
        // told apart.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0;
            buffer.setSample (0, i, (float) std::sin (phase));
            buffer.setSample (1, i, (float) (0.5 * std::sin (phase)));
        }
        pump();
        processor.processBlock (buffer, midi);

        // Owns the editors, while parts holds plain pointers to them. Being declared after the
        // processor, it is destroyed first, so no editor outlives the processor it refers to.
        juce::OwnedArray<TavikMeterAudioProcessorEditor> editors;
        juce::Array<juce::Component*> parts;
        using Layout = TavikMeterAudioProcessorEditor::Layout;
        for (int layout : { Layout::strip, Layout::tall, Layout::wide })
        {
            auto* editor = editors.add (new TavikMeterAudioProcessorEditor (processor));
            editor->setViewMode (layout);
            // Stops the timer and makes one tick by hand, so the picture does not depend on how
            // many ticks would fit into the waiting time.
            editor->getPanel()->stopTimer();
            editor->getPanel()->timerCallback();
            parts.add (editor);
        }
        pump();
        return compose (parts, 12);
    }

    juce::Image roomCorrection (const juce::File& filters)
    {
        filters.createDirectory();
        const auto living = filters.getChildFile ("Living Room.filter");
        const auto desk = filters.getChildFile ("Desk.filter");
        // The content is a placeholder; what matters here is that the paths set below name
        // existing files.
        living.replaceWithText ("example");
        desk.replaceWithText ("example");

        TavikZyrAudioProcessor processor;
        processor.initialise();
        auto& set = *processor.getParameterSet();
        set.at (ZyrParam::path (0))->setValue (living.getFullPathName());
        set.at (ZyrParam::path (1))->setValue (desk.getFullPathName());
        set.at (ZyrParam::path (2))->setValue ("-");
        set.at (ZyrParam::path (3))->setValue ("-");
        set.at (ZyrParam::gain (0))->setValue (-3.0);
        set.at (ZyrParam::gain (1))->setValue (1.5);
        set.at (ZyrPosition::preset)->setValue (0);
        set.at (ZyrPosition::bypass)->setValue (0);
        pump();

        // Both editors are locals declared after the processor, so they are destroyed before it,
        // and compose has drawn them by then.
        TavikZyrAudioProcessorEditor compact (&processor), wide (&processor);
        compact.setViewMode (TavikZyrAudioProcessorEditor::ViewMode::compact);
        wide.setViewMode (TavikZyrAudioProcessorEditor::ViewMode::wide);
        pump();
        return compose ({ &compact, &wide }, 12);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <output_stage.png> <room_correction.png>\n", argv[0]);
        return 2;
    }
    // Relative arguments are resolved against the working directory, while absolute paths are
    // taken as they are.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File outputStageFile (cwd.getChildFile (argv[1])), roomCorrectionFile (cwd.getChildFile (argv[2]));

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TavikLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    int result = 0;
    {
        // The inner scope destroys the services while the JUCE runtime and the look-and-feel still
        // exist.
        juce::TemporaryFile scratch;
        FakeAppServices services (scratch.getFile());
        if (! writePng (outputStage (services), outputStageFile))
            result = 1;
        if (! writePng (roomCorrection (scratch.getFile().getChildFile ("Filters")), roomCorrectionFile))
            result = 1;
        // The scratch path has become a folder with files in it, which the plain delete of
        // TemporaryFile would not remove.
        scratch.getFile().deleteRecursively();
        services.fakeDialogs.clear();
    }

    // JUCE keeps a bare pointer to the default look-and-feel, so it is reset before the local
    // object goes.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    if (result != 0)
        std::fprintf (stderr, "cannot write the screenshots\n");
    return result;
}

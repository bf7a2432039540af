/*
 * Checks the draggable level curve: its mapping between axes and pixels, what a node drag does to
 * the estimate, and the pixels it paints. Mouse events are built by hand and passed straight to
 * the curve's handlers, so no real pointer is needed. A drag should show up in the node's
 * position, the document's point, the model's current entry, the estimateValue counter and the
 * processor's parameter listeners. Effects that arrive through messages are looked at after the
 * message loop has run for a moment.
 */
#include "PanelTestSupport.h"

#include "MessageLoop.h"

namespace
{
    // Counts change notices by parameter index. Reading an index that was not reported gives 0,
    // since the map's operator[] creates the entry.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++counts[index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, int> counts;
    };

    // Positions are relative to c. The last argument marks the event as dragged when pos differs
    // from down, so a press passes the same point twice.
    juce::MouseEvent eventOn (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, pos, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0, 0, 0, 0,
                                 &c, &c, now, down, now, 1, pos != down);
    }

    // Presses a node and drags it dy pixels down (up when negative), as the mouse would.
    void dragNode (BBDNDragPanelComponent& curve, juce::Button& node, int dy)
    {
        // No mouseUp is sent, so the drag stays open and the value label can still be examined. A
        // caller that wants the drag ended sends mouseUp itself.
        const juce::Point<float> grab (6.0f, 6.0f);
        curve.mouseDown (eventOn (node, grab, grab));
        curve.mouseDrag (eventOn (node, grab.translated (0.0f, (float) dy), grab));
    }
}

TEST (NoiseEstimateCurve, AxesAndNodes)
{
    PanelFixture f;
    auto& curve = *f.panel().curveEditor;

    EXPECT_EQ (curve.getBounds(), juce::Rectangle<int> (359, 145, 350, 175));
    EXPECT_EQ (curve.findNode (0)->getX(), 0);
    EXPECT_EQ ((int) curve.frequencyToX (1000.0), 201);
    // 0 dB lies above the -5 dB top edge and is held at row 0. The other rows fit about 0.857 dB
    // per pixel: -60 is 55 dB below the top, 55 / 0.857 = 64.2, row 64.
    EXPECT_EQ ((int) curve.levelToY (0.0), 0);
    EXPECT_EQ ((int) curve.levelToY (-10.0), 5);
    EXPECT_EQ ((int) curve.levelToY (-60.0), 64);
    EXPECT_EQ ((int) curve.levelToY (-150.0), 169);
    EXPECT_DOUBLE_EQ (BBDNDragPanelComponent::yToLevel (0), -5.0);
    EXPECT_DOUBLE_EQ (BBDNDragPanelComponent::yToLevel (64), -59.9);
    // Row 163 is the lowest a node's top can take: the panel is 175 high and the node needs 12
    // rows.
    EXPECT_DOUBLE_EQ (BBDNDragPanelComponent::yToLevel (163), -144.8);

    // At 44.1 kHz the points from 28223 Hz up lie beyond the axis.
    EXPECT_EQ (curve.getNumNodes(), 27);
    EXPECT_EQ (curve.findNode (27), nullptr);

    // The old editor goes first and takes its curve with it, so the reference curve must not be
    // used from here on.
    f.editor = nullptr;
    f.p.processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    f.p.processor.prepareToPlay (48000.0, 512);
    f.editor.reset (static_cast<Bbdn3AudioProcessorEditor*> (f.p.processor.createEditor()));
    auto& wide = *f.panel().curveEditor;
    EXPECT_NE (wide.findNode (29), nullptr);   // 48000 Hz
    EXPECT_EQ (wide.findNode (30), nullptr);   // 62000 Hz
}

TEST (NoiseEstimateCurve, DraggingChangesOnePointsLevelWithinLimitsAndNotifiesOnce)
{
    PanelFixture f;
    auto& model = f.model();
    auto& curve = *f.panel().curveEditor;
    // A copy, because the drag changes the document's points in place.
    const auto before = model.estimateDocument->points;
    const int counter = model.estimateValue.getValue();
    Recorder recorder;
    f.p.processor.addListener (&recorder);

    auto* node = curve.findNode (10);
    ASSERT_NE (node, nullptr);
    const int x = node->getX();
    dragNode (curve, *node, 20);

    ASSERT_NE (curve.getValueLabel(), nullptr);
    // Worked out from where the node ended up, with the function the curve's scale is defined by,
    // so the comparison with the document can be exact.
    const double level = BBDNDragPanelComponent::yToLevel (node->getY());
    EXPECT_EQ (node->getX(), x);
    EXPECT_EQ (model.estimateDocument->points[10].level, level);
    EXPECT_LT (level, before[10].level);
    // The cast cuts towards zero: -59.9 would be shown as -59.
    EXPECT_EQ (curve.getValueLabel()->getText(), juce::String ((int) level));

    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ (model.estimateDocument->points[i].frequency, before[i].frequency) << i;

        if (i != 10)
            EXPECT_EQ (model.estimateDocument->points[i].level, before[i].level) << i;
    }

    EXPECT_EQ (model.currentEntry().estimate[10], (float) level);
    EXPECT_TRUE (model.estimateModified);
    EXPECT_EQ ((int) model.estimateValue.getValue(), counter + 1);

    // The counter has risen by now, but the listener's count is read after the loop has run, so a
    // second, late notice would be caught too.
    MessageLoop::runFor (30);
    EXPECT_EQ (recorder.counts[9], 1);

    curve.mouseUp (eventOn (*node, { 6.0f, 6.0f }, { 6.0f, 6.0f }));
    EXPECT_EQ (curve.getValueLabel(), nullptr);

    // Far beyond the panel's edges the node stops inside it, and so does the level.
    dragNode (curve, *node, 1000);
    // The node's top stops at 175 - 12 = 163, which is the -144.8 dB checked in the first test.
    EXPECT_EQ (node->getBottom(), curve.getHeight());
    EXPECT_DOUBLE_EQ (model.estimateDocument->points[10].level, -144.8);
    dragNode (curve, *node, -1000);
    EXPECT_EQ (node->getY(), 0);
    EXPECT_DOUBLE_EQ (model.estimateDocument->points[10].level, -5.0);

    // Pressing the panel outside the nodes changes nothing.
    curve.mouseUp (eventOn (*node, { 6.0f, 6.0f }, { 6.0f, 6.0f }));
    const auto now = model.estimateDocument->points;
    // The event belongs to the panel itself and not to a node, so no drag may begin and no label
    // may appear.
    curve.mouseDown (eventOn (curve, { 300.0f, 20.0f }, { 300.0f, 20.0f }));
    EXPECT_EQ (curve.getValueLabel(), nullptr);
    EXPECT_EQ (model.estimateDocument->points[10].level, now[10].level);

    // The recorder is destroyed before the fixture, so the processor must let go of it here.
    f.p.processor.removeListener (&recorder);
}

TEST (NoiseEstimateCurve, PaintedCurveAndSpectrum)
{
    PanelFixture f;
    auto& model = f.model();
    auto& curve = *f.panel().curveEditor;

    // A flat estimate at -90 dB and a flat spectrum at -30 dB.
    for (auto& point : model.estimateDocument->points)
        point.level = -90.0;

    model.estimateDocument->spectrum.assign (1025, -30.0f);
    // The document is plain data and tells nobody of a change. Raising the counter does, and the
    // Value's callback arrives while the loop runs.
    model.estimateValue = (int) model.estimateValue.getValue() + 1;
    MessageLoop::runFor (30);

    const auto image = curve.createComponentSnapshot (curve.getLocalBounds(), true);
    // levelToY gives a node's top row, and the curve runs through the node's middle, 6 pixels
    // lower. The spectrum line has no such offset.
    const int curveY = (int) curve.levelToY (-90.0) + 6;
    const int spectrumY = (int) curve.levelToY (-30.0);

    // Between two nodes, on the curve: white. On the spectrum line: cornflower blue.
    const int between = (int) ((curve.frequencyToX (50.0) + curve.frequencyToX (150.0)) / 2.0f) + 6;
    // 50 and 150 Hz are neighbouring points of the table, so no node covers the line halfway
    // between them.
    EXPECT_EQ (image.getPixelAt (between, curveY).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (image.getPixelAt (between, spectrumY).getARGB(), 0xFF6495EDu);

    // Above both lines: neither colour.
    const auto above = image.getPixelAt (between, spectrumY - 20).getARGB();
    EXPECT_NE (above, 0xFFFFFFFFu);
    EXPECT_NE (above, 0xFF6495EDu);
}

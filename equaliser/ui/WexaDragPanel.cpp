/*
 * Turns handle drags into band values, and band values back into handle positions and response
 * curves. A drag reaches the display through the mouse listener it puts on each handle; dragHandle
 * lets the dragger move the handle, converts the new position and writes it into the parameter
 * set. The controller listens to those same values, so a change made elsewhere also arrives in
 * valueChanged, which places the handle and repaints. Painting designs the bands again from the
 * processor's parameters, and both handles and curves scale gains by the controller's plotHeight.
 */
#include "WexaDragPanel.h"

#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "BandFilterDesign.h"
#include "PanelArtwork.h"
#include "WexaMEQAudioProcessor.h"
#include "WexaMEQAudioProcessorEditor.h"

#include <iterator>

using namespace juce;

namespace
{
    // The order in which the controller listens to a band's values, band after band.
    constexpr EqParam::BandField listenOrder[] = { EqParam::frequencyField, EqParam::boostField, EqParam::orderField,
                                                   EqParam::qField, EqParam::filterField };
    // A field added to a band but not to listenOrder stops the build here; otherwise its changes
    // would not reach valueChanged.
    static_assert (std::size (listenOrder) == EqParam::fieldsPerBand);

    // Curve points far outside the display are drawn at this distance.
    constexpr float drawLimit = 4000.0f;
}

const std::array<Colour, 4> WexaDragPanelComponent::bandColours { Colour::fromRGB (255, 38, 0), Colour::fromRGB (202, 200, 0),
                                                                  Colour::fromRGB (0, 209, 0), Colour::fromRGB (62, 171, 255) };
const Colour WexaDragPanelComponent::sumColour = Colour::fromRGB (97, 176, 225);

WexaDragPanelController::WexaDragPanelController (CParamSet& set, WexaMEQAudioProcessorEditor& owner)
    : parameterSet (set), editor (owner)
{
    // Making the display already calls back into this object: its setSize runs resized, which asks
    // getProcessor for the sample rate. The editor reference must be set before this, and nothing
    // on that path may read plotWidth or plotHeight yet.
    display = std::make_unique<WexaDragPanelComponent> (*this);
    plotWidth = display->getWidth();
    plotHeight = display->getHeight();
    for (int band = 0; band < EqParam::numBands; ++band)
        for (auto field : listenOrder)
            if (auto* value = parameterSet.at (EqParam::bandParameter (band, field)))
                value->addListener (this);
}

WexaDragPanelController::~WexaDragPanelController()
{
    // The display refers back to this controller, so it goes while the controller is still whole.
    // valueChanged needs the display, so no callback may run between here and the last
    // removeListener.
    display.reset();
    for (int band = 0; band < EqParam::numBands; ++band)
        for (auto field : listenOrder)
            if (auto* value = parameterSet.at (EqParam::bandParameter (band, field)))
                value->removeListener (this);
}

WexaMEQAudioProcessor& WexaDragPanelController::getProcessor() const
{
    return editor.getProcessor();
}

// Finds the band by comparing value sources, then moves its handle along one axis and keeps the
// other coordinate. Order, Q and filter changes match no handle but still repaint, since they
// alter the curve.
void WexaDragPanelController::valueChanged (Value& changed)
{
    const double v = changed.getValue();
    for (int band = 0; band < EqParam::numBands; ++band)
    {
        auto* handle = display->getHandle (band);
        // The controller listens before the panel has added any handles, so a band may have none
        // yet.
        if (handle == nullptr)
            continue;
        if (auto* freq = parameterSet.at (EqParam::freq (band)); freq != nullptr && changed.refersToSameSourceAs (*freq))
            handle->setTopLeftPosition (CurveGeometry::handleLeft (v, plotWidth), handle->getY());
        if (auto* boost = parameterSet.at (EqParam::boost (band)); boost != nullptr && changed.refersToSameSourceAs (*boost))
            handle->setTopLeftPosition (handle->getX(), CurveGeometry::handleTop (v, plotHeight));
    }
    display->repaint();
}

WexaDragPanelComponent::WexaDragPanelComponent (WexaDragPanelController& owner)
    : controller (owner), backgroundImage (PanelArtwork::curveBackground())   // drawn now: see WexaMEQPanelComponent
{
    setSize (450, 225);
}

WexaDragPanelComponent::~WexaDragPanelComponent()
{
    while (! handles.empty())
        handles.pop_back();
}

ImageButton* WexaDragPanelComponent::getHandle (int band) const
{
    return isPositiveAndBelow (band, (int) handles.size()) ? handles[(size_t) band].get() : nullptr;
}

// Takes the centre of the handle: x = 100.6 gives a left edge of 93. Bands must be added in
// ascending order from 0, because getHandle looks up by place in the vector while dragHandle goes
// by the name given here.
void WexaDragPanelComponent::addHandle (int band, double x, double y)
{
    auto handle = std::make_unique<ImageButton> (String (band));
    const auto image = PanelArtwork::bandHandle (bandColours[(size_t) jlimit (0, 3, band)]);
    handle->setImages (false, true, true,
                       image, 1.0f, Colour (0x00000000),
                       Image(), 1.0f, Colour (0x00000000),
                       image, 1.0f, Colour (0x00000000), 0.0f);
    handle->setTooltip ("Drag to adjust frequency and boost.\nOption-click to adjust filter width.");
    addAndMakeVisible (*handle);
    handle->addListener (this);
    // Sends the handle's mouse events to this component's mouseDown and mouseDrag, with the handle
    // as eventComponent; dragging depends on it.
    handle->addMouseListener (this, false);
    handle->setBounds ((int) (x - 7.0), (int) (y - 7.0), CurveGeometry::handleSize, CurveGeometry::handleSize);
    handles.push_back (std::move (handle));
}

void WexaDragPanelComponent::buttonClicked (Button*) {}

void WexaDragPanelComponent::resized()
{
    updatePoints();
}

void WexaDragPanelComponent::updatePoints()
{
    const double rate = controller.getProcessor().getProcessingSampleRate();
    if (getWidth() <= 0)
        return;
    points = CurveGeometry::makePoints (getWidth(), rate);
    // Rate and width are kept beside the points so that computeCurves can tell when they are out
    // of date.
    pointsSampleRate = rate;
    pointsWidth = getWidth();
}

WexaDragPanelComponent::Curves WexaDragPanelComponent::computeCurves()
{
    // A new sample rate causes no resized call, so it is noticed here, before the points are used.
    if (pointsSampleRate != controller.getProcessor().getProcessingSampleRate() || pointsWidth != getWidth())
        updatePoints();

    Curves curves;
    curves.points = points;
    auto& processor = controller.getProcessor();
    for (int band = 0; band < EqParam::numBands; ++band)
    {
        BandDesign design;
        designBandFilter (processor.getBandParams (band), design, nullptr);
        auto& curve = curves.bands[(size_t) band];
        CurveGeometry::bandResponse (design, points, curve);
        // Decibels add where gains multiply: bands at +6 dB and -2 dB give +4 dB together.
        for (size_t i = 0; i < curve.size(); ++i)
            curves.sum[i] += curve[i];
    }
    return curves;
}

void WexaDragPanelComponent::paint (Graphics& g)
{
    g.fillAll (Colours::white);
    backgroundImage.draw (g, { 0, 0, 450, 225 });

    const auto curves = computeCurves();
    const double h = controller.plotHeight;
    auto y = [h] (float dB) { return jlimit (-drawLimit, drawLimit, (float) CurveGeometry::yForGain (dB, h)); };

    for (int band = 0; band < EqParam::numBands; ++band)
    {
        g.setColour (bandColours[(size_t) band]);
        const auto& curve = curves.bands[(size_t) band];
        for (size_t i = 1; i < curve.size(); ++i)
            g.drawLine (curves.points.x[i - 1], y (curve[i - 1]), curves.points.x[i], y (curve[i]), 1.0f);
    }

    g.setColour (sumColour);
    const float dashes[] = { 4.0f, 8.0f };
    for (size_t i = 1; i < curves.sum.size(); ++i)
    {
        // Each segment starts the dash pattern afresh, with a 4-pixel dash before an 8-pixel gap.
        const Line<float> segment (curves.points.x[i - 1], y (curves.sum[i - 1]), curves.points.x[i], y (curves.sum[i]));
        if (segment.getLength() >= 0.1f)
            g.drawDashedLine (segment, dashes, 2, 1.0f);
    }
}

void WexaDragPanelComponent::mouseDown (const MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        controller.editor.showPresetMenu();
        return;
    }
    // The dragger must note where the handle was gripped before mouseDrag can move it. Clicks on
    // the bare display have this component as eventComponent and start no drag.
    if (e.eventComponent != nullptr && e.eventComponent != this)
        dragger.startDraggingComponent (e.eventComponent, e);
}

void WexaDragPanelComponent::mouseDrag (const MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    if (e.eventComponent != nullptr && e.eventComponent != this)
        dragHandle (*e.eventComponent, e);
    repaint();
}

void WexaDragPanelComponent::dragHandle (Component& handle, const MouseEvent& e)
{
    dragger.dragComponent (&handle, e, &constrainer);

    auto& set = controller.parameterSet;
    const double w = controller.plotWidth;
    const double h = controller.plotHeight;
    // getIntValue returns 0 for a name that is not a number, so the name is compared with the
    // number written back: "abc" gives 0, but "0" is not "abc".
    const int band = handle.getName().getIntValue();
    const bool isBand = isPositiveAndBelow (band, EqParam::numBands) && handle.getName() == String (band);

    if (isBand && set.size() >= EqParam::numValues)
    {
        auto& freq = *set.at (EqParam::freq (band));
        auto& boost = *set.at (EqParam::boost (band));
        auto& q = *set.at (EqParam::q (band));

        if (e.mods.isAltDown())
        {
            // Q has to be read from the dragged height first; the next two lines put the handle
            // back at its stored boost and frequency.
            q = CurveGeometry::qOfHandle (handle.getY(), h);
            handle.setTopLeftPosition (handle.getX(), CurveGeometry::handleTop ((double) boost.getValue(), h));
            handle.setTopLeftPosition (CurveGeometry::handleLeft ((double) freq.getValue(), w), handle.getY());
        }
        else
        {
            if (e.mods.isCtrlDown())
            {
                handle.setTopLeftPosition (CurveGeometry::handleLeft ((double) freq.getValue(), w), handle.getY());
            }
            else
            {
                const double f = CurveGeometry::frequencyOfHandle (handle.getX(), w);
                freq = f;
                // At or past either end of the range the handle goes where f belongs; in between
                // it stays where the mouse took it.
                if (f >= CurveGeometry::maxFrequency || f <= CurveGeometry::minFrequency)
                    handle.setTopLeftPosition (CurveGeometry::handleLeft (f, w), handle.getY());
            }

            if (e.mods.isShiftDown())
            {
                handle.setTopLeftPosition (handle.getX(), CurveGeometry::handleTop ((double) boost.getValue(), h));
            }
            else
            {
                const double b = CurveGeometry::gainOfHandle (handle.getY(), h);
                boost = b;
                if (b >= 9.0 || b <= -9.0)
                    handle.setTopLeftPosition (handle.getX(), CurveGeometry::handleTop (b, h));
            }
        }
    }

    if (auto* presetUpdate = set.at (EqPosition::presetUpdate))
        *presetUpdate = 1;
}

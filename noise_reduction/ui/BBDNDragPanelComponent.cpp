/*
 * Shows noise estimate levels over a log frequency axis and lets the user drag them in a 350 by
 * 175 panel. After construction, buildNodeButtons makes the nodes and names each after its point's
 * index; later steps find the point through that name. A drag goes from the node's position
 * through yToLevel into the estimate document and the current entry, then raises the estimate
 * Value. Its message returns to valueChanged, which lays out the nodes and repaints. frequencyToX
 * and levelToY work in node corner positions, so the estimate curve adds 6 to reach the centres.
 */
#include "BBDNDragPanelComponent.h"

#include "BBDNParamSet.h"
#include "Bbdn3AudioProcessor.h"
#include "NoiseArtwork.h"

#include <cmath>

namespace
{
    const double log11 = std::log10 (11.0);
    const int axisFrequencies[] = { 15, 50, 500, 2500, 7500 };
}

void VertComponentBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                  const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                                  bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
    // The base class has already limited y; x, width and height go back to what they were, so a
    // sideways drag moves nothing.
    bounds = previousBounds.withY (bounds.getY());
}

BBDNDragPanelComponent::BBDNDragPanelComponent (BBDNParamSet& model)
    : settings (model)
{
    backgroundImage.setImage (NoiseArtwork::curveBackground);
    // setSize calls resized, and so layoutNodes, at once: the settings must already hold an
    // estimate document here, though no point is read while there are no nodes.
    setSize (panelWidth, panelHeight);

    for (size_t i = 0; i < frequencyLabels.size(); ++i)
    {
        auto& label = frequencyLabels[i];
        label.setText (juce::String (axisFrequencies[i]), juce::dontSendNotification);
        label.setFont (juce::Font (10.0f));
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, juce::Colour (0xFFEEEEEE));
        label.setEditable (false, false, false);
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    // The painted panel is kept as an image, so a change to anything paint reads shows only after
    // a repaint.
    setBufferedToImage (true);
}

BBDNDragPanelComponent::~BBDNDragPanelComponent()
{
    estimateValue.removeListener (this);

    for (auto* node : nodeButtons)
    {
        node->removeListener (this);
        node->removeMouseListener (this);
    }
}

double BBDNDragPanelComponent::topFrequency() const
{
    auto* processor = settings.processor;
    return processor != nullptr && processor->getSampleRate() >= 48000.0 ? 44035.0 : 22050.0;
}

float BBDNDragPanelComponent::frequencyToX (double frequency) const
{
    // Frequencies below 11 Hz are raised to 11, which keeps log10 away from zero and puts 0 Hz at
    // x = -6. With a top of 22050 Hz, 500 Hz gives 1.658 / 3.302 * 350 - 6, about 169.7.
    const double span = std::log10 (topFrequency()) - log11;
    return (float) ((std::log10 (std::max (frequency, 11.0)) - log11) / span * panelWidth - 6.0);
}

float BBDNDragPanelComponent::levelToY (double level) const
{
    // The 6 is half a node's size. A level of -75 gives y0 = 87.5 and a result of 81.5; at 0 dB,
    // y0 - 6 would be negative, so y0 itself is used.
    const double y0 = panelHeight * (-level / 150.0);
    return (float) (y0 - 6.0 < 0.0 ? y0 : y0 - 6.0);
}

double BBDNDragPanelComponent::yToLevel (int y)
{
    // Counts in whole tenths of a dB, cut towards zero: y = 81 gives 1500 * 88 / 175 - 1499.5 =
    // -745.2, so -745 tenths and a level of -74.5.
    const double tenths = std::trunc (1500.0 * (panelHeight - 6 - y) / panelHeight - 1499.5);
    return juce::jlimit (-150.0, 0.0, tenths * 0.1);
}

void BBDNDragPanelComponent::buildNodeButtons (BBDNDragPanelController* controller)
{
    curveEditorController = controller;
    const auto& points = settings.estimateDocument->points;

    for (int i = 0; i < (int) points.size(); ++i)
    {
        const float x = frequencyToX (points[(size_t) i].frequency);

        // Points past the right edge get no node, so a node's place in nodeButtons can differ from
        // its point's index.
        if (x > (float) panelWidth)
            continue;

        const float y = levelToY (points[(size_t) i].level);
        auto* node = nodeButtons.add (std::make_unique<juce::ImageButton> (juce::String (i)));
        addAndMakeVisible (node);

        const auto up = NoiseArtwork::curveNode (false);
        const auto down = NoiseArtwork::curveNode (true);
        node->setImages (false, true, true, up, 1.0f, {}, up, 1.0f, {}, down, 1.0f, {});
        node->addListener (this);
        // Presses and drags on a node reach this panel's mouse methods with the node as
        // eventComponent, which nodeOf looks for.
        node->addMouseListener (this, false);

        int left = std::max ((int) x, 0);

        if (left + 10 > panelWidth)
            left -= 5;

        node->setBounds (left, (int) y, nodeSize, nodeSize);
    }

    // The listener goes on first because referTo then calls valueChanged straight away, which lays
    // out the new nodes from the current points.
    estimateValue.addListener (this);
    estimateValue.referTo (settings.estimateValue);
}

juce::Button* BBDNDragPanelComponent::findNode (int point) const
{
    for (auto* node : nodeButtons)
        if (node->getName().getIntValue() == point)
            return node;

    return nullptr;
}

juce::ImageButton* BBDNDragPanelComponent::nodeOf (const juce::MouseEvent& e) const
{
    for (auto* node : nodeButtons)
        if (e.eventComponent == node)
            return node;

    return nullptr;
}

void BBDNDragPanelComponent::resized()
{
    layoutNodes();
}

void BBDNDragPanelComponent::layoutNodes()
{
    // The axis follows the processor's sample rate, so it is laid out again with the nodes.
    const double span = std::log10 (topFrequency()) - log11;

    for (size_t k = 0; k < frequencyLabels.size(); ++k)
    {
        const auto x = panelWidth * (std::log10 ((double) axisFrequencies[k]) - log11) / span - 6.0;
        frequencyLabels[k].setBounds ((int) x, getHeight() - 15, 40, 15);
    }

    const auto& points = settings.estimateDocument->points;

    for (auto* node : nodeButtons)
    {
        // The clamp puts a node whose index is past the end on the last point; the list must hold
        // at least one point.
        const auto& point = points[(size_t) juce::jlimit (0, (int) points.size() - 1, node->getName().getIntValue())];
        node->setTopLeftPosition (std::max ((int) frequencyToX (point.frequency), 0), (int) levelToY (point.level));
    }
}

void BBDNDragPanelComponent::placeValueLabel (const juce::Button& node, double level)
{
    // The label moves left when it would cross the right edge: a node at x = 330 in a panel 350
    // wide puts it at 300.
    const int x = node.getX() + 30 > getWidth() ? node.getX() - 30 : node.getX();
    valueLabel->setBounds (x, node.getY() - 6, 30, 15);
    valueLabel->setText (juce::String ((int) std::trunc (level)), juce::dontSendNotification);
}

void BBDNDragPanelComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* node = nodeOf (e))
    {
        nodeDragger.startDraggingComponent (node, e);

        valueLabel = std::make_unique<juce::Label>();
        valueLabel->setFont (juce::Font (12.0f));
        valueLabel->setJustificationType (juce::Justification::centred);
        valueLabel->setEditable (false, false, false);
        valueLabel->setColour (juce::Label::textColourId, juce::Colour (0xFFEEEEEE));
        valueLabel->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*valueLabel);
        placeValueLabel (*node, yToLevel (node->getY()));
    }

    repaint();
}

void BBDNDragPanelComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* node = nodeOf (e);

    if (node == nullptr)
        return;

    // Amounts far larger than a node require the whole node to stay inside the panel.
    nodeConstrainer.setMinimumOnscreenAmounts (0x0fffffff, 0x0fffffff, 0x0fffffff, 0x0fffffff);
    nodeDragger.dragComponent (node, e, &nodeConstrainer);

    const int point = node->getName().getIntValue();
    auto& points = settings.estimateDocument->points;

    if (point < 0 || point >= (int) points.size())
        return;

    const double level = yToLevel (node->getY());

    if (level != points[(size_t) point].level)
    {
        // Only the level moves; the point keeps its frequency. The estimate Value then
        // takes the new curve to the cores, once.
        points[(size_t) point].level = level;
        // The document and the current entry each hold the level, so both are written before the
        // Value is raised.
        settings.currentEntry().estimate[(size_t) point] = (float) level;
        settings.estimateModified = true;
        settings.estimateValue = (int) settings.estimateValue.getValue() + 1;
    }

    if (valueLabel != nullptr)
        placeValueLabel (*node, level);

    repaint();
}

void BBDNDragPanelComponent::mouseUp (const juce::MouseEvent&)
{
    valueLabel = nullptr;
    repaint();
}

void BBDNDragPanelComponent::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (estimateValue))
    {
        layoutNodes();
        repaint();
    }
}

void BBDNDragPanelComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF6C3333));
    backgroundImage.draw (g, { 0, 0, panelWidth, panelHeight });

    // The learnt spectrum, one value per bin from 0 Hz to half the sample rate.
    const auto& spectrum = settings.estimateDocument->spectrum;
    juce::Path spectrumPath;
    spectrumPath.startNewSubPath (-6.0f, levelToY (spectrum.empty() ? 0.0 : spectrum.front()));

    if (spectrum.size() > 1)
    {
        auto* processor = settings.processor;
        const double rate = processor != nullptr && processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 44100.0;
        // The last bin sits at half the rate: 1025 values at 44100 Hz give 22050 / 1024, about
        // 21.5 Hz per bin.
        const double binWidth = rate / 2.0 / (double) (spectrum.size() - 1);

        for (size_t i = 0; i + 1 < spectrum.size(); ++i)
        {
            // A value that is not finite is drawn at -150 dB; the clamp keeps huge numbers out of
            // the path.
            const float level = std::isfinite (spectrum[i]) ? spectrum[i] : -150.0f;
            spectrumPath.lineTo (frequencyToX ((double) i * binWidth), levelToY (juce::jlimit (-300.0f, 300.0f, level)));
        }
    }

    g.setColour (juce::Colour (0xFF6495ED));
    g.strokePath (spectrumPath, juce::PathStrokeType (2.0f));

    // The estimate through the centres of its 35 points; points beyond the axis take
    // the curve out of the panel.
    const auto& points = settings.estimateDocument->points;
    juce::Path curve;

    for (size_t i = 0; i < points.size(); ++i)
    {
        const juce::Point<float> centre (frequencyToX (points[i].frequency) + 6.0f,
                                         levelToY (juce::jlimit (-300.0, 300.0, points[i].level)) + 6.0f);

        if (i == 0)
            curve.startNewSubPath (centre);
        else
            curve.lineTo (centre);
    }

    g.setColour (juce::Colours::white);
    g.strokePath (curve, juce::PathStrokeType (2.0f));
}

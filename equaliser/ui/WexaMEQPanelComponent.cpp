/*
 * Builds the equaliser's controls and ties them to the live values of a parameter set. The
 * constructor makes a complete but unbound panel; bindParameters then adds the curve display,
 * takes the ranges from the parameter table, fills the controls and starts listening. From there
 * an edit goes from control to value through changeListenerCallback, comboBoxChanged or
 * buttonClicked, and a changed value comes back to its control through valueChanged. Until
 * binding, parameterSet and editor are null and those handlers return at once. The destructor
 * takes the listeners off again, so the parameter set must outlive the panel.
 */
#include "WexaMEQPanelComponent.h"

#include "CurveGeometry.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "PanelArtwork.h"
#include "PanelFonts.h"
#include "ParameterTables.h"
#include "SettingsKeys.h"
#include "WexaMEQAudioProcessor.h"
#include "WexaMEQAudioProcessorEditor.h"

using namespace juce;

// Indexed by band, for the text fields and filter boxes; the curve display has its own table with
// other shades. The first byte is the alpha, so the second colour is 80 % opaque (0xcc of 0xff).
const std::array<Colour, 4> WexaMEQPanelComponent::bandColours { Colour (0xffcd5c5c), Colour (0xccffff55),
                                                                 Colour (0xff90ee90), Colour (0xff60b0e0) };

namespace
{
    // A rectangle in panel pixels. The tables below are indexed by band, and resized reads four
    // entries from each.
    struct Place { int x, y, w, h; };

    constexpr Place filterTypeBoxPlace[] = { { 356, 317, 99, 20 }, { 471, 317, 99, 20 }, { 586, 317, 99, 20 }, { 702, 317, 99, 20 } };
    constexpr Place filterCaptionPlace[] = { { 371, 342, 65, 16 }, { 487, 342, 65, 16 }, { 601, 342, 65, 16 }, { 717, 342, 65, 16 } };
    constexpr Place frequencyFieldPlace[] = { { 356, 365, 48, 20 }, { 471, 364, 48, 20 }, { 585, 364, 48, 20 }, { 701, 364, 48, 20 } };
    constexpr Place boostFieldPlace[] = { { 408, 365, 48, 20 }, { 523, 364, 48, 20 }, { 638, 364, 48, 20 }, { 754, 364, 48, 20 } };
    constexpr Place freqCaptionPlace[] = { { 356, 391, 40, 16 }, { 475, 391, 40, 16 }, { 589, 391, 40, 16 }, { 703, 391, 40, 16 } };
    constexpr Place boostCaptionPlace[] = { { 412, 391, 40, 16 }, { 528, 391, 40, 16 }, { 641, 391, 40, 16 }, { 749, 390, 42, 17 } };
    constexpr Place orderFieldPlace[] = { { 355, 412, 48, 20 }, { 471, 412, 48, 20 }, { 585, 412, 48, 20 }, { 701, 412, 48, 20 } };
    constexpr Place qFieldPlace[] = { { 408, 412, 48, 20 }, { 523, 412, 48, 20 }, { 638, 412, 48, 20 }, { 754, 412, 48, 20 } };
    constexpr Place orderCaptionPlace[] = { { 358, 439, 40, 16 }, { 475, 439, 40, 16 }, { 589, 439, 40, 16 }, { 703, 439, 40, 16 } };
    constexpr Place qCaptionPlace[] = { { 412, 439, 40, 16 }, { 527, 439, 40, 16 }, { 641, 439, 40, 16 }, { 755, 438, 42, 17 } };

    // Paired by index with frequencyScaleX. The constructor and resized loop over
    // frequencyScaleLabel, so both arrays need an entry for each label.
    const char* const frequencyScaleText[] = { "32 HZ", "100", "300", "1100", "4400", "13500" };
    constexpr int frequencyScaleX[] = { 400, 456, 528, 600, 680, 744 };
    // The gain scale beside the curve display: each label centred on the line of its value.
    const char* const gainScaleText[] = { "0", "6", "-6", "-10", "10" };
    // Has to stay in step with gainScaleText: resized uses the number to find the height, while
    // the text is what the label shows.
    constexpr double gainScaleValue[] = { 0.0, 6.0, -6.0, -10.0, 10.0 };
    constexpr int gainScaleX[] = { 806, 806, 806, 805, 806 };
    constexpr int gainScaleWidth[] = { 24, 24, 24, 24, 20 };
    constexpr int gainScaleHeight = 16;
    // bindParameters gives the display these same four numbers directly, so a move or a new size
    // has to be made in both places. The gain scale labels are placed from this one.
    constexpr Place curveDisplayPlace { 353, 73, 445, 225 };

    // Provisional frequency ranges until the panel is bound.
    constexpr double provisionalFrequency[4][2] = { { 15, 80 }, { 80, 220 }, { 220, 1100 }, { 1100, 9000 } };
    constexpr double frequencyDefault[] = { 0.0, 1440.0, 4080.0, 12250.0 };

    const char* const orderTooltip = "Adusts the Order setting. Order determines slope of filter curve.";

    void place (Component& c, const Place& p) { c.setBounds (p.x, p.y, p.w, p.h); }

    // Makes a read-only white label. The caller keeps the pointer, adds the label to the panel and
    // leaves its position to resized.
    std::unique_ptr<Label> caption (const String& text, const String& tooltip, float height, Justification justification)
    {
        auto label = std::make_unique<Label> (String(), text);
        label->setFont (PanelFonts::font (PanelFonts::captionTypeface, height));
        label->setJustificationType (justification);
        label->setEditable (false, false, false);
        label->setColour (Label::textColourId, Colours::white);
        label->setTooltip (tooltip);
        return label;
    }

    // These two read a parameter's limits from eqParameterTable, so the fields and filter lists
    // follow the table when it changes.
    double rowMinimum (EqPosition position) { return (double) rowAt (eqParameterTable, position).minimum; }
    double rowMaximum (EqPosition position) { return (double) rowAt (eqParameterTable, position).maximum; }
}

// Makes every control without touching a parameter. Change listeners go on after the starting
// values are in, and the size is set last because resized uses the controls made here.
WexaMEQPanelComponent::WexaMEQPanelComponent()
{
    addAndMakeVisible (presetChooser);

    addAndMakeVisible (enableButton);
    enableButton.setTooltip ("Enable EQ");
    enableButton.setDeferredImages (false, { [] { return PanelArtwork::enableSwitch (false); }, 1.0f, Colour (0x00000000) },
                                    { Image(), 1.0f, Colour (0x00000000) },
                                    { [] { return PanelArtwork::enableSwitch (true); }, 1.0f, Colour (0x00000000) });
    enableButton.addListener (this);

    for (int band = 0; band < 4; ++band)
    {
        auto& box = filterTypeBox[(size_t) band];
        box = std::make_unique<ComboBox> ("filterTypeBox" + String (band + 1));
        addAndMakeVisible (*box);
        box->setEditableText (false);
        box->setJustificationType (Justification::centredLeft);
        box->setTextWhenNothingSelected ({});
        box->setTextWhenNoChoicesAvailable ("(no choices)");
        box->setTooltip ("Filter Type");
        box->addListener (this);

        freqCaption[(size_t) band] = caption ("Freq", "Frequency for Filter", 12.0f, Justification::centred);
        boostCaption[(size_t) band] = caption ("Boost", "Adusts the Gain setting", 12.0f, Justification::centred);
        orderCaption[(size_t) band] = caption ("Order", orderTooltip, 12.0f, Justification::centred);
        qCaption[(size_t) band] = caption ("Q", "Adusts the Q setting. Order determines witdh of filter.", 12.0f, Justification::centred);
        for (auto* label : { freqCaption[(size_t) band].get(), boostCaption[(size_t) band].get(),
                             orderCaption[(size_t) band].get(), qCaption[(size_t) band].get() })
            addAndMakeVisible (*label);
    }

    for (size_t i = 0; i < frequencyScaleLabel.size(); ++i)
    {
        frequencyScaleLabel[i] = caption (frequencyScaleText[i], {}, 12.0f, Justification::centred);
        addAndMakeVisible (*frequencyScaleLabel[i]);
    }
    for (size_t i = 0; i < gainScaleLabel.size(); ++i)
    {
        gainScaleLabel[i] = caption (gainScaleText[i], {}, 12.0f, Justification::centredLeft);
        addAndMakeVisible (*gainScaleLabel[i]);
    }

    addAndMakeVisible (savePresetButton);
    savePresetButton.setTooltip ("Save Preset to File");
    savePresetButton.setDeferredImages (true, { [] { return PanelArtwork::savePresetIcon (false); }, 1.0f, Colour (0x00000000) },
                                        { [] { return PanelArtwork::savePresetIcon (true); }, 0.862f, Colour (0x00000000) },
                                        { [] { return PanelArtwork::savePresetIcon (true); }, 1.0f, Colour (0x00000000) });
    savePresetButton.addListener (this);

    addAndMakeVisible (openPresetButton);
    openPresetButton.setTooltip ("Open a Custom Preset");
    openPresetButton.setDeferredImages (true, { [] { return PanelArtwork::openPresetIcon (false); }, 1.0f, Colour (0x00000000) },
                                        { [] { return PanelArtwork::openPresetIcon (true); }, 1.0f, Colour (0x00000000) },
                                        { [] { return PanelArtwork::openPresetIcon (true); }, 1.0f, Colour (0x00000000) });
    openPresetButton.addListener (this);

    addAndMakeVisible (customLabel);
    customLabel.setFont (PanelFonts::font (PanelFonts::menuTypeface, 15.0f));
    customLabel.setJustificationType (Justification::centred);
    customLabel.setEditable (false, false, false);
    customLabel.setColour (Label::textColourId, Colours::white);

    // Fields, added in the order that decides which lies on top.
    for (int band = 0; band < 4; ++band)
    {
        // The four fields of a band are all made in this loop, but boost and frequency are added
        // to the panel by the next one, which runs from the last band to the first.
        orderField[(size_t) band] = std::make_unique<TextBoxSlider> ("orderField" + String (band + 1));
        qField[(size_t) band] = std::make_unique<TextBoxSlider> ("qField" + String (band + 1));
        boostField[(size_t) band] = std::make_unique<TextBoxSlider> ("boostField" + String (band + 1));
        frequencyField[(size_t) band] = std::make_unique<TextBoxSlider> ("frequencyField" + String (band + 1));
        addAndMakeVisible (*orderField[(size_t) band]);
        addAndMakeVisible (*qField[(size_t) band]);
    }
    // A child added later lies above the earlier ones, so counting down leaves the first band's
    // frequency field on top of the other fields.
    for (int band = 3; band >= 0; --band)
    {
        addAndMakeVisible (*boostField[(size_t) band]);
        addAndMakeVisible (*frequencyField[(size_t) band]);
    }

    addAndMakeVisible (titleLabel);
    titleLabel.setFont (PanelFonts::font (PanelFonts::captionTypeface, 14.0f));
    titleLabel.setJustificationType (Justification::centredLeft);
    titleLabel.setEditable (false, false, false);
    titleLabel.setColour (Label::textColourId, Colours::white);

    for (auto& label : filterTypeCaption)
    {
        label = caption ("Filter  Type", "Filter Type", 12.0f, Justification::centred);
        addAndMakeVisible (*label);
    }

    // Drawn now, not at the first paint as the buttons' looks are: the equaliser is what the
    // window shows at the start, and the start makes it while the audio device starts up,
    // before the hand-over to "TavikStream" checks whether the device flows; drawn in the
    // first paint it held up that check's polling (the curve's grid likewise).
    backgroundImage.setImage (PanelArtwork::panelBackdrop());

    // The button shows "enabled", the reverse of the bypass value: on stands for bypass 0. It
    // starts on, and bindParameters later sets it from the live value.
    enableButton.setClickingTogglesState (true);
    enableButton.setToggleState (true, dontSendNotification);

    for (int band = 0; band < 4; ++band)
    {
        const auto colour = bandColours[(size_t) band];
        auto& box = *filterTypeBox[(size_t) band];
        box.setColour (ComboBox::textColourId, colour);
        box.setColour (ComboBox::outlineColourId, colour);
        box.setColour (ComboBox::arrowColourId, colour);

        for (auto* field : { orderField[(size_t) band].get(), qField[(size_t) band].get(),
                             boostField[(size_t) band].get(), frequencyField[(size_t) band].get() })
        {
            if (field != frequencyField[0].get())
                field->setFont (Font (14.0f));
            field->setJustificationType (Justification::centred);
            field->setColour (Label::textColourId, colour);
            field->setColour (Label::backgroundColourId, Colours::transparentBlack);
            // Typed text is drawn over the black panel: white in every band (the look's own
            // editing colour is black, which left the first band's fields blank while typing).
            field->setColour (Label::textWhenEditingColourId, Colours::white);
        }

        // The ranges from here on hold until bindParameters replaces them with the table's. The
        // default values are not set again there.
        auto& order = *orderField[(size_t) band];
        order.setRange (1.0, 4.0, 1.0);
        order.setInterval (1.0);
        order.setDefaultValue (1.0);

        auto& frequency = *frequencyField[(size_t) band];
        frequency.setRange (provisionalFrequency[band][0], provisionalFrequency[band][1], 1.0);
        frequency.setInterval (1.0);
        frequency.setDefaultValue (frequencyDefault[band]);
        if (band > 0)
            frequency.setValue (frequencyDefault[band], true, false);

        auto& boost = *boostField[(size_t) band];
        boost.setRange (-9.0, 9.0, 1.0);
        boost.setInterval (0.1);
        boost.setNumDecimalPlaces (1);
        boost.setDefaultValue (0.0);

        auto& q = *qField[(size_t) band];
        q.setRange (0.5, 100.0, 1.0);
        q.setInterval (0.1);
        q.setDefaultValue (1.0);
        q.setValue (1.0, true, false);
    }

    // The destructor has a matching loop that removes these; a new kind of field belongs in both.
    for (int band = 0; band < 4; ++band)
        for (auto* field : { orderField[(size_t) band].get(), qField[(size_t) band].get(),
                             boostField[(size_t) band].get(), frequencyField[(size_t) band].get() })
            field->addChangeListener (this);

    // Runs resized at once, which dereferences the boxes, captions, scale labels and fields, so
    // nothing that resized places may be created after this line. The curve display is the
    // exception: it is checked for null there.
    setSize (832, 576);
}

WexaMEQPanelComponent::~WexaMEQPanelComponent()
{
    // The curve controller goes first because its own destructor still takes listeners off the
    // parameter set and destroys the display, which is a child of this panel.
    curveController.reset();
    releaseBindings();
    for (int band = 0; band < 4; ++band)
        for (auto* field : { orderField[(size_t) band].get(), qField[(size_t) band].get(),
                             boostField[(size_t) band].get(), frequencyField[(size_t) band].get() })
            field->removeChangeListener (this);
}

// Undoes the addListener calls of bindParameters: bypass, the band values and the chooser's preset
// value. A listener added there needs its removal here, or the value would keep a pointer to a
// destroyed panel. A panel that was never bound has nothing to undo.
void WexaMEQPanelComponent::releaseBindings()
{
    if (parameterSet == nullptr)
        return;
    if (auto* bypass = parameterSet->at (EqPosition::bypass))
        bypass->removeListener (this);
    for (auto position : EqParam::bandPositions)
        if (auto* value = parameterSet->at (position))
            value->removeListener (this);
    // The chooser is a member of this panel but listens in its own right, so it has to be taken
    // off separately before it is destroyed.
    if (auto* preset = parameterSet->at (EqPosition::preset))
        preset->removeListener (&presetChooser);
}

// Null until bindParameters has made the controller; resized relies on this, since its first call
// comes from the constructor.
WexaDragPanelComponent* WexaMEQPanelComponent::getCurveDisplay() const
{
    return curveController != nullptr ? curveController->display.get() : nullptr;
}

void WexaMEQPanelComponent::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colours::black);
    // The backdrop reaches from (350, 70) to (806, 302) and the curve display from (353, 73) to
    // (798, 298), so a border of 3 to 8 pixels stays visible around the display.
    backgroundImage.draw (g, { 350, 70, 456, 232 });
}

// Places the controls at fixed pixel positions whatever the panel's size, so a larger panel gains
// empty space and nothing is scaled.
void WexaMEQPanelComponent::resized()
{
    presetChooser.setBounds (0, 40, 340, 420);
    enableButton.setBounds (42, 32, 80, 20);
    for (int band = 0; band < 4; ++band)
    {
        const auto b = (size_t) band;
        place (*filterTypeBox[b], filterTypeBoxPlace[b]);
        place (*filterTypeCaption[b], filterCaptionPlace[b]);
        place (*frequencyField[b], frequencyFieldPlace[b]);
        place (*boostField[b], boostFieldPlace[b]);
        place (*freqCaption[b], freqCaptionPlace[b]);
        place (*boostCaption[b], boostCaptionPlace[b]);
        place (*orderField[b], orderFieldPlace[b]);
        place (*qField[b], qFieldPlace[b]);
        place (*orderCaption[b], orderCaptionPlace[b]);
        place (*qCaption[b], qCaptionPlace[b]);
    }
    for (size_t i = 0; i < frequencyScaleLabel.size(); ++i)
        frequencyScaleLabel[i]->setBounds (frequencyScaleX[i], 52, 40, 16);
    for (size_t i = 0; i < gainScaleLabel.size(); ++i)
    {
        // yForGain counts from the top of the display; adding the display's y of 73 turns that
        // into a panel coordinate. Half the label height is then taken off: a centre at 185 puts
        // the 16-pixel label at 177.
        const double centre = curveDisplayPlace.y + CurveGeometry::yForGain (gainScaleValue[i], curveDisplayPlace.h);
        gainScaleLabel[i]->setBounds (gainScaleX[i], juce::roundToInt (centre - gainScaleHeight / 2.0), gainScaleWidth[i], gainScaleHeight);
    }
    savePresetButton.setBounds (264, 400, 32, 32);
    openPresetButton.setBounds (227, 400, 32, 32);
    customLabel.setBounds (162, 408, 60, 16);
    titleLabel.setBounds (166, 36, 130, 16);
    if (auto* display = getCurveDisplay())
        place (*display, curveDisplayPlace);
}

// Gives the text field that shows a parameter. It is null for positions outside the bands and for
// a band's filter type, which has a combo box instead; callers that walk bandPositions take null
// to mean that box.
TextBoxSlider* WexaMEQPanelComponent::fieldFor (EqPosition position) const
{
    if (! EqParam::isBandParameter (position))
        return nullptr;
    const auto band = (size_t) EqParam::bandOf (position);
    switch (EqParam::fieldOf (position))
    {
        case EqParam::orderField:     return orderField[band].get();
        case EqParam::frequencyField: return frequencyField[band].get();
        case EqParam::boostField:     return boostField[band].get();
        case EqParam::qField:         return qField[band].get();
        default:                      return nullptr;
    }
}

std::optional<EqPosition> WexaMEQPanelComponent::positionOfField (const TextBoxSlider* field) const
{
    // The null check matters: changeListenerCallback passes null for a source that is no field,
    // and fieldFor also returns null for a filter type, so without it the two would match and a
    // filter position would come back.
    for (auto position : EqParam::bandPositions)
        if (field != nullptr && fieldFor (position) == field)
            return position;
    return std::nullopt;
}

// To be called once, after construction, with a set holding all numValues parameters, because the
// entries are dereferenced below without a check. Ranges are set before the values are shown, and
// the preset comes last, when listeners and controls are ready for the changes that selecting one
// may bring.
void WexaMEQPanelComponent::bindParameters (WexaMEQAudioProcessorEditor* newEditor, CParamSet* set)
{
    jassert (editor == nullptr && newEditor != nullptr && set != nullptr && set->size() == EqParam::numValues);
    editor = newEditor;
    parameterSet = set;
    auto& processor = editor->getProcessor();

    // The curve display, its handles at the bands' frequencies and boosts.
    curveController = std::make_unique<WexaDragPanelController> (*set, *editor);
    // The controller started with the display's initial size of 450 by 225. These constants
    // replace it, and they are also the scale the handles are placed with below; with two
    // different scales a handle would jump at the first change of its value.
    curveController->plotWidth = CurveGeometry::plotWidth;
    curveController->plotHeight = CurveGeometry::plotHeight;
    auto& display = *curveController->display;
    // The display was made 450 wide, so this changes its size and makes it compute its curve
    // points anew.
    display.setBounds (353, 73, 445, 225);
    // Runs upwards from band 0, as addHandle needs: a handle's place in the display's list is its
    // band number.
    for (int band = 0; band < EqParam::numBands; ++band)
    {
        const double f = set->at (EqParam::freq (band))->getValue();
        const double g = set->at (EqParam::boost (band))->getValue();
        display.addHandle (band, CurveGeometry::xForFrequency (f, CurveGeometry::plotWidth),
                           CurveGeometry::yForGain (g, CurveGeometry::plotHeight));
    }
    addAndMakeVisible (display);

    // The curve controller has already registered for the band values itself, so a change to one
    // of them has both this panel and that controller as listeners.
    set->at (EqPosition::bypass)->addListener (this);
    for (auto position : EqParam::bandPositions)
        set->at (position)->addListener (this);

    // Ranges come from the table: a loaded preset never changes what a field accepts.
    for (int band = 0; band < EqParam::numBands; ++band)
    {
        const auto b = (size_t) band;
        orderField[b]->setRange (rowMinimum (EqParam::order (band)), rowMaximum (EqParam::order (band)), 1.0);
        frequencyField[b]->setRange (rowMinimum (EqParam::freq (band)), rowMaximum (EqParam::freq (band)), 1.0);
        boostField[b]->setRange (rowMinimum (EqParam::boost (band)), rowMaximum (EqParam::boost (band)), 0.1);
        boostField[b]->setNumDecimalPlaces (1);
        qField[b]->setRange (rowMinimum (EqParam::q (band)), rowMaximum (EqParam::q (band)), 0.5);
        for (auto* field : { orderField[b].get(), frequencyField[b].get(), boostField[b].get(), qField[b].get() })
            field->setEditable (true, false, false);

        auto& box = *filterTypeBox[b];
        // The limits of the first band's filter row serve for all the bands' lists.
        const int firstType = (int) rowMinimum (EqParam::filter (0));
        const int lastType = (int) rowMaximum (EqParam::filter (0));
        // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected". Elsewhere the
        // list index itself is read and written as the filter type, which needs the first type to
        // be 0: type 2 then has id 3 and index 2.
        for (int type = firstType; type <= lastType; ++type)
            box.addItem (WexaMEQAudioProcessor::getFilterTypeName (type), type + 1);
    }

    for (auto position : EqParam::bandPositions)
    {
        auto& value = *set->at (position);
        // No field means a filter type, which goes to the band's box. The box is set without
        // notification, so that showing the value does not come back through comboBoxChanged as an
        // edit.
        if (auto* field = fieldFor (position))
            field->setValue ((double) value.getValue(), true, false);
        else
            filterTypeBox[(size_t) EqParam::bandOf (position)]->setSelectedItemIndex (EqParam::toInt (value.getValue()), dontSendNotification);
    }
    enableButton.setToggleState (EqParam::toInt (set->at (EqPosition::bypass)->getValue()) == 0, dontSendNotification);

    // The preset chooser.
    presetChooser.editor = editor;
    // The chooser gets its editor and parameter set before it starts listening, so that its
    // callback finds both in place.
    presetChooser.parameterSet = set;
    set->at (EqPosition::preset)->addListener (&presetChooser);
    const auto& presets = processor.getPresets();
    for (int i = 0; i < presets.size(); ++i)
        presetChooser.setPresetLabelText (i, presets[i]->name);

    // The preset number the live values carry now, read before anything is selected; it decides
    // below between marking a preset and loading one.
    const int live = EqParam::toInt (set->at (EqPosition::preset)->getValue());
    // Without presets there is nothing to select, so the chooser just marks the live number and
    // the live values stay as they are.
    if (presets.isEmpty())
    {
        presetChooser.showAsCurrent (live);
        return;
    }

    int stored = 0;
    if (auto* services = AppServices::get())
        stored = EqParam::toInt (services->getSetting (SettingsKeys::eqpreset, 0));
    // A number from the settings may not fit the present list: with 16 presets, both 16 and -1
    // fall back to the first, 0.
    if (! isPositiveAndBelow (stored, presets.size()))
        stored = 0;

    // A new editor must not throw away the live settings: when they already belong to the
    // stored preset, only mark it.
    if (live == stored)
        presetChooser.showAsCurrent (stored);
    else
        presetChooser.selectPreset (stored);
}

// Takes an edit from a text field to its parameter. A source that is not one of the band fields
// yields no position and is ignored. Writing the value notifies its listeners, which is how the
// curve display learns of a typed number.
void WexaMEQPanelComponent::changeListenerCallback (ChangeBroadcaster* source)
{
    if (parameterSet == nullptr)
        return;
    if (const auto position = positionOfField (dynamic_cast<TextBoxSlider*> (source)))
        *parameterSet->at (*position) = fieldFor (*position)->getValue();
}

// The band is found by comparing the box's address, and the selected index is stored directly as
// the filter type. Index -1, when nothing is selected, leaves the parameter alone.
void WexaMEQPanelComponent::comboBoxChanged (ComboBox* box)
{
    if (parameterSet == nullptr)
        return;
    for (int band = 0; band < EqParam::numBands; ++band)
    {
        if (filterTypeBox[(size_t) band].get() != box)
            continue;
        const int index = box->getSelectedItemIndex();
        if (index >= 0)   // a type the list does not know stays as it is
            *parameterSet->at (EqParam::filter (band)) = index;
        return;
    }
}

// A click on the enable button has already flipped its toggle state when this runs, so the state
// read is the new one: switched on writes bypass 0, switched off writes 1.
void WexaMEQPanelComponent::buttonClicked (Button* button)
{
    if (editor == nullptr)
        return;

    if (button == &enableButton)
    {
        *parameterSet->at (EqPosition::bypass) = enableButton.getToggleState() ? 0 : 1;
    }
    else if (button == &savePresetButton)
    {
        editor->savePresetAs();
    }
    else if (button == &openPresetButton)
    {
        // Counted from 0, so this is the sixteenth slot. The file is loaded into it and the same
        // slot is then selected.
        constexpr int customSlot = 15;
        // The panel may be gone by the time the callback runs; the SafePointer is null then and
        // nothing is touched. If loading did not succeed, the current selection stays.
        editor->loadPresetIntoMenuSlot (customSlot, [safe = Component::SafePointer<WexaMEQPanelComponent> (this)] (bool loaded)
        {
            if (loaded && safe != nullptr)
                safe->presetChooser.selectPreset (customSlot);
        });
    }
}

// Shows a changed value in its control, whoever changed it. Values are matched by their source,
// since separate Value objects can share one and comparing addresses would miss them. Each
// parameter has one control, so the search ends at the first match.
void WexaMEQPanelComponent::valueChanged (Value& value)
{
    if (parameterSet == nullptr)
        return;

    if (value.refersToSameSourceAs (*parameterSet->at (EqPosition::bypass)))
    {
        // Set without notification: otherwise buttonClicked would run and write the bypass value
        // again in answer to its own change.
        enableButton.setToggleState (EqParam::toInt (value.getValue()) == 0, dontSendNotification);
        return;
    }

    for (auto position : EqParam::bandPositions)
    {
        // at() is dereferenced unchecked here, which rests on the full set that bindParameters
        // requires.
        if (! value.refersToSameSourceAs (*parameterSet->at (position)))
            continue;
        if (auto* field = fieldFor (position))
            field->setValue ((double) value.getValue(), true, false);
        else
            filterTypeBox[(size_t) EqParam::bandOf (position)]->setSelectedItemIndex (EqParam::toInt (value.getValue()), dontSendNotification);
        return;
    }
}

// A popup-menu click on the panel's own surface opens the same preset menu as one on the curve
// display. Before binding there is no editor to ask, so the click does nothing.
void WexaMEQPanelComponent::mouseDown (const MouseEvent& e)
{
    if (e.mods.isPopupMenu() && editor != nullptr)
        editor->showPresetMenu();
}

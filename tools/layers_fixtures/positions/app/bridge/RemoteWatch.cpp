#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "ModuleAccess.h"
#include "ZyrParameters.h"

namespace
{
CParamSet* outputSet (ModuleParts& m) { return ModuleAccess::outputStageSet (m.graph); }
}

void RemoteWatch::watchAll (juce::AudioProcessorGraph& graph, ModuleParts& m)
{
    auto* eq = ModuleAccess::equaliserSet (graph);
    auto* e = ModuleAccess::equaliser (graph);
    CParamSet& zyr = *ModuleAccess::roomCorrectionSet (graph);

    ModuleAccess::equaliserSet (graph)->at (22)->setValue (1);   // bare
    outputSet (m)->at (0)->setValue (0.0);   // bare
    e->setParameter (0, 1.0f);   // bare
    (*eq)[21]->setValue (3);   // bare
    watch (ModuleAccess::valueAt (eq, 22));   // bare
    eq->at (23)->setValue (1);   // bare
    zyr.at (9)->setValue (2);   // bare
    e->getParameterSet()->at (5 + 1)->setValue (-3.0);   // bare
    eq->values[22]->setValue (0);   // bare
    e->setParameterById (-1, 0.0f);   // bare
    watch (ModuleAccess::valueAt (ModuleAccess::outputStageSet (*graph), 0));   // bare
    watch (ModuleAccess::valueAt (zyr,   // bare
                                  10));
    static_cast<CParamSet*> (node->getProcessor()->getNode())->at (2)->setValue (0);   // bare

    for (int position : { 22, 21, 23 })   // bare
        watch (ModuleAccess::valueAt (eq, position));

    for (int position : { ZyrParam::bypass, 9 })   // bare
    {
        if (auto* value = zyr.at (position))
            watch (value);
    }

    // Named positions, and numbers that are no positions.
    ModuleAccess::equaliserSet (graph)->at (EqParam::bypass)->setValue (1);
    outputSet (m)->at (TavikMeterAudioProcessor::gainId)->setValue (0.0);
    e->setParameter (EqParam::mute, 1.0f);
    (*eq)[EqParam::preset]->setValue (3);
    watch (ModuleAccess::valueAt (eq, EqParam::presetUpdate));
    zyr.at (ZyrParam::gain (1))->setValue (-3.0);
    eq->at (EqParam::freq (2))->setValue (440.0);

    for (int position : { EqParam::bypass, EqParam::preset, EqParam::presetUpdate })
        watch (ModuleAccess::valueAt (eq, position));

    for (int slot : { 0, 1, 2, 3 })
        watch (ModuleAccess::valueAt (&zyr, ZyrParam::path (slot)));

    for (int round : { 1, 2 })
        devices.at (round)->refresh();

    auto names = device->getOutputChannelNames();
    const auto& input = setup().input;
    label.setText (names[0] + " & " + names[1] + juce::String (input[2 * 3]));
    reply.at ("name") = json.at ("ids").as_array().at (0);
    menu.getMenuDevices().at (3).typeName = "ALSA";
    core->setParameter ((int) settings[0][0], &settings[0][1]);
    // eq->at (22) in a comment, and in a string:
    log ("eq->at (22) and setParameter (0, 1.0f)");
}

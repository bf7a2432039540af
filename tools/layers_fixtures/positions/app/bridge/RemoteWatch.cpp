/*
 * Reaches parameter positions in many spellings: as plain numbers, as numbers that travel through
 * a constant, an enum, a function or a loop, and through the names in EqParam and ZyrParam. In the
 * first part of watchAll a number written in this file decides the position, and those lines carry
 * the mark "bare". The later part uses names, or numbers that index something other than a
 * parameter set. The helpers in the unnamed namespace supply the detours for both parts.
 */
#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "ModuleAccess.h"
#include "TavikCore.h"
#include "TavikMeterAudioProcessor.h"
#include "ZyrParameters.h"

#include <array>
#include <map>
#include <string>
#include <vector>

// The preprocessor leaves just the number 22 where this is used, the same value as
// EqParam::bypass.
#define EQ_BYPASS_POSITION 22

namespace
{
struct ModuleParts
{
    Graph graph;
};

CParamSet* outputSet (ModuleParts& m) { return ModuleAccess::outputStageSet (m.graph); }
void watch (CParamValue*) {}

// Positions of our own, outside the module that names them.
constexpr int gainPosition = 21;
// In EqParam's layout these are the five fields of band 0: frequency 2, boost 3, order 1, q 4 and
// filter 5.
constexpr int listenOrder[] = { 2, 3, 1, 4, 5 };
const std::array<int, 3> presetPositions { 21, 22, 23 };
// path has no value of its own, so it follows gain and is 10.
enum class OwnSlot { gain = 9, path };
enum OwnBandField { ownOrder, ownFrequency };

struct Remembered
{
    static constexpr int bypass = 22;
    int position = 21;
};

int gainSlot() { return 9; }

// Names, and helpers that give them.
int namedPresetPosition (bool update) { return update ? EqParam::presetUpdate : EqParam::preset; }
// -1 stands for "not found", so a caller must test the result before using it as a position. With
// found set, band 2 gives 12.
int positionOf (int band, bool found) { return found ? EqParam::freq (band) : -1; }
constexpr EqParam::BandField namedOrder[] = { EqParam::frequencyField, EqParam::boostField, EqParam::orderField };
}

class RemoteWatch
{
public:
    void watchAll (Graph& graph, ModuleParts& m, bool on, int band);
};

void RemoteWatch::watchAll (Graph& graph, ModuleParts& m, bool on, int band)
{
    auto* eq = ModuleAccess::equaliserSet (graph);
    auto* e = ModuleAccess::equaliser (graph);
    CParamSet& zyr = *ModuleAccess::roomCorrectionSet (graph);
    CTavikProcessor* node = e;

    ModuleAccess::equaliserSet (graph)->at (22)->setValue (1);   // bare
    outputSet (m)->at (0)->setValue (0.0);   // bare
    e->setParameter (0, 1.0f);   // bare
    eq->values[21]->setValue (3);   // bare
    watch (ModuleAccess::valueAt (eq, 22));   // bare
    eq->at (23)->setValue (1);   // bare
    zyr.at (9)->setValue (2);   // bare
    // The sum is 6, the order field of band 1 in EqParam's layout (1 + 5 * 1 + 0).
    e->getParameterSet()->at (5 + 1)->setValue (-3.0);   // bare
    eq->values.getUnchecked (22)->setValue (0);   // bare
    e->setParameterById (-1, 0.0f);   // bare
    watch (ModuleAccess::valueAt (ModuleAccess::outputStageSet (graph), 0));   // bare
    // The call spans two lines and its position stands on the second, so both carry the mark.
    watch (ModuleAccess::valueAt (&zyr,   // bare
                                  10));   // bare, continued
    // The cast names the type the pointer already has; the position is still the plain 2.
    static_cast<CParamSet*> (node->getParameterSet())->at (2)->setValue (0);   // bare

    for (int position : { 22, 21, 23 }) watch (ModuleAccess::valueAt (eq, position));   // bare

    // A mixed list: the first entry is a name, but the 9 beside it is enough to make the access
    // below bare.
    for (int position : { ZyrParam::bypass, 9 })
    {
        watch (zyr.at (position));   // bare
    }

    // Numbers that reach a position on the way through a name.
    for (int position : listenOrder) eq->at (position)->setValue (0);   // bare
    // Index 2 is a place in the array, not the position; the position reached is 1.
    eq->at (listenOrder[2])->setValue (0);   // bare
    for (auto position : presetPositions) watch (eq->at (position));   // bare
    watch (eq->at (presetPositions[1]));   // bare
    // The values equal EqParam::freq for bands 0, 1 and 2 (1 + 5 * band + 1).
    const std::vector<int> bands { 2, 7, 12 };
    for (std::size_t i = 0; i < bands.size(); ++i) watch (eq->at (bands[i]));   // bare
    watch (eq->at (gainPosition));   // bare
    watch (eq->at (static_cast<int> (OwnSlot::path)));   // bare
    watch (eq->at (static_cast<int> (21L)));   // bare
    watch (eq->at ((int) OwnSlot::gain));   // bare
    watch (eq->at (ownFrequency));   // bare
    watch (eq->at (Remembered::bypass));   // bare
    Remembered remembered;
    watch (eq->at (remembered.position));   // bare
    watch (eq->at (EQ_BYPASS_POSITION));   // bare
    watch (zyr.at (gainSlot()));   // bare
    // A number added to a name gives a position that has lost its name: 2 + 1 is 3, the boost of
    // band 0. In the same way bypass - 1 below is 21, the preset.
    watch (eq->at (EqParam::freq (0) + 1));   // bare
    watch (eq->at (EqParam::bypass - 1));   // bare
    watch (eq->at (on ? 22 : EqParam::mute));   // bare
    int moved = EqParam::mute;
    // Starts from the name mute, which is 0, and ends at 2, the frequency of band 0.
    moved += 2;
    watch (eq->at (moved));   // bare
    int chosen = EqParam::preset;
    // One numeric assignment on one path is enough: chosen is 21 by name, or 23 by number when on
    // is set.
    if (on)
        chosen = 23;
    watch (eq->at (chosen));   // bare
    const int offset = 1;
    watch (eq->at (EqParam::freq (band) + offset));   // bare
    e->setParameter (listenOrder[0], 1.0f);   // bare
    for (int position = 0; position < 3; ++position) watch (eq->at (position));   // bare

    // Named positions, and numbers that are no positions.
    ModuleAccess::equaliserSet (graph)->at (EqParam::bypass)->setValue (1);
    outputSet (m)->at (TavikMeterAudioProcessor::gainId)->setValue (0.0);
    e->setParameter (EqParam::mute, 1.0f);
    eq->values[EqParam::preset]->setValue (3);
    watch (ModuleAccess::valueAt (eq, EqParam::presetUpdate));
    zyr.at (ZyrParam::gain (1))->setValue (-3.0);
    eq->at (EqParam::freq (2))->setValue (440.0);
    watch (eq->at (namedPresetPosition (on)));
    // When on is false this is -1, which the test below keeps away from the set.
    const int found = positionOf (band, on);
    if (found >= 0)
        watch (eq->at (found));
    // Four bands of three fields give twelve positions, each computed by bandParameter; band 3
    // with boostField gives 18.
    for (int b = 0; b < EqParam::numBands; ++b)
        for (auto field : namedOrder)
            watch (eq->at (EqParam::bandParameter (b, field)));
    const std::array<int, 2> named { EqParam::bypass, EqParam::preset };
    for (int position : named)
        watch (eq->at (position));
    // The bound is the set's own size, 24, so the loop covers positions 0 to 23 without picking
    // one.
    for (int position = 0; position < eq->size(); ++position)
        watch (eq->at (position));
    int current = EqParam::mute;
    current = EqParam::bypass;
    watch (eq->at (current));

    for (int position : { EqParam::bypass, EqParam::preset, EqParam::presetUpdate })
        watch (ModuleAccess::valueAt (eq, position));

    // These numbers are slots, not positions: path turns them into 2, 5, 8 and 11.
    for (int slot : { 0, 1, 2, 3 })
        watch (ModuleAccess::valueAt (&zyr, ZyrParam::path (slot)));

    // The same at() spelling on a vector of strings, where 1 and 2 are plain element indices.
    std::vector<std::string> devices { "a", "b", "c" };
    for (int round : { 1, 2 })
        devices.at (round) += "!";

    std::map<std::string, int> reply;
    reply["name"] = bands.at (0) + bands[1];
    TavikCore core;
    // This setParameter belongs to TavikCore and takes a pointer to the value. The array is
    // zeroed, so the first call passes index 0.
    const float settings[2][2] {};
    core.setParameter ((int) settings[0][0], &settings[0][1]);
    core.setParameter (TavikCore::bypassParameter, &settings[1][1]);
    // eq->at (22) in a comment, and in a string:
    const char* text = "eq->at (22) and setParameter (0, 1.0f)";
    (void) text;
}

// Misuses of parameter positions, one per case: tools/position_types.py compiles the file
// once per case (POSITION_CASE = n) and expects the error named after "fails:"; case 0 holds
// the typed forms, which must compile.
#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "ModuleAccess.h"
#include "TavikMeterAudioProcessor.h"
#include "ZyrParameters.h"

#include <functional>
#include <utility>

#ifndef POSITION_CASE
#define POSITION_CASE 0
#endif

#define MUST_BE_POSITION "a parameter position is its module's enum class, not a number"

#if POSITION_CASE == 0   // compiles
CParamValue* valueIn (const CParamSet& set, EqPosition position) { return set.at (position); }

void typedForms (CParamSet& set)
{
    set.at (EqPosition::bypass)->setValue (1);
    valueIn (set, EqParam::freq (2));
    ModuleAccess::valueAt (&set, ZyrParam::gain (1));
    ModuleAccess::valueAt (&set, MeterPosition::ditherType);
    if (const auto position = EqParam::positionOf (22))
        set.at (*position);
    const std::pair<const char*, ZyrPosition> named { "bypass", ZyrPosition::bypass };
    set.at (named.second);
    const int band = EqParam::bandOf (EqParam::boost (3));
    (void) band;
}
#elif POSITION_CASE == 1   // fails: MUST_BE_POSITION
void literal (CParamSet& set) { set.at (22)->setValue (1); }
#elif POSITION_CASE == 2   // fails: MUST_BE_POSITION
CParamValue* valueIn (const CParamSet& set, int position) { return set.at (position); }
void helper (CParamSet& set) { valueIn (set, 22); }
#elif POSITION_CASE == 3   // fails: MUST_BE_POSITION
void lambda (CParamSet& set)
{
    auto valueIn = [&set] (int position) { return set.at (position); };
    valueIn (22);
}
#elif POSITION_CASE == 4   // fails: MUST_BE_POSITION
void function (CParamSet& set)
{
    std::function<CParamValue* (int)> valueIn = [&set] (int position) { return set.at (position); };
    valueIn (22);
}
#elif POSITION_CASE == 5   // fails: MUST_BE_POSITION
struct Named { const char* name; int position; };
constexpr Named names[] = { { "bypass", 22 } };
void nameTable (CParamSet& set) { set.at (names[0].position); }
#elif POSITION_CASE == 6   // fails: MUST_BE_POSITION
struct Binding
{
    Binding() : position (22) {}
    int position;
};
void member (CParamSet& set) { set.at (Binding().position); }
#elif POSITION_CASE == 7   // fails: MUST_BE_POSITION
CParamValue* valueIn (const CParamSet& set, int position = 22) { return set.at (position); }
void defaultArgument (CParamSet& set) { valueIn (set); }
#elif POSITION_CASE == 8   // fails: MUST_BE_POSITION
void pair (CParamSet& set)
{
    const std::pair<const char*, int> named { "bypass", 22 };
    set.at (named.second);
}
#elif POSITION_CASE == 9   // fails: MUST_BE_POSITION
void moduleAccess (CParamSet& set) { ModuleAccess::valueAt (&set, 22); }
#elif POSITION_CASE == 10   // fails: MUST_BE_POSITION
enum OldIds { bypassId = 22 };   // an unscoped enum converts to int, so it is no position
void unscoped (CParamSet& set) { set.at (bypassId); }
#elif POSITION_CASE == 11   // fails: MUST_BE_POSITION
void unsignedNumber (CParamSet& set) { set.at (size_t { 22 }); }
#elif POSITION_CASE == 12   // fails: cannot initialize a variable of type 'EqPosition' with an rvalue of type 'int'|cannot convert
void numberAsPosition (CParamSet& set)
{
    EqPosition position = 22;
    set.at (position);
}
#elif POSITION_CASE == 13   // fails: invalid operands to binary expression \('EqPosition' and 'int'\)|no match for .operator==
bool comparedWithNumber (EqPosition position) { return position == 9; }
#elif POSITION_CASE == 14   // fails: cannot initialize a parameter of type 'EqPosition' with an rvalue of type 'int'|cannot convert
int dividedNumber (int id)
{
    const int fields = 5;
    return EqParam::bandOf (id / fields);
}
#elif POSITION_CASE == 15   // fails: cannot initialize a parameter of type 'int' with an rvalue of type 'EqPosition'|cannot convert
void otherModule (CParamSet& set) { set.at (ZyrParam::path (EqPosition::bypass)); }
#endif

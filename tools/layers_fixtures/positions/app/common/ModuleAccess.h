/*
 * Leads from a graph to its processors and parameter sets, and from a set to one value.
 */
#pragma once

#include "CTavikProcessor.h"

struct Graph
{
};

namespace ModuleAccess
{
    CParamSet* equaliserSet (Graph&);
    CTavikProcessor* equaliser (Graph&);
    CParamSet* roomCorrectionSet (Graph&);
    CParamSet* outputStageSet (Graph&);
    CParamValue* valueAt (CParamSet* set, int position);
}

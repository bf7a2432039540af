/*
 * Base class whose parameters are read and set by index. It holds its parameter set by value, so
 * the pointer from getParameterSet lasts as long as the processor.
 */
#pragma once

#include "CParamSet.h"

class CTavikProcessor
{
public:
    virtual ~CTavikProcessor() = default;
    virtual float getParameter (int index) { return index == 0 ? 1.0f : 0.0f; }
    virtual void setParameter (int index, float value) { (void) index; (void) value; }
    virtual void setParameterById (int id, float value) { (void) id; (void) value; }
    virtual const char* getParameterName (int index) { return index == 0 ? "Bypass" : ""; }
    CParamSet* getParameterSet() { return &set; }

    CParamSet set;
};

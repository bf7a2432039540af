#pragma once

// A small stand-in of the program's parameter sets: enough for the check to read the code
// that uses them.
struct CParamValue
{
    void setValue (double) {}
    void addListener (void*) {}
};

template <typename Element>
struct OwnedList
{
    Element* operator[] (int) const { return nullptr; }
    Element* getUnchecked (int) const { return nullptr; }
};

class CParamSet
{
public:
    CParamValue* at (int position) const { return values[position]; }
    int size() const { return 24; }

    OwnedList<CParamValue> values;
};

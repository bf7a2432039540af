/*
 * Takes equaliser positions apart into band and field, once with bare arithmetic and once through
 * the names in EqParam.
 */
#include "CParamSet.h"
#include "EqParameterMapping.h"

struct TextBoxSlider
{
};

struct CoreWrite
{
    int index;
    float value;
};

class Panel
{
public:
    TextBoxSlider* fieldFor (int position) const;
    void listenToBands (const CoreWrite* write, int position);

    TextBoxSlider* orderField[4] {};
    int band = 0;
    CParamSet* set = nullptr;
};

TextBoxSlider* Panel::fieldFor (int position) const
{
    // Positions 1, 6, 11 and 16 leave remainder 0 and give the current band's order field; other
    // positions from 1 to 20 give null.
    switch ((position - 1) % 5) { case 0: return orderField[band]; default: break; }   // bare
    return nullptr;
}

void Panel::listenToBands (const CoreWrite* write, int position)
{
    for (int id = 1; id <= 20; ++id) set->at (id)->addListener (this);   // bare

    const int field = (write->index - 1) % 8;   // bare
    const int row = position % 5;   // bare
    const int bandNumber = position / 5;   // bare

    // The named bounds come to 1 and 20 (1 + 5 * 3 + 4).
    for (int id = EqParam::firstBandParameter; id <= EqParam::lastBandParameter; ++id)
        set->at (id)->addListener (this);

    switch (EqParam::fieldOf (position))
    {
        case EqParam::orderField: break;
        default: break;
    }
}

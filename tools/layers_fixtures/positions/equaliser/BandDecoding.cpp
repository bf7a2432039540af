#include "EqParameterMapping.h"

TextBoxSlider* Panel::fieldFor (int position) const
{
    switch ((position - 1) % 5)   // bare
    {
        case 0: return orderField[band].get();
        default: return nullptr;
    }
}

void Panel::listenToBands()
{
    for (int id = 1; id <= 20; ++id)   // bare
        set->at (id)->addListener (this);

    const int field = (write->index - 1) % 8;   // bare
    const int row = position % 5;   // bare

    for (int id = EqParam::firstBandParameter; id <= EqParam::lastBandParameter; ++id)
        set->at (id)->addListener (this);

    switch (EqParam::fieldOf (position))
    {
        case EqParam::orderField: break;
        default: break;
    }
}

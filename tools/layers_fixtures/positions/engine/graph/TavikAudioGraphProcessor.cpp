#include "CTavikProcessor.h"

// The graph node forwards whatever index it is asked for.
class TavikAudioGraphProcessor : public CTavikProcessor
{
public:
    float getParameter (int index) override { return inner != nullptr ? inner->getParameter (index) : 0.0f; }
    bool answersNeutrally() { return getParameterName (0)[0] == '\0'; }

    CTavikProcessor* inner = nullptr;
};

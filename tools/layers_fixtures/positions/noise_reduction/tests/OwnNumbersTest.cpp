#include "Bbdn3AudioProcessor.h"

// A module's own tests pin its positions to the numbers stored files hold.
bool positionsAreTheStoredOnes (Bbdn3AudioProcessor& processor)
{
    processor.setParameter (7, 1.0f);
    return processor.getParameterName (6)[0] == 'B' && processor.getParameter (9) == 0.0f;
}

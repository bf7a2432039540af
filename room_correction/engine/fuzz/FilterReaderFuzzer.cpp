// Any bytes given to the filter reader give a checked filter or an error code, never a
// crash, and a filter it accepts satisfies every rule a writer checks.
#include "FilterFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    dap::FilterSet filter;
    const int result = dap::readFilter (data, size, filter);
    if (result == DAP_OK && dap::checkFilterSet (filter) != DAP_OK)
        std::abort();
    return 0;
}

/*
 * Keeps one process-wide atomic pointer, which install replaces and get reads back.
 */
#include "AppServices.h"

#include <atomic>

namespace
{
    std::atomic<AppServices*> installed { nullptr };
}

AppServices* AppServices::get()
{
    return installed.load();
}

void AppServices::install (AppServices* services)
{
    installed.store (services);
}

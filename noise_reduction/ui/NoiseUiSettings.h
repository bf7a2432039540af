#pragma once

#include <AppServices.h>

// The noise reduction's keys in the application's settings, reached through the
// application services (absent in some tests: then nothing is stored and reads give the
// default).
namespace NoiseUiSettings
{
    inline int readInt (const char* key, int defaultValue = 0)
    {
        auto* services = AppServices::get();
        return services != nullptr ? (int) services->getSetting (key, defaultValue) : defaultValue;
    }

    // Stores the value and saves the settings at once.
    inline void storeInt (const char* key, int value)
    {
        if (auto* services = AppServices::get())
        {
            services->setSetting (key, value);
            services->saveSettingsIfNeeded();
        }
    }
}

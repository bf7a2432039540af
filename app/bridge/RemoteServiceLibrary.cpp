/*
 * Loads the remote-control library at run time and hands out its entry table, keeping the outcome
 * of the single attempt, table or error text, for each later caller of open().
 */
#include "RemoteServiceLibrary.h"

#include <dlfcn.h>

namespace RemoteServiceLibrary
{
    namespace
    {
        struct Opened
        {
            const VelmorSdkEntry* entry = nullptr;
            juce::String error;
        };

        // Found through the program's run path (the build folder, or the package's private
        // library folder).
        Opened openLibrary()
        {
            Opened opened;
            // RTLD_NOW makes a missing symbol fail here, where it can be reported, and not at some
            // later call. RTLD_LOCAL keeps the library's symbols from resolving those of other
            // modules.
            auto* library = ::dlopen ("libVelmorPlayer_sdk.so", RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
            {
                opened.error = juce::String::fromUTF8 (::dlerror());
                return opened;
            }

            using EntryFunction = const VelmorSdkEntry* (*)();
            const auto entryFunction = reinterpret_cast<EntryFunction> (::dlsym (library, "velmorSdkEntry"));
            const auto* entry = entryFunction != nullptr ? entryFunction() : nullptr;

            // The version is compared before the table is handed out, so a mismatched one leaves
            // `entry` null and an error that names both numbers.
            if (entry == nullptr)
                opened.error = "libVelmorPlayer_sdk.so has no velmorSdkEntry";
            else if (entry->version != VelmorSdkEntry::currentVersion)
                opened.error = "libVelmorPlayer_sdk.so has entry table version " + juce::String (entry->version) + ", not "
                               + juce::String (VelmorSdkEntry::currentVersion);
            else
                opened.entry = entry;

            return opened;
        }
    }

    const VelmorSdkEntry* open (juce::String* error)
    {
        // A function-local static is initialised once even when threads race here. A failure is
        // kept too: later calls return nullptr with the same text and do not try again.
        static const Opened opened = openLibrary();

        if (error != nullptr)
            *error = opened.error;

        return opened.entry;
    }
}

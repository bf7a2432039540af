#include "Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace
{
    juce::String environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    // An XDG variable counts only when it holds an absolute path.
    juce::File xdgFolder (const char* variable, const char* relativeToHome)
    {
        const auto value = environment (variable);

        if (juce::File::isAbsolutePath (value))
            return juce::File (value);

        return Paths::homeFolder().getChildFile (relativeToHome);
    }

    // A user folder named by XDG_<KIND>_DIR: from the environment, or from the
    // user-dirs.dirs file that desktop sessions keep, as XDG_<KIND>_DIR="$HOME/...".
    juce::File userFolder (const char* variable, const char* fallback)
    {
        const auto home = Paths::homeFolder();
        const auto fromEnvironment = environment (variable);

        if (juce::File::isAbsolutePath (fromEnvironment))
            return juce::File (fromEnvironment);

        juce::StringArray lines;
        xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("user-dirs.dirs").readLines (lines);

        for (const auto& line : lines)
        {
            const auto trimmed = line.trim();

            if (! trimmed.startsWith (juce::String (variable) + "="))
                continue;

            const auto path = trimmed.fromFirstOccurrenceOf ("=", false, false).trim().unquoted()
                                     .replace ("$HOME", home.getFullPathName());

            // A folder equal to the home folder means the user switched this one off.
            if (juce::File::isAbsolutePath (path) && juce::File (path) != home)
                return juce::File (path);
        }

        return home.getChildFile (fallback);
    }
}

juce::File Paths::homeFolder()
{
    const auto home = environment ("HOME");

    if (juce::File::isAbsolutePath (home))
        return juce::File (home);

    if (auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return juce::File (juce::String::fromUTF8 (entry->pw_dir));

    return juce::File ("/");
}

juce::File Paths::settingsFolder()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile (folderName);
}

juce::File Paths::commonSettingsFolder()
{
    for (const auto& folder : juce::StringArray::fromTokens (environment ("XDG_CONFIG_DIRS"), ":", {}))
        if (juce::File::isAbsolutePath (folder))
            return juce::File (folder).getChildFile (folderName);

    return juce::File ("/etc/xdg").getChildFile (folderName);
}

juce::File Paths::dataFolder()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share").getChildFile (folderName);
}

namespace
{
    // The kernel's own record of the running program, with every link resolved: JUCE's
    // answer is the name the program was started by, which for a program found through
    // PATH is no path at all and is then read against the working directory.
    juce::File runningExecutable()
    {
        char path[4096] = {};
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);

        // A program replaced on disk while it runs (a package upgrade) is named with
        // " (deleted)" after it; its successor sits at the same path.
        if (length > 0)
            if (const juce::File executable (juce::String::fromUTF8 (path, (int) length).upToLastOccurrenceOf (" (deleted)", false, false));
                executable.existsAsFile())
                return executable;

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    // An installed location under the prefix, or the source tree's folder for a program run
    // from the build tree.
    juce::File installedOrSourceFolder (const char* underPrefix, const char* inSourceTree)
    {
        const auto installed = Paths::installPrefix().getChildFile (underPrefix);

        if (installed.isDirectory())
            return installed;

        if (runningExecutable().isAChildOf (juce::File (VELMOR_PATHS_BUILD_DIR)))
            return juce::File (inSourceTree);

        return installed;
    }
}

juce::File Paths::installPrefix()
{
    return runningExecutable().getParentDirectory().getParentDirectory();
}

juce::File Paths::resourcesFolder()
{
    const auto overridden = environment ("VELMOR_RESOURCES_DIR");

    if (overridden.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (overridden);

    return installedOrSourceFolder ("share/velmor-lumo", VELMOR_PATHS_SOURCE_RESOURCES);
}

juce::File Paths::manualFolder()
{
    return installedOrSourceFolder ("share/velmor-lumo/manual", VELMOR_PATHS_SOURCE_MANUAL);
}

juce::File Paths::documentsFolder()
{
    return userFolder ("XDG_DOCUMENTS_DIR", "Documents");
}

juce::File Paths::downloadsFolder()
{
    return userFolder ("XDG_DOWNLOAD_DIR", "Downloads");
}

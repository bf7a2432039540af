#include "PanelFonts.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace PanelFonts
{
juce::String typefaceFor (const juce::String& designName)
{
    if (designName == captionTypeface)
        return "Liberation Sans";
    if (designName == menuTypeface)
        return "DejaVu Sans";
    return designName;
}

juce::Font font (const juce::String& designName, float height, int styleFlags)
{
    return juce::Font (typefaceFor (designName), height, styleFlags);
}

juce::StringArray foldersOfTypefacesInUse()
{
    // JUCE's choices for its default sans-serif typeface (the dialogs' and the text boxes'), in
    // its order: it takes the first one installed, so the folders of all of them keep its choice.
    // Nothing asks for JUCE's default serif or monospaced typeface.
    static const char* const juceSansDefaults[] = { "Verdana", "Bitstream Vera Sans", "Luxi Sans", "Liberation Sans", "DejaVu Sans", "Sans" };

    auto* config = FcInitLoadConfigAndFonts();

    if (config == nullptr)
        return {};

    juce::StringArray folders;

    auto addFoldersOf = [&] (const char* family)
    {
        bool found = false;
        auto* pattern = FcPatternBuild (nullptr, FC_FAMILY, FcTypeString, family, (char*) nullptr);
        auto* objects = FcObjectSetBuild (FC_FILE, (char*) nullptr);

        if (auto* fonts = pattern != nullptr && objects != nullptr ? FcFontList (config, pattern, objects) : nullptr)
        {
            for (int i = 0; i < fonts->nfont; ++i)
            {
                FcChar8* file = nullptr;

                if (FcPatternGetString (fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
                {
                    folders.addIfNotAlreadyThere (juce::File (juce::String::fromUTF8 ((const char*) file)).getParentDirectory().getFullPathName());
                    found = true;
                }
            }

            FcFontSetDestroy (fonts);
        }

        if (objects != nullptr)
            FcObjectSetDestroy (objects);

        if (pattern != nullptr)
            FcPatternDestroy (pattern);

        return found;
    };

    bool standInsInstalled = true;

    for (auto* designName : { captionTypeface, menuTypeface })
        standInsInstalled = addFoldersOf (typefaceFor (designName).toRawUTF8()) && standInsInstalled;

    for (auto* family : juceSansDefaults)
        addFoldersOf (family);

    FcConfigDestroy (config);

    for (auto& folder : folders)
        if (folder.containsAnyOf (";,"))
            return {};

    return standInsInstalled ? folders : juce::StringArray();
}

void listOnlyTypefacesInUse()
{
    if (std::getenv ("JUCE_FONT_PATH") != nullptr)
        return;

    const auto folders = foldersOfTypefacesInUse();

    if (folders.isEmpty())
        return;

    // Read once, by the first typeface asked for; the programs the application starts later
    // (the desktop's opener of links and files) do not inherit the variable.
    setenv ("JUCE_FONT_PATH", folders.joinIntoString (";").toRawUTF8(), 1);
    juce::Font::getDefaultTypefaceForFont (juce::Font());
    unsetenv ("JUCE_FONT_PATH");
}
}

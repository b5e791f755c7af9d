#include "CategoryMemory.h"

namespace varnel
{
juce::File categoryMemory::location()
{
    const auto relative = "Korrin Audio/Varnel categories.json";

#if JUCE_MAC || JUCE_IOS
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile (relative);
#else
    // The framework reads only user-dirs.dirs here, not the variable itself; a relative
    // value is not valid by the XDG rules.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                              : juce::File ("~/.config");
    return base.getChildFile (relative);
#endif
}

juce::var categoryMemory::read (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

void rememberCategory (const juce::PluginDescription& description)
{
    rememberCategory (description, categoryMemory::location());
}

void rememberCategory (const juce::PluginDescription& description, const juce::File& file)
{
    if (description.category.isEmpty() || description.fileOrIdentifier.isEmpty())
        return;

    auto root = categoryMemory::read (file);

    if (root.getDynamicObject() == nullptr)
        root = new juce::DynamicObject();

    auto* members = root.getDynamicObject();
    const juce::Identifier key (description.fileOrIdentifier);

    if (members->hasProperty (key) && members->getProperty (key).toString() == description.category)
        return;

    members->setProperty (key, description.category);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::JSON::toString (root), false, false, "\r\n");
}
} // namespace varnel

/*
 * Makes a randomly named folder under the system's temporary one, points the XDG variables at it
 * for the whole process, and deletes it with its contents on destruction.
 */
#include "UserSettings.h"

#include <cstdlib>

namespace varnel::test
{
ScopedSettingsFolder::ScopedSettingsFolder()
    : settings (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("varnel-test-settings-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), ""))
{
    settings.createDirectory();
    // The 1 replaces a value already set.
    setenv ("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", settings.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
}

ScopedSettingsFolder::~ScopedSettingsFolder()
{
    settings.deleteRecursively();
}
} // namespace varnel::test

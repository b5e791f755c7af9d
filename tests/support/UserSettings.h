#pragma once

#include <juce_core/juce_core.h>

namespace varnel::test
{
/** Points XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh folder for the life of the test
    process, so that no test, whatever it opens, reads or writes the user's own settings
    (the category memory file) or cache (the LV2 metadata). Tests that need a folder of
    their own still set one. */
class ScopedSettingsFolder
{
public:
    ScopedSettingsFolder();
    ~ScopedSettingsFolder();

    juce::File folder() const { return settings; }

private:
    juce::File settings;

    JUCE_DECLARE_NON_COPYABLE (ScopedSettingsFolder)
};
} // namespace varnel::test

#pragma once

#include <juce_core/juce_core.h>

namespace varnel
{
/** A file in the user's cache folder: Caches on Apple, $XDG_CACHE_HOME (else ~/.cache)
    elsewhere. */
inline juce::File userCacheFile (const juce::String& relative)
{
#if JUCE_MAC || JUCE_IOS
    return juce::File ("~/Library/Caches").getChildFile (relative);
#else
    // A relative value is not valid by the XDG rules.
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath (cacheHome) ? juce::File (cacheHome)
                                                             : juce::File ("~/.cache");
    return base.getChildFile (relative);
#endif
}
} // namespace varnel

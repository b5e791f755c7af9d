#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel::render
{
/** The plug-in that --plugin names, a VST3 bundle path or an LV2 URI, described by the
    renderer's own VST3 or LV2 format; a VST3 module by `helper` instead, where one is
    given, so that a module that crashes as it is scanned costs its description, not the
    renderer. A bundle that is there but cannot be scanned is described by its path
    alone, so that Korrin Varnel's loader says what is wrong with it. Throws RenderError
    when nothing is there.
*/
juce::PluginDescription describeHostedPlugin (const juce::String& bundleOrUri, const juce::File& helper = {});

/** "scheme:rest" with a scheme as URIs spell it ("http:", "urn:"), not a file path. */
bool looksLikeUri (const juce::String& text);
} // namespace varnel::render

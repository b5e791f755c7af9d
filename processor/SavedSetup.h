#pragma once

#include "Modes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace varnel
{
/** The saved-state block's document, defined once for the processor, the renderer and
    the test corpora: root "VARNEL" ("version", "mode", then "link" = "1" only while
    Dual mono's Link is on, so that older blocks read unlinked and save back as they
    were, and "process" = "0" only when the hosted plug-in runs in the host's process
    rather than in a helper of its own; "1", which earlier builds wrote for the helper,
    still reads as the helper), then the parameter tree, "PLUGIN" (the hosted plug-in's description),
    "STATE" per slot (its own state in the framework's base-64 form) and "NAMES" (one
    "N" per named proxy: bank "k", index "i", "name", and its value "v").
*/
struct SavedSetup
{
    /** Whether a hosted plug-in runs in a helper process of its own unless a block says
        otherwise: the mode a new processor starts in and an older block restores with. */
    static constexpr bool ownProcessByDefault = true;

    struct Name
    {
        int bank = 0;
        int index = 0;
        juce::String name;
        // "v": the proxy's normalised value, so that a host reading it before the
        // plug-in has loaded reads what it will be.
        std::optional<float> value;
    };

    Mode mode = Mode::stereo;
    bool linked = false;
    bool ownProcess = ownProcessByDefault;
    std::unique_ptr<juce::XmlElement> parameters;
    std::optional<juce::PluginDescription> plugin;
    std::array<juce::MemoryBlock, 2> states;
    // Written only with a plug-in, and only when set; read as absent when the block has none.
    std::optional<std::vector<Name>> names;

    /** The type of the parameter tree's element, as the processor's tree state names it. */
    static constexpr const char* parameterTreeType = "PARAMS";
    static constexpr int numSlots = 2;
    static constexpr int proxiesPerBank = varnel::proxiesPerBank;
    /** The longest proxy name kept, in characters. A VST3 title holds 128, the longest
        of the 34,245 LV2 port names installed here has 50, and a block of 256 names this
        long still saves in a moment; longer names are cut when read and when written. */
    static constexpr int maxNameLength = 256;

    /** The document, children in the block's order. */
    std::unique_ptr<juce::XmlElement> toXml() const;

    /** What a document holds, by the rules a restore applies: a mode other than 1 is
        Stereo, a "link" other than 1 is unlinked, a "process" other than 0 or 1 is the default, a later "STATE" replaces an earlier
        one, names outside the banks are skipped and the others cut to maxNameLength. Null when the root is not "VARNEL"
        (tags are case-sensitive). */
    static std::optional<SavedSetup> fromXml (const juce::XmlElement& root, const juce::Identifier& parameterTreeType);
};
} // namespace varnel

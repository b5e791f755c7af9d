#include "FailedLoadText.h"

namespace varnel
{
namespace
{
const juce::String kKept (" Its settings are kept.");

bool isOneOf (const juce::String& reason, std::initializer_list<const char*> texts)
{
    for (const auto* text : texts)
        if (reason.startsWith (text))
            return true;

    return false;
}

/** A reason worth giving after the sentence, without the words the sentence already says. */
juce::String detailOf (const juce::String& reason, const char* generic)
{
    const auto detail = reason.fromFirstOccurrenceOf (generic, false, false).trim().trimCharactersAtStart ("(:").trimCharactersAtEnd (")").trim();
    return detail.isEmpty() ? juce::String() : " (" + detail + ")";
}
} // namespace

LoadFailure causeOfFailedLoad (const juce::PluginDescription& d, const juce::String& reason)
{
    if (reason.startsWith ("has no "))
        return LoadFailure::noFittingLayout;

    // The helper that ran it died or was stopped while it loaded.
    if (reason.endsWith (" while loading") || reason.endsWith (" while starting"))
        return LoadFailure::crashed;

    if (reason.startsWith ("could not be loaded:"))
        return LoadFailure::helperMissing;

    const auto isFile = juce::File::isAbsolutePath (d.fileOrIdentifier);

    if (isFile && ! juce::File (d.fileOrIdentifier).exists())
        return LoadFailure::notInstalled;

    // The framework's formats: a plug-in it finds nowhere, one whose file it cannot use.
    if (isOneOf (reason, { "Unable to locate plugin with the requested URI" }) || (! isFile && reason.startsWith ("No compatible plug-in format")))
        return LoadFailure::notInstalled;

    if (isOneOf (reason, { "No compatible plug-in format", "Couldn't find format", "Unable to load VST-3 plug-in file",
                           "plugin requires missing features", "Plugin has ports of an unsupported type" }) ||
        reason.endsWith (" is not a regular file"))
        return LoadFailure::cannotBeOpened;

    return LoadFailure::refusesToStart;
}

juce::String failedLoadText (const juce::PluginDescription& d, const juce::String& reason)
{
    const auto& name = d.name;

    switch (causeOfFailedLoad (d, reason))
    {
        case LoadFailure::notInstalled:
            return name + " is not installed." + kKept;
        case LoadFailure::cannotBeOpened:
        {
            // A file of the wrong kind is named, as the check that refused it names it.
            const auto why = reason.endsWith (" is not a regular file") ? reason
                             : reason.startsWith ("plugin requires")    ? juce::String ("it needs features Korrin Varnel does not offer")
                                                                        : juce::String ("it is not a plug-in Korrin Varnel can load here");
            return name + " cannot be opened: " + why + "." + kKept;
        }
        case LoadFailure::refusesToStart:
            return name + " refused to start" + detailOf (reason, "could not be loaded") + "." + kKept;
        case LoadFailure::crashed:
            return name + " " + reason + "." + kKept;
        case LoadFailure::noFittingLayout:
        case LoadFailure::helperMissing:
            break;
    }

    return name + " " + reason;
}
} // namespace varnel

#include "DescribeMain.h"

#include "HelperHost.h"
#include "catalogue/Vst3Descriptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace varnel::helper
{
int describeMain (const char* bundlePath)
{
    // The answer goes to a copy of standard output; whatever the plug-in prints goes to
    // standard error, so that it cannot spoil the answer.
    const auto answer = fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2 (STDERR_FILENO, STDOUT_FILENO);

    if (answer < 0)
        return 2;

    juce::PluginDescription bundle;
    bundle.pluginFormatName = "VST3";
    bundle.fileOrIdentifier = juce::String::fromUTF8 (bundlePath);
    juce::String error;

    if (! isOpenablePluginFile (bundle, error))
    {
        std::fprintf (stderr, "varnel-helper: %s\n", error.toRawUTF8());
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.fileOrIdentifier);

    if (found.isEmpty())
    {
        std::fprintf (stderr, "varnel-helper: %s holds no plug-in\n", bundlePath);
        return 1;
    }

    std::vector<DescribedClass> classes;

    for (const auto* d : found)
        classes.push_back ({ d->name, d->manufacturerName, d->category, d->version, d->uniqueId,
                             d->numInputChannels, d->numOutputChannels, d->isInstrument });

    const auto text = vst3Descriptions::answerText (classes);

    for (size_t done = 0; done < text.size();)
    {
        const auto wrote = write (answer, text.data() + done, text.size() - done);

        if (wrote <= 0)
            std::_Exit (1);

        done += (size_t) wrote;
    }

    // Left at once: a module's clean-up at exit can crash as well as its loading.
    std::_Exit (0);
}
} // namespace varnel::helper

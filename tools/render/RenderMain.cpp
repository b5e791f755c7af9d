// varnel-render: renders audio offline through the Korrin Varnel VST3.
#include "HelperWatch.h"
#include "HostedLoad.h"
#include "HostedVarnel.h"
#include "HostingRequest.h"
#include "InputSignal.h"
#include "Interrupts.h"
#include "OfflineRender.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "VarnelParameters.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <unistd.h>

using namespace varnel::render;

namespace
{
// Shorter renders finish before a bar would be worth drawing.
constexpr double kProgressAfterSeconds = 5.0;

void printLine (const juce::String& text)
{
    std::cout << text << '\n';
}

// Warnings go to stderr, so a report redirected from stdout holds only the results.
void printWarning (const juce::String& text)
{
    std::cerr << "varnel-render: warning: " << text << '\n';
}

void listParameters (const VarnelParameters& parameters)
{
    for (const auto& line : parameters.listing())
        printLine (line);
}

void printLevels (const OfflineRender::Levels& levels)
{
    auto row = [] (const juce::String& label, double peak, double rms)
    {
        printLine ("  " + label.paddedRight (' ', 12) + levelText (peak).paddedLeft (' ', 11) + levelText (rms).paddedLeft (' ', 13));
    };

    printLine ("Levels:" + juce::String ("peak").paddedLeft (' ', 16) + juce::String ("RMS").paddedLeft (' ', 13));
    row ("Mid  before", levels.before.midPeak(), levels.before.midRms());
    row ("Mid  after", levels.after.midPeak(), levels.after.midRms());
    row ("Side before", levels.before.sidePeak(), levels.before.sideRms());
    row ("Side after", levels.after.sidePeak(), levels.after.sideRms());
}

/** The input, the output and the hosting, each checked before any audio is rendered:
    everything the user can get wrong. */
struct Job
{
    juce::File inputFile;
    std::unique_ptr<InputSignal> input;
    std::unique_ptr<OutputFile> output;
    int bitDepth = 0;
    std::unique_ptr<HostingRequest> hosting;
};

std::unique_ptr<InputSignal> openInput (const RenderOptions& options, const juce::File& inputFile)
{
    if (inputFile == juce::File())
        return makeTestSignal (options.sampleRate > 0.0 ? options.sampleRate : kDefaultTestRate);

    auto input = openInputFile (inputFile);

    if (options.sampleRate > 0.0 && options.sampleRate != input->getSampleRate())
        throw RenderError (("--rate " + juce::String (options.sampleRate, 0) + " does not match the input's " + juce::String (input->getSampleRate(), 0) + " Hz (nothing is resampled)")
                               .toStdString());

    return input;
}

void openOutput (const RenderOptions& options, Job& job)
{
    if (options.outputPath.isEmpty())
        return;

    const auto target = resolvePath (options.outputPath);

    if (job.inputFile != juce::File() && target == job.inputFile)
        throw RenderError (("the output would overwrite the input " + job.inputFile.getFullPathName()).toStdString());

    job.output = std::make_unique<OutputFile> (target);
    job.bitDepth = job.output->chooseBitDepth (options.bitDepth, job.input->getBitDepth());
}

Job checkJob (const RenderOptions& options)
{
    Job job;

    if (options.inputPath.isNotEmpty())
        job.inputFile = resolvePath (options.inputPath);

    job.input = openInput (options, job.inputFile);

    if (const auto warning = job.input->warning(); warning.isNotEmpty())
        printWarning (warning);

    openOutput (options, job);

    if (options.pluginPath.isNotEmpty())
    {
        job.hosting = std::make_unique<HostingRequest> (options);

        for (const auto& warning : job.hosting->warnings)
            printWarning (warning);
    }

    return job;
}

OfflineRender::ParameterValues valuesOf (const RenderOptions& options, const VarnelParameters& parameters, const HostedLoad* load)
{
    OfflineRender::ParameterValues values;

    // A preset's values first, so that a --set of the same parameter wins.
    if (load != nullptr)
        for (const auto& [slot, value] : load->presetValues())
            values.emplace_back (parameters.find ("slot:" + juce::String (slot)).parameter, value);

    for (const auto& setting : options.settings)
    {
        const auto& entry = parameters.find (setting.parameter);
        values.emplace_back (entry.parameter, VarnelParameters::valueFor (entry, setting.value));
    }

    return values;
}

void printSetup (const HostedVarnel& varnel, const juce::File& bundle, const Job& job, const HostedLoad* load, const VarnelParameters& parameters,
                 int blockSize, int latency)
{
    const auto rate = job.input->getSampleRate();
    printLine ("Plug-in:  " + varnel.description().name + " " + varnel.description().version + " (VST3, " + bundle.getFullPathName() + ")");

    if (load != nullptr)
        for (const auto& line : job.hosting->describe (*load))
            printLine (line);

    printLine ("Input:    " + job.input->describe());
    printLine ("Settings: " + parameters.summary());
    printLine ("Block:    " + juce::String (blockSize) + " samples");
    printLine ("Latency:  " + juce::String (latency) + " samples (" + juce::String (latency * 1000.0 / rate, 2) + " ms), compensated: the output lines up with the input");
}

OfflineRender::Levels renderWithProgress (OfflineRender& render, Job& job)
{
    const auto rate = job.input->getSampleRate();
    OfflineRender::Levels levels;
    {
        // Gone before anything else is printed.
        ProgressBar bar ((double) job.input->getLength() > rate * kProgressAfterSeconds && isatty (STDERR_FILENO) != 0);

        auto progress = [&bar] (double done)
        {
            if (interrupts::requested())
                throw RenderError ("interrupted: nothing written");

            bar.update (done);
        };

        levels = render.run (*job.input, job.output.get(), progress);
    }

    if (const auto bad = levels.after.nonFiniteFrames(); bad > 0)
        printWarning ("the output holds " + juce::String (bad) + " sample frames that are not finite numbers, the first at " + juce::String ((double) levels.after.firstNonFiniteFrame() / rate, 6) + " s; the levels leave them out");

    return levels;
}

void printOutcome (const Job& job, const OfflineRender::Levels& levels, const juce::String& saved)
{
    printLevels (levels);

    if (saved.isNotEmpty())
        printLine ("Saved:    " + saved);

    const auto seconds = juce::String ((double) job.input->getLength() / job.input->getSampleRate(), 2) + " s";

    if (job.output == nullptr)
    {
        printLine ("Output:   none written (" + seconds + " rendered; give -o <file> to write it)");
        return;
    }

    printLine ("Output:   " + job.output->describe() + ", " + seconds);

    if (job.output->storesIntegers() && levels.after.channelPeak() > 1.0)
        printWarning ("the output peaks at " + levelText (levels.after.channelPeak()) + " and is clipped in a " + juce::String (job.bitDepth) + "-bit file (write a 32-bit WAV to keep it)");
}

void render (const RenderOptions& options, const juce::File& bundle, Job& job)
{
    const auto rate = job.input->getSampleRate();

    // Before anything is hosted, so that an interrupt while it hangs finds the file to remove.
    if (job.output != nullptr)
        job.output->open (rate, job.bitDepth);

    const auto& hosting = job.hosting;
    // Before the VST3 is loaded, so that the memory the trial load gives back serves it.
    const auto load = hosting != nullptr ? std::make_unique<HostedLoad> (hosting->plugin, hosting->mode, hosting->ownProcess, hosting->states[0], hosting->states[1], rate,
                                                                         options.blockSize, bundle, PresetRequest { options.presetName, false })
                                         : nullptr;
    HostedVarnel varnel (bundle, rate, options.blockSize);
    VarnelParameters parameters (varnel.plugin());

    OfflineRender render (varnel.plugin(), rate, options.blockSize);
    HelperWatch helpers;

    // A helper that ends during the render is the hosted plug-in's crash: the render
    // stops at the block that saw it, and nothing is written. An interrupt kills the
    // helpers too, and is told as what it is.
    render.setBlockCheck ([&] (juce::int64 position)
                          {
                              if (interrupts::requested())
                                  throw RenderError ("interrupted: nothing written");

                              if (load == nullptr || ! hosting->ownProcess)
                                  return;

                              helpers.look();

                              if (helpers.anyEnded())
                                  throw RenderError (crashText (load->loaded().name, position, rate).toStdString()); });

    if (load != nullptr)
    {
        // Names are only looked up for settings, a preset's among them, and the parameter list.
        load->handTo (varnel, render, options.listParameters || ! options.settings.empty() || ! load->presetValues().empty());
        parameters.useHosted (load->loaded().name, load->proxies());
    }

    // The hosted parameters have their names once the load is done.
    if (options.listParameters)
        return listParameters (parameters);

    render.applySettings (valuesOf (options, parameters, load.get()));

    // Prepared again, a hosted plug-in may fade itself in (x42-eq takes 0.3 s): a second of
    // silence, so that the input is heard as the settings make it from its first sample.
    if (load != nullptr)
        render.renderSilence ((int) rate);
    printSetup (varnel, bundle, job, load.get(), parameters, options.blockSize, render.getLatency());
    const auto levels = renderWithProgress (render, job);

    // Before the output, so that a failure leaves neither.
    const auto saved = hosting != nullptr ? hosting->saveStates (varnel) : juce::String();

    if (job.output != nullptr)
        job.output->commit();

    printOutcome (job, levels, saved);
}

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    if (options.showHelp)
    {
        std::cout << usageText();
        return 0;
    }

    const auto bundle = varnelBundle (options);

    if (options.listParameters && options.pluginPath.isEmpty())
    {
        HostedVarnel varnel (bundle, kDefaultTestRate, options.blockSize);
        listParameters (VarnelParameters (varnel.plugin()));
        return 0;
    }

    if (options.listPresets)
    {
        // A trial load lists them: nothing is rendered.
        const HostingRequest hosting (options);
        const HostedLoad load (hosting.plugin, hosting.mode, hosting.ownProcess, hosting.states[0], hosting.states[1], kDefaultTestRate,
                               options.blockSize, bundle, PresetRequest { {}, true });

        for (const auto& name : load.presetNames())
            printLine (name);

        return 0;
    }

    auto job = checkJob (options);
    render (options, bundle, job);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
#ifdef __GLIBC__
    // A hosted plug-in's state of many megabytes is copied and freed several times on
    // its way in. Taken from the heap, freed pages are used again, where each fresh
    // mapping would fault them in one by one: a third of the time for 64 MB.
    mallopt (M_MMAP_MAX, 0);
    mallopt (M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif

    interrupts::start();

    // The message thread is this one: VST3 hosting and its parameter texts need it.
    const juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        // Arguments are UTF-8, as file names here are.
        juce::StringArray args;

        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        return run (args);
    }
    catch (const RenderError& error)
    {
        // An interrupt kills the helpers: whatever failed after it failed for that.
        if (interrupts::requested())
        {
            std::cerr << "varnel-render: interrupted: nothing written\n";
            return 130;
        }

        std::cerr << "varnel-render: " << error.what() << '\n';
        return 1;
    }
}

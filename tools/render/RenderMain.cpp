// varnel-render: renders audio offline through the Korrin Varnel VST3.
#include "HostedLoad.h"
#include "HostedVarnel.h"
#include "HostingRequest.h"
#include "InputSignal.h"
#include "OfflineRender.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "VarnelParameters.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <unistd.h>

using namespace varnel::render;

namespace
{
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt (int)
{
    interrupted = 1;
}

// Shorter renders finish before a bar would be worth drawing.
constexpr double kProgressAfterSeconds = 5.0;

void printLine (const juce::String& text)
{
    std::cout << text << '\n';
}

void printWarning (const juce::String& text)
{
    std::cerr << "varnel-render: warning: " << text << '\n';
}

void listParameters (const VarnelParameters& parameters)
{
    printLine (juce::String ("ID").paddedRight (' ', 10) + juce::String ("Name").paddedRight (' ', 10) + "Values");

    for (const auto& entry : parameters.entries())
    {
        const auto& p = *entry.parameter;
        printLine (entry.id.paddedRight (' ', 10) + p.getName (128).paddedRight (' ', 10) + VarnelParameters::rangeText (p).paddedRight (' ', 20) + " (default " + p.getText (p.getDefaultValue(), 128) + ")");
    }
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

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    if (options.showHelp)
    {
        std::cout << usageText();
        return 0;
    }

    const auto bundle = options.vst3Path.isEmpty() ? defaultPluginBundle() : resolvePath (options.vst3Path);

    if (options.listParameters)
    {
        HostedVarnel varnel (bundle, kDefaultTestRate, options.blockSize);
        listParameters (VarnelParameters (varnel.plugin()));
        return 0;
    }

    // Everything the user can get wrong is checked before any audio is rendered.
    std::unique_ptr<InputSignal> input;
    juce::File inputFile;

    if (options.inputPath.isNotEmpty())
    {
        inputFile = resolvePath (options.inputPath);
        input = openInputFile (inputFile);

        if (options.sampleRate > 0.0 && options.sampleRate != input->getSampleRate())
            throw RenderError (("--rate " + juce::String (options.sampleRate, 0) + " does not match the input's " + juce::String (input->getSampleRate(), 0) + " Hz (nothing is resampled)")
                                   .toStdString());
    }
    else
    {
        input = makeTestSignal (options.sampleRate > 0.0 ? options.sampleRate : kDefaultTestRate);
    }

    if (const auto warning = input->warning(); warning.isNotEmpty())
        printWarning (warning);

    std::unique_ptr<OutputFile> output;
    int bitDepth = 0;

    if (options.outputPath.isNotEmpty())
    {
        const auto target = resolvePath (options.outputPath);

        if (inputFile != juce::File() && target == inputFile)
            throw RenderError (("the output would overwrite the input " + inputFile.getFullPathName()).toStdString());

        output = std::make_unique<OutputFile> (target);
        bitDepth = output->chooseBitDepth (options.bitDepth, input->getBitDepth());
    }

    const auto hosting = options.pluginPath.isNotEmpty() ? std::make_unique<HostingRequest> (options) : nullptr;

    if (hosting != nullptr)
        for (const auto& warning : hosting->warnings)
            printWarning (warning);

    const auto rate = input->getSampleRate();
    HostedVarnel varnel (bundle, rate, options.blockSize);
    const VarnelParameters parameters (varnel.plugin());

    std::unique_ptr<HostedLoad> load;

    if (hosting != nullptr)
        load = std::make_unique<HostedLoad> (hosting->plugin, hosting->mode, hosting->states[0], hosting->states[1], rate, options.blockSize);

    OfflineRender::ParameterValues values;

    for (const auto& setting : options.settings)
    {
        const auto& entry = parameters.find (setting.parameter);
        values.emplace_back (entry.parameter, VarnelParameters::valueFor (entry, setting.value));
    }

    OfflineRender render (varnel.plugin(), rate, options.blockSize);

    if (load != nullptr)
        load->handTo (varnel, render);

    render.applySettings (values);

    const auto latency = render.getLatency();
    printLine ("Plug-in:  " + varnel.description().name + " " + varnel.description().version + " (VST3, " + bundle.getFullPathName() + ")");
    if (load != nullptr)
        for (const auto& line : hosting->describe (*load))
            printLine (line);

    printLine ("Input:    " + input->describe());
    printLine ("Settings: " + parameters.summary());
    printLine ("Block:    " + juce::String (options.blockSize) + " samples");
    printLine ("Latency:  " + juce::String (latency) + " samples (" + juce::String (latency * 1000.0 / rate, 2) + " ms), compensated: the output lines up with the input");

    if (output != nullptr)
        output->open (rate, bitDepth);

    OfflineRender::Levels levels;
    {
        ProgressBar bar ((double) input->getLength() > rate * kProgressAfterSeconds && isatty (STDERR_FILENO) != 0);

        auto progress = [&bar] (double done)
        {
            if (interrupted != 0)
                throw RenderError ("interrupted: nothing written");

            bar.update (done);
        };

        levels = render.run (*input, output.get(), progress);
    }

    if (const auto bad = levels.after.nonFiniteFrames(); bad > 0)
        printWarning ("the output holds " + juce::String (bad) + " sample frames that are not finite numbers, the first at " + juce::String ((double) levels.after.firstNonFiniteFrame() / rate, 6) + " s; the levels leave them out");

    // Before the output, so that a failure leaves neither.
    const auto saved = hosting != nullptr ? hosting->saveStates (varnel) : juce::String();

    if (output != nullptr)
        output->commit();

    printLevels (levels);

    if (saved.isNotEmpty())
        printLine ("Saved:    " + saved);

    const auto seconds = juce::String ((double) input->getLength() / rate, 2) + " s";

    if (output == nullptr)
    {
        printLine ("Output:   none written (" + seconds + " rendered; give -o <file> to write it)");
        return 0;
    }

    printLine ("Output:   " + output->describe() + ", " + seconds);

    if (output->storesIntegers() && levels.after.channelPeak() > 1.0)
        printWarning ("the output peaks at " + levelText (levels.after.channelPeak()) + " and is clipped in a " + juce::String (bitDepth) + "-bit file (write a 32-bit WAV to keep it)");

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

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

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
        std::cerr << "varnel-render: " << error.what() << '\n';
        return interrupted != 0 ? 130 : 1;
    }
}

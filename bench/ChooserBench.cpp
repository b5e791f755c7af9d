// The chooser with 3,000 VST3 bundles and the installed LV2 plug-ins: a later click (the
// whole build and its VST3 part), interleaved with a VST3 part that reads every bundle
// again, and the first open in a new process with the cache files already written.
#include "catalogue/BundleCache.h"
#include "catalogue/BundleReader.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Lv2Registry.h"
#include "catalogue/Vst3Describer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int kBundles = 3000;
// The parent starts this same program again with this argument, and main tests for it before any
// set-up.
constexpr const char* kFirstOpen = "--first-open";

double millisecondsOf (const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Works on its own copy, because it sorts. The list must not be empty; with an even count the
// upper middle value is the answer, so 21 values give index 10 and 4 values give index 2.
double medianOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Bundles as vendors ship them, installed an hour ago: a third with Resources metadata,
    a third with Contents metadata, a third without any (and without a binary). */
void makeVst3Bundles (const juce::File& folder)
{
    const char* const subCategories[] = { "Fx|EQ", "Fx|Dynamics", "Fx|Reverb", "Fx|Delay", "Fx|Tools" };
    const auto installed = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

    // Bundle 205 becomes Vendor 5/Plugin 205.vst3, with the sub-category Fx|EQ (205 % 5 is 0) and
    // its metadata straight in Contents (205 % 3 is 1). Overall this makes 100 vendor folders of
    // 30 bundles, and 1,000 bundles of each kind.
    for (int i = 0; i < kBundles; ++i)
    {
        const auto vendor = "Vendor " + juce::String (i % 100);
        const auto bundle = folder.getChildFile (vendor).getChildFile ("Plugin " + juce::String (i) + ".vst3");
        // Creates the bundle's own folder on the way, so a bundle that gets no metadata still
        // exists.
        bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
        const auto json = "{\n  \"Name\": \"Plugin " + juce::String (i) + "\",\n  \"Factory Info\": { \"Vendor\": \"" + vendor + "\" },\n  \"Classes\": [ { \"Name\": \"P\", \"Sub Categories\": [ \"" + subCategories[i % 5] + "\" ] } ]\n}\n";
        const auto write = [&] (const juce::File& file)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (json);
            // Set after the write, which would otherwise leave the current time on the file.
            file.setLastModificationTime (installed);
        };

        if (i % 3 == 0)
            write (bundle.getChildFile ("Contents/Resources/moduleinfo.json"));
        else if (i % 3 == 1)
            write (bundle.getChildFile ("Contents/moduleinfo.json"));
    }
}

/** A new process's first open: the editor starts the LV2 read, the click waits for it. */
int firstOpen()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::LV2PluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());
    varnel::Catalogue catalogue;
    double lv2Ms = 0.0, buildMs = 0.0;
    // The two parts are timed inside the whole, in the same run, so they add up to nearly the
    // first figure.
    const auto ms = millisecondsOf ([&]
                                    {
        lv2Ms = millisecondsOf ([&] {
            varnel::prepareCatalogue (formats);
            varnel::Lv2Registry::shared().waitUntilRead (120000); });
        buildMs = millisecondsOf ([&] { catalogue = varnel::buildCatalogue (formats); }); });
    // firstOpenInNewProcess picks these fields by position: whole time, entry count, LV2 read,
    // build. Change both together.
    std::printf ("%.3f %d %.3f %.3f\n", ms, (int) catalogue.entries.size(), lv2Ms, buildMs);
    return 0;
}

/** A first open's whole time, its LV2 read and its build, in milliseconds. */
struct FirstOpen
{
    // The values stay at -1 when the child does not start, exits with an error or prints too few
    // fields.
    double ms = -1.0, lv2Ms = -1.0, buildMs = -1.0;
};

FirstOpen firstOpenInNewProcess()
{
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), kFirstOpen },
                       juce::ChildProcess::wantStdOut))
        return {};

    // Reading lasts until the child's output ends, so the exit code is asked for afterwards. The
    // closing newline can leave an empty last token, hence the test for at least four fields.
    const auto fields = juce::StringArray::fromTokens (child.readAllProcessOutput(), " \n", "");

    if (child.getExitCode() != 0 || fields.size() < 4)
        return {};

    return { fields[0].getDoubleValue(), fields[2].getDoubleValue(), fields[3].getDoubleValue() };
}

// The text in goal is printed and goalMs is what the median is compared with, so a caller gives
// both; a goalMs of 0 prints no goal.
void printRow (const char* what, const std::vector<double>& ms, const char* goal = "", double goalMs = 0.0)
{
    const auto median = medianOf (ms);
    const auto [low, high] = std::minmax_element (ms.begin(), ms.end());
    std::printf ("  %-40s %8.2f ms  (%.2f-%.2f)", what, median, *low, *high);

    if (goalMs > 0.0)
        std::printf ("   goal <= %s: %s", goal, median <= goalMs ? "met" : "MISSED");

    std::printf ("\n");
}
/** Later clicks and their parts, one of each per round. */
void laterClicks (int rounds)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::LV2PluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());
    varnel::prepareCatalogue (formats);
    varnel::Lv2Registry::shared().waitUntilRead (120000);
    // Warm-up for clicks that are not the first: one build, a wait for the describer to finish
    // what it was given, then a second build. Without these steps the first rounds would time work
    // that belongs to a first open.
    auto catalogue = varnel::buildCatalogue (formats);
    varnel::Vst3Describer::shared().waitUntilIdle (120000);
    catalogue = varnel::buildCatalogue (formats);
    varnel::BundleCache::shared().waitUntilWatching (120000);

    // Index 1 is VST3 because it was added second, after LV2; swapping the two addFormat calls
    // would time the wrong format.
    auto* vst3 = formats.getFormat (1);
    varnel::CatalogueSources shared, uncached;
    shared.vst3 = &varnel::BundleCache::shared();
    shared.describer = &varnel::Vst3Describer::shared();
    // Leaves the bundle cache unset but keeps the same describer, so the two VST3 rows differ in
    // the cache alone.
    uncached.describer = shared.describer;
    const auto locations = vst3->getDefaultLocationsToSearch();
    const auto bundles = varnel::findBundles (locations, ".vst3");
    juce::StringArray withoutInfo;

    // Gathered before timing, so that reading the metadata does not count towards the describer's
    // row.
    for (const auto& bundle : bundles)
        if (! varnel::describeBundle (bundle).hasModuleInfo)
            withoutInfo.add (bundle);

    // The indentation of a name shows what it is a part of, but each part is run and timed by
    // itself, so the rows need not add up. The first one has to stay first: it is printed with the
    // goal.
    std::vector<std::pair<const char*, std::function<void()>>> parts {
        { "later click", [&]
          { catalogue = varnel::buildCatalogue (formats); } },
        { "  its VST3 part", [&]
          { varnel::buildCatalogue ({ vst3 }, shared); } },
        { "    the bundles, found and described", [&]
          { varnel::BundleCache::shared().find (locations, ".vst3"); } },
        { "    the describer", [&]
          { varnel::Vst3Describer::shared().ask (withoutInfo); } },
        { "  VST3 part, every bundle read again", [&]
          { varnel::buildCatalogue ({ vst3 }, uncached); } },
        { "  without watching: a search of the folders", [&]
          { varnel::findBundles (locations, ".vst3"); } },
        { "    and two stats per bundle", [&]
          { varnel::BundleCache::shared().describe (locations.toString(), bundles); } },
    };
    std::vector<std::vector<double>> ms (parts.size());

    // All parts run once per round, so a machine that slows down for a while affects them alike.
    for (int r = 0; r < rounds; ++r)
        for (size_t p = 0; p < parts.size(); ++p)
        {
            // Outside the timed call, so that waiting for an LV2 read is not charged to the part.
            varnel::Lv2Registry::shared().waitUntilRead (10000);
            ms[p].push_back (millisecondsOf (parts[p].second));
        }

    std::printf ("  (%d entries)\n", (int) catalogue.entries.size());
    printRow (parts[0].first, ms[0], "10 ms", 10.0);

    for (size_t p = 1; p < parts.size(); ++p)
        printRow (parts[p].first, ms[p]);
}

/** First opens in new processes, which find the cache files written. */
void firstOpens (int rounds)
{
    std::vector<double> firstMs, lv2Ms, buildMs;

    // Fewer rounds, as each starts a process: the default 21 gives 5, and anything below 16 gives
    // 3.
    for (int r = 0; r < std::max (3, rounds / 4); ++r)
    {
        const auto first = firstOpenInNewProcess();
        firstMs.push_back (first.ms);
        lv2Ms.push_back (first.lv2Ms);
        buildMs.push_back (first.buildMs);
    }

    printRow ("first open with the cache files", firstMs, "50 ms", 50.0);
    printRow ("  the LV2 read", lv2Ms);
    printRow ("  the build", buildMs);
}

} // namespace

int main (int argc, char** argv)
{
    // The environment is the parent's: its home, its bundles, its cache folder.
    if (argc > 1 && std::string (argv[1]) == kFirstOpen)
        return firstOpen();

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varnel-chooser-bench", "");
    home.createDirectory();
    // Set before any folder is looked up. The child processes inherit these, which is how they
    // come to see the same bundles and cache files.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    makeVst3Bundles (home.getChildFile (".vst3"));

    // Accepted as the first argument only. Text that is not a number counts as 0 and so becomes 3
    // rounds.
    const auto rounds = argc > 2 && std::string (argv[1]) == "--rounds" ? std::max (3, std::atoi (argv[2])) : 21;
    std::printf ("The chooser with %d VST3 bundles and the installed LV2 plug-ins, %d rounds interleaved: median (range)\n",
                 kBundles, rounds);

    laterClicks (rounds);
    // The cache files are written by now: every first open finds them.
    firstOpens (rounds);
    home.deleteRecursively();
    return 0;
}

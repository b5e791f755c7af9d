// Catalogue build time with the installed LV2 plug-ins and 1000 synthetic VST3 bundles:
// the first open in a new process with and without the LV2 cache file, the background
// metadata read, the first build, later builds (each click of the chooser) interleaved
// with their VST3 and LV2 parts and with a VST3 part that reads every bundle again, and
// the framework's own way of describing every LV2 plug-in.

#include "catalogue/BundleCache.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CategoryMemory.h"
#include "tests/catalogue/HostileInputs.h"
#include "catalogue/Lv2MetadataCache.h"
#include "catalogue/Lv2Registry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
double millisecondsOf (const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** A registry read as tools make it: never on the message thread. */
void readOffTheMessageThread (const juce::FileSearchPath& locations)
{
    std::thread ([&]
                 { varnel::Lv2Registry::shared().read (locations); })
        .join();
}

double medianMillisecondsOf (const std::function<void()>& run, int times)
{
    std::vector<double> ms;

    for (int i = 0; i < times; ++i)
        ms.push_back (millisecondsOf (run));

    std::sort (ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

/** 1000 bundles as vendors ship them: a third with Resources metadata, a third with
    Contents metadata, a third without any. */
void makeVst3Bundles (const juce::File& folder)
{
    const char* const subCategories[] = { "Fx|EQ", "Fx|Dynamics", "Fx|Reverb", "Fx|Delay", "Fx|Tools" };

    for (int i = 0; i < 1000; ++i)
    {
        const auto vendor = "Vendor " + juce::String (i % 40);
        const auto bundle = folder.getChildFile (vendor).getChildFile ("Plugin " + juce::String (i) + ".vst3");
        bundle.getChildFile ("Contents/x86_64-linux").createDirectory();

        const auto json = "{\n  \"Name\": \"Plugin " + juce::String (i) + "\",\n  \"Factory Info\": { \"Vendor\": \"" + vendor + "\" },\n  \"Classes\": [ { \"Name\": \"P\", \"Sub Categories\": [ \"" + subCategories[i % 5] + "\" ] } ]\n}\n";

        // Installed an hour ago, as installed plug-ins are: files written just now are
        // read again at the next build, since their times cannot yet be trusted.
        const auto write = [&] (const juce::File& file)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (json);
            file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        };

        if (i % 3 == 0)
            write (bundle.getChildFile ("Contents/Resources/moduleinfo.json"));
        else if (i % 3 == 1)
            write (bundle.getChildFile ("Contents/moduleinfo.json"));
    }
}
constexpr const char* kFirstOpen = "--first-open";

/** A new process's first open of the chooser, as a prompt click meets it: the editor
    starts the read, and the click has every plug-in once the read is done. */
int firstOpen()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::LV2PluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());

    varnel::Catalogue catalogue;
    const auto ms = millisecondsOf ([&]
                                    {
        varnel::prepareCatalogue (formats);
        varnel::Lv2Registry::shared().waitUntilRead (120000);
        catalogue = varnel::buildCatalogue (formats); });

    std::printf ("%.3f %d %d\n", ms, varnel::Lv2Registry::shared().getNumBundlesRead(), (int) catalogue.entries.size());
    return catalogue.formatsStillBeingRead.isEmpty() ? 0 : 1;
}

struct FirstOpen
{
    double ms = -1;
    int bundlesRead = -1, entries = -1;
};

/** Runs this program's first-open mode in a new process with the cache folder given. */
FirstOpen firstOpenInNewProcess (const juce::File& cacheHome)
{
    setenv ("XDG_CACHE_HOME", cacheHome.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    FirstOpen result;

    if (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), kFirstOpen }, juce::ChildProcess::wantStdOut))
    {
        const auto fields = juce::StringArray::fromTokens (child.readAllProcessOutput(), " \n", "");

        if (child.getExitCode() == 0 && fields.size() >= 3)
            result = { fields[0].getDoubleValue(), fields[1].getIntValue(), fields[2].getIntValue() };
    }

    return result;
}

double medianOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Warm and cold first opens, alternated so that both meet the same machine load. */
void reportFirstOpen (const juce::File& home, int rounds)
{
    const auto warm = home.getChildFile ("cache warm");
    const auto cold = home.getChildFile ("cache cold");
    const auto cacheFile = warm.getChildFile ("Korrin Audio/Varnel LV2 plug-ins.json");

    // The first process writes the file that the warm runs find.
    firstOpenInNewProcess (warm);
    std::vector<double> warmMs, coldMs;
    FirstOpen lastWarm, lastCold;

    for (int round = 0; round < rounds; ++round)
    {
        cold.deleteRecursively();
        lastCold = firstOpenInNewProcess (cold);
        lastWarm = firstOpenInNewProcess (warm);
        coldMs.push_back (lastCold.ms);
        warmMs.push_back (lastWarm.ms);
    }

    const auto range = [] (const std::vector<double>& v)
    { return std::make_pair (*std::min_element (v.begin(), v.end()), *std::max_element (v.begin(), v.end())); };
    const auto [warmLow, warmHigh] = range (warmMs);
    const auto [coldLow, coldHigh] = range (coldMs);

    std::printf ("first open in a new process, %d rounds interleaved (%d entries; cache file %.0f KB):\n",
                 rounds, lastWarm.entries, (double) cacheFile.getSize() / 1024.0);
    std::printf ("  with the cache file, median          %8.1f ms   range %.1f-%.1f, %d bundles read   (goal <= 300 ms)\n",
                 medianOf (warmMs), warmLow, warmHigh, lastWarm.bundlesRead);
    std::printf ("  without it, median                   %8.1f ms   range %.1f-%.1f, %d bundles read\n",
                 medianOf (coldMs), coldLow, coldHigh, lastCold.bundlesRead);
    std::printf ("  ratio with/without                   %8.3f   (same entries both ways: %s)\n", medianOf (warmMs) / medianOf (coldMs),
                 lastWarm.entries == lastCold.entries && lastWarm.entries > 0 ? "yes" : "NO");
}
} // namespace

int main (int argc, char** argv)
{
    // The environment is the parent's: its home, its VST3 bundles, the cache folder it chose.
    if (argc > 1 && std::string (argv[1]) == kFirstOpen)
        return firstOpen();

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varnel-bench-home", "");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    makeVst3Bundles (home.getChildFile (".vst3"));

    const auto rounds = argc > 2 && std::string (argv[1]) == "--rounds" ? std::max (1, std::atoi (argv[2])) : 5;
    reportFirstOpen (home, rounds);

    // The rest reads from scratch, as a process without the file does.
    setenv ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    const juce::ScopedJuceInitialiser_GUI framework;

    {
        juce::AudioPluginFormatManager formats;
        const auto formatMs = millisecondsOf ([&]
                                              {
            formats.addFormat (new juce::LV2PluginFormat());
            formats.addFormat (new juce::VST3PluginFormat()); });

        auto& lv2 = *formats.getFormat (0);
        const auto locations = varnel::Lv2Registry::searchPath();

        const auto startMs = millisecondsOf ([&]
                                             { varnel::prepareCatalogue (formats); });
        const auto backgroundMs = startMs + millisecondsOf ([&]
                                                            { readOffTheMessageThread (locations); });

        varnel::Catalogue catalogue;
        const auto firstMs = millisecondsOf ([&]
                                             { catalogue = varnel::buildCatalogue (formats); });

        // A build whose registry has read nothing yet: a click before the background read,
        // which lists no LV2 plug-ins rather than wait.
        varnel::Lv2Registry fresh;
        varnel::CatalogueSources coldSources;
        coldSources.lv2 = &fresh;
        const auto coldMs = millisecondsOf ([&]
                                            { varnel::buildCatalogue (formats.getFormats(), coldSources); });

        // Later builds (each click) and their parts, one of each per round, so that all
        // meet the same machine load.
        varnel::CatalogueSources vst3Sources, uncachedSources, lv2Sources;
        vst3Sources.vst3 = &varnel::BundleCache::shared();
        lv2Sources.lv2 = &varnel::Lv2Registry::shared();
        juce::StringArray uris;

        std::vector<std::pair<const char*, std::function<void()>>> parts {
            { "later build", [&]
              { catalogue = varnel::buildCatalogue (formats); } },
            { "  VST3 part", [&]
              { varnel::buildCatalogue ({ formats.getFormat (1) }, vst3Sources); } },
            { "  LV2 part", [&]
              { varnel::buildCatalogue ({ &lv2 }, lv2Sources); } },
            { "    registry up-to-date check", [&]
              { readOffTheMessageThread (locations); } },
            { "  VST3 part, every bundle read again", [&]
              { varnel::buildCatalogue ({ formats.getFormat (1) }, uncachedSources); } },
            { "  the LV2 format's own search", [&]
              { uris = lv2.searchPathsForPlugins (locations, true, true); } },
        };

        constexpr int kLaterRounds = 21;
        std::vector<std::vector<double>> laterMs (parts.size());

        for (int round = 0; round < kLaterRounds; ++round)
        {
            for (size_t p = 0; p < parts.size(); ++p)
            {
                // A click's background check has ended long before the next click; it
                // runs beside the rest of its own build.
                varnel::Lv2Registry::shared().waitUntilRead (10000);
                laterMs[p].push_back (millisecondsOf (parts[p].second));
            }
        }

        const auto lv2PartMs = medianOf (laterMs[2]);

        // The framework's way: a full description of every LV2 plug-in.
        const auto describeAll = [&]
        {
            juce::OwnedArray<juce::PluginDescription> descriptions;

            for (const auto& uri : uris)
                lv2.findAllTypesForFile (descriptions, uri);
        };

        const auto frameworkFirstMs = millisecondsOf (describeAll);
        const auto frameworkLaterMs = medianMillisecondsOf (describeAll, 5);

        std::printf ("catalogue: %d entries (%d LV2 plug-ins found by the format, 1000 VST3 bundles)\n",
                     (int) catalogue.entries.size(), uris.size());
        std::printf ("  formats created                      %8.1f ms\n", formatMs);
        std::printf ("  background read: start               %8.3f ms\n", startMs);
        std::printf ("  background read: done after          %8.1f ms\n", backgroundMs);
        std::printf ("  first build (after background read)  %8.1f ms\n", firstMs);
        std::printf ("  first build (nothing read yet)       %8.1f ms\n", coldMs);
        std::printf ("  each click, %d rounds interleaved: median (range)\n", kLaterRounds);

        for (size_t p = 0; p < parts.size(); ++p)
        {
            const auto [low, high] = std::minmax_element (laterMs[p].begin(), laterMs[p].end());
            std::printf ("    %-36s %8.1f ms  (%.1f-%.1f)%s\n", parts[p].first, medianOf (laterMs[p]), *low, *high,
                         p == 0 ? "   (goal <= 20 ms)" : "");
        }

        std::printf ("  framework findAllTypesForFile per LV2 plug-in:\n");
        std::printf ("    first time                         %8.1f ms   %6.1f x the LV2 part\n", frameworkFirstMs, frameworkFirstMs / lv2PartMs);
        std::printf ("    later, median of 5                 %8.1f ms   %6.1f x the LV2 part\n", frameworkLaterMs, frameworkLaterMs / lv2PartMs);
    }

    // A memory file of 100,000 entries: read at every click, read and written at every
    // newly shown plug-in.
    {
        const auto text = varnel::test::bigMemoryText (100000);
        const auto file = home.getChildFile ("big categories.json");
        file.replaceWithData (text.data(), text.size());

        const auto readMs = medianMillisecondsOf ([&]
                                                  { varnel::categoryMemory::categories (varnel::categoryMemory::read (file)); },
                                                  5);
        juce::PluginDescription d;
        d.fileOrIdentifier = "/new.vst3";
        d.category = "Fx|EQ";
        const auto writeMs = millisecondsOf ([&]
                                             { varnel::rememberCategory (d, file); });
        const auto frameworkMs = millisecondsOf ([&]
                                                 { juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size())); });

        // A folder in the file's place: given up on at once, every time.
        const auto blocked = home.getChildFile ("blocked/categories.json");
        blocked.createDirectory();
        const auto blockedMs = millisecondsOf ([&]
                                               {
            for (int i = 0; i < 10; ++i)
                varnel::rememberCategory (d, blocked); });

        std::printf ("memory file, 100,000 entries (%.1f MB):\n", (double) text.size() / 1e6);
        std::printf ("  read for a build, median of 5        %8.1f ms   (goal well under 1 s)\n", readMs);
        std::printf ("  remember one more                    %8.1f ms\n", writeMs);
        std::printf ("  the framework's JSON parser          %8.1f ms\n", frameworkMs);
        std::printf ("  10 tries with a folder in its place  %8.1f ms   (goal < 200 ms)\n", blockedMs);
    }

    home.deleteRecursively();
    return 0;
}

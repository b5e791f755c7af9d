// What Korrin Varnel holds in resident memory once prepared, per instance, as a project
// with many tracks has it: with nothing hosted and with a fixture hosted in Dual mono.
// RSS (from /proc) counts what malloc's own figures miss: mmapped blocks and pages touched.
#include "fixtures/FixturePaths.h"
#include "InHostsProcess.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace varnel;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

double residentMiB()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return (double) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;

    return 0.0;
}

void play (VarnelProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < 200; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < blockSize; ++s)
                buffer.setSample (ch, s, 0.25f * std::sin ((float) (i * blockSize + s) * 0.01f * (float) (ch + 1)));

        p.processBlock (buffer, midi);
    }
}

/** Resident MiB per instance for a number of prepared instances, as prepareToPlay
    (and the load) leave them, or once they have played. */
double perInstance (int count, const juce::PluginDescription* hosted, bool played)
{
    std::vector<std::unique_ptr<VarnelProcessor>> instances;
    varnel::test::pumpFor (50);
    const auto before = residentMiB();

    for (int i = 0; i < count; ++i)
    {
        auto p = std::make_unique<VarnelProcessor> (varnel::bench::inHostsProcess());
        p->prepareToPlay (rate, blockSize);

        if (hosted != nullptr)
        {
            p->loadPlugin (*hosted, varnel::Mode::dualMono, {}, {}, false);
            varnel::test::pumpUntil ([&]
                                     { return p->getNumInstances() == 2; });
        }

        if (played)
            play (*p);

        instances.push_back (std::move (p));
    }

    varnel::test::pumpFor (50);
    return (residentMiB() - before) / count;
}
} // namespace

/** Each figure comes from a process of its own: memory freed by an earlier round stays
    with the process and would be reused unseen. */
double measureInChild (const juce::String& self, int count, bool dual, bool played)
{
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { self, "--one", juce::String (count), dual ? "dual" : "empty", played ? "played" : "prepared" }))
        return -1.0;

    const auto output = child.readAllProcessOutput();
    return child.getExitCode() == 0 ? output.trim().getDoubleValue() : -1.0;
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    if (argc == 5 && juce::String (argv[1]) == "--one")
    {
        const auto gain = varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain"));
        const auto played = juce::String (argv[4]) == "played";
        // What the process sets up once (fonts, the formats) is paid before measuring.
        juce::ignoreUnused (perInstance (1, nullptr, true));
        std::printf ("%.4f\n", perInstance (juce::String (argv[2]).getIntValue(), juce::String (argv[3]) == "dual" ? &gain : nullptr, played));
        return 0;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::printf ("Resident memory per instance (MiB, from VmRSS) after prepareToPlay (%d samples at %.0f Hz), and after\n"
                 "200 blocks more; a Dual mono fixture has a latency of 0. Goal: at most 0.5 MiB prepared with nothing hosted.\n",
                 blockSize, rate);
    std::printf ("%-10s %-16s %-16s %-16s %-16s %s\n", "instances", "empty prepared", "empty played", "dual prepared", "dual played", "goal");

    for (const auto count : { 1, 16, 128 })
    {
        const auto empty = measureInChild (self, count, false, false);
        std::printf ("%-10d %-16.2f %-16.2f %-16.2f %-16.2f %s\n", count, empty, measureInChild (self, count, false, true),
                     measureInChild (self, count, true, false), measureInChild (self, count, true, true), empty <= 0.5 ? "met" : "missed");
    }

    return 0;
}

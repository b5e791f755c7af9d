#include "ConformanceRig.h"

#include "HostingState.h"
#include "fixtures/FixturePaths.h"

#include <cmath>

namespace varnel::test
{
namespace
{
constexpr int kLoadTimeoutMs = 20000;

juce::File varnelBundle()
{
    return juce::File (VARNEL_VST3_BUNDLE);
}

/** What a hosting instance sees of a fixture: its parameters, then the bypass parameter
    the framework's VST3 wrapper adds. Known here rather than read by loading the fixture
    in this process: a module loaded both here and inside Korrin Varnel is shut down
    under this process's feet when the last Korrin Varnel instance goes.
*/
juce::StringArray parameterNamesOf (const juce::String& fixture)
{
    // Order matters: a name's position becomes its index within the proxy bank, and isHosting
    // compares the resulting lines exactly, so the list has to follow the fixture's own parameter
    // order.
    if (fixture == "Fixture Gain")
        return { "Gain", "Latency", "Invert", "Mode", "Drive", "Tone", "Width", "Attack", "Release", "Mix", "Bypass" };

    if (fixture == "Fixture Latency")
        return { "Latency", "Bypass" };

    if (fixture == "Fixture Mono")
        return { "Level", "Bypass" };

    if (fixture == "Fixture Stereo")
        return { "Bypass" };

    // The empty list makes expectedNames empty as well, so this recorded failure is what points to
    // the missing entry.
    ADD_FAILURE() << "no parameter list known for " << fixture;
    return {};
}

/** A fixture as a host describes it in a saved project. Every fixture is a copy of one
    binary with the same class, so the description of "Fixture Many", which no case
    hosts inside Korrin Varnel, serves for all, with the name and bundle changed.
*/
juce::PluginDescription descriptionOf (const juce::String& fixture)
{
    // Being static, the description is obtained once per process; each call then edits its own
    // copy.
    static const auto template_ = describeVst3 (fixturePath ("Fixture Many"));
    auto d = template_;
    d.name = d.descriptiveName = fixture;
    d.fileOrIdentifier = fixturePath (fixture).getFullPathName();
    return d;
}

// Reads the "ms" parameter from a save, which decides between the Mid/Side and L/R prefixes. A
// save without that entry counts as on.
bool matrixOn (const juce::XmlElement& varnel)
{
    if (auto* parameters = varnel.getChildByName ("PARAMS"))
        for (auto* p : parameters->getChildIterator())
            if (p->getStringAttribute ("id") == "ms")
                return p->getDoubleAttribute ("value") > 0.5;

    return true;
}

/** The proxies a save names once the hosting plays, as "bank:index:name" lines. In
    Stereo the fixture's parameters run on into bank b, and a name that is one of
    Korrin Varnel's own carries the fixture's name. */
juce::String expectedNames (const Hosting& hosting, bool msOn)
{
    if (hosting.fixture.isEmpty())
        return {};

    const auto names = parameterNamesOf (hosting.fixture);
    const juce::StringArray ownNames { "Mid in", "Side in", "Mid out", "Side out", "Listen", "Bypass", "M/S" };
    const juce::String dualPrefixes[2][2] = { { "L: ", "R: " }, { "Mid: ", "Side: " } };
    juce::StringArray lines;

    if (hosting.mode == varnel::Mode::stereo)
    {
        for (int i = 0; i < juce::jmin (2 * kProxiesPerBank, names.size()); ++i)
            lines.add (juce::String (i / kProxiesPerBank) + ":" + juce::String (i % kProxiesPerBank) + ":" + (ownNames.contains (names[i]) ? hosting.fixture + ": " : "") + names[i]);

        return lines.joinIntoString ("\n");
    }

    for (int bank = 0; bank < instancesFor (hosting.mode); ++bank)
        for (int i = 0; i < juce::jmin (kProxiesPerBank, names.size()); ++i)
            lines.add (juce::String (bank) + ":" + juce::String (i) + ":" + dualPrefixes[msOn ? 1 : 0][bank] + names[i]);

    return lines.joinIntoString ("\n");
}

// Keeps the order of the document, so the comparison with expectedNames depends on order as well
// as content. Without a NAMES element the result is empty.
juce::String savedNames (const juce::XmlElement& varnel)
{
    juce::StringArray lines;

    if (auto* names = varnel.getChildByName ("NAMES"))
        for (auto* n : names->getChildWithTagNameIterator ("N"))
            lines.add (n->getStringAttribute ("k") + ":" + n->getStringAttribute ("i") + ":" + n->getStringAttribute ("name"));

    return lines.joinIntoString ("\n");
}
} // namespace

std::uint32_t caseSeed (std::uint32_t own)
{
    // A forced seed replaces the own seed of every case that asks, so cases that normally differ
    // then share one. Text that does not start with a number reads as 0.
    const auto forced = juce::SystemStats::getEnvironmentVariable ("VARNEL_CONFORMANCE_SEED", {});
    return forced.isNotEmpty() ? (std::uint32_t) forced.getLargeIntValue() : own;
}

std::string seedTrace (std::uint32_t seed)
{
    return "seed " + std::to_string (seed) + " (VARNEL_CONFORMANCE_SEED=" + std::to_string (seed) + " replays it)";
}

juce::String Hosting::describe() const
{
    return (fixture.isEmpty() ? juce::String ("no plug-in") : fixture) + (mode == varnel::Mode::dualMono ? " in Dual mono" : " in Stereo");
}

juce::MemoryBlock hostingBlock (const Hosting& hosting)
{
    std::unique_ptr<juce::XmlElement> root;

    if (hosting.fixture.isNotEmpty())
    {
        const auto block = render::makeHostingState (descriptionOf (hosting.fixture), hosting.mode, {}, {});
        root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
    else
    {
        root = std::make_unique<juce::XmlElement> ("VARNEL");
        root->setAttribute ("version", 1);
        root->setAttribute ("mode", modeIndex (hosting.mode));
    }

    // A project names where its plug-in runs; the tests' own mode, as they run.
    if (! runsInOwnProcess())
        root->setAttribute ("process", 0);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*root, block);
    return block;
}

ConformanceRig::ConformanceRig (double rate, int block)
    : sampleRate (rate)
    , blockSize (block)
    , varnel (varnelBundle(), rate, block)
{
    plugin().prepareToPlay (rate, block);
}

ConformanceRig::~ConformanceRig()
{
    // Ends playback while the instance still exists, since the varnel member is destroyed after
    // this body.
    plugin().releaseResources();
}

void ConformanceRig::requestHosting (const Hosting& hosting)
{
    varnel.restoreState (hostingBlock (hosting));
}

bool ConformanceRig::isHosting (const Hosting& hosting)
{
    const auto xml = savedVarnel();

    if (xml == nullptr || xml->getIntAttribute ("mode", -1) != modeIndex (hosting.mode))
        return false;

    const auto* plugin = xml->getChildByName ("PLUGIN");

    if (hosting.fixture.isEmpty())
        return plugin == nullptr;

    // The names appear only once the new instances are mapped, after the swap.
    return plugin != nullptr && plugin->getStringAttribute ("name") == hosting.fixture && savedNames (*xml) == expectedNames (hosting, matrixOn (*xml));
}

bool ConformanceRig::host (const Hosting& hosting)
{
    requestHosting (hosting);

    if (pumpUntil ([&]
                   { return isHosting (hosting); },
                   kLoadTimeoutMs))
        return true;

    // Saved afresh, so that the message shows the state at the time of giving up.
    const auto xml = savedVarnel();
    ADD_FAILURE() << "Korrin Varnel does not play " << hosting.describe() << " after " << kLoadTimeoutMs << " ms; it saves "
                  << (xml != nullptr ? xml->toString() : juce::String ("nothing"));
    return false;
}

juce::MemoryBlock ConformanceRig::save()
{
    juce::MemoryBlock block;
    plugin().getStateInformation (block);
    return block;
}

void ConformanceRig::restore (const juce::MemoryBlock& hostState)
{
    plugin().setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::vector<int> ConformanceRig::mappedProxies()
{
    std::vector<int> indices;

    // Bank 1, index 2 becomes 7 + 128 + 2 = 137 in the host's list. With no readable state or no
    // names the result is empty, which callers have to check before picking from it.
    if (const auto xml = savedVarnel())
        if (auto* names = xml->getChildByName ("NAMES"))
            for (auto* n : names->getChildWithTagNameIterator ("N"))
                indices.push_back (proxyIndex (n->getIntAttribute ("k"), n->getIntAttribute ("i")));

    return indices;
}

void ConformanceRig::process (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 4096 samples in blocks of 7 make 585 full blocks and one
        // of a single sample. The view refers to the buffer's own memory, so the output replaces
        // the input.
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        plugin().processBlock (view, midi);
    }
}

// Adds to the existing counts, so one object can cover many buffers. The peak takes in neither
// non-finite nor subnormal samples, which keeps a NaN out of the maximum.
void OutputCheck::scan (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = buffer.getSample (channel, i);

            if (! std::isfinite (v))
                ++nonFinite;
            else if (std::fpclassify (v) == FP_SUBNORMAL)
                ++subnormal;
            else
                peak = juce::jmax (peak, std::abs (v));
        }
    }
}

juce::AudioBuffer<float> testSignal (int numSamples, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (2, numSamples);
    // With 4096 samples the decay starts at 3072 and spans 1024, about -0.084 per sample in the
    // exponent. Below four samples there is no decay part, and the jmax prevents a division by
    // zero.
    const auto decayStart = numSamples - numSamples / 4;
    // Down to a few times the smallest normal float: a gain below one takes it lower.
    const auto decayPerSample = std::log (3.0e-38) / juce::jmax (1, numSamples - decayStart);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto envelope = i < decayStart ? 1.0 : std::exp (decayPerSample * (i - decayStart));

        // Left and right draw alternately from the one generator, so changing the loop order or
        // the number of draws changes the signal that a given seed replays.
        for (int channel = 0; channel < 2; ++channel)
        {
            auto v = (float) (noise (random) * envelope);

            // The input itself holds no denormals, so any in the output were made there.
            if (std::fpclassify (v) == FP_SUBNORMAL)
                v = 0.0f;

            buffer.setSample (channel, i, v);
        }
    }

    return buffer;
}

// The thread starts inside this initialiser list and uses body and the atomics at once, so thread
// has to remain the last member declared.
HostThread::HostThread (std::function<void()> loopBody)
    : body (std::move (loopBody))
    , thread ([this]
              {
                  while (running)
                  {
                      body();
                      ++done;
                  }

                  // Set after the last round, so stopAndJoin can pump messages until the loop has
                  // ended and join just for the thread's exit.
                  finished = true; })
{
}

HostThread::~HostThread()
{
    stopAndJoin();
}

void HostThread::stopAndJoin()
{
    // Makes a second call harmless, as when a test stops the thread itself and the destructor
    // follows.
    if (! thread.joinable())
        return;

    // The flag is read between rounds, so a body already running completes first.
    running = false;
    pumpUntil ([this]
               { return finished.load(); },
               30000);
    thread.join();
}

juce::int64 residentKb()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    // A line such as "VmRSS: 123456 kB" yields 123456, because the number parser stops at the
    // unit. Where the file is absent there are no lines and the result is 0.
    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return 0;
}
} // namespace varnel::test

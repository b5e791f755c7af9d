// The host's project state: a restore gives back exactly what was saved, also while
// audio runs, and blocks that are not Korrin Varnel's change nothing.
#include "ConformanceRig.h"

#include "HostingState.h"
#include "fixtures/FixturePaths.h"

#include <utility>

using namespace varnel::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
const Hosting kSaved { "Fixture Gain", varnel::Mode::dualMono };
const Hosting kOther { "Fixture Stereo", varnel::Mode::stereo };

/** Sets the own parameters and the mapped proxies to random values and plays a few
    blocks, so that the values reach Korrin Varnel and the hosted instances. */
void randomise (ConformanceRig& rig, std::mt19937& random)
{
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    auto targets = rig.mappedProxies();

    for (int i = 0; i < kOwnParameters; ++i)
        targets.push_back (i);

    for (auto index : targets)
        rig.parameter (index).setValue (value (random));

    auto audio = testSignal (4 * kBlock, random);
    rig.process (audio);
}

/** The document without the time at which the hosted plug-in was last described. */
juce::String documentWithoutInfoTime (ConformanceRig& rig)
{
    const auto xml = rig.savedVarnel();

    if (xml == nullptr)
        return "no state";

    if (auto* plugin = xml->getChildByName ("PLUGIN"))
        plugin->removeAttribute ("infoUpdateTime");

    // A proxy's value is what the hosted parameter reads, and the framework's VST3 host
    // reads a value set between a parameter's steps until the plug-in is created again.
    if (auto* names = xml->getChildByName ("NAMES"))
        for (auto* n : names->getChildIterator())
            n->removeAttribute ("v");

    return xml->toString();
}

/** The first line where two documents differ, for a readable failure. */
juce::String firstDifference (const juce::String& a, const juce::String& b)
{
    juce::StringArray linesA, linesB;
    linesA.addLines (a);
    linesB.addLines (b);

    for (int i = 0; i < juce::jmax (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return "line " + juce::String (i + 1) + ":\n  " + linesA[i].substring (0, 300) + "\n  " + linesB[i].substring (0, 300);

    return "none";
}

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** Korrin Varnel hosting a fixture with random settings, and what it saved so. */
class SavedSetup : public testing::Test
{
protected:
    SavedSetup (const Hosting& setup, std::uint32_t ownSeed)
        : hosting (setup)
        , seed (caseSeed (ownSeed))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE (rig.host (hosting));
        randomise (rig, random);
        saved = rig.save();
        savedDocument = documentWithoutInfoTime (rig);
    }

    const Hosting hosting;
    const std::uint32_t seed;
    std::mt19937 random { seed };
    ConformanceRig rig { kRate, kBlock };
    juce::MemoryBlock saved;
    juce::String savedDocument;
};

class ConformanceState : public SavedSetup
{
protected:
    ConformanceState()
        : SavedSetup (kSaved, 1001u)
    {
    }
};

TEST_F (ConformanceState, SaveChangeRestoreSaveGivesTheSameBlock)
{
    SCOPED_TRACE (seedTrace (seed));

    ASSERT_TRUE (rig.host (kOther));
    randomise (rig, random);
    ASSERT_NE (rig.save(), saved);

    rig.restore (saved);
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.isHosting (kSaved); },
                            20000));
    auto audio = testSignal (4 * kBlock, random);
    rig.process (audio);

    const auto restored = documentWithoutInfoTime (rig);
    EXPECT_TRUE (restored == savedDocument) << firstDifference (restored, savedDocument);

    EXPECT_TRUE (documentWithoutInfoTime (rig) == savedDocument);
}

TEST_F (ConformanceState, RestoreWhileAudioRunsOnAnotherThread)
{
    SCOPED_TRACE (seedTrace (seed));

    ASSERT_TRUE (rig.host (kOther));
    const auto other = rig.save();

    OutputCheck check;
    HostThread audio ([&, signal = testSignal (kBlock, random)]
                      {
                          auto block = signal;
                          juce::MidiBuffer midi;
                          rig.plugin().processBlock (block, midi);
                          check.scan (block); });

    for (int round = 0; round < 3; ++round)
    {
        for (const auto* block : { &std::as_const (saved), &other })
        {
            rig.restore (*block);
            EXPECT_TRUE (pumpUntil ([&]
                                    { return rig.isHosting (block == &saved ? kSaved : kOther); },
                                    20000))
                << "round " << round;
        }
    }

    rig.restore (saved);
    EXPECT_TRUE (pumpUntil ([&]
                            { return rig.isHosting (kSaved); },
                            20000));
    audio.stopAndJoin();
    EXPECT_GT (audio.rounds(), 0);

    EXPECT_TRUE (check.clean()) << check.nonFinite << " not finite, " << check.subnormal << " denormal";
    const auto restored = documentWithoutInfoTime (rig);
    EXPECT_TRUE (restored == savedDocument) << firstDifference (restored, savedDocument);
}

/** Blocks that must leave a saved setup as it is. */
class ConformanceStateRobustness : public SavedSetup
{
protected:
    ConformanceStateRobustness()
        : SavedSetup ({ "Fixture Gain", varnel::Mode::stereo }, 1003u)
    {
    }

    void SetUp() override
    {
        SavedSetup::SetUp();
        document = rig.savedVarnel();
        ASSERT_NE (document, nullptr);
    }

    void expectUnchangedBy (const juce::String& what, const juce::MemoryBlock& hostState)
    {
        rig.restore (hostState);

        // A save is answered on Korrin Varnel's message thread, after any restore it queued.
        if (rig.save() == saved)
            return;

        ADD_FAILURE() << what << " changed the state: " << firstDifference (documentWithoutInfoTime (rig), savedDocument);

        // Judge the next block on its own.
        rig.restore (saved);
        ASSERT_TRUE (pumpUntil ([&]
                                { return rig.isHosting (hosting) && documentWithoutInfoTime (rig) == savedDocument; },
                                20000));
        saved = rig.save();
    }

    /** Korrin Varnel's own block for another setup than the one playing. */
    juce::MemoryBlock otherSetup() const
    {
        auto changed = *document;
        changed.setAttribute ("mode", modeIndex (varnel::Mode::dualMono));
        changed.getChildByName ("PARAMS")->getChildElement (0)->setAttribute ("value", "1.0");
        changed.deleteAllChildElementsWithTagName ("STATE");
        return binaryOf (changed);
    }

    /** Where the closing tag of the root starts in a block: cuts before it leave the
        document unfinished. */
    static int closingTagStart (const juce::MemoryBlock& block)
    {
        return 8 + juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9).lastIndexOf ("</");
    }

    std::unique_ptr<juce::XmlElement> document;
};

TEST_F (ConformanceStateRobustness, ForeignAndRandomBlocksChangeNothing)
{
    SCOPED_TRACE (seedTrace (seed));

    {
        // A whole project state of another plug-in, as a host would mix them up (not the one
        // hosted inside, whose module this process must not share).
        juce::VST3PluginFormat format;
        juce::String error;
        auto other = format.createInstanceFromDescription (describeVst3 (fixturePath ("Fixture Mono")), kRate, kBlock, error);
        ASSERT_NE (other, nullptr) << error;
        juce::MemoryBlock state;
        other->getStateInformation (state);
        expectUnchangedBy ("the state of another plug-in", state);
    }

    for (const char* tag : { "FIXTURE", "varnel", "VARNEL2" })
    {
        auto lookalike = *document;
        lookalike.setTagName (tag);
        expectUnchangedBy (juce::String ("a document with the root ") + tag, varnel::render::wrapForVst3Host (binaryOf (lookalike)));
    }

    std::uniform_int_distribution<int> size (0, 3000), byte (0, 255);

    for (int i = 0; i < 8; ++i)
    {
        juce::MemoryBlock noise ((size_t) size (random));

        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) byte (random);

        // Random bytes behind the framework's header, so that they reach the XML reader.
        auto headed = noise;
        const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian (0x21324356u),
                                        juce::ByteOrder::swapIfBigEndian ((juce::uint32) noise.getSize()) };
        headed.insert (header, sizeof (header), 0);

        const auto what = juce::String ((int) noise.getSize()) + " random bytes";
        expectUnchangedBy (what, noise);
        expectUnchangedBy (what + " as Korrin Varnel's block", varnel::render::wrapForVst3Host (noise));
        expectUnchangedBy (what + " behind a header", varnel::render::wrapForVst3Host (headed));
    }

    EXPECT_TRUE (rig.isHosting (hosting));
}

TEST_F (ConformanceStateRobustness, TruncatedBlocksChangeNothing)
{
    SCOPED_TRACE (seedTrace (seed));

    const auto whole = otherSetup();
    const auto hostState = varnel::render::wrapForVst3Host (whole);
    const auto end = closingTagStart (whole);
    std::uniform_int_distribution<int> cut (0, end);

    for (int length : { 0, 4, 8, 9, 16, end, cut (random), cut (random), cut (random), cut (random), cut (random), cut (random), cut (random), cut (random) })
    {
        const juce::MemoryBlock truncated (whole.getData(), (size_t) length);
        expectUnchangedBy ("Korrin Varnel's block cut to " + juce::String (length) + " of " + juce::String ((int) whole.getSize()) + " bytes",
                           varnel::render::wrapForVst3Host (truncated));

        const auto hostLength = (size_t) juce::jmin (length, (int) hostState.getSize() - 2);
        expectUnchangedBy ("the host's block cut to " + juce::String ((int) hostLength) + " bytes",
                           juce::MemoryBlock (hostState.getData(), hostLength));
    }

    EXPECT_TRUE (rig.isHosting (hosting));
}

TEST_F (ConformanceStateRobustness, BlockCutInsideItsClosingTagChangesNothing)
{
    const auto whole = otherSetup();

    for (auto length = closingTagStart (whole) + 1; length < (int) whole.getSize() - 1; ++length)
        expectUnchangedBy ("Korrin Varnel's block cut to " + juce::String (length) + " of " + juce::String ((int) whole.getSize()) + " bytes",
                           varnel::render::wrapForVst3Host (juce::MemoryBlock (whole.getData(), (size_t) length)));
}
} // namespace

// varnel-render with a plug-in hosted in Korrin Varnel: the fixtures' known processing
// heard on Mid and Side, the hosted plug-in's states going in and coming out, and loads
// that fail.
#include "RenderRun.h"
#include "fixtures/FixturePaths.h"
#include "fixtures/FixtureVariants.h"
#include "fixtures/HostingHelpers.h"
#include "support/Hosting.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace varnel::test;
namespace fixture = varnel::fixture;

namespace
{
constexpr const char* kLimiter = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
// Latencies are in samples, so both limiter figures hold at one sample rate only: 5 ms at 48
// samples per ms is 240, and 2 ms is 96.
constexpr int kLimiterLatency = 240;
// Its lookahead of 2 ms instead of 5 ms.
constexpr int kShortLookaheadLatency = 96;
// The block size that the fixture instances made in this test process are created and prepared
// with, and the size of the silent buffer put through them.
constexpr int kBlock = 512;

juce::String fixture (const char* name)
{
    // A full path, since the renderer gets it as a command-line argument and options such as
    // "in/..." are rewritten by their prefix.
    return fixturePath (name).getFullPathName();
}

// Asks JUCE's own LV2 host to look the URI up among the plug-ins installed on this machine; an
// unknown URI leaves the list empty. Each call builds a new format object, so nothing is cached
// between tests.
bool installed (const char* uri)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    return ! found.isEmpty();
}

// Loads the gain fixture straight into the test process, without the renderer, so the states and
// values it yields are independent of the code being tested. EXPECT is used because gtest's ASSERT
// macros cannot return from a function with a result.
std::unique_ptr<juce::AudioPluginInstance> createGainFixture()
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describeVst3 (fixturePath ("Fixture Gain")), kRate, kBlock, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The gain fixture's own state block, as a host saves it, with its gain at dB. */
juce::MemoryBlock gainState (float dB)
{
    // The order matters: prepare, set the parameter, process a block, and only then ask for the
    // state.
    auto instance = createGainFixture();
    instance->prepareToPlay (kRate, kBlock);
    // Host parameters run from 0 to 1 and the gain covers -60 to +12 dB, a span of 72: -6 dB gives
    // 54 / 72 = 0.75 and -12 dB gives 48 / 72 = 0.667. valuesAfterLoading() turns this round, so
    // the two formulas must change together.
    parameterNamed (*instance, "Gain")->setValueNotifyingHost ((dB + 60.0f) / 72.0f);

    // A VST3's state hears of a parameter change through processing.
    juce::AudioBuffer<float> silence (2, kBlock);
    // JUCE does not zero a new AudioBuffer's samples, so without this the plug-in would be fed
    // whatever the memory held.
    silence.clear();
    processInBlocks (*instance, silence, kBlock);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->releaseResources();
    return state;
}

/** An LV2 plug-in's state as the framework's LV2 host writes it, for the plug-in named. */
juce::MemoryBlock lv2StateFor (const juce::String& uri)
{
    // The smallest preset that names its plug-in and sets one port. The prefixes pset: and lv2:
    // are used without being declared, and a state like this must still load; a prefix such as
    // foo: must not, as the undefined.state case checks.
    const auto text = "<" + uri + "/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\tlv2:port [\n\t\tlv2:symbol \"enabled\" ;\n\t\tpset:value 1.0\n\t] .\n";
    // The byte count leaves out the terminating zero, so the block is pure text. That matters
    // because a zero byte in an LV2 state is a reason to refuse it.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Every parameter value of a gain fixture given the state, and its gain in dB last. */
std::vector<float> valuesAfterLoading (const juce::MemoryBlock& state)
{
    // A fresh instance each time, so that a value can only come from the state or from the
    // plug-in's defaults, not from an earlier load.
    auto instance = createGainFixture();
    instance->setStateInformation (state.getData(), (int) state.getSize());
    std::vector<float> values;

    // The values are gathered in the plug-in's own parameter order, which lets two results be
    // compared as whole vectors.
    for (auto* parameter : instance->getParameters())
        values.push_back (parameter->getValue());

    // The inverse of the scaling in gainState(): 0.75 x 72 - 60 = -6 dB. Callers rely on it being
    // the last element and read it with back().
    values.push_back (parameterNamed (*instance, "Gain")->getValue() * 72.0f - 60.0f);
    return values;
}

void writeState (const juce::File& file, const juce::MemoryBlock& state)
{
    // A failed ASSERT returns from this helper only; the failure is recorded and the calling test
    // goes on.
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
}

juce::MemoryBlock readState (const juce::File& file)
{
    juce::MemoryBlock state;
    // On failure the block stays empty and the test goes on with it, marked as failed.
    EXPECT_TRUE (file.loadFileAsData (state)) << file.getFullPathName();
    return state;
}

// One run of the renderer: the options to give it, and the latency it must print and the Mid and
// Side gains its output must show.
struct HostedCase
{
    const char* what;
    // "in/<name>" stands for a file in the test's folder.
    juce::StringArray options;
    // In samples, compared with the number on the renderer's "Latency:" line.
    int latency;
    // What the hosted plug-in (and Korrin Varnel's own settings) do to Mid and Side.
    float midGain, sideGain;
};

/** The render's output is the input with the case's gains on Mid and Side. */
void expectProcessed (const HostedCase& c, const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    // Mid = (L + R) / 2 and Side = (L - R) / 2 are scaled, then decoded to L = Mid + Side
    // and R = Mid - Side: with Mid x 0.5 and Side x 0.25, L = 0.375 L + 0.125 R.
    const auto expected = [&] (int ch, int i)
    {
        // Both channels are needed for either output, since each output mixes Mid and Side. With
        // the gains of the example above, R = 0.125 L + 0.375 R.
        const auto l = input.getSample (0, i), r = input.getSample (1, i);
        const auto mid = c.midGain * (l + r) * 0.5f, side = c.sideGain * (l - r) * 0.5f;
        return ch == 0 ? mid + side : mid - side;
    };

    // The limiter's cases are recognised by its URI among the options, and take a tolerance on the
    // whole signal instead of one on each sample.
    if (c.options.contains (kLimiter))
    {
        // The limiter is on and shapes the signal a little: the output must still
        // line up with the input better than one sample off either way.
        const auto misfit = [&] (int lag)
        {
            // The RMS difference between the output and the expected signal read lag samples
            // later. Lag 0 is right alignment; a smaller misfit at +1 would mean the output comes
            // a sample early, at -1 a sample late.
            double sum = 0.0;

            // Two frames are left out at each end so that i + lag stays inside the buffer for a
            // lag of 1 either way. This leaves kLength - 4 frames in each of two channels, which
            // is the divisor below.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 2; i < kLength - 2; ++i)
                    sum += juce::square (output.getSample (ch, i) - expected (ch, i + lag));

            return std::sqrt (sum / (2.0 * (kLength - 4)));
        };

        // Close in level first, then clearly closer than a sample off on either side. The factor
        // of 4 keeps a half-right alignment from passing: with a misfit of 0.01 at lag 0, both
        // neighbours must exceed 0.04.
        EXPECT_LT (misfit (0), 0.02);
        EXPECT_LT (misfit (0), misfit (1) / 4);
        EXPECT_LT (misfit (0), misfit (-1) / 4);
        // The sample-by-sample comparison below would fail on the limiter's small changes to the
        // signal.
        return;
    }

    for (int i = 0; i < kLength; ++i)
    {
        // ASSERT ends this helper at the first wrong sample, so a bad render gives one message and
        // not one for each sample. The tolerance leaves room for float rounding only.
        ASSERT_NEAR (output.getSample (0, i), expected (0, i), 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (output.getSample (1, i), expected (1, i), 1.0e-5f) << "sample " << i;
    }
}

TEST (HostedRender, HostedPluginProcessesMidAndSide)
{
    // In Stereo mode the hosted plug-in gets Mid as its left channel and Side as its right, so a
    // fixture with different gains on each shows a swap. In Dual mono each has its own instance:
    // states of -6 and -12 dB give Mid about 0.50 and Side about 0.25. Gains from --set multiply
    // those of the plug-in. The limiter's own gains are 1.
    const HostedCase cases[] = {
        { "Fixture Stereo in Stereo: Mid is its left, Side its right", { "--plugin", fixture ("Fixture Stereo") }, 0, fixture::stereoLeftGain, fixture::stereoRightGain },
        { "Fixture Mono in Dual mono, its latency compensated", { "--plugin", fixture ("Fixture Mono"), "--mode", "dual" }, fixture::monoLatency, fixture::monoLevel, fixture::monoLevel },
        { "a saved state sets the gain", { "--plugin", fixture ("Fixture Gain"), "--state-in", "in/minus6.state" }, 0, dbToGain (-6.0), dbToGain (-6.0) },
        { "Dual mono: a state for each instance", { "--plugin", fixture ("Fixture Gain"), "--mode", "Dual", "--state-in", "in/minus6.state", "--state-in-side", "in/minus12.state" }, 0, dbToGain (-6.0), dbToGain (-12.0) },
        { "Dual mono: one state for both", { "--plugin", fixture ("Fixture Gain"), "--mode", "dual", "--state-in", "in/minus12.state", "--block", "100" }, 0, dbToGain (-12.0), dbToGain (-12.0) },
        { "--set acts on top of the hosted plug-in", { "--plugin", fixture ("Fixture Stereo"), "--set", "out_side=-6", "--set", "in_mid=+3" }, 0, fixture::stereoLeftGain * dbToGain (3.0), fixture::stereoRightGain * dbToGain (-6.0) },
        { "an LV2 plug-in by its URI, its latency compensated", { "--plugin", kLimiter }, kLimiterLatency, 1.0f, 1.0f },
        { "an LV2 state of 16 MB sets the limiter's lookahead", { "--plugin", kLimiter, "--state-in", "in/lookahead.state" }, kShortLookaheadLatency, 1.0f, 1.0f },
        { "Dual mono: the same for both instances", { "--plugin", kLimiter, "--mode", "dual", "--state-in", "in/lookahead.state" }, kShortLookaheadLatency, 1.0f, 1.0f },
    };

    // The input and states are written once and shared by all the runs below; only out.wav is
    // replaced.
    Folder folder;
    const auto input = makeStereoInput();
    const auto inputFile = folder.file ("in.wav");
    writeWav (inputFile, input);
    writeState (folder.file ("minus6.state"), gainState (-6.0f));
    writeState (folder.file ("minus12.state"), gainState (-12.0f));
    {
        // Large enough that handing it over more than once, or reading it again while it
        // loads, would show; the text after the preset is a comment.
        const auto lookahead = juce::String (lv2StateFor (kLimiter).toString()).replace ("\"enabled\"", "\"lk\"").replace ("1.0", "2.0");
        // The size is counted by hand: the preset's bytes, 16 x 1048576 letters, and 3 more for "#
        // " and the line break. Change the padding and this sum has to follow.
        writeState (folder.file ("lookahead.state"), juce::MemoryBlock ((lookahead + "# " + juce::String::repeatedString ("x", 16 << 20) + "\n").toRawUTF8(), (size_t) lookahead.getNumBytesAsUTF8() + (16 << 20) + 3));
    }

    // Korrin Varnel runs the hosted plug-in in a helper process, and in the renderer's.
    for (const auto* process : { "own", "in" })
        for (const auto& c : cases)
        {
            // Names the case and the process in each failure message, as the same checks run for
            // every pair of them.
            SCOPED_TRACE (juce::String (c.what) + ", process " + process);

            // A missing limiter fails the test instead of skipping quietly, and continue lets the
            // fixtures' cases still run.
            if (c.options.contains (kLimiter) && ! installed (kLimiter))
            {
                ADD_FAILURE() << "lsp-plugins-lv2 is not installed (see the README's set-up)";
                continue;
            }

            const auto outputFile = folder.file ("out.wav");
            // Otherwise a run that wrote nothing could pass on the file left by the case before.
            outputFile.deleteFile();

            juce::StringArray args;

            // Only options that begin with "in/" are turned into paths: "in/minus6.state" becomes
            // minus6.state in the folder, while "in_mid=+3" and the fixtures' full paths pass as
            // they are.
            for (const auto& option : c.options)
                args.add (option.startsWith ("in/") ? folder.file (option.substring (3)).getFullPathName() : option);

            args.addArray ({ "--process", process, inputFile.getFullPathName(), "-o", outputFile.getFullPathName() });
            const auto run = runRender (args, juce::ChildProcess::wantStdOut);

            // The checks that follow read the output file, so a failed run stops the test here,
            // with what the renderer printed.
            ASSERT_EQ (run.exitCode, 0) << run.output;
            // The leading line break requires the word at the start of a line, and not as part of
            // some other message.
            EXPECT_TRUE (run.output.contains ("\nHosted:   ")) << run.output;
            EXPECT_TRUE (run.output.contains ("Latency:  " + juce::String (c.latency) + " samples")) << run.output;

            const auto result = readAudio (outputFile);
            ASSERT_EQ (result.audio.getNumChannels(), 2);
            // The length must be unchanged even where the plug-in has latency: compensation may
            // neither add the delay nor cut the end. It also keeps expectProcessed() inside the
            // buffer.
            ASSERT_EQ (result.audio.getNumSamples(), kLength);

            expectProcessed (c, input, result.audio);
        }
}

TEST (HostedRender, StatesComeOutAsTheyWentIn)
{
    Folder folder;
    // Different gains for Mid and Side, so that states mixed up between the two instances would
    // show.
    const auto midIn = folder.file ("mid.state"), sideIn = folder.file ("side.state");
    const auto midOut = folder.file ("mid-out.state"), sideOut = folder.file ("side-out.state");
    writeState (midIn, gainState (-6.0f));
    writeState (sideIn, gainState (-12.0f));

    // States are compared by the parameter values they load, not by their bytes. The input files,
    // loaded in the same way, give the reference.
    const auto midValues = valuesAfterLoading (readState (midIn));
    const auto sideValues = valuesAfterLoading (readState (sideIn));
    // Checks the reference itself: if the states did not carry their gains, both sides of the
    // later comparisons could agree on the defaults and prove nothing.
    ASSERT_NEAR (midValues.back(), -6.0f, 1.0e-3f);
    ASSERT_NEAR (sideValues.back(), -12.0f, 1.0e-3f);

    {
        SCOPED_TRACE ("Stereo");
        // No audio file and no -o are given: loading a state and saving it again must work without
        // a render.
        const auto run = runRender ({ "--plugin", fixture ("Fixture Gain"), "--state-in", midIn.getFullPathName(), "--state-out", midOut.getFullPathName() },
                                    juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Saved:    state to " + midOut.getFullPathName())) << run.output;
        // An exact comparison of every parameter, the gain in dB included, with no tolerance.
        EXPECT_EQ (valuesAfterLoading (readState (midOut)), midValues);
    }

    {
        SCOPED_TRACE ("Dual mono");
        // The Stereo run wrote this same file; without deleting it, a Dual mono run that saved no
        // Mid state would still pass.
        midOut.deleteFile();
        const auto run = runRender ({ "--plugin", fixture ("Fixture Gain"), "--mode", "dual", "--state-in", midIn.getFullPathName(), "--state-in-side",
                                      sideIn.getFullPathName(), "--state-out", midOut.getFullPathName(), "--state-out-side", sideOut.getFullPathName() },
                                    juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (valuesAfterLoading (readState (midOut)), midValues);
        EXPECT_EQ (valuesAfterLoading (readState (sideOut)), sideValues);
    }

    {
        // Depends on the block above having written sideOut, the state of -12 dB.
        SCOPED_TRACE ("a state written by --state-out goes back in");
        const auto outputFile = folder.file ("out.wav");
        const auto input = makeStereoInput();
        writeWav (folder.file ("in.wav"), input);
        // With no --mode, the one state acts on Mid and Side alike. Equal gains on both decode to
        // the same gain on left and right, so the output can be compared with the input directly.
        const auto run = runRender ({ "--plugin", fixture ("Fixture Gain"), "--state-in", sideOut.getFullPathName(), folder.file ("in.wav").getFullPathName(), "-o",
                                      outputFile.getFullPathName() },
                                    juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto result = readAudio (outputFile);
        ASSERT_EQ (result.audio.getNumSamples(), kLength);

        // Every 97th sample of the left channel is enough here, as HostedPluginProcessesMidAndSide
        // compares the whole signal.
        for (int i = 0; i < kLength; i += 97)
            ASSERT_NEAR (result.audio.getSample (0, i), input.getSample (0, i) * dbToGain (-12.0), 1.0e-5f) << "sample " << i;
    }
}

TEST (HostedRender, FailedLoadsAndBadHostingOptionsFailCleanly)
{
    // Inputs and outputs have folders of their own, and the cases name files in them as "in/..."
    // and "out/...".
    Folder inputs, outputs;
    writeWav (inputs.file ("stereo.wav"), makeStereoInput());

    // Sparse: a size, no data.
    ASSERT_TRUE (inputs.file ("huge.state").create());
    // 65 x 1048576 bytes, one MB over the limit of 64.0 MB that the message names. truncate()
    // needs an existing file, hence create() before it.
    ASSERT_EQ (truncate (inputs.file ("huge.state").getFullPathName().toRawUTF8(), (off_t) 65 << 20), 0);
    // Opening a pipe for reading waits until something opens it for writing, and nothing here
    // does. The renderer must look at the kind of file first or this case would hang.
    ASSERT_EQ (mkfifo (inputs.file ("pipe.state").getFullPathName().toRawUTF8(), 0600), 0);
    writeState (inputs.file ("lv2.state"), lv2StateFor ("http://example.org/other-plugin"));

    // The framework's VST3 host reads its block with the XML parser that loops on this.
    {
        const std::string text = "<VST3PluginState><IComponent>4.AAAAAA</IComponent><?\?>A";
        juce::MemoryOutputStream out;
        // The layout of JUCE's copyXmlToBinary(), written by hand because no real XML writer would
        // produce this text: a fixed number, the text's length without its closing zero, the text,
        // the zero. writeInt() is little-endian.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        writeState (inputs.file ("loop.state"), out.getMemoryBlock());
    }

    // Each case has one thing wrong and the text its error must contain, often just the part after
    // a path that differs between runs. The Side state in Stereo is an audio file on purpose: the
    // error must be about the mode, not about the file's content.
    const BadCase cases[] = {
        { "mono-only plug-in in Stereo", { "in/stereo.wav", "--plugin", fixture ("Fixture Mono"), "--state-out", "out/mono.state", "-o", "out/out.wav" }, "varnel-render: Korrin Varnel: Fixture Mono has no stereo in, stereo out layout (try Dual mono)" },
        { "bundle that is not a plug-in", { "in/stereo.wav", "--plugin", fixture ("Fixture Broken"), "--mode", "dual", "-o", "out/out.wav" }, "varnel-render: Korrin Varnel: Fixture Broken Unable to load VST-3 plug-in file" },
        { "plug-in path that does not exist", { "in/stereo.wav", "--plugin", "out/none.vst3", "-o", "out/out.wav" }, "no plug-in at " },
        { "file that is not a bundle", { "in/stereo.wav", "--plugin", "in/stereo.wav", "-o", "out/out.wav" }, "stereo.wav is not a VST3 bundle" },
        { "LV2 URI not installed", { "in/stereo.wav", "--plugin", "http://example.org/no-such-plugin", "-o", "out/out.wav" }, "no LV2 plug-in http://example.org/no-such-plugin is installed" },
        { "state file missing", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in", "in/none.state", "-o", "out/out.wav" }, "none.state not found" },
        { "state out to a missing folder", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-out", "out/none/x.state", "-o", "out/out.wav" }, "x.state: the folder" },
        { "a Side state in Stereo", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in-side", "in/stereo.wav", "-o", "out/out.wav" }, "--state-in-side is for the Side instance of --mode dual" },
        { "state file larger than any state", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in", "in/huge.state", "-o", "out/out.wav" }, "huge.state is 65.0 MB, larger than any plug-in state (at most 64.0 MB)" },
        { "state file that is a pipe", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in", "in/pipe.state", "-o", "out/out.wav" }, "pipe.state is not a regular file" },
        { "a VST3 given audio as its state", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in", "in/stereo.wav", "-o", "out/out.wav" }, "stereo.wav is not a VST3 plug-in's state as --state-out writes it" },
        { "a VST3 given a state its host's reader would loop on", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in", "in/loop.state", "-o", "out/out.wav" }, "loop.state is not a VST3 plug-in's state" },
        { "a VST3 given an LV2 plug-in's state", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--state-in", "in/lv2.state", "-o", "out/out.wav" }, "lv2.state is not a VST3 plug-in's state as --state-out writes it (it is the LV2 plug-in http://example.org/other-plugin's)" },
        { "--mode without a plug-in", { "in/stereo.wav", "--mode", "dual", "-o", "out/out.wav" }, "--mode needs --plugin" },
        { "unknown mode", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--mode", "off", "-o", "out/out.wav" }, "--mode takes stereo or dual" },
        { "unknown process", { "in/stereo.wav", "--plugin", fixture ("Fixture Gain"), "--process", "both", "-o", "out/out.wav" }, "--process takes own or in, got \"both\"" },
        { "a process with nothing hosted", { "in/stereo.wav", "--process", "own", "-o", "out/out.wav" }, "--process needs --plugin <bundle or URI>" },
    };

    expectCleanFailures (cases, inputs, outputs);
}
TEST (HostedRender, AStateOfAnotherPluginIsAppliedWithAWarningAndOneOfTheOtherFormatRefused)
{
    // GTEST_FAIL returns from the test, as each case below needs the limiter.
    if (! installed (kLimiter))
        GTEST_FAIL() << "lsp-plugins-lv2 is not installed (see the README's set-up)";

    Folder folder;
    writeWav (folder.file ("in.wav"), makeStereoInput());
    writeState (folder.file ("other.state"), lv2StateFor ("http://example.org/other-plugin"));
    writeState (folder.file ("own.state"), lv2StateFor (kLimiter));
    writeState (folder.file ("vst3.state"), gainState (-6.0f));

    // A state of the right format but another plug-in is accepted with a warning, one of the wrong
    // format ends the run with 1, and the plug-in's own gives no message.
    const struct
    {
        const char* file;
        int exitCode;
        // All that the renderer prints to stderr, compared exactly. An empty string therefore
        // demands silence.
        juce::String stderrText;
    } cases[] = {
        { "other.state", 0, "varnel-render: warning: state file " + folder.file ("other.state").getFullPathName() + " is the state of http://example.org/other-plugin, not of " + kLimiter + ": its values are applied by port name\n" },
        { "vst3.state", 1, "varnel-render: state file " + folder.file ("vst3.state").getFullPathName() + " is a VST3 plug-in's state, not an LV2 one\n" },
        { "own.state", 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Only stderr is captured, so the usual report on stdout does not get into the comparison.
        const auto run = runRender ({ "--plugin", kLimiter, "--state-in", folder.file (c.file).getFullPathName(), folder.file ("in.wav").getFullPathName() },
                                    juce::ChildProcess::wantStdErr);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.output, c.stderrText);
    }
}

TEST (HostedRender, AnLv2StateThatDoesNotReadWholeIsRefusedBeforeAnythingIsRendered)
{
    if (! installed (kLimiter))
        GTEST_FAIL() << "lsp-plugins-lv2 is not installed (see the README's set-up)";

    Folder inputs, outputs;
    writeWav (inputs.file ("stereo.wav"), makeStereoInput());

    // The limiter's own state, as --state-out writes it, reads whole.
    const auto own = inputs.file ("own.state");
    {
        // The base for the broken files: a state the renderer wrote itself, which must go out and
        // back in with nothing on stderr. Otherwise a refusal below could be due to the base and
        // not to the damage.
        const auto run = runRender ({ "--plugin", kLimiter, "--state-out", own.getFullPathName() }, juce::ChildProcess::wantStdErr);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_EQ (run.output, "");
        const auto back = runRender ({ "--plugin", kLimiter, "--state-in", own.getFullPathName() }, juce::ChildProcess::wantStdErr);
        EXPECT_EQ (back.exitCode, 0) << back.output;
        EXPECT_EQ (back.output, "") << "no word from the LV2 library either";
    }

    const auto text = readState (own).toString();
    // Makes sure there is real preset text to damage; cutting or extending an empty text would
    // test something else.
    ASSERT_TRUE (text.contains ("appliesTo")) << text;
    // Takes a std::string and its size, so that a zero byte inside the text reaches the file.
    const auto write = [&] (const char* name, const std::string& bytes)
    { writeState (inputs.file (name), juce::MemoryBlock (bytes.data(), bytes.size())); };

    // 0x9c cannot begin a character in UTF-8, so this fails before any Turtle is read. The next
    // file is valid UTF-8 and gets as far as the Turtle reader.
    write ("random.state", "\x9c\x41\xf3\x07");
    write ("letters.state", "q7x!");
    // Ends just before the last closing bracket, which leaves a port's description open.
    write ("cut.state", text.substring (0, text.lastIndexOf ("]")).toStdString());
    // What follows the zero byte is a valid statement, so the zero is the only fault. A reader
    // that stops at the zero would take the file for whole.
    write ("zero.state", text.toStdString() + std::string (1, '\0') + "<urn:x> a <urn:y> .");
    // Names the plug-in but has no preset type; the next file has the type but names no plug-in.
    // Both are valid Turtle with their URIs written out, so only the missing statement can be the
    // cause.
    write ("nopreset.state", "<urn:x/savedState> <http://lv2plug.in/ns/lv2core#appliesTo> <" + std::string (kLimiter) + "> .\n");
    write ("noplugin.state", "<urn:x/savedState> a <http://lv2plug.in/ns/ext/presets#Preset> .\n");
    write ("undefined.state", text.toStdString() + "<urn:x> foo:bar 1 .\n");
    // The brackets balance, 40000 each way, so depth alone is wrong. The limit in the message is
    // 1000 levels.
    write ("deep.state", "<urn:x> a pset:Preset ; lv2:appliesTo <" + std::string (kLimiter) + "> ; <urn:p> " + std::string (40000, '[') + std::string (40000, ']') + " .\n");

    const auto refused = [&] (const char* name, const char* why) -> BadCase
    {
        // Builds the full message from the program's name to the reason, path included. The reason
        // is copied into the string here, so callers may pass a pointer into a temporary.
        return { name, { "in/stereo.wav", "--plugin", kLimiter, "--state-in", "in/" + juce::String (name), "-o", "out/out.wav" }, "varnel-render: state file " + inputs.file (name).getFullPathName() + " " + why };
    };

    // The zero byte's position is counted from 0 and in bytes, not characters: after a text of 500
    // bytes it is byte 500.
    const BadCase cases[] = {
        refused ("random.state", "is not an LV2 plug-in's state: it is not UTF-8 text"),
        refused ("letters.state", "is not an LV2 plug-in's state: its Turtle text is wrong at line 1, column 4 (bad verb)"),
        // Where it ends, as the reader counts it.
        { "cut.state", { "in/stereo.wav", "--plugin", kLimiter, "--state-in", "in/cut.state", "-o", "out/out.wav" }, "cut.state is cut short: its Turtle text ends inside a statement (line " },
        refused ("zero.state", ("is not an LV2 plug-in's state: it is not text (a zero byte at byte " + juce::String (text.getNumBytesAsUTF8()) + ")").toRawUTF8()),
        refused ("nopreset.state", "is not an LV2 plug-in's state as --state-out writes it: nothing in it is a preset (pset:Preset)"),
        refused ("noplugin.state", "is not an LV2 plug-in's state as --state-out writes it: its preset names no plug-in (lv2:appliesTo)"),
        refused ("undefined.state", "is not an LV2 plug-in's state: it uses \"foo:bar\", whose prefix it does not define"),
        refused ("deep.state", "is not an LV2 plug-in's state: it nests more than 1000 levels deep"),
    };

    expectCleanFailures (cases, inputs, outputs);
}
} // namespace

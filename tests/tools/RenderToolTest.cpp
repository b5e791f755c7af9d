// Runs varnel-render as a user does, on files written here, and reads what it wrote.
#include "RenderRun.h"
#include "tools/render/MidSideLevels.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <string_view>
#include <spawn.h>
#include <sys/wait.h>

// Runs the renderer as a child process on audio files written to temporary folders, then checks
// the exit status, the printed text, the names left in the folder and the samples read back. Most
// cases go through runRender, which blocks until the process has ended. The interruption case
// spawns the process itself, because it needs the process id to send a signal while the render is
// still running, and hands it this program's environment. The level test starts no process and
// calls MidSideLevels and levelText directly. Failing command lines sit in one table that
// expectCleanFailures works through.
extern char** environ;

using namespace varnel::test;

namespace
{
// One command line and the result it must give. The options hold only what differs between cases;
// the loop in the test appends the input path and the -o path.
struct MatrixCase
{
    const char* what;
    juce::StringArray options;
    // Expected left and right outputs for an input sample pair.
    std::function<std::pair<float, float> (float l, float r)> expect;
};

// The expected pair is worked out again from the input for each sample, so no reference file is
// stored. Blocks of 100 leave a last block of 7 samples, since 10007 = 100 * 100 + 7, and blocks
// of 1 cover the smallest size.
TEST (RenderTool, OutputFollowsTheMidSideMatrix)
{
    // The factor of one half belongs to the encoding, so decoding is a plain sum and difference.
    // For l = 0.5 and r = 0.1, Mid is 0.3 and Side is 0.2; their sum gives 0.5 back and their
    // difference 0.1.
    const auto mid = [] (float l, float r)
    { return (l + r) * 0.5f; };
    const auto side = [] (float l, float r)
    { return (l - r) * 0.5f; };

    // Lambdas that capture do so by reference, so mid and side must be declared before this table
    // and outlive it. The split string literal further down is needed: a hex escape takes in each
    // hex digit that follows it, so a 6 written straight after \x92 would become part of that
    // escape.
    const MatrixCase cases[] = {
        { "defaults give the input back", {}, [] (float l, float r)
          { return std::pair (l, r); } },
        { "listen Mid", { "--set", "listen=Mid" }, [&] (float l, float r)
          { return std::pair (mid (l, r), mid (l, r)); } },
        { "listen Side", { "--set", "listen=side", "--block", "100" }, [&] (float l, float r)
          { return std::pair (side (l, r), -side (l, r)); } },
        { "Side in Off leaves Mid on both", { "--set", "in_side=Off", "--block", "1" }, [&] (float l, float r)
          { return std::pair (mid (l, r), mid (l, r)); } },
        { "gains by name and ID", { "--set", "Mid out=-6", "--set", "out_side=+3,5 dB" }, [&] (float l, float r)
          {
              // The gains act on Mid and Side before decoding, and "+3,5 dB" must be read as 3.5.
              // For l = 0.5 and r = 0.1, Mid becomes 0.3 * 0.501 = 0.150 and Side 0.2 * 1.496 =
              // 0.299, so left is about 0.449 and right about -0.149.
              const auto m = mid (l, r) * dbToGain (-6.0), s = side (l, r) * dbToGain (3.5);
              return std::pair (m + s, m - s);
          } },
        { "gains typed as hosts type them", { "--set", juce::String::fromUTF8 ("Mid out=\xe2\x88\x92"
                                                                               "6"),
                                              "--set", "out_side=3 dB (was 2)" },
          [&] (float l, float r)
          {
              // The non-ASCII minus must count as a sign, and the bracketed "was 2" after the unit
              // must not change the value of 3.
              const auto m = mid (l, r) * dbToGain (-6.0), s = side (l, r) * dbToGain (3.0);
              return std::pair (m + s, m - s);
          } },
        { "M/S off: listen Mid keeps the left", { "--set", "M/S=Off", "--set", "listen=Mid" }, [] (float l, float)
          { return std::pair (l, 0.0f); } },
        { "M/S off: input Mid gain on the left", { "--set", "ms=off", "--set", "in_mid=-6" }, [] (float l, float r)
          { return std::pair (l * dbToGain (-6.0), r); } },
        { "bypass gives the dry input", { "--set", "bypass=On", "--set", "in_mid=Off", "--set", "listen=Side" }, [] (float l, float r)
          { return std::pair (l, r); } },
    };

    Folder folder;
    const auto input = makeStereoInput();
    const auto inputFile = folder.file ("in.wav");
    writeWav (inputFile, input);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outputFile = folder.file ("out.wav");
        // Without this, a render that wrote nothing could pass on the file left by the case before
        // it.
        outputFile.deleteFile();

        auto args = c.options;
        args.addArray ({ inputFile.getFullPathName(), "-o", outputFile.getFullPathName() });
        const auto run = runRender (args, juce::ChildProcess::wantStdOut);

        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Latency:  0 samples")) << run.output;
        // names() lists hidden files as well, so a working file left beside the output fails here.
        EXPECT_EQ (folder.names(), juce::StringArray ({ "in.wav", "out.wav" }));

        const auto result = readAudio (outputFile);
        ASSERT_EQ (result.rate, kRate);
        ASSERT_EQ (result.audio.getNumChannels(), 2);
        ASSERT_EQ (result.audio.getNumSamples(), kLength);

        // The settings hold from the first sample: no ramp from the defaults.
        for (int i = 0; i < kLength; ++i)
        {
            // The input buffer holds the same floats that were written to the 32-bit file, so the
            // tolerance below covers only the arithmetic and the storing of the result. The ASSERT
            // stops at the first wrong sample instead of printing thousands of failures.
            const auto [left, right] = c.expect (input.getSample (0, i), input.getSample (1, i));
            ASSERT_NEAR (result.audio.getSample (0, i), left, 1.0e-5f) << "sample " << i;
            ASSERT_NEAR (result.audio.getSample (1, i), right, 1.0e-5f) << "sample " << i;
        }
    }
}

TEST (RenderTool, NamesAreReadAsUtf8)
{
    Folder folder;
    const auto input = folder.file (juce::String::fromUTF8 ("\xc3\xbcn\xc3\xaf \xe9\x9f\xb3.wav"));
    const auto output = folder.file (juce::String::fromUTF8 ("r\xc3\xa9sultat \xe9\x9f\xb3.wav"));
    writeWav (input, makeStereoInput());

    // Both streams are read, so that an error message also shows up in the assertion text if the
    // render fails.
    const auto run = runRender ({ input.getFullPathName(), "-o", output.getFullPathName() }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Output:   " + output.getFullPathName())) << run.output;
    // names() sorts its result: the output starts with a plain "r" and comes before the input,
    // whose first character is not ASCII.
    EXPECT_EQ (folder.names(), juce::StringArray (output.getFileName(), input.getFileName()));
    EXPECT_EQ (readAudio (output).audio.getNumSamples(), kLength);
}

TEST (RenderTool, AnInputCutShortIsRenderedForWhatItHoldsWithAWarning)
{
    Folder folder;
    const auto input = makeStereoInput();
    const auto inputFile = folder.file ("cut.wav"), outputFile = folder.file ("out.wav");
    writeWav (inputFile, input);

    // Cut the data chunk after 4800 of its frames (32-bit float stereo), its header left as it was.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (inputFile.loadFileAsData (bytes));
    const auto* begin = static_cast<const char*> (bytes.getData());
    // This is a view into bytes, not a copy, so bytes must stay unchanged while it is in use. It
    // stops at 200 bytes so that the search covers the start of the file and not the samples.
    const std::string_view header (begin, juce::jmin ((size_t) 200, bytes.getSize()));
    const auto data = header.find ("data");
    ASSERT_NE (data, std::string_view::npos);
    constexpr int kHeld = 4800;
    // The 8 skips the chunk's four-letter name and its four-byte size. Each frame takes 8 bytes,
    // two channels of 4, so 4800 * 8 = 38400 bytes of samples are kept.
    ASSERT_TRUE (inputFile.replaceWithData (bytes.getData(), (size_t) data + 8 + kHeld * 8));

    const auto run = runRender ({ inputFile.getFullPathName(), "-o", outputFile.getFullPathName() }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The times are rounded to two places: 10007 / 48000 = 0.2085 gives 0.21, and 4800 / 48000
    // gives 0.10.
    EXPECT_TRUE (run.output.contains ("varnel-render: warning: input " + inputFile.getFullPathName() + " is cut short: its header says 0.21 s (10007 samples), the file holds 0.10 s (4800 samples)"))
        << run.output;

    const auto result = readAudio (outputFile);
    // The length must be what the file holds; an output padded to the 10007 samples of the header
    // would fail.
    ASSERT_EQ (result.audio.getNumSamples(), kHeld);

    for (int i = 0; i < kHeld; i += 97)
        ASSERT_NEAR (result.audio.getSample (0, i), input.getSample (0, i), 1.0e-6f) << "sample " << i;
}

TEST (RenderLevels, SamplesThatAreNotNumbersAreLeftOutAndCounted)
{
    using varnel::render::levelText;
    // A frame is dropped if either channel is not finite. Frames 1, 3 and 4 go, the last one for
    // its right channel alone, which leaves the pairs 0.5 and 0.25 with equal channels and so no
    // Side.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float left[] = { 0.5f, nan, 0.25f, -inf, 0.5f };
    const float right[] = { 0.5f, 0.0f, 0.25f, 0.0f, inf };

    varnel::render::MidSideLevels levels;
    levels.add (left, right, 5);

    EXPECT_EQ (levels.nonFiniteFrames(), 3);
    EXPECT_EQ (levels.firstNonFiniteFrame(), 1);
    EXPECT_DOUBLE_EQ (levels.midPeak(), 0.5);
    EXPECT_DOUBLE_EQ (levels.sidePeak(), 0.0);
    // The mean is taken over the two frames kept, not over all five: sqrt(0.3125 / 2) is about
    // 0.395, while dividing by 5 would give 0.25.
    EXPECT_NEAR (levels.midRms(), std::sqrt ((0.25 + 0.0625) / 2.0), 1.0e-12);

    // The last three values go straight to levelText, so it must cope with them by itself. "-inf"
    // is allowed in the text because that is how a level of zero is shown.
    for (const auto level : { levels.midPeak(), levels.midRms(), levels.sidePeak(), levels.sideRms(), levels.channelPeak(), (double) nan, (double) inf, -(double) inf })
    {
        const auto text = levelText (level);
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.contains ("+inf")) << text;
    }

    EXPECT_EQ (levelText (0.0), "-inf dBFS");
    EXPECT_EQ (levelText (0.5), "-6.0 dBFS");
}

TEST (RenderTool, BuiltInSignalHasDifferentMidAndSide)
{
    Folder folder;
    const auto outputFile = folder.file ("signal.flac");
    // No input path is given, so the renderer makes its own signal, 5 seconds long, which is
    // 220500 frames at this rate.
    const auto run = runRender ({ "--rate", "44100", "-o", outputFile.getFullPathName() }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto result = readAudio (outputFile);
    ASSERT_EQ (result.rate, 44100.0);
    ASSERT_EQ (result.audio.getNumChannels(), 2);
    ASSERT_EQ (result.audio.getNumSamples(), 5 * 44100);

    // If Side were only a scaled copy of Mid, the cross sum would be as large as the square root
    // of the product of the two energies. The test allows 1 % of that.
    double midEnergy = 0.0, sideEnergy = 0.0, crossEnergy = 0.0;

    for (int i = 0; i < result.audio.getNumSamples(); ++i)
    {
        const auto l = (double) result.audio.getSample (0, i), r = (double) result.audio.getSample (1, i);
        const auto m = (l + r) * 0.5, s = (l - r) * 0.5;
        midEnergy += m * m;
        sideEnergy += s * s;
        crossEnergy += m * s;
    }

    // These are sums over 220500 frames, so 100 stands for an RMS of about 0.021 and 10 for about
    // 0.0067.
    EXPECT_GT (midEnergy, 100.0);
    EXPECT_GT (sideEnergy, 10.0);
    // Different content, not one signal at two levels.
    EXPECT_LT (std::abs (crossEnergy), 0.01 * std::sqrt (midEnergy * sideEnergy));
}

TEST (RenderTool, InterruptedRenderLeavesNoOutput)
{
    Folder folder;
    const auto inputFile = folder.file ("long.wav");
    const auto outputFile = folder.file ("out.wav");
    juce::AudioBuffer<float> longInput (2, (int) kRate * 60);

    for (int i = 0; i < longInput.getNumSamples(); ++i)
        longInput.setSample (0, i, (float) std::sin (i * 0.01));

    writeWav (inputFile, longInput);
    outputFile.replaceWithText ("an earlier render");

    // One-sample blocks make the render last seconds, long enough to interrupt it.
    const juce::StringArray args { VARNEL_RENDER_EXE, "--vst3", VARNEL_VST3_BUNDLE, "--block", "1",
                                   inputFile.getFullPathName(), "-o", outputFile.getFullPathName() };
    // The pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn. The cast is there because posix_spawn takes pointers to non-const char.
    std::vector<char*> argv;

    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));

    argv.push_back (nullptr);

    // The child's output goes to /dev/null, so there is no pipe that the test would have to empty
    // while it waits.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success, and uses argv[0] as a path
    // without searching PATH.
    ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);

    // Interrupt once the unfinished file exists beside the target.
    for (int i = 0; i < 3000 && folder.names().size() < 3; ++i)
        juce::Thread::sleep (10);

    // The wait above lasts up to 30 s (3000 * 10 ms) for a third name beside long.wav and out.wav.
    // This is an EXPECT so that the child is still interrupted and reaped if that name never
    // appears.
    EXPECT_EQ (folder.names().size(), 3) << folder.names().joinIntoString (", ");
    kill (pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // The process has to catch the signal and exit by itself; one killed by SIGINT fails here.
    // Status 130 is 128 plus the signal's number, 2.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (folder.names(), juce::StringArray ({ "long.wav", "out.wav" }));
    EXPECT_EQ (outputFile.loadFileAsString(), "an earlier render");
}

TEST (RenderTool, BadInputFailsCleanly)
{
    // The folders are separate because expectCleanFailures wants out.wav to be the only name in
    // the output folder. It also reads stereo.wav from the input folder after each case, so that
    // name and its length must stay.
    Folder inputs, outputs;
    writeWav (inputs.file ("stereo.wav"), makeStereoInput());
    writeWav (inputs.file ("mono.wav"), makeStereoInput (1));
    writeWav (inputs.file ("surround.wav"), makeStereoInput (6));
    writeWav (inputs.file ("empty.wav"), juce::AudioBuffer<float> (2, 0));
    inputs.file ("text.wav").replaceWithText ("not audio at all\n");
    inputs.file ("folder.wav").createDirectory();
    inputs.file ("plain folder").createDirectory();

    // Spoils one sample of an otherwise good input. The index fixes the time in the message at
    // 48000 Hz: 480 gives 0.010000 s and 9600 gives 0.200000 s.
    auto withSample = [] (int channel, int index, float value)
    {
        auto audio = makeStereoInput();
        audio.setSample (channel, index, value);
        return audio;
    };

    writeWav (inputs.file ("nan.wav"), withSample (1, 480, std::numeric_limits<float>::quiet_NaN()));
    writeWav (inputs.file ("inf.wav"), withSample (0, 9600, -std::numeric_limits<float>::infinity()));

    // Only arguments starting with "in/" or "out/" are turned into paths, so "in_mid=..." passes
    // through as written. The last two rows name a bundle of their own, which works because
    // runRender puts its --vst3 in front.
    const BadCase cases[] = {
        { "missing input", { "in/missing.wav", "-o", "out/out.wav" }, "missing.wav not found" },
        { "input that is not audio", { "in/text.wav", "-o", "out/out.wav" }, "is not an audio file" },
        { "mono input", { "in/mono.wav", "-o", "out/out.wav" }, "is mono: the renderer needs a stereo file" },
        { "multichannel input", { "in/surround.wav", "-o", "out/out.wav" }, "has 6 channels" },
        { "input without samples", { "in/empty.wav", "-o", "out/out.wav" }, "holds no audio" },
        { "unknown parameter", { "in/stereo.wav", "--set", "volume=3", "-o", "out/out.wav" }, "unknown parameter \"volume\"" },
        { "gain above its range", { "in/stereo.wav", "--set", "in_mid=+20", "-o", "out/out.wav" }, "in_mid: \"+20\" is out of range (Off to +12 dB)" },
        { "gain without a number", { "in/stereo.wav", "--set", "Side out=loud", "-o", "out/out.wav" }, "is not a value (Off to +12 dB)" },
        { "unknown choice", { "in/stereo.wav", "--set", "listen=Both", "-o", "out/out.wav" }, "is not one of Stereo, Mid, Side" },
        { "switch value", { "in/stereo.wav", "--set", "bypass=maybe", "-o", "out/out.wav" }, "is not one of Off, On" },
        { "--set without a value", { "in/stereo.wav", "--set", "listen", "-o", "out/out.wav" }, "--set needs <parameter>=<value>" },
        { "output folder missing", { "in/stereo.wav", "-o", "out/none/out.wav" }, "does not exist" },
        { "output format unknown", { "in/stereo.wav", "-o", "out/out.mp3" }, "unknown format \".mp3\"" },
        { "output is a folder", { "in/stereo.wav", "-o", "in/folder.wav" }, "it is a folder" },
        { "input with a NaN sample", { "in/nan.wav", "-o", "out/out.wav" }, "nan.wav holds a sample that is not a finite number (NaN) at 0.010000 s (sample 480, right channel)" },
        { "input with an infinite sample", { "in/inf.wav", "-o", "out/out.wav" }, "inf.wav holds a sample that is not a finite number (-Inf) at 0.200000 s (sample 9600, left channel)" },
        { "gain above its range with an exponent", { "in/stereo.wav", "--set", "in_mid=1e3", "-o", "out/out.wav" }, "in_mid: \"1e3\" is out of range (Off to +12 dB)" },
        { "gain as a fraction", { "in/stereo.wav", "--set", "in_mid=1/2", "-o", "out/out.wav" }, "in_mid: \"1/2\" is not a value (Off to +12 dB)" },
        { "gain as a difference", { "in/stereo.wav", "--set", "in_mid=6-3", "-o", "out/out.wav" }, "in_mid: \"6-3\" is not a value (Off to +12 dB)" },
        { "gain with a thousands group", { "in/stereo.wav", "--set", "out_side=1,000", "-o", "out/out.wav" }, "out_side: \"1,000\" is not a value (Off to +12 dB)" },
        { "output is a folder without an extension", { "in/stereo.wav", "-o", "in/plain folder" }, "plain folder: it is a folder" },
        { "output over the input", { "in/stereo.wav", "-o", "in/stereo.wav" }, "would overwrite the input" },
        { "bit depth the format lacks", { "in/stereo.wav", "--bits", "32", "-o", "out/out.flac" }, "not possible in a FLAC file" },
        { "rate that is not the input's", { "in/stereo.wav", "--rate", "44100", "-o", "out/out.wav" }, "does not match the input's 48000 Hz" },
        { "plug-in missing", { "in/stereo.wav", "-o", "out/out.wav", "--vst3", "out/none.vst3" }, "no plug-in at" },
        { "plug-in that is not one", { "in/stereo.wav", "-o", "out/out.wav", "--vst3", "in/stereo.wav" }, "is not a VST3 plug-in" },
    };

    expectCleanFailures (cases, inputs, outputs);
}
} // namespace

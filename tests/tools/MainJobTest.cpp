// The set-up's main job (tools/main-job.sh) as a newcomer meets it: the test signal
// through Korrin Varnel hosting an installed LV2 EQ in Dual mono changes Side only, it
// says so, and the README shows what it prints.
#include "RenderRun.h"

using namespace varnel::test;

TEST (MainJob, CutsSideOnlyAndPrintsWhatTheReadmeShows)
{
    Folder folder;
    const auto output = folder.file ("test-signal.wav");
    juce::ChildProcess process;
    const juce::StringArray args { "env", "VARNEL_RENDER=" VARNEL_RENDER_EXE, "bash", VARNEL_SOURCE_DIR "/tools/main-job.sh", "--vst3", VARNEL_VST3_BUNDLE, "-o", output.getFullPathName() };
    ASSERT_TRUE (process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto printed = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    ASSERT_EQ (process.getExitCode(), 0u) << printed;

    EXPECT_TRUE (printed.contains ("\n  Mid:  -12.1 dBFS to -12.1 dBFS, unchanged\n")) << printed;
    EXPECT_TRUE (printed.contains ("\n  Side: -19.5 dBFS to -31.5 dBFS, 12.0 dB quieter\n")) << printed;
    EXPECT_EQ (readAudio (output).audio.getNumSamples(), 5 * 48000) << printed;

    // The README's example, the block that starts as the job does: line for line, but for
    // the lines that name paths of this machine.
    const auto readme = juce::File (VARNEL_SOURCE_DIR "/README.md").loadFileAsString();
    const auto example = readme.fromFirstOccurrenceOf ("```\nThe main job:", false, false).upToFirstOccurrenceOf ("```", false, false);
    ASSERT_TRUE (example.isNotEmpty()) << "the README shows no example of the main job";

    auto withoutPaths = [] (const juce::String& text)
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (text))
            if (! line.contains ("/"))
                lines.add (line);

        lines.removeEmptyStrings();
        return lines;
    };

    EXPECT_EQ (withoutPaths ("The main job:" + example).joinIntoString ("\n"), withoutPaths (printed).joinIntoString ("\n"));
}

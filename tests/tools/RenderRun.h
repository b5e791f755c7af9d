// Running varnel-render as a user does, on files written here, and reading what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <unistd.h>

namespace varnel::test
{
constexpr double kRate = 48000.0;
constexpr int kLength = 10007; // not a whole number of blocks

struct Run
{
    int exitCode = -1;
    juce::String output; // stdout for a render, stderr for a failure
};

inline Run runRender (juce::StringArray args, int streams)
{
    // First, so that a row naming a bundle of its own overrides it.
    args.insert (0, VARNEL_VST3_BUNDLE);
    args.insert (0, "--vst3");
    args.insert (0, VARNEL_RENDER_EXE);

    juce::ChildProcess process;

    if (! process.start (args, streams))
        return {};

    // A render that hangs fails its case in a minute instead of holding the run; what
    // it prints is far less than a pipe holds, so waiting first cannot block it.
    Run run;

    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        run.output = "varnel-render did not finish within 60 s";
        return run;
    }

    run.output = process.readAllProcessOutput();
    run.exitCode = (int) process.getExitCode();
    return run;
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = kRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct ReadBack
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
};

inline ReadBack readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadBack result;

    if (reader != nullptr)
    {
        result.rate = reader->sampleRate;
        result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    return result;
}

// Left and right differ, so Mid and Side both carry something of their own.
inline juce::AudioBuffer<float> makeStereoInput (int channels = 2)
{
    juce::AudioBuffer<float> audio (channels, kLength);
    juce::Random random (7);

    for (int i = 0; i < kLength; ++i)
    {
        const auto t = i / kRate;
        const auto left = 0.4 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t) + 0.05 * (random.nextDouble() - 0.5);
        const auto right = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t + 1.0);

        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (float) (ch % 2 == 0 ? left : right));
    }

    return audio;
}

class Folder
{
public:
    Folder()
        // Named for this process: tests run side by side in processes of their own.
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("varnel-render-test-" + juce::String ((int) getpid()), "", false))
    {
        dir.createDirectory();
    }

    ~Folder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    juce::StringArray names() const
    {
        juce::StringArray result;

        // Hidden files too: an unfinished render would be one.
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            result.add (f.getFileName());

        result.sort (false);
        return result;
    }

private:
    juce::File dir;
};

inline float dbToGain (double dB)
{
    return (float) std::pow (10.0, dB / 20.0);
}

struct BadCase
{
    const char* what;
    // "in/<name>" and "out/<name>" stand for files in the input and output folders.
    juce::StringArray args;
    // Part of the message, or the whole line when it starts with "varnel-render: ".
    juce::String message;
};

/** Runs every case with an earlier out/out.wav in place. Each must fail with status 1
    and one line naming the problem, leave the output folder as it was, and leave the
    input in/stereo.wav whole.
*/
template <typename Cases>
void expectCleanFailures (const Cases& cases, const Folder& inputs, const Folder& outputs)
{
    const juce::String previous ("an earlier render");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        outputs.file ("out.wav").replaceWithText (previous);

        juce::StringArray args;

        for (const auto& a : c.args)
            args.add (a.startsWith ("in/")    ? inputs.file (a.substring (3)).getFullPathName()
                      : a.startsWith ("out/") ? outputs.file (a.substring (4)).getFullPathName()
                                              : a);

        const auto run = runRender (args, juce::ChildProcess::wantStdErr);

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.startsWith ("varnel-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;

        if (c.message.startsWith ("varnel-render: "))
        {
            EXPECT_EQ (run.output, c.message + "\n");
        }

        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << "one line: " << run.output;

        EXPECT_EQ (outputs.names(), juce::StringArray ({ "out.wav" }));
        EXPECT_EQ (outputs.file ("out.wav").loadFileAsString(), previous);
        EXPECT_EQ (readAudio (inputs.file ("stereo.wav")).audio.getNumSamples(), kLength);
    }
}
} // namespace varnel::test

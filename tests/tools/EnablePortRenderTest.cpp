// LV2 plug-ins with an enable port, rendered as a user renders them: they must stay
// switched on, so their settings are heard, through load, restore, preparation and save.
#include "RenderRun.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using namespace varnel::test;

constexpr const char* kCompressorMono = "http://lsp-plug.in/plugins/lv2/compressor_mono";
constexpr const char* kDpl = "http://gareus.org/oss/lv2/dpl#stereo";

struct Folder
{
    juce::TemporaryFile temp;
    juce::File root = temp.getFile();
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }
};

constexpr const char* kFil4 = "http://gareus.org/oss/lv2/fil4#stereo";

/** An LV2 plug-in's own state with one control set, as the renderer's --state-in takes it. */
juce::MemoryBlock lv2StateWith (const char* uri, const juce::String& control, const juce::String& value)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);

    if (found.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], kRate, 512, error);

    if (instance == nullptr)
        return {};

    instance->enableAllBuses();
    instance->prepareToPlay (kRate, 512);

    for (auto* param : instance->getParameters())
        if (param->getName (100) == control)
            param->setValue (param->getValueForText (value));

    // An LV2 instance takes control values into its state only after a block.
    juce::AudioBuffer<float> buffer (juce::jmax (1, instance->getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

float levelLine (const juce::String& output, const juce::String& which)
{
    // "  Side after    -13.5 dBFS   -16.5 dBFS": the second figure is the RMS.
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.trim().startsWith (which))
        {
            auto figures = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (which, false, false), " ", "");
            figures.removeEmptyStrings();
            return figures.size() >= 3 ? figures[2].getFloatValue() : 1000.0f;
        }
    }

    return 1000.0f;
}

TEST (EnablePortRender, CompressorOnSideKeepsItsMakeupGainFromLoadToSave)
{
    Folder folder;
    const auto state = lv2StateWith (kCompressorMono, "Makeup gain", "2");
    ASSERT_GT (state.getSize(), 0u) << "lsp-plugins-lv2 is part of the set-up";
    ASSERT_TRUE (folder.file ("squash.state").replaceWithData (state.getData(), state.getSize()));

    const auto run = runRender ({ "--mode", "dual", "--plugin", kCompressorMono,
                                  "--state-in-side", folder.file ("squash.state").getFullPathName(),
                                  "--state-out-side", folder.file ("saved.state").getFullPathName() },
                                juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The quiet Side stays under the threshold: only the makeup gain acts on it.
    EXPECT_NEAR (levelLine (run.output, "Side after") - levelLine (run.output, "Side before"), 6.02f, 0.3f) << run.output;
    EXPECT_NEAR (levelLine (run.output, "Mid  after") - levelLine (run.output, "Mid  before"), 0.0f, 6.0f) << run.output;

    // The saved state brings the same sound back: rendered from it, Side is raised again.
    const auto again = runRender ({ "--mode", "dual", "--plugin", kCompressorMono,
                                    "--state-in-side", folder.file ("saved.state").getFullPathName() },
                                  juce::ChildProcess::wantStdOut);
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_NEAR (levelLine (again.output, "Side after") - levelLine (again.output, "Side before"), 6.02f, 0.3f) << again.output;
}

TEST (EnablePortRender, PeakLimiterLimits)
{
    Folder folder;
    juce::AudioBuffer<float> sine (2, 48000);

    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.98f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / kRate));

    sine.copyFrom (1, 0, sine, 0, 0, sine.getNumSamples());
    writeWav (folder.file ("loud.wav"), sine);

    for (const auto* ms : { "On", "Off" })
    {
        SCOPED_TRACE (juce::String ("M/S ") + ms);
        const auto out = folder.file ("limited.wav");
        const auto run = runRender ({ "--plugin", kDpl, "--set", juce::String ("ms=") + ms,
                                      folder.file ("loud.wav").getFullPathName(), "-o", out.getFullPathName() },
                                    juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output << " (x42-plugins is part of the set-up)";

        // Its threshold is -1 dBFS (0.891); the first moments may overshoot while it attacks.
        const auto limited = readAudio (out).audio;
        ASSERT_EQ (limited.getNumSamples(), sine.getNumSamples());
        EXPECT_LT (limited.getMagnitude (0, 4800, 43200), 0.9f);
        EXPECT_GT (limited.getMagnitude (0, 4800, 43200), 0.85f);
    }
}
TEST (EnablePortRender, EqualiserTakesItsGain)
{
    Folder folder;
    const auto state = lv2StateWith (kFil4, "Gain", "-6");
    ASSERT_GT (state.getSize(), 0u) << "x42-plugins is part of the set-up";
    ASSERT_TRUE (folder.file ("quieter.state").replaceWithData (state.getData(), state.getSize()));

    const auto run = runRender ({ "--plugin", kFil4, "--state-in", folder.file ("quieter.state").getFullPathName() },
                                juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The report's rows: "  Mid  after ...", "  Side after ...".
    for (const auto* which : { "Mid  ", "Side " })
        EXPECT_NEAR (levelLine (run.output, juce::String (which) + "after") - levelLine (run.output, juce::String (which) + "before"), -6.0f, 0.3f) << run.output;
}
} // namespace

// varnel-render --preset and --list-presets: an installed LV2 plug-in's presets (its
// bundle's and the user's in ~/.lv2) and a VST3 plug-in's .vstpreset files, applied to
// each instance and heard in the levels of Mid and Side, with the hosted plug-in in a
// helper process and in the renderer's; and the errors.
#include "RenderLevels.h"
#include "fixtures/FixturePaths.h"
#include "support/Hosting.h"

#include <cstdlib>

using namespace varnel::test;

namespace
{
constexpr const char* kZamEq2 = "urn:zamaudio:ZamEQ2";

/** HOME in a folder of the test's own while it lives, for the renderers it runs too: the
    user's presets are read from under it. */
struct ScopedHome
{
    ScopedHome()
    {
        folder.getFile().createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::File file (const juce::String& path) const { return folder.getFile().getChildFile (path); }

    /** A preset bundle in ~/.lv2 as LV2 hosts save one: a manifest naming it, and its file. */
    void addLv2Preset (const juce::String& name, const juce::String& body) const
    {
        const juce::String prefixes ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n");
        const auto bundle = file (".lv2/" + name + ".lv2");
        ASSERT_TRUE (bundle.createDirectory());
        ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").replaceWithText (prefixes + "<" + name + ".ttl> a pset:Preset ; lv2:appliesTo <" + kZamEq2 + "> ; rdfs:label \"" + name + "\" ; rdfs:seeAlso <" + name + ".ttl> .\n"));
        ASSERT_TRUE (bundle.getChildFile (name + ".ttl").replaceWithText (prefixes + "<" + name + ".ttl> a pset:Preset ; lv2:appliesTo <" + kZamEq2 + "> ; " + body));
    }

    juce::TemporaryFile folder;
    juce::String previous;
};

juce::String fixture (const char* name)
{
    return fixturePath (name).getFullPathName();
}

/** A .vstpreset of the gain fixture at that gain, as the framework's VST3 hosting saves
    one, in the user's folder for the plug-in; empty when the fixture would not give one. */
juce::File saveGainPreset (const ScopedHome& home, const juce::String& name, const juce::String& gainText)
{
    juce::VST3PluginFormat format;
    const auto description = describeVst3 (fixturePath ("Fixture Gain"));
    juce::String error;
    const auto instance = format.createInstanceFromDescription (description, kRate, 512, error);

    if (instance == nullptr)
        return {};

    auto* gain = parameterNamed (instance.get(), "Gain");

    if (gain == nullptr)
        return {};

    instance->prepareToPlay (kRate, 512);
    gain->setValueNotifyingHost (gain->getValueForText (gainText));
    // The component learns the value with a block, as from a host.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    instance->processBlock (buffer, midi);

    struct Visitor : juce::ExtensionsVisitor
    {
        juce::MemoryBlock preset;
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
    } visitor;

    instance->getExtensions (visitor);
    instance->releaseResources();
    const auto file = home.file (".vst3/presets/" + description.manufacturerName + "/" + description.name + "/" + name + ".vstpreset");

    if (visitor.preset.isEmpty() || ! file.getParentDirectory().createDirectory() || ! file.replaceWithData (visitor.preset.getData(), visitor.preset.getSize()))
        return {};

    return file;
}

struct PresetCase
{
    const char* what;
    juce::StringArray options;
    Change expected; // against the reference render
};
} // namespace

TEST (HostedPresets, AnLv2PresetChangesWhatIsHeardOnEachInstance)
{
    if (! installed (kZamEq2))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    const ScopedHome home;
    home.addLv2Preset ("Louder", "lv2:port [ lv2:symbol \"master\" ; pset:value 6 ] .\n");
    const juce::StringArray dual { "--plugin", kZamEq2, "--mode", "dual" };

    // CarvedBass: a master gain of -6 dB and a +6 dB shelf at 60 Hz, which still adds a
    // little to Mid's 220 Hz tone; Side's 1320 Hz only has the master gain.
    const PresetCase cases[] = {
        { "CarvedBass, in a helper", { "--process", "own", "--preset", "CarvedBass" }, { -5.81, -6.0 } },
        { "CarvedBass, in process, the name in any case", { "--process", "in", "--preset", "carvedbass" }, { -5.81, -6.0 } },
        { "yours from ~/.lv2", { "--process", "own", "--preset", "Louder" }, { 6.0, 6.0 } },
        { "--set goes after the preset", { "--preset", "CarvedBass", "--set", "Side: Master Gain=0" }, { -5.81, 0.0 } },
    };

    Folder folder;
    auto zero = dual;
    zero.addArray ({ "--preset", "Zero" });
    const auto reference = render (zero, folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto options = dual;
        options.addArray (c.options);
        const auto change = changeBetween (reference, render (options, folder));
        EXPECT_NEAR (change.mid, c.expected.mid, 0.1);
        EXPECT_NEAR (change.side, c.expected.side, 0.1);
    }
}

TEST (HostedPresets, AVst3PresetFileChangesWhatIsHeard)
{
    const ScopedHome home;
    ASSERT_NE (saveGainPreset (home, "Loud", "6"), juce::File());
    const auto gain = fixture ("Fixture Gain");

    Folder folder;
    const auto unchanged = render ({}, folder);

    for (const auto* process : { "own", "in" })
    {
        SCOPED_TRACE (process);
        // A --set of the parameter the preset sets wins.
        const auto change = changeFrom ({ "--plugin", gain, "--process", process, "--set", "Gain=-20", "--preset", "Loud" }, unchanged, folder);
        EXPECT_NEAR (change.mid, -20.0, 0.01) << "--set goes after the preset";

        const auto preset = changeFrom ({ "--plugin", gain, "--process", process, "--preset", "Loud" }, unchanged, folder);
        EXPECT_NEAR (preset.mid, 6.0, 0.01);
        EXPECT_NEAR (preset.side, 6.0, 0.01);
    }
}

TEST (HostedPresets, ListPresetsNamesThemBundlesFirst)
{
    if (! installed (kZamEq2))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    const ScopedHome home;
    home.addLv2Preset ("Louder", "lv2:port [ lv2:symbol \"master\" ; pset:value 6 ] .\n");
    ASSERT_NE (saveGainPreset (home, "Loud", "6"), juce::File());

    struct ListCase
    {
        juce::StringArray options;
        juce::StringArray names;
    };

    const ListCase cases[] = {
        { { "--plugin", kZamEq2, "--mode", "dual" }, { "CarvedBass", "CarvedGuitar", "CarvedVox", "Zero", "Louder" } },
        { { "--plugin", kZamEq2, "--mode", "dual", "--process", "in" }, { "CarvedBass", "CarvedGuitar", "CarvedVox", "Zero", "Louder" } },
        { { "--plugin", fixture ("Fixture Gain") }, { "Loud" } },
        { { "--plugin", fixture ("Fixture Latency") }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        auto args = c.options;
        args.add ("--list-presets");
        const auto run = runRender (args, juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        auto lines = juce::StringArray::fromLines (run.output);
        lines.removeEmptyStrings();
        EXPECT_EQ (lines, c.names) << run.output;
    }
}

TEST (HostedPresets, UnknownAndUnreadablePresetsAreClearErrors)
{
    const ScopedHome home;
    home.addLv2Preset ("Strange", "lv2:port [ lv2:symbol \"master\" ; pset:value -20 ] , [ lv2:symbol \"warmth\" ; pset:value 1 ] .\n");
    home.addLv2Preset ("Broken", "lv2:port [ lv2:symbol \"master\" ; pset:value -20 ");
    const auto gainPresets = home.file (".vst3/presets/" + describeVst3 (fixturePath ("Fixture Gain")).manufacturerName + "/Fixture Gain");
    ASSERT_TRUE (gainPresets.createDirectory());
    ASSERT_TRUE (gainPresets.getChildFile ("Garbage.vstpreset").replaceWithText ("not a preset"));

    Folder inputs, outputs;
    writeWav (inputs.file ("stereo.wav"), makeStereoInput());

    auto with = [&] (const juce::String& plugin, const juce::String& preset) -> juce::StringArray
    { return { "in/stereo.wav", "--plugin", plugin, "--mode", "dual", "--preset", preset, "-o", "out/out.wav" }; };

    const BadCase cases[] = {
        { "a name the plug-in lacks", with (kZamEq2, "Nope"), "unknown preset \"Nope\" (ZamEQ2's presets are CarvedBass, CarvedGuitar, CarvedVox, Zero, " },
        { "a plug-in without presets", with (fixture ("Fixture Latency"), "Loud"), "varnel-render: unknown preset \"Loud\" (Fixture Latency has no presets)" },
        { "a preset naming ports the plug-in lacks", with (kZamEq2, "Strange"), "varnel-render: preset \"Strange\" cannot be applied: it names ports the plug-in does not have (warmth)" },
        { "a preset file cut short", with (kZamEq2, "Broken"), "varnel-render: preset \"Broken\" cannot be applied: its file could not be read" },
        { "a .vstpreset that is none", with (fixture ("Fixture Gain"), "Garbage"), "Garbage.vstpreset is not a preset this plug-in reads" },
        { "no name", with (kZamEq2, " "), "varnel-render: --preset needs a preset's name (--list-presets names them)" },
        { "--preset without a plug-in", { "in/stereo.wav", "--preset", "Zero", "-o", "out/out.wav" }, "varnel-render: --preset needs --plugin <bundle or URI>" },
        { "--list-presets without a plug-in", { "--list-presets" }, "varnel-render: --list-presets needs --plugin <bundle or URI>" },
    };

    expectCleanFailures (cases, inputs, outputs);
}

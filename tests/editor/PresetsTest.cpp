// The hosted plug-in's presets in the real window: Debian's LV2 presets (zam-plugins')
// listed, applied to what is heard, in process and in a helper process; saved as other
// LV2 hosts save them and read back; bad preset bundles refused with a clear status.
#include "EditorRig.h"

#include "catalogue/Lv2Registry.h"
#include "editor/PresetsMenu.h"

#include <cmath>
#include <future>
#include <sys/stat.h>

using namespace varnel;

using namespace varnel::test;

namespace
{
// The same URI picks the plug-in to host, decides whether a test is skipped, and is the object of
// lv2:appliesTo in the bundles written below. They have to agree, or a bundle made here would not
// be listed for the hosted plug-in.
const juce::String kZamEq2 ("urn:zamaudio:ZamEQ2");

/** HOME in a folder of the test's own while it lives: presets are saved under it. */
struct ScopedHome
{
    // Tests declare this before their EditorRig, so the rig is built and destroyed while HOME
    // still points at the folder. The old value has to be read before setenv replaces it, or there
    // would be nothing to restore.
    ScopedHome()
    {
        folder.getFile().createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    // Only names the path and creates nothing: a test that writes bundles by hand makes the
    // folders itself, and after a save the folder is there because the save made it.
    juce::File lv2() const { return folder.getFile().getChildFile (".lv2"); }

    juce::TemporaryFile folder;
    juce::String previous;
};

/** Output RMS in dB of a 1 kHz tone at -6 dBFS on Mid, after the processor settled. */
float heardDb (VarnelProcessor& processor)
{
    juce::MidiBuffer midi;
    double sum = 0.0;
    int counted = 0;

    // 60 blocks of 512 samples are 0.64 s at 48 kHz. The first 40, about 0.43 s, only let the
    // processor settle; the last 20 give the 10240 samples that are measured.
    for (int block = 0; block < 60; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);

        for (int i = 0; i < 512; ++i)
        {
            // The phase is counted over the blocks, not from zero in each, so the tone has no step
            // at a block's edge that would add other frequencies to the reading.
            const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (block * 512 + i) / 48000.0);
            // The same sample goes to left and right, so their difference is zero: the whole tone
            // is on Mid and the Side instance gets silence.
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }

        processor.processBlock (buffer, midi);

        if (block >= 40)
            for (int i = 0; i < 512; ++i, ++counted)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }

    // The small addend keeps silence finite: a mean square of 0 gives -120 dB instead of minus
    // infinity. The untouched tone reads about -9 dB, since a sine of amplitude 0.5 has a mean
    // square of 0.125.
    return 10.0f * std::log10 ((float) (sum / counted) + 1.0e-12f);
}

// Returns the first entry with exactly this name, or null. The pointer leads into the list that
// entries() hands out, so callers use it at once and look the name up again after another
// readList.
const PresetsMenu::Entry* entryNamed (PresetsMenu& presets, const juce::String& name)
{
    for (const auto& e : presets.entries())
        if (e.name == name)
            return &e;

    return nullptr;
}

// True only if the read was still going on when readList() returned and then ended before
// pumpUntil gave up. It says nothing of success: a read that fails ends too, and its outcome is in
// entries() and the status line.
bool readList (EditorRig& rig)
{
    auto& presets = rig.probe().presets();
    presets.readList();
    // Read behind the window: the call comes back before the list does.
    const auto wasReading = presets.isReading();
    // The wait stands left of the && so that it runs in either case; with wasReading first, a
    // false there would skip it.
    return pumpUntil ([&]
                      { return ! presets.isReading(); }) &&
           wasReading;
}

// False when the name is not listed or is not shown in time. A name already on show would meet the
// wait at once, so a test that returns to a preset applies another one in between.
bool applyAndWait (EditorRig& rig, const juce::String& name)
{
    auto& presets = rig.probe().presets();
    const auto* entry = entryNamed (presets, name);

    if (entry == nullptr)
        return false;

    presets.apply (*entry);
    return pumpUntil ([&]
                      { return presets.shownName() == name; });
}
} // namespace

TEST (Presets, AnInstalledLv2PresetChangesWhatIsHeardInProcessAndInAHelper)
{
    if (! installed (kZamEq2.toRawUTF8()))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    // Each round has a rig of its own, so nothing set in process carries over to the helper round.
    for (const auto ownProcess : { false, true })
    {
        SCOPED_TRACE (ownProcess ? "in a helper process" : "in process");
        EditorRig rig;
        auto& p = *rig.processor;
        p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        // Chosen before loadPlugin, so that the load below is already hosted in the way this round
        // is about.
        p.setOwnProcess (ownProcess);
        // Offline, as a render: a helper's block is waited for, never replaced by the dry input.
        p.setNonRealtime (true);
        // The rate and block size are those heardDb works with: its tone is computed for 48000 Hz
        // and fed in blocks of 512.
        p.prepareToPlay (48000.0, 512);
        p.loadPlugin (describeByIdentifier ("LV2", kZamEq2), varnel::Mode::dualMono, {}, {}, false);
        // Dual mono runs two instances, slot 0 for Mid and slot 1 for Side. Both must be there
        // before either is asked for its parameters.
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getNumInstances() == 2 && p.getLoadState() == VarnelProcessor::LoadState::running; }))
            << p.getStatusText();

        ASSERT_TRUE (readList (rig));
        juce::StringArray names;

        for (const auto& e : rig.probe().presets().entries())
            names.add (e.name);

        EXPECT_EQ (names, juce::StringArray ({ "CarvedBass", "CarvedGuitar", "CarvedVox", "Zero" })) << "its bundle's, by name";

        // On the Mid tab, the Mid instance: "Zero" leaves the tone on Mid as it is,
        // "CarvedBass" lifts the lows and takes 6 dB off the whole.
        const auto sideBefore = p.getInstance (1)->getParameters()[0]->getValue();
        ASSERT_TRUE (applyAndWait (rig, "Zero"));
        const auto zero = heardDb (p);
        ASSERT_TRUE (applyAndWait (rig, "CarvedBass"));
        const auto carved = heardDb (p);
        // The two readings are compared with each other, so a level change common to both cancels
        // out. If "Zero" is heard at -9 dB, "CarvedBass" has to land between -16 and -14 dB.
        EXPECT_NEAR (zero - carved, 6.0f, 1.0f) << "heard " << zero << " dB, then " << carved << " dB";
        const auto pluginName = p.getChosenDescription().name;
        // The space after the escaped bytes also ends the hex escape: a C directly behind \xb7
        // would be read as one more hex digit.
        EXPECT_EQ (rig.probe().field().getButtonText(), pluginName + juce::String::fromUTF8 (" \xc2\xb7 CarvedBass"));

        const auto master = [&] (int slot)
        { return parameterNamed (p.getInstance (slot), "Master Gain"); };
        ASSERT_NE (master (0), nullptr);
        // Link is still off here, so the preset may reach slot 0 only. The next line checks the
        // other side of it: slot 1 still has exactly the value read before any preset was applied.
        EXPECT_NE (master (0)->getValue(), master (1)->getValue()) << "the Side instance keeps its own";
        EXPECT_EQ (p.getInstance (1)->getParameters()[0]->getValue(), sideBefore);

        // With Link on, both.
        p.setLinked (true);
        // A third preset, whose name is not on show yet, so the wait inside applyAndWait really
        // waits for this one.
        ASSERT_TRUE (applyAndWait (rig, "CarvedVox"));
        EXPECT_EQ (master (0)->getValue(), master (1)->getValue());

        // Its name goes with the first change to a parameter it set.
        p.setLinked (false);
        // With Link off this moves the Mid instance alone. The value is normalised: on a range of
        // -12 to 12 dB, 0.9 is 9.6 dB.
        master (0)->setValueNotifyingHost (0.9f);
        // The level is dropped; the call is here for the 60 blocks it runs between the change and
        // the wait for the name to go.
        heardDb (p);
        EXPECT_TRUE (pumpUntil ([&]
                                { return rig.probe().field().getButtonText() == pluginName; }));
        p.releaseResources();
    }
}

TEST (Presets, ASavedPresetIsAnLv2PresetOtherHostsReadAndComesBack)
{
    if (! installed (kZamEq2.toRawUTF8()))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    const ScopedHome home;
    EditorRig rig;
    auto& p = *rig.processor;
    p.loadPlugin (describeByIdentifier ("LV2", kZamEq2), varnel::Mode::dualMono, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getNumInstances() == 2; }));
    auto& presets = rig.probe().presets();
    ASSERT_TRUE (readList (rig));
    ASSERT_TRUE (applyAndWait (rig, "CarvedVox"));

    // Normalised values of the Mid instance in parameter order, taken while "CarvedVox" is
    // applied. The loop at the end compares by the same index.
    std::vector<float> saved;

    for (auto* param : p.getInstance (0)->getParameters())
        saved.push_back (param->getValue());

    // The quotes in the name are deliberate: a Turtle label stands between quotes itself, so they
    // have to be escaped on writing and come back unescaped, in the library's reading and in the
    // menu alike.
    ASSERT_TRUE (presets.save ("Lead \"Vox\"").wasOk());
    const auto bundles = home.lv2().findChildFiles (juce::File::findDirectories, false, "*.lv2");
    // HOME began empty, so the one bundle found can only be the one just saved.
    ASSERT_EQ (bundles.size(), 1);
    EXPECT_TRUE (bundles[0].getChildFile ("manifest.ttl").existsAsFile());

    // The LV2 library, as other hosts use it, finds it for the plug-in among the rest.
    auto reading = std::async (std::launch::async, [&]
                               { return readLv2Presets (kZamEq2, Lv2Registry::searchPath(), home.lv2()); });
    // Blocks until the other thread is done, so what its lambda captured by reference outlives the
    // reading.
    const auto list = reading.get();
    const auto found = std::find_if (list.presets.begin(), list.presets.end(), [] (const Lv2Preset& e)
                                     { return e.label == "Lead \"Vox\""; });
    ASSERT_NE (found, list.presets.end());
    // The folder under HOME is passed beside the search path, and a preset lying in it has to come
    // back marked as the user's.
    EXPECT_TRUE (found->user);

    // Elsewhere, then back to the saved one, through the menu's own list.
    ASSERT_TRUE (applyAndWait (rig, "Zero"));
    // The list read at the start is older than the save, so it is read again before the new name
    // is looked up.
    ASSERT_TRUE (readList (rig));
    ASSERT_TRUE (applyAndWait (rig, "Lead \"Vox\""));

    // Near, not equal: the values went through text in the preset file and back. The tolerance is
    // a ten-thousandth of each parameter's range.
    for (int i = 0; i < (int) saved.size(); ++i)
        EXPECT_NEAR (p.getInstance (0)->getParameters()[i]->getValue(), saved[(size_t) i], 1.0e-4f) << p.getInstance (0)->getParameters()[i]->getName (64);
}

TEST (Presets, ABadPresetBundleSaysSoAndChangesNothing)
{
    if (! installed (kZamEq2.toRawUTF8()))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    const ScopedHome home;
    // Writes a bundle whose manifest is well formed whatever the data, so the preset is listed and
    // only applying it can fail. The name goes unescaped into the folder, the file names, the URIs
    // and the label, so it must be a plain word.
    const auto bundle = [&] (const char* name, const juce::String& data)
    {
        const auto folder = home.lv2().getChildFile (juce::String (name) + ".lv2");
        folder.createDirectory();
        folder.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                                              "<" +
                                                              juce::String (name) + ".ttl> a pset:Preset ; lv2:appliesTo <" + kZamEq2 + "> ; rdfs:label \"" + name + "\" ; rdfs:seeAlso <" + name + ".ttl> .\n");
        folder.getChildFile (juce::String (name) + ".ttl").replaceWithText (data);
    };

    const juce::String prefixes ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n");
    // Ends inside the port's blank node, without the closing bracket and the final full stop, so
    // the file does not parse.
    bundle ("Broken", prefixes + "<Broken.ttl> lv2:port [ lv2:symbol \"master\" ; pset:value -20 ");
    // Names a port the plug-in has and one it lacks. The refusal has to be complete: the value for
    // "master" must not be applied either, which the comparison with the earlier values checks.
    bundle ("Strange", prefixes + "<Strange.ttl> lv2:appliesTo <" + kZamEq2 + "> ; lv2:port [ lv2:symbol \"master\" ; pset:value -20 ] , [ lv2:symbol \"warmth\" ; pset:value 1 ] .\n");

    struct Case
    {
        const char* preset;
        const char* status;
    };

    const Case cases[] {
        { "Broken", "Preset \"Broken\" was not applied: its file could not be read." },
        { "Strange", "Preset \"Strange\" was not applied: it names ports the plug-in does not have (warmth)." },
    };

    EditorRig rig;
    auto& p = *rig.processor;
    p.loadPlugin (describeByIdentifier ("LV2", kZamEq2), varnel::Mode::dualMono, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getNumInstances() == 2; }));
    ASSERT_TRUE (readList (rig));
    std::vector<float> before;

    for (auto* param : p.getInstance (0)->getParameters())
        before.push_back (param->getValue());

    for (const auto& c : cases)
    {
        const auto* entry = entryNamed (rig.probe().presets(), c.preset);
        ASSERT_NE (entry, nullptr) << c.preset << " is listed";
        // Applied directly and not through applyAndWait, which waits for the name to be shown; for
        // a refused preset it is the status that arrives.
        rig.probe().presets().apply (*entry);
        EXPECT_TRUE (pumpUntil ([&]
                                { return rig.probe().presetStatus() == c.status; }))
            << rig.probe().presetStatus();
        EXPECT_EQ (rig.probe().presets().shownName(), "");

        // Compared exactly, since a refused preset writes no value and so leaves no rounding.
        for (int i = 0; i < (int) before.size(); ++i)
            EXPECT_EQ (p.getInstance (0)->getParameters()[i]->getValue(), before[(size_t) i]) << c.preset << ": nothing changes";
    }

    // The plug-in's own presets are still there and still apply.
    ASSERT_TRUE (applyAndWait (rig, "CarvedBass"));
    // A preset that applies also clears the message left by the one refused before it.
    EXPECT_EQ (rig.probe().presetStatus(), "");
}

namespace
{
const juce::String kPrefixes ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n");

// The subject and rdfs:seeAlso are relative, so they lead to the file of that name beside the
// manifest. The name is put in unescaped and must need no escaping in Turtle.
juce::String manifestFor (const juce::String& name)
{
    return kPrefixes + "<" + name + ".ttl> a pset:Preset ; lv2:appliesTo <" + kZamEq2 + "> ; rdfs:label \"" + name + "\" ; rdfs:seeAlso <" + name + ".ttl> .\n";
}

/** Turtle that nests blank nodes far past what the LV2 library's recursive reader survives. */
juce::String deepTurtle (const juce::String& subject)
{
    juce::String text (subject + " ");

    // Each pass opens one blank node and the second loop closes as many. Two passes would give
    // "<urn:p> [ <urn:p> [ ] ] ." after the subject: the brackets balance, so the depth is the
    // only thing to object to.
    for (int i = 0; i < 40000; ++i)
        text << "<urn:p> [ ";

    for (int i = 0; i < 40000; ++i)
        text << "] ";

    return text + ".\n";
}

struct HostileBundle
{
    const char* what;
    // Gets a bundle folder that exists and is empty. It returns void because gtest's ASSERT macros
    // need that; a failed one leaves this function only, and the test goes on.
    std::function<void (const juce::File& bundle)> make;
    const char* problem;
};

std::vector<HostileBundle> hostileBundles()
{
    // Opening a FIFO to read waits for a writer, and /dev/zero never ends, so these two have to be
    // turned down by their file type and not by their content. The other two are regular files
    // that are refused for their depth.
    return {
        { "a manifest that is a FIFO", [] (const juce::File& b)
          { ASSERT_EQ (mkfifo (b.getChildFile ("manifest.ttl").getFullPathName().toRawUTF8(), 0600), 0); },
          "Hostile.lv2: its manifest is not a regular file" },
        { "a manifest that is a link to /dev/zero", [] (const juce::File& b)
          { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (b.getChildFile ("manifest.ttl"), true)); },
          "Hostile.lv2: its manifest is not a regular file" },
        { "a manifest nested 40,000 levels deep", [] (const juce::File& b)
          { ASSERT_TRUE (b.getChildFile ("manifest.ttl").replaceWithText (deepTurtle ("<urn:varnel:deep>"))); },
          "Hostile.lv2: its manifest nests more than 1000 levels deep" },
        { "a preset file nested 40,000 levels deep", [] (const juce::File& b)
          {
              // The manifest is good here, so the preset is known by name and the problem reported
              // is that of its own file, not of the manifest.
              ASSERT_TRUE (b.getChildFile ("manifest.ttl").replaceWithText (manifestFor ("Hostile")));
              ASSERT_TRUE (b.getChildFile ("Hostile.ttl").replaceWithText (kPrefixes + deepTurtle ("<Hostile.ttl>")));
          },
          "Hostile.lv2/Hostile.ttl nests more than 1000 levels deep" },
    };
}
} // namespace

TEST (Presets, HostilePresetBundlesCostTheHelperAndTheOtherPresetsStillList)
{
    if (! installed (kZamEq2.toRawUTF8()))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    for (const auto& c : hostileBundles())
    {
        SCOPED_TRACE (c.what);
        const ScopedHome home;
        // The control: a sound preset beside the hostile one, which must still be listed and
        // applied in each round.
        const auto mine = home.lv2().getChildFile ("Mine.lv2");
        ASSERT_TRUE (mine.createDirectory());
        ASSERT_TRUE (mine.getChildFile ("manifest.ttl").replaceWithText (manifestFor ("Mine")));
        ASSERT_TRUE (mine.getChildFile ("Mine.ttl").replaceWithText (kPrefixes + "<Mine.ttl> lv2:port [ lv2:symbol \"master\" ; pset:value -6 ] .\n"));
        EditorRig rig;
        auto& p = *rig.processor;
        // The helper is also what reads the preset list, as the next test shows by putting a
        // script in its place.
        p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        p.loadPlugin (describeByIdentifier ("LV2", kZamEq2), varnel::Mode::dualMono, {}, {}, false);
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getNumInstances() == 2; }));

        // Arrived while the plug-in runs: the hosting read its folders before.
        const auto hostile = home.lv2().getChildFile ("Hostile.lv2");
        ASSERT_TRUE (hostile.createDirectory());
        c.make (hostile);
        ASSERT_TRUE (readList (rig));
        juce::StringArray names;

        for (const auto& e : rig.probe().presets().entries())
            names.add (e.name);

        // Whether "Hostile" is listed depends on the case, so it is taken out and one expected
        // list serves all four.
        names.removeString ("Hostile");
        // "Mine" comes after "Zero", not in its alphabetical place: the user's presets follow
        // those of the plug-in's bundle.
        EXPECT_EQ (names, juce::StringArray ({ "CarvedBass", "CarvedGuitar", "CarvedVox", "Zero", "Mine" }));
        const auto status = rig.probe().presetStatus();
        EXPECT_TRUE (status.startsWith ("Some presets could not be read: ") && status.contains (c.problem)) << status;

        // The others still apply; the hostile one, where it is listed, says so.
        ASSERT_TRUE (applyAndWait (rig, "Mine"));
        // On a range of -12 to 12 dB, -6 dB is (-6 + 12) / 24 = 0.25.
        EXPECT_NEAR (parameterNamed (p.getInstance (0), "Master Gain")->getValue(), 0.25f, 1.0e-4f) << "-6 dB of -12..12";

        if (const auto* entry = entryNamed (rig.probe().presets(), "Hostile"))
        {
            rig.probe().presets().apply (*entry);
            EXPECT_TRUE (pumpUntil ([&]
                                    { return rig.probe().presetStatus() == "Preset \"Hostile\" was not applied: its file could not be read."; }))
                << rig.probe().presetStatus();
        }
    }
}

TEST (Presets, AReaderThatFailsOrAnswersGarbageLeavesALineThatSaysSo)
{
    if (! installed (kZamEq2.toRawUTF8()))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto broken = folder.getFile().getChildFile ("broken-helper");
    EditorRig rig;
    // Loaded before the helper is replaced, so the script that stands in for it is met by the
    // reading of the list and not by this load.
    rig.processor->loadPlugin (describeByIdentifier ("LV2", kZamEq2), varnel::Mode::dualMono, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.processor->getNumInstances() == 2; }));

    // The first script fails with an exit code. The second succeeds and prints valid JSON, but its
    // one preset is a number instead of an object.
    for (const auto& [script, status] : { std::pair ("exit 1", "the reader failed or did not answer in time"),
                                          std::pair ("echo '{ \"format\": \"Korrin Varnel LV2 presets\", \"presets\": [ 1 ] }'", "the reader answered something that is not a list of presets") })
    {
        SCOPED_TRACE (script);
        // The line ending is given because JUCE's default is "\r\n": the carriage return would
        // become part of the interpreter's path in the first line, and the script would not start.
        ASSERT_TRUE (broken.replaceWithText (juce::String ("#!/bin/sh\n") + script + "\n", false, false, "\n"));
        ASSERT_TRUE (broken.setExecutePermission (true));
        rig.processor->setHelperExecutable (broken);
        // True here means only that the reading began and came to an end; that it failed is
        // checked by the empty list and the status.
        ASSERT_TRUE (readList (rig));
        EXPECT_TRUE (rig.probe().presets().entries().empty());
        EXPECT_EQ (rig.probe().presetStatus(), "The presets could not be read: " + juce::String (status) + ".");
    }
}

TEST (Presets, AVst3PluginsProgramsAndPresetFilesInProcessAndInAHelper)
{
    for (const auto ownProcess : { false, true })
    {
        SCOPED_TRACE (ownProcess ? "in a helper process" : "in process");
        const ScopedHome home;
        EditorRig rig;
        auto& p = *rig.processor;
        p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        p.setOwnProcess (ownProcess);
        // Offline, as a render: a helper's block is waited for, never replaced by the dry input.
        p.setNonRealtime (true);
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (rig.load ("Fixture Gain")) << p.getStatusText();
        ASSERT_NE (dynamic_cast<juce::AudioPluginInstance*> (p.getInstance (0)), nullptr);

        // A plug-in built with the framework lists no programs of its single one.
        ASSERT_TRUE (readList (rig));
        EXPECT_TRUE (rig.probe().presets().entries().empty());

        // Saved at +6 dB as a .vstpreset in the user's folder for it, then applied over -20 dB.
        auto* gain = parameterNamed (p.getInstance (0), "Gain");
        ASSERT_NE (gain, nullptr);
        // Set on the processor's own parameter, the proxy for slot 0 and parameter 0, as a host
        // would, not on the plug-in's. At +6 dB the tone's peak of 0.5 becomes about 0.998, just
        // inside full scale.
        rig.processor->getProxyFor (0, 0)->setValueNotifyingHost (gain->getValueForText ("6"));
        // Run for its blocks, not its result: they come between the change on the proxy and the
        // reading of the instance's value, which is also what gets saved.
        heardDb (p);
        const auto loud = gain->getValue();
        ASSERT_TRUE (rig.probe().presets().save ("Loud").wasOk());
        const auto file = PresetsMenu::userVst3PresetFolder (p.getChosenDescription()).getChildFile ("Loud.vstpreset");
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        // A .vstpreset file opens with the four characters VST3, so the start of the file is
        // enough to tell the format.
        EXPECT_TRUE (file.loadFileAsString().startsWith ("VST3")) << "a VST3 preset file";
        const auto atSix = heardDb (p);

        rig.processor->getProxyFor (0, 0)->setValueNotifyingHost (gain->getValueForText ("-20"));
        const auto atTwenty = heardDb (p);
        // Read again because the earlier list, which was empty, is older than the saved file.
        ASSERT_TRUE (readList (rig));
        ASSERT_TRUE (applyAndWait (rig, "Loud"));
        EXPECT_NEAR (gain->getValue(), loud, 1.0e-4f);

        const auto back = heardDb (p);
        EXPECT_NEAR (back, atSix, 0.5f) << "heard at +6 dB: " << atSix << ", at -20 dB: " << atTwenty << ", with the preset: " << back;
        // +6 and -20 dB lie 26 dB apart, so asking for more than 20 leaves some margin and still
        // fails if the preset did not reach the sound.
        EXPECT_GT (back - atTwenty, 20.0f);
        p.releaseResources();
    }
}

// The plug-in chooser: the menu built for a known catalogue, its result handler, and
// turning a chosen entry into a load.
#include "EditorRig.h"
#include "processor/SharedLv2Format.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
/** The menu as indented lines: "> name" for a sub-menu, "id name" for an item, "[header]",
    "---", and " *" after anything ticked. */
void describe (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const juce::String tick (item.isTicked ? " *" : "");

        if (item.isSeparator)
            lines.add (indent + "---");
        else if (item.isSectionHeader)
            lines.add (indent + "[" + item.text + "]");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text + tick + (item.isEnabled ? "" : " (disabled)"));
            describe (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text + tick + (item.isEnabled ? "" : " (disabled)"));
    }
}

juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    describe (menu, lines);
    return lines.joinIntoString ("\n");
}

/** Two formats; "Alpha" is in both, under two categories in the first. */
VarnelEditor::Catalogue knownCatalogue()
{
    VarnelEditor::Catalogue c;
    c.entries = { { "VST3", fixturePath ("Fixture Gain").getFullPathName(), "Alpha" },
                  { "VST3", "/nowhere/Beta.vst3", "Beta" },
                  { "LV2", "urn:gamma", "Gamma" },
                  { "LV2", "urn:alpha", "Alpha" } };

    VarnelEditor::Catalogue::Group vst3;
    vst3.label = "VST3";
    vst3.byCategory["Reverb"] = { { "Alpha", 1 }, { "Beta", 2 } };
    vst3.byCategory["EQ"] = { { "Alpha", 1 } };
    vst3.byCategory["Dynamics"] = { { "Beta", 2 } };
    vst3.byMaker["Zed"] = { { "Beta", 2 } };
    vst3.byMaker["Acme"] = { { "Alpha", 1 } };

    VarnelEditor::Catalogue::Group lv2;
    lv2.label = "LV2";
    lv2.byCategory["Other"] = { { "Alpha", 4 }, { "Gamma", 3 } };
    lv2.byMaker["Acme"] = { { "Alpha", 4 }, { "Gamma", 3 } };

    c.groups = { vst3, lv2 };
    return c;
}

/** Chooses a plug-in named "Alpha" that cannot load: it stays chosen with its name. */
void chooseUnloadableAlpha (EditorRig& rig)
{
    juce::PluginDescription d;
    d.name = "Alpha";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/Alpha.vst3";
    rig.processor->loadPlugin (d, varnel::Mode::stereo, {}, {}, false);
    pumpUntil ([&]
               { return rig.processor->getLoadState() != VarnelProcessor::LoadState::loading; });
}

/** Stands for a bundle that holds several plug-ins, which no format here can make:
    every file it is asked about holds two fixtures. */
struct TwoPluginBundleFormat : juce::AudioPluginFormat
{
    juce::String getName() const override { return "Bundle"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String&) override
    {
        results.add (new juce::PluginDescription (describeVst3 (fixturePath ("Fixture Gain"))));
        results.add (new juce::PluginDescription (describeVst3 (fixturePath ("Fixture Many"))));
    }
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "not a real format");
    }
};

bool waitForMenu (EditorProbe p)
{
    return pumpUntil ([&]
                      { return p.menuLookAndFeel().lastMenuWindow != nullptr; },
                      2000);
}
} // namespace

TEST (PluginMenu, StructureForAKnownCatalogue)
{
    EditorRig rig;
    const auto catalogue = knownCatalogue();

    const juce::String unticked (R"(> VST3
  [Category]
  > EQ
    1 Alpha
  > Dynamics
    2 Beta
  > Reverb
    1 Alpha
    2 Beta
  ---
  [Manufacturer]
  > Acme
    1 Alpha
  > Zed
    2 Beta
> LV2
  [Category]
  > Other
    4 Alpha
    3 Gamma
  ---
  [Manufacturer]
  > Acme
    4 Alpha
    3 Gamma)");

    EXPECT_EQ (describe (rig.editor->makePluginMenu (catalogue)), unticked);

    // With "Alpha" chosen (its load failed; it is still the chosen one): ticked by name in
    // every format, the containing sub-menus too, never the format menus; and the take-out item.
    chooseUnloadableAlpha (rig);
    ASSERT_TRUE (rig.processor->hasPlugin());

    const juce::String ticked (R"(> VST3
  [Category]
  > EQ *
    1 Alpha *
  > Dynamics
    2 Beta
  > Reverb *
    1 Alpha *
    2 Beta
  ---
  [Manufacturer]
  > Acme *
    1 Alpha *
  > Zed
    2 Beta
> LV2
  [Category]
  > Other *
    4 Alpha *
    3 Gamma
  ---
  [Manufacturer]
  > Acme *
    4 Alpha *
    3 Gamma
---
100000 Take the plugin out)");

    EXPECT_EQ (describe (rig.editor->makePluginMenu (catalogue)), ticked);

    // The tick compares names exactly.
    auto lower = catalogue;
    lower.entries[0].name = "alpha";
    lower.groups[0].byMaker["Acme"] = { { "alpha", 1 } };
    EXPECT_TRUE (describe (rig.editor->makePluginMenu (lower)).contains ("  > Acme\n    1 alpha\n"));
}

TEST (PluginMenu, EmptyCatalogue)
{
    EditorRig rig;
    EXPECT_EQ (describe (rig.editor->makePluginMenu ({})), "");

    chooseUnloadableAlpha (rig);
    EXPECT_EQ (describe (rig.editor->makePluginMenu ({})), "---\n100000 Take the plugin out");
}

TEST (PluginMenu, AFormatStillBeingReadSaysSoUntilItHasAGroup)
{
    EditorRig rig;
    VarnelEditor::Catalogue reading;
    reading.formatsStillBeingRead = { "LV2" };
    EXPECT_EQ (describe (rig.editor->makePluginMenu (reading)), "100001 LV2 plug-ins are still being read... (disabled)");

    // Once some of its plug-ins are listed, the format's own menu stands.
    auto partly = knownCatalogue();
    partly.formatsStillBeingRead = { "LV2" };
    EXPECT_FALSE (describe (rig.editor->makePluginMenu (partly)).contains ("still being read"));

    // The handler ignores the line.
    rig.editor->pluginMenuHandler (std::make_shared<const VarnelEditor::Catalogue> (reading)) (VarnelEditor::kStillReadingItemId);
    EXPECT_FALSE (rig.processor->hasPlugin());
}

TEST (PluginMenu, WhatCouldNotBeReadIsNamedInALineOfItsOwn)
{
    EditorRig rig;
    auto catalogue = knownCatalogue();
    catalogue.unreadable = { "LV2 folder /x/hostile.lv2 could not be read: reading it crashed" };
    const auto text = describe (rig.editor->makePluginMenu (catalogue));
    EXPECT_TRUE (text.contains ("\n100001 LV2 folder /x/hostile.lv2 could not be read: reading it crashed (disabled)")) << text;
}

TEST (PluginMenu, ResultHandlerRules)
{
    EditorRig rig;
    const auto catalogue = std::make_shared<const VarnelEditor::Catalogue> (knownCatalogue());
    chooseUnloadableAlpha (rig);

    struct Case
    {
        const char* what;
        int id;
        bool stillChosen;
    };

    for (const auto& c : { Case { "dismissed", 0, true }, Case { "below zero", -3, true }, Case { "out of range", 5, true },
                           Case { "far out of range", 99999, true }, Case { "take out", 100000, false } })
    {
        rig.editor->pluginMenuHandler (catalogue) (c.id);
        EXPECT_EQ (rig.processor->hasPlugin(), c.stillChosen) << c.what;
    }

    // An entry in range is picked: the VST3 bundle holds one plug-in, which loads.
    rig.editor->pluginMenuHandler (catalogue) (1);
    EXPECT_TRUE (rig.processor->hasPlugin());
    ASSERT_TRUE (rig.waitForInterfaces (1));
    EXPECT_EQ (rig.processor->getChosenDescription().name, "Fixture Gain");

    // A choice that arrives after the window closed does nothing.
    auto handler = rig.editor->pluginMenuHandler (catalogue);
    rig.editor.reset();
    handler (100000);
    EXPECT_TRUE (rig.processor->hasPlugin());
}

TEST (PluginMenu, PickTurnsEntriesIntoLoads)
{
    // The window's own scan of a picked bundle, which runs only with the plug-in in this
    // process (with a helper, the helper scans it: PickingAVst3InAHelperLeavesItsModuleToTheHelper).
    EditorRig rig;
    rig.processor->setOwnProcess (false);
    auto p = rig.probe();

    // An Audio Unit is described by its identifier alone; the format is never asked.
    rig.editor->pick ("AudioUnit", "aufx:Dely:Appl", "AUDelay");
    const auto& d = rig.processor->getChosenDescription();
    EXPECT_EQ (d.name, "AUDelay");
    EXPECT_EQ (d.pluginFormatName, "AudioUnit");
    EXPECT_EQ (d.fileOrIdentifier, "aufx:Dely:Appl");
    EXPECT_TRUE (d.manufacturerName.isEmpty() && d.category.isEmpty() && d.version.isEmpty() && d.descriptiveName.isEmpty());
    EXPECT_EQ (d.uniqueId, 0);
    EXPECT_EQ (d.deprecatedUid, 0);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_FALSE (d.isInstrument || d.hasSharedContainer || d.hasARAExtension);
    // There is no Audio Unit format here: the processor's status says so.
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.status().isNotEmpty() && p.status() != "Loading..."; }));
    EXPECT_TRUE (p.status().startsWith ("AUDelay "));

    // A bundle without any plug-in type: reported here, the processor untouched.
    rig.processor->removePlugin();
    pumpFor (20);
    rig.editor->pick ("VST3", fixturePath ("Fixture Broken").getFullPathName(), "Fixture Broken");
    EXPECT_EQ (p.status(), "Fixture Broken cannot be opened: it holds no plug-in Korrin Varnel can load.");
    EXPECT_FALSE (rig.processor->hasPlugin());
    EXPECT_GT (countNear (rig.snapshot(), placeholderArea (888), amber), 20);

    // One plug-in in the bundle: loaded in the current mode.
    rig.processor->setMode (varnel::Mode::dualMono);
    rig.editor->pick ("VST3", fixturePath ("Fixture Many").getFullPathName(), "Fixture Many");
    ASSERT_TRUE (rig.waitForInterfaces (2));
    EXPECT_EQ (rig.processor->getChosenDescription().name, "Fixture Many");
    EXPECT_EQ (rig.processor->getMode(), varnel::Mode::dualMono);
}

TEST (PluginMenu, PickingAnLv2DescribesItWithoutAnLv2World)
{
    constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
    EditorRig rig;
    rig.processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    rig.processor->setOwnProcess (true);
    rig.processor->prepareToPlay (48000.0, 256);

    rig.editor->pick ("LV2", kSc4, "SC4");
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.processor->getLoadState() != VarnelProcessor::LoadState::loading; }));
    EXPECT_EQ (rig.processor->getNumInstances(), 1) << rig.processor->getStatusText();
    EXPECT_FALSE (varnel::SharedLv2Format::processHasFormat()) << "the helper hosts it; this process needs no world";

    // The description is the one the framework's format gives, so a saved state names it.
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, kSc4);
    ASSERT_EQ (found.size(), 1);
    const auto& chosen = rig.processor->getChosenDescription();
    EXPECT_EQ (chosen.fileOrIdentifier, found[0]->fileOrIdentifier);
    EXPECT_EQ (chosen.uniqueId, found[0]->uniqueId);
    EXPECT_EQ (chosen.deprecatedUid, found[0]->deprecatedUid);
    EXPECT_EQ (chosen.pluginFormatName, found[0]->pluginFormatName);
}

TEST (PluginMenu, PickingAVst3InAHelperLeavesItsModuleToTheHelper)
{
    EditorRig rig;
    rig.processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    rig.processor->setOwnProcess (true);
    rig.processor->prepareToPlay (48000.0, 256);

    const auto mapsHere = [] (const juce::File& bundle)
    { return juce::File ("/proc/self/maps").loadFileAsString().contains (bundle.getFullPathName()); };

    // One that crashes as it is created would end this process if it were scanned here.
    const auto crashing = faultFixturePath ("Fixture Fault Start");
    rig.editor->pick ("VST3", crashing.getFullPathName(), "Fixture Fault Start");
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.processor->getLoadState() != VarnelProcessor::LoadState::loading; }));
    EXPECT_TRUE (rig.processor->getStatusText().contains ("crashed")) << rig.processor->getStatusText();
    EXPECT_FALSE (mapsHere (crashing));

    // The description the helper found is the one a scan here gives, so a project names it.
    const auto gain = fixturePath ("Fixture Gain");
    rig.editor->pick ("VST3", gain.getFullPathName(), "Fixture Gain");
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.processor->getLoadState() == VarnelProcessor::LoadState::running; }))
        << rig.processor->getStatusText();
    EXPECT_FALSE (mapsHere (gain));
    const auto scanned = describeVst3 (gain);
    const auto& chosen = rig.processor->getChosenDescription();
    EXPECT_EQ (chosen.uniqueId, scanned.uniqueId);
    EXPECT_EQ (chosen.deprecatedUid, scanned.deprecatedUid);
    EXPECT_EQ (chosen.name, scanned.name);
}

TEST (PluginMenu, BundleWithSeveralPluginsAsksAgain)
{
    EditorRig rig;
    auto p = rig.probe();
    rig.processor->getFormatManager().addFormat (new TwoPluginBundleFormat());

    if (hasDisplay())
    {
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        rig.editor->setWantsKeyboardFocus (true);
        rig.editor->grabKeyboardFocus();

        rig.editor->pick ("Bundle", "/anywhere/Two.bundle", "Two");
        ASSERT_TRUE (waitForMenu (p)) << "the second menu opens";
        EXPECT_FALSE (rig.processor->hasPlugin());

        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (50);
        EXPECT_FALSE (rig.processor->hasPlugin()) << "dismissed: nothing loads";
    }

    auto found = std::make_shared<juce::OwnedArray<juce::PluginDescription>>();
    TwoPluginBundleFormat().findAllTypesForFile (*found, {});
    const std::shared_ptr<const juce::OwnedArray<juce::PluginDescription>> list (found);

    for (const auto id : { 0, -1, 3 })
    {
        rig.editor->bundleMenuHandler (list) (id);
        EXPECT_FALSE (rig.processor->hasPlugin()) << id;
    }

    rig.editor->bundleMenuHandler (list) (2);
    ASSERT_TRUE (rig.waitForInterfaces (1));
    EXPECT_EQ (rig.processor->getChosenDescription().name, "Fixture Many");

    auto handler = rig.editor->bundleMenuHandler (list);
    rig.editor->removeFromDesktop();
    rig.editor.reset();
    handler (1);
    EXPECT_EQ (rig.processor->getChosenDescription().name, "Fixture Many") << "window gone: ignored";
}

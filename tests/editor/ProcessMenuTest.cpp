// The "..." menu's choice of where the hosted plug-in runs, and its restart after a crash.
#include "EditorRig.h"

#include "fixtures/FixtureVariants.h"

#include <optional>

using namespace varnel;
using namespace varnel::test;

namespace
{
// itemNamed compares whole strings, so this has to match the menu's wording exactly.
const juce::String ownProcessText ("Run the plugin in its own process");

// Builds a new menu on each call, so the answer reflects the processor's state at that moment. It
// looks at top-level items only, and returns a copy because the menu is gone once the function
// returns.
std::optional<juce::PopupMenu::Item> itemNamed (const VarnelEditor& editor, const juce::String& text)
{
    const auto menu = editor.buildMainMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem();

    return std::nullopt;
}

TEST (ProcessMenu, TheItemIsTickedAsTheSettingIsAndPickingItTogglesIt)
{
    EditorRig rig;
    auto& p = *rig.processor;
    p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    ASSERT_TRUE (rig.load ("Fixture Gain"));

    // Two rounds switch the setting there and back, so both directions are covered whichever way
    // it starts.
    for (int round = 0; round < 2; ++round)
    {
        const auto before = p.runsInOwnProcess();
        const auto item = itemNamed (*rig.editor, ownProcessText);
        ASSERT_TRUE (item.has_value());
        EXPECT_TRUE (item->isEnabled);
        EXPECT_EQ (item->isTicked, before);

        // Calls the handler with the item's ID, as a choice in the menu would, without opening a
        // menu.
        rig.editor->mainMenuHandler() (item->itemID);
        EXPECT_EQ (p.runsInOwnProcess(), ! before);
        // Waits for loading to end rather than for running, so a failed load reaches the next
        // check, which prints the status text.
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getLoadState() != VarnelProcessor::LoadState::loading; }));
        EXPECT_EQ (p.getLoadState(), VarnelProcessor::LoadState::running) << p.getStatusText();
    }
}
TEST (ProcessMenu, ACrashedPluginIsRestartedFromTheMenu)
{
    EditorRig rig;
    auto& p = *rig.processor;
    p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    // Set before the load: the fault is a real crash, which would end the test itself if the
    // plug-in ran in this process.
    p.setOwnProcess (true);
    p.setNonRealtime (false);
    p.prepareToPlay (48000.0, 256);
    auto fault = describeVst3 (faultFixturePath ("Fixture Fault"));
    p.loadPlugin (fault, varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getLoadState() == VarnelProcessor::LoadState::running; }));
    EXPECT_FALSE (itemNamed (*rig.editor, "Restart Fixture Fault").has_value()) << "only after a crash";

    // Crashes in its first block.
    for (auto* param : p.getInstance (0)->getParameters())
        if (param->getName (100) == "Fault")
            param->setValue ((float) varnel::fixture::FaultKind::crashInProcess / (float) (std::size (varnel::fixture::faultNames) - 1));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Blocks keep going until the crash is noticed, since the new parameter value takes effect
    // through processing. The buffer is cleared each time because processBlock works in place.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                buffer.clear();
                                p.processBlock (buffer, midi);
                                return p.hasCrashed(); }));

    const auto restart = itemNamed (*rig.editor, "Restart Fixture Fault");
    ASSERT_TRUE (restart.has_value());
    rig.editor->mainMenuHandler() (restart->itemID);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getLoadState() == VarnelProcessor::LoadState::running; }));
    EXPECT_FALSE (p.hasCrashed());
    // The item goes away again once the restarted plug-in runs.
    EXPECT_FALSE (itemNamed (*rig.editor, "Restart Fixture Fault").has_value());
}
} // namespace

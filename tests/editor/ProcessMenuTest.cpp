// The "..." menu's choice of where the hosted plug-in runs.
#include "EditorRig.h"

#include <optional>

using namespace varnel::test;

namespace
{
const juce::String ownProcessText ("Run the plugin in its own process");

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

    for (int round = 0; round < 2; ++round)
    {
        const auto before = p.runsInOwnProcess();
        const auto item = itemNamed (*rig.editor, ownProcessText);
        ASSERT_TRUE (item.has_value());
        EXPECT_TRUE (item->isEnabled);
        EXPECT_EQ (item->isTicked, before);

        rig.editor->mainMenuHandler() (item->itemID);
        EXPECT_EQ (p.runsInOwnProcess(), ! before);
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getLoadState() != VarnelProcessor::LoadState::loading; }));
        EXPECT_EQ (p.getLoadState(), VarnelProcessor::LoadState::running) << p.getStatusText();
    }
}
} // namespace

// The slot map in the "..." menu: which host slot drives which hosted parameter, for
// hosts that keep the names the slots had when the plug-in was created.
#include "EditorRig.h"

#include "fixtures/FixtureVariants.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
juce::StringArray slotMapTexts (const VarnelEditor& editor)
{
    juce::StringArray texts;
    const auto menu = editor.buildMainMenu();

    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
        if (top.getItem().text == "Slot map" && top.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator entry (*top.getItem().subMenu); entry.next();)
                texts.add (entry.getItem().text + (entry.getItem().isEnabled ? "" : " [disabled]"));

    return texts;
}

TEST (SlotMap, ListsTheMappedSlotsWithTheirNumbersAndNames)
{
    EditorRig rig;
    EXPECT_EQ (slotMapTexts (*rig.editor), juce::StringArray ("No plugin parameters mapped [disabled]"));

    ASSERT_TRUE (rig.load ("Fixture Mono", varnel::Mode::dualMono));
    const auto dual = slotMapTexts (*rig.editor);
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    // A plug-in made with the framework adds its own Bypass.
    EXPECT_EQ (dual, juce::StringArray ("Slot 1" + dot + "Mid: Level", "Slot 2" + dot + "Mid: Bypass",
                                        "Slot 129" + dot + "Side: Level", "Slot 130" + dot + "Side: Bypass"));

    ASSERT_TRUE (rig.load ("Fixture Many", varnel::Mode::stereo));
    const auto many = slotMapTexts (*rig.editor);
    ASSERT_EQ (many.size(), 201) << "in Stereo the slots run on into bank b";
    EXPECT_EQ (many[0], "Slot 1" + dot + "Param 1");
    EXPECT_EQ (many[127], "Slot 128" + dot + "Param 128");
    EXPECT_EQ (many[128], "Slot 129" + dot + "Param 129");
    EXPECT_EQ (many[200], "Slot 201" + dot + "Fixture Many: Bypass") << "named as Korrin Varnel's own Bypass";
}
} // namespace

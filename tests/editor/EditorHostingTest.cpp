// The hosted interfaces: following the processor's instances through loads, swaps and
// mode changes, the Dual mono tabs, and what the placeholder shows meanwhile.
#include "EditorRig.h"

#include "catalogue/CategoryMemory.h"
#include "editor/HostedPanel.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
/** Records what the editor holds at each change message, after the editor has handled it. */
struct SwapWatcher : juce::ChangeListener
{
    explicit SwapWatcher (EditorRig& r)
        : rig (r)
    {
        rig.processor->addChangeListener (this);
    }
    ~SwapWatcher() override { rig.processor->removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        auto p = rig.probe();

        if (rig.processor->isSwapping())
        {
            ++swapMessages;
            interfaceDuringSwap = interfaceDuringSwap || p.hosted (0) != nullptr || p.hosted (1) != nullptr;
        }
        else if (rig.processor->getNumInstances() > 0)
        {
            interfaceMatchesAfterSwap = p.hosted (0) != nullptr && p.hostedInstance (0) == rig.processor->getInstance (0);
        }
    }

    EditorRig& rig;
    int swapMessages = 0;
    bool interfaceDuringSwap = false;
    bool interfaceMatchesAfterSwap = false;
};

void click (juce::Button& b)
{
    b.triggerClick();
    pumpFor (30);
}
} // namespace

TEST (EditorHosting, InterfacesAreDroppedDuringASwapAndRecreatedAfter)
{
    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Many"));

    // Broadcasters call their listeners last-added first: the watcher goes before the
    // editor so that it sees what the editor made of each message. A window opened on
    // a loaded plug-in shows it as soon as it is on screen.
    rig.editor.reset();
    SwapWatcher watcher (rig);
    rig.editor = std::make_unique<VarnelEditor> (*rig.processor);
    rig.showOnDesktop();
    auto p = rig.probe();
    auto* firstInterface = p.hosted (0);
    ASSERT_NE (firstInterface, nullptr);
    EXPECT_EQ (p.hostedInstance (0), rig.processor->getInstance (0));

    // A refresh that finds the same instances keeps the same interface.
    rig.editor->refreshFromProcessor();
    EXPECT_EQ (p.hosted (0), firstInterface);

    juce::Component::SafePointer<juce::Component> oldInterface (firstInterface);
    ASSERT_TRUE (rig.load ("Fixture Latency"));

    EXPECT_GE (watcher.swapMessages, 1);
    EXPECT_FALSE (watcher.interfaceDuringSwap) << "the old instance's interface goes before the instance";
    EXPECT_TRUE (watcher.interfaceMatchesAfterSwap) << "the new one is made by the message after the swap";
    EXPECT_EQ (oldInterface.getComponent(), nullptr);
    EXPECT_EQ (p.hostedInstance (0), rig.processor->getInstance (0));
    EXPECT_EQ (p.field().getButtonText(), rig.processor->getChosenDescription().name);

    // Taking it out empties the window back to its base size.
    rig.processor->removePlugin();
    pumpFor (30);
    EXPECT_EQ (p.hosted (0), nullptr);
    EXPECT_EQ (p.hostedInstance (0), nullptr);
    EXPECT_EQ (p.field().getButtonText(), "Choose a plugin...");
    EXPECT_EQ (rig.editor->getBounds(), juce::Rectangle<int> (0, 0, 888, 357));
}

TEST (EditorHosting, DualMonoTabsShowSwitchAndResize)
{
    EditorRig rig;
    auto p = rig.probe();
    EXPECT_FALSE (p.interfaceTabs()[0].isVisible());
    ASSERT_TRUE (rig.load ("Fixture Many", varnel::Mode::dualMono));

    auto* mid = p.hosted (0);
    auto* side = p.hosted (1);
    EXPECT_TRUE (p.interfaceTabs()[0].isVisible() && p.interfaceTabs()[1].isVisible());
    EXPECT_TRUE (p.dualMonoTab().getToggleState());
    EXPECT_FALSE (p.stereoTab().getToggleState());
    EXPECT_TRUE (mid->isVisible());
    EXPECT_FALSE (side->isVisible());
    EXPECT_TRUE (p.interfaceTabs()[0].getToggleState());

    mid->setSize (500, 200);
    side->setSize (1100, 150);
    EXPECT_EQ (rig.editor->getWidth(), 888) << "only the shown interface sets the size";
    EXPECT_EQ (rig.editor->getHeight(), 442);
    EXPECT_EQ (side->getX(), 0) << "the hidden one is still placed";

    click (p.interfaceTabs()[1]);
    EXPECT_EQ (p.selected(), 1);
    EXPECT_FALSE (mid->isVisible());
    EXPECT_TRUE (side->isVisible());
    EXPECT_TRUE (p.interfaceTabs()[1].getToggleState());
    EXPECT_FALSE (p.interfaceTabs()[0].getToggleState());
    EXPECT_EQ (rig.editor->getBounds(), juce::Rectangle<int> (0, 0, 1100, 392));
    EXPECT_EQ (mid->getX(), 300) << "re-centred in the wider window";

    // Back to Stereo: the reload replaces both instances; slot 1 has none and slot 0 is shown.
    click (p.stereoTab());
    ASSERT_TRUE (rig.waitForInterfaces (1));
    EXPECT_EQ (p.hosted (1), nullptr);
    EXPECT_EQ (p.hostedInstance (1), nullptr);
    EXPECT_EQ (p.selected(), 0);
    EXPECT_TRUE (p.hosted (0)->isVisible());
    EXPECT_FALSE (p.interfaceTabs()[0].isVisible());
    EXPECT_TRUE (p.stereoTab().getToggleState());
    EXPECT_EQ (rig.editor->getHeight(), p.hosted (0)->getHeight() + 242);

    click (p.dualMonoTab());
    ASSERT_TRUE (rig.waitForInterfaces (2));
    EXPECT_EQ (p.selected(), 0);
    EXPECT_TRUE (p.hosted (0)->isVisible());
}

TEST (EditorHosting, ModeTabsWithoutAPluginOnlyChangeTheMode)
{
    EditorRig rig;
    auto p = rig.probe();

    click (p.dualMonoTab());
    EXPECT_EQ (rig.processor->getMode(), varnel::Mode::dualMono);
    EXPECT_TRUE (p.dualMonoTab().getToggleState());
    EXPECT_TRUE (p.interfaceTabs()[0].isVisible());
    EXPECT_FALSE (rig.processor->hasPlugin());
    EXPECT_TRUE (p.status().isEmpty());
    EXPECT_EQ (rig.editor->getBounds(), juce::Rectangle<int> (0, 0, 888, 357));
}

TEST (EditorHosting, PlaceholderTextAndColourFollowTheState)
{
    EditorRig rig;
    auto p = rig.probe();
    const auto area = placeholderArea (888);

    // Empty: one of the two invitations, in grey.
    auto shot = rig.snapshot();
    EXPECT_GT (countInk (shot, area, grey), 20);
    EXPECT_EQ (countInk (shot, area, amber), 0);

    // Loading: the name in the field at once, "Loading..." in grey.
    rig.processor->loadPlugin (describeVst3 (fixturePath ("Fixture Many")), varnel::Mode::stereo, {}, {}, false);
    rig.editor->refreshFromProcessor();
    EXPECT_EQ (p.status(), "Loading...");
    EXPECT_EQ (p.field().getButtonText(), "Fixture Many");
    EXPECT_EQ (rig.editor->getBounds(), juce::Rectangle<int> (0, 0, 888, 357));
    shot = rig.snapshot();
    EXPECT_GT (countInk (shot, area, grey), 20);
    EXPECT_EQ (countInk (shot, area, amber), 0);

    // Loaded: the interface covers the area, no placeholder.
    ASSERT_TRUE (rig.waitForInterfaces (1));
    EXPECT_TRUE (p.status().isEmpty());

    // Failed: the processor's status in amber, the chosen name kept, no interface.
    rig.processor->loadPlugin (describeVst3 (fixturePath ("Fixture Broken")), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.status().isNotEmpty() && p.status() != "Loading..."; }));
    EXPECT_TRUE (p.status().startsWith (rig.processor->getChosenDescription().name + " "));
    EXPECT_EQ (p.field().getButtonText(), rig.processor->getChosenDescription().name);
    EXPECT_EQ (p.hosted (0), nullptr);
    EXPECT_EQ (rig.editor->getHeight(), 357);
    shot = rig.snapshot();
    EXPECT_GT (countInk (shot, area, amber), 20);
    EXPECT_EQ (countInk (shot, area, grey), 0);
}

TEST (EditorHosting, ShownPluginsAreRememberedInTheCategoryFile)
{
    EditorRig rig;
    const auto file = varnel::categoryMemory::location();
    file.deleteFile();
    ASSERT_TRUE (rig.load ("Fixture Gain"));

    juce::PluginDescription d;
    rig.processor->getInstance (0)->fillInPluginDescription (d);
    const auto memory = varnel::categoryMemory::read (file);
    ASSERT_TRUE (memory.has_value()) << file.getFullPathName();
    EXPECT_EQ (varnel::categoryMemory::categories (memory)[d.fileOrIdentifier], d.category);
}

TEST (EditorHosting, InterfacesAreEmbeddedWhereTheyStartAndTheParametersShowOtherwise)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    struct Case
    {
        const char* uri;
        bool hasOwnInterface;
    };

    // One with no interface here; one with an OpenGL interface, whose URI has an anchor
    // (an interface given its URI cut at the '#' refuses to start and comes back empty).
    for (const auto [uri, hasOwnInterface] : { Case { "http://plugin.org.uk/swh-plugins/sc4", false }, Case { "http://gareus.org/oss/lv2/fil4#stereo", true } })
    {
        EditorRig rig;
        auto p = rig.probe();
        rig.processor->loadPlugin (describeByIdentifier ("LV2", uri), varnel::Mode::stereo, {}, {}, false);

        if (! rig.waitForInterfaces (1))
        {
            ADD_FAILURE() << uri << ": " << rig.processor->getStatusText();
            continue;
        }

        auto* hosted = p.hosted (0);
        EXPECT_GT (hosted->getWidth(), 0) << uri;
        EXPECT_GT (hosted->getHeight(), 0) << uri;
        EXPECT_EQ (rig.editor->getHeight(), hosted->getHeight() + 242) << uri;

        // Its own interface where it has one, else the parameter panel.
        auto* instance = rig.processor->getInstance (0);
        EXPECT_EQ (instance->hasEditor(), hasOwnInterface) << uri;
        EXPECT_EQ (dynamic_cast<HostedPanel*> (hosted) == nullptr, hasOwnInterface) << uri;
        EXPECT_EQ (p.hostedInstance (0), instance) << uri;
        EXPECT_EQ (instance->getActiveEditor(), hasOwnInterface ? hosted : nullptr) << uri;
    }
}

TEST (EditorHosting, InterfacesAreMadeOnlyForAWindowOnScreen)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    // Hosts create editors they never show, to ask whether there is one: no hosted
    // interface (nor the hosted plug-in's own windows) comes of that.
    EditorRig rig (Window::offScreen);
    auto p = rig.probe();
    const auto loaded = [&]
    {
        return pumpUntil ([&]
                          { return rig.processor->getNumInstances() == 1 && ! rig.processor->getStatusText().startsWith ("Loading"); });
    };

    rig.processor->loadPlugin (describeByIdentifier ("LV2", "urn:dragonfly:plate"), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (loaded()) << rig.processor->getStatusText();
    pumpFor (250);
    auto* instance = rig.processor->getInstance (0);
    EXPECT_EQ (p.hosted (0), nullptr);
    EXPECT_EQ (instance->getActiveEditor(), nullptr) << "the hosted plug-in made its interface";
    EXPECT_EQ (rig.editor->getBounds(), juce::Rectangle<int> (0, 0, 888, 357));

    // On screen: made at once, and the window sized around it.
    rig.showOnDesktop();
    auto* shown = p.hosted (0);
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (instance->getActiveEditor(), shown);
    EXPECT_EQ (rig.editor->getHeight(), shown->getHeight() + 242);

    // Hidden: kept. A load meanwhile drops it; the new one comes when the window shows again.
    rig.editor->setVisible (false);
    rig.editor->refreshFromProcessor();
    EXPECT_EQ (p.hosted (0), shown);
    rig.processor->loadPlugin (describeVst3 (fixturePath ("Fixture Many")), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (loaded() && pumpUntil ([&]
                                        { return rig.processor->getInstance (0) != instance; }));
    pumpFor (30);
    EXPECT_EQ (p.hosted (0), nullptr);
    rig.editor->setVisible (true);
    EXPECT_NE (p.hosted (0), nullptr);
    EXPECT_EQ (p.hostedInstance (0), rig.processor->getInstance (0));

    // Shown through a parent without a window of its own, which tells the editor nothing:
    // the editor finds out by itself.
    rig.editor->removeFromDesktop();
    rig.processor->removePlugin();
    pumpFor (30);
    juce::Component onDesktop, middle;
    onDesktop.setBounds (0, 0, 1200, 900);
    middle.setBounds (onDesktop.getLocalBounds());
    middle.addChildComponent (*rig.editor);
    onDesktop.addChildComponent (middle);
    onDesktop.addToDesktop (0);
    onDesktop.setVisible (true);
    rig.processor->loadPlugin (describeVst3 (fixturePath ("Fixture Many")), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (loaded());
    pumpFor (30);
    EXPECT_EQ (p.hosted (0), nullptr);
    middle.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&]
                            { return p.hosted (0) != nullptr; },
                            1000));
    middle.removeChildComponent (rig.editor.get());
}

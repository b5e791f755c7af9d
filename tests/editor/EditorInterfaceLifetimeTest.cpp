// An embedded hosted interface dropped while the framework still has work queued for it:
// the window shows a real LV2 plug-in's X11 interface, a resize of it is half handled
// (its X events read, the deferred part queued), and the interface goes at that moment.
#include "EditorRig.h"

#include "support/XEvents.h"

#include <juce_gui_extra/juce_gui_extra.h>

using namespace varnel;

using namespace varnel::test;

namespace
{
constexpr const char* kPlate = "urn:dragonfly:plate";

/** The first embedded X11 window component inside a component, or nullptr. */
juce::XEmbedComponent* findEmbedded (juce::Component& c)
{
    if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (&c))
        return embedded;

    for (auto* child : c.getChildren())
        if (auto* found = findEmbedded (*child))
            return found;

    return nullptr;
}

/** Resizes the embedded window and handles the X events that follow, so that what the
    framework defers to the message loop is queued and has not run yet. */
void leaveAResizePending (juce::XEmbedComponent& embedded)
{
    embedded.setSize (embedded.getWidth() + 7, embedded.getHeight() + 3);
    handlePendingXEvents();
}

/** Sees the processor's swap message before the editor does (broadcasters call the
    last-added listener first), and leaves a resize pending on the interface that the
    editor then drops. */
struct PendingAtSwap : juce::ChangeListener
{
    PendingAtSwap (VarnelProcessor& p, juce::Component::SafePointer<juce::XEmbedComponent> e)
        : processor (p)
        , embedded (e)
    {
        processor.addChangeListener (this);
    }

    ~PendingAtSwap() override { processor.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (! processor.isSwapping() || embedded == nullptr || armed)
            return;

        armed = true;
        leaveAResizePending (*embedded);
    }

    VarnelProcessor& processor;
    juce::Component::SafePointer<juce::XEmbedComponent> embedded;
    bool armed = false;
};

/** Korrin Varnel's state hosting a fixture plug-in, as a host would hand it back. */
juce::MemoryBlock stateHosting (const juce::String& fixture)
{
    VarnelProcessor other (varnel::test::processHooks());
    other.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    other.loadPlugin (describeVst3 (fixturePath (fixture)), varnel::Mode::stereo, {}, {}, false);
    pumpUntil ([&]
               { return other.getNumInstances() == 1 && ! other.getStatusText().startsWith ("Loading"); });
    juce::MemoryBlock block;
    other.getStateInformation (block);
    return block;
}

enum class Drop
{
    swapToAnotherPlugin,
    restoreNamingAnotherPlugin,
    restoreNamingTheSamePlugin,
    closeTheWindow
};

struct DropCase
{
    Drop drop;
    const char* name;
};

void PrintTo (const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmbeddedInterfaceDrop : public testing::TestWithParam<DropCase>
{
};
} // namespace

TEST_P (EmbeddedInterfaceDrop, IsSafeWhileAResizeIsPending)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    auto p = rig.probe();
    rig.processor->loadPlugin (describeByIdentifier ("LV2", kPlate), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (rig.waitForInterfaces (1)) << rig.processor->getStatusText();

    juce::Component::SafePointer<juce::XEmbedComponent> embedded (findEmbedded (*p.hosted (0)));
    ASSERT_NE (embedded.getComponent(), nullptr) << kPlate << " did not embed an X11 interface";
    // Let the plug-in's window settle into its host window first.
    pumpFor (200);
    ASSERT_NE (embedded.getComponent(), nullptr);

    const auto drop = GetParam().drop;

    if (drop == Drop::closeTheWindow)
    {
        leaveAResizePending (*embedded);
        rig.editor.reset();
    }
    else
    {
        const PendingAtSwap pending (*rig.processor, embedded);

        if (drop == Drop::swapToAnotherPlugin)
        {
            rig.processor->loadPlugin (describeVst3 (fixturePath ("Fixture Gain")), varnel::Mode::stereo, {}, {}, false);
        }
        else
        {
            juce::MemoryBlock block;

            if (drop == Drop::restoreNamingAnotherPlugin)
                block = stateHosting ("Fixture Gain");
            else
                rig.processor->getStateInformation (block);

            rig.processor->setStateInformation (block.getData(), (int) block.getSize());
        }

        pumpUntil ([&]
                   { return rig.processor->getNumInstances() == 1 && ! rig.processor->getStatusText().startsWith ("Loading") && p.hosted (0) != nullptr && pending.armed == (embedded == nullptr); },
                   5000);

        if (drop != Drop::restoreNamingTheSamePlugin)
        {
            EXPECT_TRUE (pending.armed) << "the interface went without a swap message";
            EXPECT_EQ (embedded.getComponent(), nullptr);
        }
    }

    // What the framework queued for the dropped interface runs now.
    pumpFor (300);

    const auto expected = drop == Drop::swapToAnotherPlugin || drop == Drop::restoreNamingAnotherPlugin
                              ? juce::String ("Fixture Gain")
                              : juce::String (kPlate);
    ASSERT_EQ (rig.processor->getNumInstances(), 1);
    juce::PluginDescription hostedNow;
    rig.processor->getInstance (0)->fillInPluginDescription (hostedNow);
    EXPECT_TRUE (hostedNow.name == expected || hostedNow.fileOrIdentifier == expected) << hostedNow.name;

    if (rig.editor != nullptr)
    {
        EXPECT_NE (p.hosted (0), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Drops, EmbeddedInterfaceDrop,
                          testing::Values (DropCase { Drop::swapToAnotherPlugin, "SwapToAnotherPlugin" },
                                           DropCase { Drop::restoreNamingAnotherPlugin, "RestoreNamingAnotherPlugin" },
                                           DropCase { Drop::restoreNamingTheSamePlugin, "RestoreNamingTheSamePlugin" },
                                           DropCase { Drop::closeTheWindow, "CloseTheWindow" }),
                          [] (const testing::TestParamInfo<DropCase>& row)
                          { return std::string (row.param.name); });

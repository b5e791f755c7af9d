// The hosted plug-in's own interface with the plug-in in a helper process: shown by the
// helper in a window of its own that the plug-in's window embeds, resized from either
// side, closed and opened again, and what is left when the helper dies under it.
#include "EditorRig.h"
#include "ScreenPixels.h"

#include "editor/HostedPanel.h"
#include "fixtures/FixtureVariants.h"
#include "remotehost/RemoteEditor.h"
#include "remotehost/RemotePluginInstance.h"
#include "support/XEvents.h"

#include <set>

using namespace varnel;
using namespace varnel::test;
using varnel::remotehost::RemoteEditor;

namespace
{
/** The editor rig, hosting in a helper process. */
struct RemoteRig : EditorRig
{
    explicit RemoteRig (Window window = Window::onScreen)
        : EditorRig (window)
    {
        processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        processor->setOwnProcess (true);
    }

    bool loadAndShow (const juce::PluginDescription& description)
    {
        processor->loadPlugin (description, varnel::Mode::stereo, {}, {}, false);
        return waitForInterfaces (1);
    }

    RemoteEditor* remote() { return dynamic_cast<RemoteEditor*> (probe().hosted (0)); }

    /** The process of the helper that runs the first instance. */
    int helperId()
    {
        auto* instance = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (processor->getInstance (0));
        return instance != nullptr ? instance->getHelper().getProcessId() : -1;
    }

    /** The hosted interface's area as the screen shows it. */
    std::vector<std::uint32_t> interfacePixels()
    {
        auto* hosted = probe().hosted (0);
        auto* peer = editor->getPeer();

        if (hosted == nullptr || peer == nullptr)
            return {};

        const auto area = hosted->getBoundsInParent();
        return screenPixels ((unsigned long) peer->getNativeHandle(), area.getX(), area.getY(), area.getWidth(), area.getHeight());
    }

    /** Blocks of silence, until the condition holds: parameter values reach the helper with them. */
    bool playUntil (const std::function<bool()>& condition)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        return pumpUntil ([&]
                          {
                              buffer.clear();
                              processor->processBlock (buffer, midi);
                              return condition(); });
    }

    void setHosted (const juce::String& name, float normalised)
    {
        for (auto* p : processor->getInstance (0)->getParameters())
            if (p->getName (100) == name)
                p->setValue (normalised);
    }
};

// An interface has drawn once its area shows a picture: colours of its own, not one fill.
bool showsAPicture (const std::vector<std::uint32_t>& pixels)
{
    const std::set<std::uint32_t> colours (pixels.begin(), pixels.end());
    return colours.size() >= 8;
}

float faultValue (varnel::fixture::FaultKind kind)
{
    return (float) kind / (float) (std::size (varnel::fixture::faultNames) - 1);
}
} // namespace

TEST (RemoteInterface, InstalledInterfacesAreEmbeddedFromTheHelperAndOpenAgainAfterAClose)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    // LSP's X11 interface and x42's OpenGL one.
    for (const auto* uri : { "http://lsp-plug.in/plugins/lv2/compressor_stereo", "http://gareus.org/oss/lv2/fil4#stereo" })
    {
        SCOPED_TRACE (uri);
        RemoteRig rig;
        ASSERT_TRUE (rig.loadAndShow (describeByIdentifier ("LV2", uri))) << rig.processor->getStatusText();
        ASSERT_NE (rig.remote(), nullptr) << "the helper showed no interface";

        for (int opening = 0; opening < 2; ++opening)
        {
            auto* remote = rig.remote();
            ASSERT_NE (remote, nullptr) << rig.processor->getStatusText();
            const auto window = remote->getHelperWindow();
            EXPECT_NE (window, 0u);
            EXPECT_GT (remote->getWidth(), 0);
            EXPECT_EQ (rig.editor->getHeight(), remote->getHeight() + 242);
            EXPECT_TRUE (pumpUntil ([&]
                                    { return showsAPicture (rig.interfacePixels()); }))
                << "opening " << opening << ": the interface's area never showed it";

            // Closed with the window: the helper's window goes; a new window shows a new one.
            rig.editor.reset();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return ! windowSize (window).has_value(); }))
                << "the helper kept its window";
            rig.editor = std::make_unique<VarnelEditor> (*rig.processor);
            rig.showOnDesktop();
            ASSERT_TRUE (rig.waitForInterfaces (1));
        }
    }
}

TEST (RemoteInterface, AGtkOnlyInterfaceShowsTheParametersThroughTheHelper)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    // Calf's interfaces are GTK only: the helper describes no interface, and the panel shows.
    RemoteRig rig;
    ASSERT_TRUE (rig.loadAndShow (describeByIdentifier ("LV2", "http://calf.sourceforge.net/plugins/Compressor"))) << rig.processor->getStatusText();
    auto* instance = rig.processor->getInstance (0);
    ASSERT_NE (dynamic_cast<varnel::remotehost::RemotePluginInstance*> (instance), nullptr);
    EXPECT_FALSE (instance->hasEditor());
    auto* panel = dynamic_cast<HostedPanel*> (rig.probe().hosted (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumRows(), instance->getParameters().size());
}

TEST (RemoteInterface, ResizesReachTheOtherSide)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    using varnel::fixture::faultInterfaceWidth;
    RemoteRig rig;
    rig.processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (rig.loadAndShow (describeVst3 (faultFixturePath ("Fixture Fault")))) << rig.processor->getStatusText();
    auto* remote = rig.remote();
    ASSERT_NE (remote, nullptr);
    const auto window = remote->getHelperWindow();
    ASSERT_TRUE (pumpUntil ([&]
                            { return windowSize (window).has_value() && windowSize (window)->width == faultInterfaceWidth + 1; }));
    const auto height = remote->getHeight();

    // The interface resizes itself (it follows its "Fault block"): the window follows it.
    rig.setHosted ("Fault block", 100.0f / 999.0f);
    EXPECT_TRUE (rig.playUntil ([&]
                                { return remote->getWidth() == faultInterfaceWidth + 101; }))
        << remote->getWidth();
    EXPECT_EQ (rig.editor->getHeight(), height + 242);

    // The plug-in's side resizes it: the helper's window takes the size...
    remote->setSize (remote->getWidth(), height + 40);
    EXPECT_TRUE (pumpUntil ([&]
                            { return windowSize (window).has_value() && windowSize (window)->height == height + 40; }));
    EXPECT_EQ (remote->getHeight(), height + 40);

    // ...and hands it to the interface, which keeps its own width: that comes back.
    remote->setSize (faultInterfaceWidth + 300, height + 40);
    EXPECT_TRUE (pumpUntil ([&]
                            { return remote->getWidth() == faultInterfaceWidth + 101; }))
        << remote->getWidth();
    EXPECT_EQ (windowSize (window)->width, faultInterfaceWidth + 101);
    EXPECT_EQ (remote->getHeight(), height + 40);
}

TEST (RemoteInterface, DualMonoShowsTheSelectedInstancesInterfaceOnly)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    RemoteRig rig;
    rig.processor->loadPlugin (describeVst3 (faultFixturePath ("Fixture Fault")), varnel::Mode::dualMono, {}, {}, false);
    ASSERT_TRUE (rig.waitForInterfaces (2)) << rig.processor->getStatusText();
    auto* mid = dynamic_cast<RemoteEditor*> (rig.probe().hosted (0));
    auto* side = dynamic_cast<RemoteEditor*> (rig.probe().hosted (1));
    ASSERT_TRUE (mid != nullptr && side != nullptr);
    const auto windows = std::array { mid->getHelperWindow(), side->getHelperWindow() };
    EXPECT_NE (windows[0], windows[1]);

    // The two interfaces sit in the same place: the hidden one's window must be off screen.
    for (const auto shown : { 1, 0, 1 })
    {
        rig.editor->selectInterface (shown);
        EXPECT_TRUE (pumpUntil ([&]
                                { return windowViewable (windows[(size_t) shown]) && ! windowViewable (windows[(size_t) (1 - shown)]); }))
            << "interface " << shown << " selected";
    }
}

TEST (RemoteInterface, AHelperThatDiesUnderItsInterfaceGivesWayToTheCrashStatusAndARestart)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    RemoteRig rig;
    rig.processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (rig.loadAndShow (describeVst3 (faultFixturePath ("Fixture Fault")))) << rig.processor->getStatusText();
    auto* remote = rig.remote();
    ASSERT_NE (remote, nullptr);
    const auto crashedHelper = rig.helperId();
    ASSERT_TRUE (pumpUntil ([&]
                            { return showsAPicture (rig.interfacePixels()); }));

    // No X call of this process names the dead window: in a host whose X error handler
    // is fatal (the default one), any would end the host.
    startCountingXErrors();
    rig.setHosted ("Fault", faultValue (varnel::fixture::FaultKind::crashInProcess));
    ASSERT_TRUE (rig.playUntil ([&]
                                { return rig.processor->hasCrashed(); }));

    EXPECT_FALSE (remote->isEmbedding());

    // The dead interface goes: the window shows what happened and how to undo it.
    EXPECT_TRUE (pumpUntil ([&]
                            { return rig.probe().hosted (0) == nullptr && rig.probe().restart().isShowing(); }))
        << "the crash is hidden behind the dead interface's area";
    EXPECT_TRUE (rig.probe().status().contains ("Fixture Fault crashed")) << rig.probe().status();
    EXPECT_EQ (rig.probe().restart().getButtonText(), "Restart Fixture Fault");

    // Its restart brings the interface back, from a new helper.
    rig.probe().restart().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.remote() != nullptr && rig.remote()->isEmbedding() && rig.helperId() != crashedHelper; }))
        << rig.processor->getStatusText();
    EXPECT_TRUE (pumpUntil ([&]
                            { return showsAPicture (rig.interfacePixels()); }));
    EXPECT_FALSE (rig.probe().restart().isVisible());

    rig.editor.reset();
    handlePendingXEvents();
    EXPECT_EQ (countedXErrors(), 0);
}

TEST (RemoteInterface, AnInterfaceThatCrashesAsItOpensCostsOnlyThePlugin)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    const ScopedEnvironment fault (varnel::fixture::faultEnvironmentVariable, "Crash in interface");
    RemoteRig rig (Window::offScreen);
    rig.processor->loadPlugin (describeVst3 (faultFixturePath ("Fixture Fault")), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.processor->getLoadState() == VarnelProcessor::LoadState::running; }))
        << rig.processor->getStatusText() << " hosted " << (void*) rig.probe().hosted (0) << " remote " << (void*) rig.remote() << " embedding " << (rig.remote() != nullptr && rig.remote()->isEmbedding()) << " instance " << (void*) rig.processor->getInstance (0) << " shown " << (void*) rig.probe().hostedInstance (0) << " swapping " << rig.processor->isSwapping();
    ASSERT_TRUE (rig.processor->getInstance (0)->hasEditor());

    // The helper crashes making the interface: the window shows the parameters and the crash.
    rig.showOnDesktop();
    ASSERT_TRUE (rig.waitForInterfaces (1));
    EXPECT_NE (dynamic_cast<HostedPanel*> (rig.probe().hosted (0)), nullptr);
    EXPECT_TRUE (pumpUntil ([&]
                            { return rig.processor->hasCrashed() && rig.probe().status().contains ("Fixture Fault crashed"); }))
        << rig.probe().status();
}

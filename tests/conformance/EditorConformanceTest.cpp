// The editor as a DAW uses it: opened and closed over and over while audio plays, and a
// window that follows the editor when the hosted interface under it changes size.
#include "ConformanceRig.h"
#include "support/PluginWindow.h"

#include "support/XDisplay.h"

using namespace varnel::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kOpenings = 50;
// The smallest size saneSize accepts. An editor showing a hosted interface has to be taller than
// this height, not just equal to it.
constexpr int kBaseWidth = 888;
constexpr int kBaseHeight = 357;
constexpr int kSettleTimeoutMs = 3000;
// Has to stay well below kSettleTimeoutMs, or settledSize would run into its timeout before it
// could see a quiet stretch.
constexpr int kQuietMs = 300;

/** Counts the size changes of a component, to tell a settled window from a looping one. */
class ResizeCounter : public juce::ComponentListener
{
public:
    explicit ResizeCounter (juce::Component& c)
        : component (c)
    {
        // The destructor calls back through the stored reference, so the component must outlive
        // the counter.
        component.addComponentListener (this);
    }

    ~ResizeCounter() override { component.removeComponentListener (this); }

    // Pure moves are not counted, so a window that is only placed elsewhere does not look like one
    // that keeps resizing.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            ++count;
    }

    int count = 0;

private:
    juce::Component& component;
};

/** The built Korrin Varnel with a hosting in place and audio running on a thread of its own. */
class PlayingVarnel
{
public:
    // The result of hosting is kept in a member because GoogleTest's ASSERT macros cannot be used
    // in a constructor; the tests assert it right after construction.
    PlayingVarnel (const Hosting& hosting, std::uint32_t seed)
        : rig (kRate, kBlock)
        , hosted (rig.host (hosting))
        , audio ([this, block = juce::AudioBuffer<float> (2, kBlock), random = std::mt19937 (seed)]() mutable
                 {
                     std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

                     // processBlock overwrites the block in place, so each round refills it with
                     // new noise instead of feeding the last output back in.
                     for (int channel = 0; channel < 2; ++channel)
                         for (int i = 0; i < kBlock; ++i)
                             block.setSample (channel, i, noise (random));

                     juce::MidiBuffer midi;
                     rig.plugin().processBlock (block, midi);
                     check.scan (block); })
    {
    }

    // The audio callback uses rig and check, so audio must stay the last member: it is then
    // constructed after them and destroyed before them.
    ConformanceRig rig;
    const bool hosted;
    OutputCheck check;
    HostThread audio;
};

// The position is left at 0, 0 on purpose. Rectangle's comparison includes it, so full bounds
// would differ for equal sizes at different places.
juce::Rectangle<int> sizeOf (const juce::Component& c)
{
    return { c.getWidth(), c.getHeight() };
}

/** True when the window is exactly its content, the editor, plus its border. */
bool windowFits (juce::DocumentWindow& window, const juce::Component& editor)
{
    const auto border = window.getContentComponentBorder();
    // With a border of 4 on the left and right, for example, an editor 888 wide needs a window
    // exactly 896 wide.
    return window.getContentComponent() == &editor && window.getWidth() == editor.getWidth() + border.getLeftAndRight() && window.getHeight() == editor.getHeight() + border.getTopAndBottom();
}

bool saneSize (juce::Rectangle<int> size, bool withInterface)
{
    // A size of 888 by 357 passes without a hosted interface and fails with one; 888 by 358 passes
    // both ways.
    return size.getWidth() >= kBaseWidth && (withInterface ? size.getHeight() > kBaseHeight : size.getHeight() >= kBaseHeight);
}

/** Pumps until the editor has been at one size for a while (bounded), and answers it. */
juce::Rectangle<int> settledSize (juce::Component& editor)
{
    const ResizeCounter resizes (editor);
    // No real count is -1, so the first check restarts the clock, and an editor that never resizes
    // is still watched for the full quiet time.
    auto lastCount = -1;
    auto quietSince = juce::Time::getMillisecondCounter();

    // The result is ignored: an editor that never comes to rest yields whatever size it has at the
    // timeout, and the callers' checks judge that. If the last resize comes 200 ms in, the wait
    // ends at about 500 ms.
    pumpUntil ([&]
               {
                   const auto now = juce::Time::getMillisecondCounter();

                   if (resizes.count != lastCount)
                   {
                       lastCount = resizes.count;
                       quietSince = now;
                   }

                   // Unsigned subtraction stays right when the millisecond counter wraps: from
                   // 4294967200 to 204 gives 300.
                   return now - quietSince >= (juce::uint32) kQuietMs; },
               kSettleTimeoutMs);

    return sizeOf (editor);
}

struct EditorCase
{
    Hosting hosting;
    bool hasInterface;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditorCase.
void PrintTo (const EditorCase& c, std::ostream* os)
{
    *os << c.hosting.describe();
}

class ConformanceEditor : public testing::TestWithParam<EditorCase>
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no X display";
    }
};

TEST_P (ConformanceEditor, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    const auto& param = GetParam();
    const auto seed = caseSeed (7007u);
    SCOPED_TRACE (seedTrace (seed));
    PlayingVarnel varnel (param.hosting, seed);
    ASSERT_TRUE (varnel.hosted);
    auto& plugin = varnel.rig.plugin();
    ASSERT_TRUE (plugin.hasEditor());

    juce::Rectangle<int> first;

    for (int opening = 0; opening < kOpenings; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        // createEditorIfNeeded hands back an editor that is still active, so each opening must
        // delete its own for the next one to be new.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        const auto roundsBefore = varnel.audio.rounds();

        {
            // The inner scope destroys the window before the editor it refers to is deleted.
            PluginWindow window (*editor);

            // The first opening learns the size; every later one must come up the same.
            if (opening == 0)
            {
                first = settledSize (*editor);
                EXPECT_TRUE (saneSize (first, param.hasInterface)) << first.toString();
            }
            else
            {
                EXPECT_TRUE (pumpUntil ([&]
                                        { return sizeOf (*editor) == first; },
                                        kSettleTimeoutMs))
                    << sizeOf (*editor).toString() << " after " << first.toString();
                pumpFor (10);
            }

            EXPECT_TRUE (windowFits (window, *editor)) << window.getBounds().toString() << " around " << sizeOf (*editor).toString();
        }

        editor.reset();
        pumpFor (5);
        EXPECT_GT (varnel.audio.rounds(), roundsBefore) << "audio stalled while the editor was open";

        // HasFailure also covers EXPECT failures. Breaking out rather than returning still stops
        // the audio and checks its output below.
        if (testing::Test::HasFailure())
            break;
    }

    // The audio thread writes the counters in check, so it must be joined before they are read.
    varnel.audio.stopAndJoin();
    EXPECT_TRUE (varnel.check.clean()) << varnel.check.nonFinite << " not finite, " << varnel.check.subnormal << " denormal";
}

INSTANTIATE_TEST_SUITE_P (Hostings, ConformanceEditor,
                          testing::Values (EditorCase { { "", varnel::Mode::stereo }, false },
                                           EditorCase { { "", varnel::Mode::dualMono }, false },
                                           EditorCase { { "Fixture Gain", varnel::Mode::stereo }, true },
                                           EditorCase { { "Fixture Gain", varnel::Mode::dualMono }, true },
                                           EditorCase { { "Fixture Stereo", varnel::Mode::stereo }, true }),
                          [] (const testing::TestParamInfo<EditorCase>& row)
                          {
                              const auto& h = row.param.hosting;
                              // Test names may not contain spaces or be empty: "Fixture Gain" in
                              // dual mono becomes FixtureGainDualMono, and no fixture in stereo
                              // becomes NoPluginStereo.
                              return (h.fixture.isEmpty() ? std::string ("NoPlugin") : h.fixture.removeCharacters (" ").toStdString()) + (h.mode == varnel::Mode::dualMono ? "DualMono" : "Stereo");
                          });

// Used with TEST_F, so there is no parameter and GetParam must not be called. The skip without a
// display is inherited.
class ConformanceEditorResize : public ConformanceEditor
{
};

/** The size the editor comes up at, fresh, for a hosting. */
juce::Rectangle<int> freshSize (PlayingVarnel& varnel, const Hosting& hosting)
{
    // A failure gives an empty rectangle, which saneSize rejects. On success the hosting stays in
    // place for the caller.
    if (! varnel.rig.host (hosting))
        return {};

    std::unique_ptr<juce::AudioProcessorEditor> editor (varnel.rig.plugin().createEditorIfNeeded());

    if (editor == nullptr)
        return {};

    PluginWindow window (*editor);
    return settledSize (*editor);
}

TEST_F (ConformanceEditorResize, WindowFollowsTheHostedInterfaceWithoutLooping)
{
    const Hosting gain { "Fixture Gain", varnel::Mode::stereo }, gainDual { "Fixture Gain", varnel::Mode::dualMono }, generic { "Fixture Stereo", varnel::Mode::stereo };
    const auto seed = caseSeed (7008u);
    SCOPED_TRACE (seedTrace (seed));
    PlayingVarnel varnel (gain, seed);
    ASSERT_TRUE (varnel.hosted);

    const auto gainSize = freshSize (varnel, gain);
    const auto gainDualSize = freshSize (varnel, gainDual);
    const auto genericSize = freshSize (varnel, generic);
    ASSERT_TRUE (saneSize (gainSize, true)) << gainSize.toString();
    ASSERT_TRUE (saneSize (genericSize, true)) << genericSize.toString();
    // Otherwise the swap below would not change the hosted interface's size.
    ASSERT_NE (gainSize, genericSize) << gainSize.toString();

    // The measurements above end with the generic fixture hosted, so the starting point is set
    // again before the editor opens.
    ASSERT_TRUE (varnel.rig.host (gain));
    std::unique_ptr<juce::AudioProcessorEditor> editor (varnel.rig.plugin().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        PluginWindow window (*editor);
        ASSERT_EQ (settledSize (*editor), gainSize) << sizeOf (*editor).toString() << " for " << gainSize.toString();

        // The hosted interface changes, and with it its size, under the open editor: the
        // window follows, then stays still.
        for (const auto& [hosting, expected] : { std::pair (generic, genericSize), std::pair (gainDual, gainDualSize), std::pair (gain, gainSize) })
        {
            SCOPED_TRACE (hosting.describe());
            // Created before the swap so that it catches resizes made during the call, and anew
            // for each hosting so that the limit applies per swap.
            const ResizeCounter resizes (*editor);
            ASSERT_TRUE (varnel.rig.host (hosting));
            EXPECT_TRUE (pumpUntil ([&]
                                    { return sizeOf (*editor) == expected; },
                                    kSettleTimeoutMs))
                << sizeOf (*editor).toString() << " for " << expected.toString();

            const auto settled = resizes.count;
            pumpFor (kQuietMs);
            // A count of 2 that stays 2 passes and one that grows to 3 fails here; a steady 5
            // fails the limit below.
            EXPECT_EQ (resizes.count, settled) << "the window keeps resizing";
            EXPECT_LE (settled, 4);
            EXPECT_TRUE (windowFits (window, *editor)) << window.getBounds().toString() << " around " << sizeOf (*editor).toString();
        }

        // The host resizes the window itself; Korrin Varnel's editor sizes itself, so the
        // host's request must settle at once and not start a tug of war.
        const ResizeCounter resizes (*editor);
        window.setSize (window.getWidth() + 120, window.getHeight() + 80);
        // The first wait lets the reaction finish, and the second must add no further resize.
        pumpFor (kQuietMs);
        const auto afterHostResize = resizes.count;
        pumpFor (kQuietMs);
        EXPECT_EQ (resizes.count, afterHostResize) << "the window keeps resizing";
        EXPECT_LE (afterHostResize, 4);

        // The editor's next own request is still followed.
        ASSERT_TRUE (varnel.rig.host (generic));
        EXPECT_TRUE (pumpUntil ([&]
                                { return sizeOf (*editor) == genericSize; },
                                kSettleTimeoutMs))
            << sizeOf (*editor).toString() << " for " << genericSize.toString();
        EXPECT_TRUE (windowFits (window, *editor)) << window.getBounds().toString() << " around " << sizeOf (*editor).toString();
    }

    // The editor has to go before the plug-in it belongs to, which varnel destroys at the end of
    // the test.
    editor.reset();
    varnel.audio.stopAndJoin();
    // Without a single round, the check for clean output would pass without having seen any audio.
    EXPECT_GT (varnel.audio.rounds(), 0);
    EXPECT_TRUE (varnel.check.clean()) << varnel.check.nonFinite << " not finite, " << varnel.check.subnormal << " denormal";
}
} // namespace

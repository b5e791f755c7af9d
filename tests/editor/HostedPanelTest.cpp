// The panel shown for hosted plug-ins without an interface to embed: real Debian LV2s
// (a GTK-only interface, none at all) and the 200-parameter fixture, in the real editor,
// with a listener on the processor where a host has its own.
#include "EditorRig.h"

#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Registry.h"
#include "editor/HostedPanel.h"

#include <algorithm>
#include <functional>
#include <set>

using namespace varnel;

using namespace varnel::test;

namespace
{
// Each of these URIs goes to describeByIdentifier as an "LV2" identifier, and the parameter test
// also passes it to lv2PortUnits, so one string has to name the same plug-in in both places.
const juce::String kCalfCompressor ("http://calf.sourceforge.net/plugins/Compressor");
const juce::String kEq10q ("http://eq10q.sourceforge.net/eq/eq10qs");
const juce::String kSc4 ("http://plugin.org.uk/swh-plugins/sc4");
const juce::String kEq10qCompressor ("http://eq10q.sourceforge.net/compressor_stereo");

/** What a host hears from the processor: gestures and values, by parameter index. */
struct HostEar : juce::AudioProcessorListener
{
    // The order in the list carries the meaning. The value is real only for 'v'; begin and end
    // store 0.0f as filler.
    struct Event
    {
        char what; // 'b'egin, 'v'alue, 'e'nd
        int index;
        float value;
    };

    // Listens from construction to destruction and holds the processor by reference, so an ear
    // must die before its processor. The tests get this by declaring it after the rig.
    explicit HostEar (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostEar() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { events.push_back ({ 'v', index, v }); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }
    // Pure virtual in the listener interface, so it must be defined; such changes are no part of a
    // gesture and are not recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** Begin, at least one value, end, all for the index and nothing for another; the last value sent. */
    ::testing::AssertionResult heardOneGesture (int index, float& lastValue) const
    {
        if (events.empty())
            return ::testing::AssertionFailure() << "nothing heard";

        // Runs of the same event collapse into one letter: b v v v e reads "bve", while two
        // gestures in a row read "bvebve" and fail. A doubled end is therefore hidden too, and a
        // test that cares must count the ends itself.
        std::string seen;

        for (const auto& e : events)
        {
            if (e.index != index)
                return ::testing::AssertionFailure() << "heard parameter " << e.index << ", expected " << index;

            // Written only when a value arrives, so callers start it at -1, which no normalised
            // value can equal.
            if (e.what == 'v')
                lastValue = e.value;

            if (seen.empty() || seen.back() != e.what)
                seen += e.what;
        }

        if (seen != "bve")
            return ::testing::AssertionFailure() << "heard " << seen;

        return ::testing::AssertionSuccess();
    }

    juce::AudioProcessor& processor;
    // Never cleared: a test that checks several edits needs a new ear for each one.
    std::vector<Event> events;
};

// Builds an event to hand straight to a component's mouse handler, without going through the
// window system. The position is in the component's own coordinates and doubles as the mouse-down
// position, also for drags; pressure, orientation, rotation and tilt are zero.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks, juce::Time when)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, when, at, when, clicks, false };
}

// Starts the load and pumps messages until every instance of the mode has its interface in the
// editor. False means that the wait ran out; the callers then print the processor's status text.
bool loadLv2 (EditorRig& rig, const juce::String& uri, varnel::Mode mode = varnel::Mode::stereo)
{
    rig.processor->loadPlugin (describeByIdentifier ("LV2", uri), mode, {}, {}, false);
    return rig.waitForInterfaces (varnel::instancesFor (mode));
}

// Null both when the slot has no interface and when it shows something other than the parameter
// panel, so one null check in a test covers both.
HostedPanel* panelIn (EditorRig& rig, int slot)
{
    return dynamic_cast<HostedPanel*> (rig.probe().hosted (slot));
}

// The row belongs to the panel, so the pointer is good only until the panel is replaced by a new
// load or goes with the editor. Null if no parameter has this kind.
HostedPanel::Row* firstRowOf (HostedPanel& panel, HostedPanel::Kind kind)
{
    for (int i = 0; i < panel.getNumRows(); ++i)
        if (panel.getRow (i).kind == kind)
            return &panel.getRow (i);

    return nullptr;
}

/** The plug-in's text and its unit: the parameter's label, or what the LV2 metadata says. */
juce::String expectedText (juce::AudioProcessorParameter& p, const std::map<juce::String, juce::String>& lv2Units = {})
{
    const auto text = p.getCurrentValueAsText();
    auto unit = p.getLabel();

    // The metadata is asked only when the parameter has no label. Its map is keyed by port symbol,
    // which is the part of the parameter ID after "sym:", so an ID ending in "sym:thr" looks up
    // "thr". Without the map argument only the label counts.
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p); hosted != nullptr && unit.isEmpty())
        if (const auto found = lv2Units.find (hosted->getParameterID().fromFirstOccurrenceOf ("sym:", false, false)); found != lv2Units.end())
            unit = found->second;

    return unit.isEmpty() ? text : text + " " + unit;
}
} // namespace

// Checks the choice of control from the bare facts about a parameter, with no plug-in, processor
// or display needed.
TEST (HostedPanel, ControlsFitTheKindOfParameter)
{
    using Kind = HostedPanel::Kind;

    struct Case
    {
        const char* what;
        bool boolean, discrete;
        int steps, strings;
        Kind kind;
    };

    // The step count JUCE reports for a parameter that states none of its own.
    const auto continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    // Neighbouring cases differ in as little as possible to show what decides. Two discrete steps
    // become a list once they have names, unless the parameter is boolean; five steps with five
    // names are a list, with three names a slider. Without names, 4 steps make a list and 4097 a
    // slider; the limit between them is not pinned down here.
    const Case cases[] {
        { "continuous", false, false, continuous, 0, Kind::slider },
        { "boolean", true, true, 2, 2, Kind::toggle },
        { "two steps without names", false, true, 2, 0, Kind::toggle },
        { "two named steps", false, true, 2, 2, Kind::choice },
        { "a short named list", false, true, 5, 5, Kind::choice },
        { "a short list named by its texts", false, true, 4, 0, Kind::choice },
        { "a long stepped range", false, true, 4097, 0, Kind::slider },
        { "names that do not match the steps", false, true, 5, 3, Kind::slider },
        { "steps but not discrete", false, false, 10, 0, Kind::slider },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HostedPanel::kindOf (c.boolean, c.discrete, c.steps, c.strings), c.kind) << c.what;
}

// Walks the hosted parameters and the panel's rows side by side and compares each row's name,
// text, kind, slot number, write target and control with what the plug-in itself reports.
TEST (HostedPanel, EveryParameterShowsWithTheTextThePluginReports)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    struct Case
    {
        juce::String uri;
        varnel::Mode mode;
        // The instance whose panel is looked at; 1 exists only in Dual mono.
        int slot;
        bool needsEveryKind, hasOwnInterface;
        const char* unitShown; // by a parameter of that name
        const char* unitName;
    };

    // A GTK-only interface (every kind of control in it), another, one with none, another
    // GTK-only one with units in its metadata, and the Side instance of Dual mono, whose
    // proxies are the second bank.
    constexpr auto stereo = varnel::Mode::stereo;

    for (const auto& c : { Case { kCalfCompressor, stereo, 0, true, false, nullptr, nullptr }, Case { kEq10q, stereo, 0, false, false, nullptr, nullptr },
                           Case { kSc4, stereo, 0, false, false, nullptr, nullptr }, Case { kEq10qCompressor, stereo, 0, false, false, "Threshold (dB)", " dB" },
                           Case { kCalfCompressor, varnel::Mode::dualMono, 1, true, false, nullptr, nullptr } })
    {
        // A new processor and editor for each case, so nothing from the previous plug-in can be
        // mistaken for this one's panel.
        EditorRig rig;
        ASSERT_TRUE (loadLv2 (rig, c.uri, c.mode)) << c.uri << ": " << rig.processor->getStatusText();
        // Only the selected instance's panel is visible, so slot 1 has to be brought forward
        // before the visibility check at the end.
        rig.editor->selectInterface (c.slot);
        auto* instance = rig.processor->getInstance (c.slot);
        EXPECT_EQ (instance->hasEditor(), c.hasOwnInterface) << c.uri;
        // Read from the installed bundles here, apart from the panel, so that the expected units
        // do not come from the code under test.
        const auto units = varnel::lv2PortUnits (c.uri, varnel::Lv2Registry::searchPath());

        auto* panel = panelIn (rig, c.slot);
        ASSERT_NE (panel, nullptr) << c.uri;
        const auto& params = instance->getParameters();
        // Fatal on purpose: the loop below uses a parameter's index as its row's index.
        ASSERT_EQ (panel->getNumRows(), params.size()) << c.uri;
        std::set<HostedPanel::Kind> kinds;
        auto unitSeen = false;

        for (int i = 0; i < params.size(); ++i)
        {
            auto& row = panel->getRow (i);
            auto* p = params[i];
            // Compares addresses: the row must refer to the hosted parameter itself, not to one
            // with equal contents.
            EXPECT_EQ (&row.parameter, p);
            EXPECT_EQ (row.name, p->getName (1024)) << c.uri;
            EXPECT_EQ (row.getValueLabel().getText(), expectedText (*p, units)) << c.uri << " " << row.name;

            if (c.unitShown != nullptr && row.name == c.unitShown)
            {
                unitSeen = true;
                EXPECT_TRUE (row.getValueLabel().getText().endsWith (c.unitName)) << row.getValueLabel().getText();
            }
            // This overload takes the facts from the parameter; the overload that takes them one
            // by one has its own test above.
            EXPECT_EQ (row.kind, HostedPanel::kindOf (*p)) << row.name;
            // Each instance owns a bank of 128 slots, counted from 1: the first parameter of slot
            // 0 shows 1, that of slot 1 shows 1 * 128 + 0 + 1 = 129.
            EXPECT_EQ (row.slotText, juce::String (c.slot * 128 + i + 1)) << "the slot number a host shows";
            // Edits go to the processor's proxy, which is what a host can see and record, and not
            // straight to the hosted parameter.
            EXPECT_EQ (&row.target, &rig.processor->getProxy (c.slot, i));
            kinds.insert (row.kind);

            if (auto* choice = row.getChoice())
            {
                EXPECT_EQ (choice->getText(), p->getCurrentValueAsText()) << row.name;
            }

            if (auto* toggle = row.getToggle())
            {
                EXPECT_EQ (toggle->getToggleState(), p->getValue() >= 0.5f) << row.name;
            }

            if (auto* slider = row.getSlider())
            {
                // The slider works in the normalised 0 to 1 range, so its value compares directly
                // with the parameter's.
                EXPECT_FLOAT_EQ ((float) slider->getValue(), p->getValue()) << row.name;
            }
        }

        // Guards the check inside the loop: if no parameter had the expected name, that check
        // would never run and its absence would go unnoticed. Cases without a unit expect false on
        // both sides.
        EXPECT_EQ (unitSeen, c.unitShown != nullptr) << c.uri;

        if (c.needsEveryKind)
        {
            EXPECT_EQ (kinds.size(), 3u) << c.uri << ": a slider, a switch and a list";
        }

        EXPECT_EQ (rig.editor->getHeight(), panel->getHeight() + 242) << "the hosted-area rule holds for the panel";
        EXPECT_EQ (panel->getWidth(), 888);
        EXPECT_EQ (panel->getViewport().canScrollVertically(), params.size() > HostedPanel::kMostRowsShown) << c.uri << ": a short list shows whole";
        EXPECT_TRUE (panel->isVisible());
    }
}

// Makes each edit through the row's own control, then checks its three effects: the hosted
// parameter moved, the host heard a single gesture on the proxy, and the read-out shows the
// plug-in's text.
TEST (HostedPanel, EditsReachTheHostedParameterAndTheHostAsOneGesture)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    using Kind = HostedPanel::Kind;

    struct Case
    {
        const char* what;
        Kind kind;
        std::function<void (HostedPanel::Row&)> edit;
        // Judges the hosted parameter's normalised value before and after the edit.
        std::function<bool (const HostedPanel::Row&, float before, float after)> moved;
        float start = -1.0f; // where the parameter starts; its default if negative
    };

    const auto larger = [] (const HostedPanel::Row&, float before, float after)
    { return after > before + 0.01f; };
    const auto changed = [] (const HostedPanel::Row&, float before, float after)
    { return std::abs (after - before) > 0.01f; };
    // The second condition keeps a reset that did nothing from passing, so the case must start
    // away from the default; hence the start of 0.8 in both reset cases.
    const auto backToDefault = [] (const HostedPanel::Row& row, float before, float after)
    { return std::abs (after - row.parameter.getDefaultValue()) < 1.0e-4f && std::abs (after - before) > 0.01f; };
    // Makes the edit for both ways to reset: two clicks call the double-click handler alone, one
    // click sends a press and a release with the given modifiers.
    const auto resetClick = [] (int clicks, juce::ModifierKeys mods)
    {
        return [clicks, mods] (HostedPanel::Row& row)
        {
            auto& s = *row.getSlider();
            const auto at = s.getLocalBounds().getCentre().toFloat();
            const auto t = juce::Time::getCurrentTime();

            if (clicks == 2)
            {
                s.mouseDoubleClick (mouseAt (s, at, mods, 2, t));
                return;
            }

            s.mouseDown (mouseAt (s, at, mods, 1, t));
            s.mouseUp (mouseAt (s, at, {}, 1, t));
        };
    };

    const Case cases[] {
        { "a value typed into the read-out", Kind::slider, [] (HostedPanel::Row& row)
          {
              auto& label = row.getValueLabel();
              label.showEditor();
              // Inside a lambda a failed ASSERT leaves only the lambda; the loop below goes on and
              // its own checks still run.
              ASSERT_NE (label.getCurrentTextEditor(), nullptr);
              const auto& p = row.parameter;
              // Types the plug-in's own wording for a value 0.4 higher, capped at 1: from 0.3 it
              // types the text for 0.7, from 0.8 the text for 1.0. The text is put in without a
              // notification, and closing the editor with false keeps it, which commits it.
              label.getCurrentTextEditor()->setText (p.getText (juce::jmin (1.0f, p.getValue() + 0.4f), 1024), false);
              label.hideEditor (false);
          },
          larger },
        { "a drag along the slider", Kind::slider, [] (HostedPanel::Row& row)
          {
              auto& s = *row.getSlider();
              const auto y = (float) s.getHeight() / 2.0f;
              const auto t = juce::Time::getCurrentTime();
              const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
              // Moves the slider alone, without a notification: the parameter keeps its value and
              // the ear hears nothing before the press.
              s.setValue (0.1, juce::dontSendNotification);
              // Press at 30 % of the width, two drags to 60 % and 90 %, release there. However
              // many values this sends, they must all lie between one begin and one end.
              s.mouseDown (mouseAt (s, { (float) s.getWidth() * 0.3f, y }, left, 1, t));
              s.mouseDrag (mouseAt (s, { (float) s.getWidth() * 0.6f, y }, left, 1, t));
              s.mouseDrag (mouseAt (s, { (float) s.getWidth() * 0.9f, y }, left, 1, t));
              s.mouseUp (mouseAt (s, { (float) s.getWidth() * 0.9f, y }, {}, 1, t));
          },
          larger },
        { "the wheel over the slider", Kind::slider, [] (HostedPanel::Row& row)
          {
              auto& s = *row.getSlider();
              juce::MouseWheelDetails wheel {};
              wheel.deltaY = 0.5f;
              s.mouseWheelMove (mouseAt (s, s.getLocalBounds().getCentre().toFloat(), {}, 0, juce::Time::getCurrentTime()), wheel);
          },
          changed },
        { "a double-click on the slider", Kind::slider, resetClick (2, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)), backToDefault, 0.8f },
        { "an Alt-click on the slider", Kind::slider, resetClick (1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)), backToDefault, 0.8f },
        { "a click on the switch", Kind::toggle, [] (HostedPanel::Row& row)
          { row.getToggle()->triggerClick(); },
          changed },
        { "a pick from the list", Kind::choice, [] (HostedPanel::Row& row)
          {
              auto& box = *row.getChoice();
              // Takes the next item and wraps at the end: in a list of 5, index 4 gives (4 + 1) %
              // 5 = 0.
              box.setSelectedItemIndex ((box.getSelectedItemIndex() + 1) % box.getNumItems(), juce::sendNotificationSync);
          },
          changed },
        { "the wheel over the list", Kind::choice, [] (HostedPanel::Row& row)
          {
              auto& box = *row.getChoice();
              // Starts at the first item, silently, so that a wheel step down the list has an item
              // to move to.
              box.setSelectedItemIndex (0, juce::dontSendNotification);
              juce::MouseWheelDetails wheel {};
              wheel.deltaY = -1.0f;
              box.mouseWheelMove (mouseAt (box, box.getLocalBounds().getCentre().toFloat(), {}, 0, juce::Time::getCurrentTime()), wheel);
          },
          changed },
    };

    // One rig serves all the cases, and cases of the same kind reuse the same row, so each case
    // first puts its parameter at a known start.
    EditorRig rig;
    ASSERT_TRUE (loadLv2 (rig, kCalfCompressor)) << rig.processor->getStatusText();
    auto* panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);

    for (const auto& c : cases)
    {
        auto* row = firstRowOf (*panel, c.kind);
        ASSERT_NE (row, nullptr) << c.what;
        // Written through the target so that proxy and hosted parameter agree, and done before the
        // ear exists so that this write is not counted as part of the gesture.
        row->target.setValueNotifyingHost (c.start < 0.0f ? row->parameter.getDefaultValue() : c.start);
        // Brings the controls in line at once instead of waiting for the editor's timer; a control
        // with an old position would begin its edit from the wrong place.
        row->refresh (true);
        const auto before = row->parameter.getValue();
        const auto proxyIndex = row->target.getParameterIndex();
        // The index above is the host's only if the target is a proxy; the hosted parameter's own
        // index counts within its plug-in.
        ASSERT_NE (&row->target, &row->parameter) << "written through its proxy";

        HostEar ear (*rig.processor);
        // Some edits take effect before this returns, but triggerClick only posts a message, so
        // the results may be read only after the wait below.
        c.edit (*row);
        // A list changed by the wheel tells its owner asynchronously.
        pumpUntil ([&]
                   { return ! ear.events.empty() && ear.events.back().what == 'e'; },
                   500);

        const auto after = row->parameter.getValue();
        EXPECT_TRUE (c.moved (*row, before, after)) << c.what << ": " << before << " -> " << after;
        float lastSent = -1.0f;
        EXPECT_TRUE (ear.heardOneGesture (proxyIndex, lastSent)) << c.what;
        // The value the host heard last must be the one the hosted parameter now holds, or
        // automation would play back something else.
        EXPECT_FLOAT_EQ (lastSent, after) << c.what << ": the host records what the plug-in took";
        EXPECT_EQ (row->getValueLabel().getText(), expectedText (row->parameter)) << c.what << ": the plug-in's own text stays";
    }
}

TEST (HostedPanel, AListOpensAsGlassInsideTheWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    ASSERT_TRUE (loadLv2 (rig, kCalfCompressor)) << rig.processor->getStatusText();
    auto* row = firstRowOf (*panelIn (rig, 0), HostedPanel::Kind::choice);
    ASSERT_NE (row, nullptr);

    auto& lookAndFeel = rig.probe().menuLookAndFeel();
    // Cleared first, so that a window found afterwards can only come from this popup.
    lookAndFeel.lastMenuWindow = nullptr;
    row->getChoice()->showPopup();
    auto* menu = lookAndFeel.lastMenuWindow.get();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getParentComponent(), rig.editor.get()) << "drawn over a frosted copy of the window, as its own menus";
    EXPECT_TRUE (lookAndFeel.backdrop.isValid());
    // The list measures itself in the panel's units, and the editor draws those at 1.2: a list 100
    // wide needs a menu of at least 120 pixels.
    EXPECT_GE (menu->getWidth(), juce::roundToInt ((float) row->getChoice()->getWidth() * 1.2f)) << "as wide as the list it opens from";

    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the dismissal be delivered, so that a wrongly chosen item would have shown up before
    // the text is compared.
    pumpFor (30);
    EXPECT_EQ (row->getChoice()->getText(), row->parameter.getCurrentValueAsText()) << "dismissed: nothing chosen";
}

// A host that hears a begin without an end would take the parameter as still held, so closing the
// editor in mid-drag has to finish the gesture.
TEST (HostedPanel, ADragCutShortByTheWindowClosingStillEndsItsGesture)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    ASSERT_TRUE (loadLv2 (rig, kSc4)) << rig.processor->getStatusText();
    auto* panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);
    auto& row = panel->getRow (1);
    auto& s = *row.getSlider();
    // Copied now, because the row and its slider are gone once the editor is destroyed.
    const auto index = row.target.getParameterIndex();

    HostEar ear (*rig.processor);
    const auto t = juce::Time::getCurrentTime();
    // A press with no release: the gesture is left open on purpose.
    s.mouseDown (mouseAt (s, { (float) s.getWidth() * 0.7f, (float) s.getHeight() / 2.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, t));
    ASSERT_FALSE (ear.events.empty());
    ASSERT_EQ (ear.events.front().what, 'b');

    // Only the editor goes. The processor stays, so the ear can still hear what the destruction
    // sends.
    rig.editor.reset();
    float sent = -1.0f;
    EXPECT_TRUE (ear.heardOneGesture (index, sent));
    // Counted separately, because heardOneGesture folds repeated ends into one and would accept b
    // v e e.
    EXPECT_EQ (std::count_if (ear.events.begin(), ear.events.end(), [] (const HostEar::Event& e)
                              { return e.what == 'e'; }),
               1);
}

// Changes come from the host's side and from the plug-in's side, and refreshValues returns how
// many rows it had to update.
TEST (HostedPanel, ValuesFollowTheHostAndOnlyChangedRowsAreTouched)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    ASSERT_TRUE (loadLv2 (rig, kSc4)) << rig.processor->getStatusText();
    auto* panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);
    ASSERT_GE (panel->getNumRows(), 3);
    EXPECT_EQ (panel->refreshValues(), 0) << "nothing moved";

    // The host automates the proxy of the third parameter, as a DAW writes a value.
    auto& proxy = rig.processor->getProxy (0, 2);
    auto& row = panel->getRow (2);
    // Picks the far side of the middle, so the value moves by at least 0.3 and the text has reason
    // to change.
    const auto target = row.parameter.getValue() < 0.5f ? 0.8f : 0.2f;
    proxy.setValue (target);
    // The proxy passes the value on within the call, so the hosted parameter has it before any
    // message is handled.
    ASSERT_FLOAT_EQ (row.parameter.getValue(), target);
    const auto text = expectedText (row.parameter);
    // No messages have been pumped since the write, so the timer cannot have run and the row still
    // shows the old text.
    EXPECT_NE (row.getValueLabel().getText(), text) << "not before the timer";

    // The editor's timer brings it in within a tick.
    EXPECT_TRUE (pumpUntil ([&]
                            { return row.getValueLabel().getText() == text; },
                            1000));
    EXPECT_FLOAT_EQ ((float) row.getSlider()->getValue(), target);

    // The plug-in's own change (a preset, say) to two parameters: two rows.
    panel->getRow (0).parameter.setValue (panel->getRow (0).parameter.getValue() < 0.5f ? 1.0f : 0.0f);
    panel->getRow (1).parameter.setValue (0.37f);
    // Again nothing is pumped between the two writes and this call; a timer tick in between would
    // take the changes and leave 0 to count. The second call finds 0 because the first one brought
    // the rows up to date.
    EXPECT_EQ (panel->refreshValues(), 2);
    EXPECT_EQ (panel->refreshValues(), 0);
}

TEST (HostedPanel, TwoHundredParametersAreBuiltOncePerLoadAndScroll)
{
    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Many")) << rig.processor->getStatusText();
    auto* panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);

    auto* instance = rig.processor->getInstance (0);
    const auto count = instance->getParameters().size();
    ASSERT_GE (count, 200);
    ASSERT_EQ (panel->getNumRows(), count);

    // The addresses of the rows serve as their identity and are compared after all the handling
    // below.
    std::vector<juce::Component*> built;

    for (int i = 0; i < count; ++i)
        built.push_back (&panel->getRow (i));

    // Paint, scroll, resize and tick as a user and a host do: the same rows throughout.
    auto& view = panel->getViewport();
    EXPECT_GT (view.getViewedComponent()->getHeight(), view.getHeight()) << "more rows than fit";
    rig.snapshot();

    // The wheel over a row's name scrolls the list; over a control it moves the value.
    auto& first = panel->getRow (0);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    // This point lies over the name, at the left of the row. A negative delta moves the view down
    // the list.
    first.mouseWheelMove (mouseAt (first, { 30.0f, 15.0f }, {}, 0, juce::Time::getCurrentTime()), wheel);
    EXPECT_GT (view.getViewPositionY(), 0);

    panel->setSize (888, 300);
    // Called directly, so that the tick happens at this point and does not depend on the message
    // loop.
    rig.editor->timerCallback();
    // Deliberately too far: the viewport limits the position to the end of its content.
    view.setViewPosition (0, view.getViewedComponent()->getHeight());
    rig.snapshot();

    ASSERT_EQ (panel->getNumRows(), count);
    EXPECT_EQ (view.getViewedComponent()->getNumChildComponents(), count);

    for (int i = 0; i < count; ++i)
        EXPECT_EQ (&panel->getRow (i), built[(size_t) i]) << "row " << i << " was made again";

    // Scrolled to the end, the last row is in view (36 pixels: 30 units at the editor's scale).
    const auto last = panel->getRow (count - 1).getBoundsInParent().withHeight (36);
    EXPECT_TRUE (view.getViewArea().contains (last)) << view.getViewArea().toString() << " " << last.toString();

    // In Stereo the slots run on into bank b.
    EXPECT_EQ (panel->getRow (0).slotText, "1");
    EXPECT_EQ (panel->getRow (127).slotText, "128");
    EXPECT_EQ (panel->getRow (150).slotText, "151");

    // In Dual mono each instance has 128: the parameters no proxy reaches are written directly.
    ASSERT_TRUE (rig.load ("Fixture Many", varnel::Mode::dualMono)) << rig.processor->getStatusText();
    // The load replaced the panel, so the old pointer must not be used again.
    panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getRow (127).slotText, "128");
    auto& beyond = panel->getRow (150);
    // An en dash stands where the slot number would be: Dual mono gives each instance 128 slots,
    // and index 150 lies beyond them.
    EXPECT_EQ (beyond.slotText, juce::String::charToString (0x2013));
    EXPECT_EQ (&beyond.target, &beyond.parameter);
    HostEar ear (*rig.processor);
    beyond.getSlider()->setValue (0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (beyond.parameter.getValue(), 0.75f);
    // The write went to the hosted parameter alone, which the processor's listeners do not hear
    // about.
    EXPECT_TRUE (ear.events.empty()) << "no host slot stands for it";
    EXPECT_EQ (beyond.getValueLabel().getText(), expectedText (beyond.parameter));

    // A new load makes a new panel.
    juce::Component::SafePointer<juce::Component> old (panel);
    ASSERT_TRUE (loadLv2 (rig, kSc4));
    EXPECT_EQ (old.getComponent(), nullptr);
    ASSERT_NE (panelIn (rig, 0), nullptr);
    EXPECT_EQ (panelIn (rig, 0)->getNumRows(), rig.processor->getInstance (0)->getParameters().size());
}

// Both panels exist from the load on; the tab only decides which is visible, and each writes
// through its own bank of proxies.
TEST (HostedPanel, DualMonoPanelsFollowTheTabAndDriveTheirOwnInstance)
{
    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Many", varnel::Mode::dualMono)) << rig.processor->getStatusText();
    auto p = rig.probe();
    auto* mid = panelIn (rig, 0);
    auto* side = panelIn (rig, 1);
    ASSERT_TRUE (mid != nullptr && side != nullptr);
    EXPECT_TRUE (mid->isVisible());
    EXPECT_FALSE (side->isVisible());

    p.interfaceTabs()[1].triggerClick();
    // triggerClick is asynchronous, so the tab changes only once messages have been handled.
    pumpFor (30);
    EXPECT_FALSE (mid->isVisible());
    EXPECT_TRUE (side->isVisible());

    auto& row = side->getRow (4);
    // Fifth parameter of the second bank: 128 + 4 + 1 = 133.
    EXPECT_EQ (row.slotText, "133");
    EXPECT_EQ (&row.target, &rig.processor->getProxy (1, 4));
    const auto midBefore = rig.processor->getInstance (0)->getParameters()[4]->getValue();
    HostEar ear (*rig.processor);
    // A value set outside any drag must still reach the host wrapped in a begin and an end.
    row.getSlider()->setValue (0.6, juce::sendNotificationSync);
    float sent = -1.0f;
    EXPECT_TRUE (ear.heardOneGesture (rig.processor->getProxy (1, 4).getParameterIndex(), sent));
    EXPECT_FLOAT_EQ (rig.processor->getInstance (1)->getParameters()[4]->getValue(), 0.6f);
    EXPECT_FLOAT_EQ (rig.processor->getInstance (0)->getParameters()[4]->getValue(), midBefore) << "the Mid instance is not touched";
}

TEST (HostedPanel, AShortListStillGetsTheWholeArea)
{
    // Its only parameter is the bypass the framework's VST3 hosting adds.
    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Stereo")) << rig.processor->getStatusText();
    auto* panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumRows(), 1);
    // With the rule checked next, this means the panel is more than 357 - 242 = 115 pixels high
    // even for a single row.
    EXPECT_GT (rig.editor->getHeight(), 357) << "taller than the window without an interface";
    EXPECT_EQ (rig.editor->getHeight(), panel->getHeight() + 242);
    EXPECT_EQ (panel->refreshValues(), 0);
}

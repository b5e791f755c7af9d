/*
 * Shows one parameter of a hosted plug-in as a row with a slot label, a name, a control and a
 * value text. The constructor picks slider, toggle or list by the parameter's kind, and their
 * edits end in write, the list's by way of chooseStep and typed text by way of writeTyped. Values
 * are read from the hosted parameter but set on target, which is the proxy where there is one.
 * write then calls refresh, which reads the value back, so the row shows what the plug-in took.
 */
#include "HostedPanel.h"

#include "GuardedCalls.h"
#include "ValueText.h"
#include "VarnelEditor.h"
#include "lookandfeel/GlassMenuLnf.h"
#include "lookandfeel/Style.h"
#include "processor/ProxyParam.h"

namespace varnel
{
using namespace guarded;

namespace
{
constexpr auto kScale = VarnelEditor::kUiScale;

/** Where a row's control starts, in the row's own units; the name column ends before it. */
int controlLeft (int rowWidth)
{
    // 36% of the width within limits: 500 gives 180, while 300 would give 108 and is raised to
    // 120. paint and resized both rely on it.
    return juce::jlimit (120, 262, rowWidth * 36 / 100);
}
} // namespace

/** A list whose menu opens as glass inside the editor, as the editor's own menus do. */
class HostedPanel::GlassChoice : public juce::ComboBox
{
public:
    void showPopup() override
    {
        auto* glass = dynamic_cast<GlassMenuLnf*> (&getLookAndFeel());

        if (glass == nullptr || glass->owner == nullptr)
        {
            juce::ComboBox::showPopup();
            return;
        }

        auto menu = *getRootMenu();

        for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
            item.getItem().isTicked = item.getItem().itemID == getSelectedId();

        menu.setLookAndFeel (glass);
        const auto options = menuOptionsFor (*glass, this, true)
                                 .withMinimumWidth (juce::roundToInt ((float) getWidth() * kScale))
                                 .withItemThatMustBeVisible (getSelectedId());
        // The call returns at once and the answer comes later, when the row may already be
        // deleted; the SafePointer is then null.
        menu.showMenuAsync (options, [safe = juce::Component::SafePointer<GlassChoice> (this)] (int result)
                            {
                                if (safe == nullptr)
                                    return;

                                // Without this the box still takes its menu for open and would not
                                // show it again.
                                safe->hidePopup();

                                // 0 means the menu was dismissed; item ids start at 1, so it
                                // cannot be a choice.
                                if (result != 0)
                                    safe->setSelectedId (result); });
    }
};

//==============================================================================
HostedPanel::Row::Row (juce::AudioProcessorParameter& hosted, ProxyParam* proxy, const std::optional<Lv2PortDisplay>& displayOfPort, juce::Colour trackColour)
    : kind (kindOf (hosted))
    , parameter (hosted)
    , target (proxy != nullptr ? static_cast<juce::AudioProcessorParameter&> (*proxy) : hosted)
    , name (ask<juce::String> ({}, [&]
                               { return hosted.getName (1024); }))
    , slotText (proxy != nullptr ? juce::String (proxy->slotNumber()) : juce::String::charToString (0x2013))
    , display (displayOfPort)
    , unit (ask<juce::String> ({}, [&]
                               { return hosted.getLabel(); }))
{
    switch (kind)
    {
        case Kind::slider:
            makeSlider (trackColour);
            break;
        case Kind::toggle:
            makeToggle();
            break;
        case Kind::choice:
            makeChoice();
            break;
    }

    value.setFont (korrin::uiFont (12.5f, false));
    value.setJustificationType (juce::Justification::centredRight);
    value.setBorderSize (juce::BorderSize<int> (0));
    value.setMinimumHorizontalScale (0.6f);
    value.setEditable (false, true, false);
    value.onTextChange = [this]
    { writeTyped (value.getText()); };
    // A list shows its choice itself.
    addChildComponent (value);
    value.setVisible (kind != Kind::choice);

    refresh (true);
}

void HostedPanel::Row::makeSlider (juce::Colour trackColour)
{
    slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    const auto steps = ask<int> (0, [&]
                                 { return parameter.getNumSteps(); });
    const auto stepped = ask<bool> (false, [&]
                                    { return parameter.isDiscrete(); }) &&
                         steps >= 2 && steps < juce::AudioProcessor::getDefaultNumParameterSteps();
    // 5 steps make an interval of 0.25. One step would divide by zero, and the framework's default
    // count stands for a continuous parameter, so both leave the interval at 0, which is free
    // movement.
    slider->setRange (0.0, 1.0, stepped ? 1.0 / (steps - 1) : 0.0);
    slider->setColour (juce::Slider::trackColourId, trackColour);
    slider->setDoubleClickReturnValue (true, ask<float> (0.0f, [&]
                                                         { return parameter.getDefaultValue(); }));
    // The slider brackets drags, wheel steps and the double-click reset with these.
    slider->onDragStart = [this]
    {
        // Set before the gesture opens, so that write, called for each move of the drag, does not
        // open one of its own.
        dragging = true;
        target.beginChangeGesture();
    };
    slider->onDragEnd = [this]
    {
        dragging = false;
        target.endChangeGesture();
    };
    slider->onValueChange = [this]
    { write ((float) slider->getValue()); };
    addAndMakeVisible (*slider);
}

void HostedPanel::Row::makeToggle()
{
    toggle = std::make_unique<juce::ToggleButton>();
    toggle->setMouseClickGrabsKeyboardFocus (false);
    toggle->onClick = [this]
    { write (toggle->getToggleState() ? 1.0f : 0.0f); };
    addAndMakeVisible (*toggle);
}

void HostedPanel::Row::makeChoice()
{
    choices = choicesOf (parameter);
    choice = std::make_unique<GlassChoice>();
    choice->addItemList (choices, 1);
    choice->setScrollWheelEnabled (true);
    choice->setMouseClickGrabsKeyboardFocus (false);
    choice->onChange = [this]
    { chooseStep (choice->getSelectedItemIndex()); };
    addAndMakeVisible (*choice);
}

void HostedPanel::Row::chooseStep (int index)
{
    if (index < 0)
        return;

    // The step's own value where the plug-in knows it (unevenly spaced lists).
    auto v = clampNormalised (ask<float> (-1.0f, [&]
                                          { return target.getValueForText (choices[index]); }));

    // The answer counts only if it turns back into the same text. Otherwise the steps are taken as
    // evenly spaced: index 3 of 5 gives 3 / 4 = 0.75. jmax keeps a list of one from dividing by
    // zero.
    if (textOf (parameter, v) != choices[index])
        v = (float) index / (float) juce::jmax (1, choices.size() - 1);

    write (v);
}

HostedPanel::Row::~Row()
{
    // A drag cut short by a swap or a closing window still ends its gesture, once.
    if (slider != nullptr)
        slider->onDragEnd = nullptr;

    // Still set only if the drag never reached onDragEnd. The target must outlive the row for this
    // call.
    if (dragging)
        target.endChangeGesture();
}

juce::String HostedPanel::Row::valueText() const
{
    return textFor (valueOf (parameter));
}

juce::String HostedPanel::Row::textFor (float normalised) const
{
    const auto text = textOf (parameter, normalised);

    // The framework's LV2 text is the bare number; switches and lists keep their names.
    if (display.has_value() && kind == Kind::slider && text.trim().containsOnly ("0123456789.-+eE") && text.containsAnyOf ("0123456789"))
        return readableValue (text.getDoubleValue(), *display);

    // The unit is added once: 3.0 with dB becomes 3.0 dB, and a text that already ends in dB stays
    // as it is.
    if (unit.isEmpty() || text.endsWith (unit))
        return text;

    return text + " " + unit;
}

// Copies the hosted value into the controls and tells whether it did. Without force, an unchanged
// value costs one read. The updates go out with dontSendNotification, or they would come back as
// edits through write.
bool HostedPanel::Row::refresh (bool force)
{
    const auto v = valueOf (parameter);

    if (! force && v == shownValue)
        return false;

    shownValue = v;

    if (slider != nullptr && ! dragging)
        slider->setValue (v, juce::dontSendNotification);

    if (toggle != nullptr)
        toggle->setToggleState (v >= 0.5f, juce::dontSendNotification);

    if (choice != nullptr)
    {
        // By text first, which also finds unevenly spaced steps; failing that by position, where
        // 0.6 in a list of 5 gives 2.4 and so index 2.
        auto index = choices.indexOf (textOf (parameter, v));

        if (index < 0)
            index = juce::roundToInt (v * (float) (choices.size() - 1));

        choice->setSelectedItemIndex (index, juce::dontSendNotification);
    }

    if (! value.isBeingEdited())
        value.setText (valueText(), juce::dontSendNotification);

    return true;
}

void HostedPanel::Row::write (float normalised)
{
    const auto v = clampNormalised (normalised);

    // Toggles, lists and typed values have no drag around them, so each write gets a gesture of
    // its own.
    if (! dragging)
        target.beginChangeGesture();

    target.setValueNotifyingHost (v);

    if (! dragging)
        target.endChangeGesture();

    // Forced, because a plug-in may round or refuse the value: the control must then go back even
    // if the hosted value never changed.
    refresh (true);
}

void HostedPanel::Row::writeTyped (const juce::String& text)
{
    // What stays on screen is the plug-in's text for the value it took, not what was typed.
    auto plainText = text.trim();

    // Typed text becomes the port's bare number before the target reads it: 440.5 is passed on as
    // 440.500000000. Text that does not convert goes on as typed.
    if (double plain = 0.0; display.has_value() && plainFromTyped (plainText, *display, plain))
        plainText = juce::String (plain, 9);

    const auto v = ask<float> (valueOf (parameter), [&]
                               { return target.getValueForText (plainText); });
    write (v);
}

void HostedPanel::Row::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    g.setColour (korrin::defaultPalette.textDim);
    g.setFont (korrin::uiFont (11.0f, false));
    g.drawText (slotText, juce::Rectangle<float> (12.0f, 0.0f, 30.0f, h), juce::Justification::centredLeft, true);

    g.setColour (korrin::defaultPalette.text);
    g.setFont (korrin::uiFont (12.5f, false));
    // The name ends 12 units before the control: in a row 500 wide the control starts at 180 and
    // the name runs from 48 to 168.
    g.drawFittedText (name, juce::Rectangle<int> (48, 0, juce::jmax (0, controlLeft (getWidth()) - 60), getHeight()),
                      juce::Justification::centredLeft, 1, 0.7f);

    g.setColour (korrin::whiteAlpha (0x0d));
    g.fillRect (juce::Rectangle<float> (12.0f, h - 0.5f, juce::jmax (0.0f, (float) getWidth() - 24.0f), 0.5f));
}

void HostedPanel::Row::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // In a row 500 wide the value takes 100 units from 388, and the control runs from 180 to 376,
    // 12 units short of it.
    const auto valueWidth = juce::jlimit (60, 150, w / 5);
    const auto controlX = controlLeft (w);
    const auto controlRight = w - 12 - valueWidth - 12;
    const auto controlWidth = juce::jmax (0, controlRight - controlX);

    value.setBounds (w - 12 - valueWidth, 0, valueWidth, h);

    if (slider != nullptr)
        slider->setBounds (controlX, (h - 20) / 2, controlWidth, 20);

    if (toggle != nullptr)
        toggle->setBounds (controlX + kTrackInset, (h - 24) / 2, juce::jmin (54, controlWidth), 24);

    if (choice != nullptr)
        choice->setBounds (controlX + kTrackInset, (h - 24) / 2, juce::jmin (200, controlWidth), 24);
}
} // namespace varnel

namespace varnel
{
void HostedPanel::Row::lookAndFeelChanged()
{
    // A slider lays its track out by its look's thumb when it is sized, and a row is sized
    // before it joins the window whose look it takes.
    if (slider != nullptr)
        slider->resized();
}

void HostedPanel::Row::parentHierarchyChanged()
{
    // A new parent can bring a new look without setLookAndFeel being called on the row.
    lookAndFeelChanged();
}
} // namespace varnel

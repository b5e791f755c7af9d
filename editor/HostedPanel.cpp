#include "HostedPanel.h"

#include "VarnelEditor.h"
#include "catalogue/FormatNames.h"
#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Registry.h"
#include "lookandfeel/GlassMenuLnf.h"
#include "lookandfeel/Style.h"
#include "processor/VarnelProcessor.h"

#include <cmath>
#include <functional>

namespace
{
constexpr auto kScale = VarnelEditor::kUiScale;
// A longer list of named steps reads better as a stepped slider.
constexpr int kMostChoices = 32;
constexpr int kRowPixels = 36;
static_assert (HostedPanel::kRowHeight * 6 == kRowPixels * 5, "rows land on whole pixels at the editor's scale");

/** Where a row's control starts, in the row's own units; the name column ends before it. */
int controlLeft (int rowWidth)
{
    return juce::jlimit (120, 262, rowWidth * 36 / 100);
}

int pixels (float logical)
{
    return juce::roundToInt (logical * kScale);
}

/** Below the last row: the glass panel's margin and a little air. */
int bottomMargin()
{
    return pixels (6.0f) + 4;
}

float clampNormalised (float v)
{
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

// A hosted plug-in's failure stays in the panel: the row shows what it can.
float valueOf (const juce::AudioProcessorParameter& p)
{
    try
    {
        return clampNormalised (p.getValue());
    }
    catch (...)
    {
        return 0.0f;
    }
}

juce::String textOf (const juce::AudioProcessorParameter& p, float v)
{
    try
    {
        return p.getText (v, 1024);
    }
    catch (...)
    {
        return juce::String (v, 2);
    }
}

template <typename Answer>
Answer ask (Answer fallback, const std::function<Answer()>& question)
{
    try
    {
        return question();
    }
    catch (...)
    {
        return fallback;
    }
}

juce::StringArray choicesOf (const juce::AudioProcessorParameter& p)
{
    auto strings = ask<juce::StringArray> ({}, [&]
                                           { return p.getAllValueStrings(); });

    // Some hosts name the steps only through the value text.
    if (strings.isEmpty())
    {
        const auto steps = p.getNumSteps();

        for (int i = 0; i < steps; ++i)
            strings.add (textOf (p, (float) i / (float) (steps - 1)));
    }

    return strings;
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
                                 .withMinimumWidth (pixels ((float) getWidth()))
                                 .withItemThatMustBeVisible (getSelectedId());
        menu.showMenuAsync (options, [safe = juce::Component::SafePointer<GlassChoice> (this)] (int result)
                            {
                                if (safe == nullptr)
                                    return;

                                safe->hidePopup();

                                if (result != 0)
                                    safe->setSelectedId (result); });
    }
};

//==============================================================================
HostedPanel::Kind HostedPanel::kindOf (bool isBoolean, bool isDiscrete, int numSteps, int numValueStrings)
{
    if (isBoolean || (isDiscrete && numSteps == 2 && numValueStrings == 0))
        return Kind::toggle;

    if (isDiscrete && numSteps >= 2 && numSteps <= kMostChoices && (numValueStrings == 0 || numValueStrings == numSteps))
        return Kind::choice;

    return Kind::slider;
}

HostedPanel::Kind HostedPanel::kindOf (const juce::AudioProcessorParameter& p)
{
    const auto discrete = ask<bool> (false, [&]
                                     { return p.isDiscrete(); });
    const auto steps = ask<int> (0, [&]
                                 { return p.getNumSteps(); });
    // The framework lists every step's text for a discrete parameter: only a short list is worth asking for.
    const auto strings = discrete && steps <= kMostChoices ? ask<int> (0, [&]
                                                                       { return p.getAllValueStrings().size(); })
                                                           : 0;
    return kindOf (ask<bool> (false, [&]
                              { return p.isBoolean(); }),
                   discrete, steps, strings);
}

//==============================================================================
HostedPanel::Row::Row (juce::AudioProcessorParameter& hosted, ProxyParam* proxy, const juce::String& unitOfPort, juce::Colour trackColour)
    : kind (kindOf (hosted))
    , parameter (hosted)
    , target (proxy != nullptr ? static_cast<juce::AudioProcessorParameter&> (*proxy) : hosted)
    , name (ask<juce::String> ({}, [&]
                               { return hosted.getName (1024); }))
    , slotText (proxy != nullptr ? juce::String (proxy->slotNumber()) : juce::String::charToString (0x2013))
    , unit (ask<juce::String> (unitOfPort, [&]
                               { return hosted.getLabel().isEmpty() ? unitOfPort : hosted.getLabel(); }))
{
    switch (kind)
    {
        case Kind::slider:
        {
            slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            const auto steps = ask<int> (0, [&]
                                         { return hosted.getNumSteps(); });
            const auto stepped = ask<bool> (false, [&]
                                            { return hosted.isDiscrete(); }) &&
                                 steps >= 2 && steps < juce::AudioProcessor::getDefaultNumParameterSteps();
            slider->setRange (0.0, 1.0, stepped ? 1.0 / (steps - 1) : 0.0);
            slider->setColour (juce::Slider::trackColourId, trackColour);
            slider->setDoubleClickReturnValue (true, ask<float> (0.0f, [&]
                                                                 { return hosted.getDefaultValue(); }));
            // The slider brackets drags, wheel steps and the double-click reset with these.
            slider->onDragStart = [this]
            {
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
            break;
        }
        case Kind::toggle:
            toggle = std::make_unique<juce::ToggleButton>();
            toggle->setMouseClickGrabsKeyboardFocus (false);
            toggle->onClick = [this]
            { write (toggle->getToggleState() ? 1.0f : 0.0f); };
            addAndMakeVisible (*toggle);
            break;
        case Kind::choice:
            choices = choicesOf (hosted);
            choice = std::make_unique<GlassChoice>();
            choice->addItemList (choices, 1);
            choice->setScrollWheelEnabled (true);
            choice->setMouseClickGrabsKeyboardFocus (false);
            choice->onChange = [this]
            {
                const auto index = choice->getSelectedItemIndex();

                if (index < 0)
                    return;

                // The step's own value where the plug-in knows it (unevenly spaced lists).
                auto v = clampNormalised (ask<float> (-1.0f, [&]
                                                      { return target.getValueForText (choices[index]); }));

                if (textOf (parameter, v) != choices[index])
                    v = (float) index / (float) juce::jmax (1, choices.size() - 1);

                write (v);
            };
            addAndMakeVisible (*choice);
            break;
    }

    value.setFont (korrin::uiFont (12.5f, false));
    value.setJustificationType (juce::Justification::centredRight);
    value.setBorderSize (juce::BorderSize<int> (0));
    value.setMinimumHorizontalScale (0.6f);
    value.setEditable (false, true, false);
    value.onTextChange = [this]
    { writeTyped (value.getText()); };
    addAndMakeVisible (value);

    refresh (true);
}

HostedPanel::Row::~Row()
{
    // A drag cut short by a swap or a closing window still ends its gesture, once.
    if (slider != nullptr)
        slider->onDragEnd = nullptr;

    if (dragging)
        target.endChangeGesture();
}

juce::String HostedPanel::Row::valueText() const
{
    const auto text = textOf (parameter, valueOf (parameter));

    if (unit.isEmpty() || text.endsWith (unit))
        return text;

    return text + " " + unit;
}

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

    if (! dragging)
        target.beginChangeGesture();

    target.setValueNotifyingHost (v);

    if (! dragging)
        target.endChangeGesture();

    refresh (true);
}

void HostedPanel::Row::writeTyped (const juce::String& text)
{
    // What stays on screen is the plug-in's text for the value it took, not what was typed.
    const auto v = ask<float> (valueOf (parameter), [&]
                               { return target.getValueForText (text.trim()); });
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
    g.drawFittedText (name, juce::Rectangle<int> (48, 0, juce::jmax (0, controlLeft (getWidth()) - 60), getHeight()),
                      juce::Justification::centredLeft, 1, 0.7f);

    g.setColour (korrin::whiteAlpha (0x0d));
    g.fillRect (juce::Rectangle<float> (12.0f, h - 0.5f, juce::jmax (0.0f, (float) getWidth() - 24.0f), 0.5f));
}

void HostedPanel::Row::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto valueWidth = juce::jlimit (60, 150, w / 5);
    const auto controlX = controlLeft (w);
    const auto controlRight = w - 12 - valueWidth - 12;
    const auto controlWidth = juce::jmax (0, controlRight - controlX);

    value.setBounds (w - 12 - valueWidth, 0, valueWidth, h);

    if (slider != nullptr)
        slider->setBounds (controlX, (h - 20) / 2, controlWidth, 20);

    if (toggle != nullptr)
        toggle->setBounds (controlX, (h - 24) / 2, juce::jmin (54, controlWidth), 24);

    if (choice != nullptr)
        choice->setBounds (controlX, (h - 24) / 2, juce::jmin (200, controlWidth), 24);
}

//==============================================================================
HostedPanel::HostedPanel (juce::AudioProcessor& instance, const std::vector<ProxyParam*>& proxies,
                          const std::vector<juce::String>& units, juce::Colour trackColour)
    : juce::AudioProcessorEditor (instance)
{
    const auto& parameters = instance.getParameters();
    rows.reserve ((size_t) parameters.size());
    const auto scale = juce::AffineTransform::scale (kScale);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* proxy = (size_t) i < proxies.size() ? proxies[(size_t) i] : nullptr;
        const auto unit = (size_t) i < units.size() ? units[(size_t) i] : juce::String();
        auto& row = *rows.emplace_back (std::make_unique<Row> (*parameters[i], proxy, unit, trackColour));
        row.setTransform (scale);
        rowList.addAndMakeVisible (row);
    }

    viewport.setViewedComponent (&rowList, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, korrin::whiteAlpha (0x40));
    addAndMakeVisible (viewport);

    // Tall enough for every row up to a dozen, so that a short list never scrolls, and
    // never shorter than the window's area for a missing interface.
    const auto shownRows = juce::jlimit (3, kMostRowsShown, getNumRows());
    setSize (VarnelEditor::kBaseWidth, pixels ((float) kHeaderHeight) + shownRows * kRowPixels + bottomMargin());
}

HostedPanel::~HostedPanel()
{
    viewport.setViewedComponent (nullptr, false);
}

int HostedPanel::refreshValues()
{
    JUCE_ASSERT_MESSAGE_THREAD

    int changed = 0;

    for (auto& row : rows)
        changed += row->refresh() ? 1 : 0;

    return changed;
}

void HostedPanel::resized()
{
    const auto inset = pixels (6.0f);
    const auto top = pixels ((float) kHeaderHeight);
    viewport.setBounds (inset, top, juce::jmax (0, getWidth() - 2 * inset), juce::jmax (0, getHeight() - top - bottomMargin()));

    const auto contentHeight = getNumRows() * kRowPixels;
    const auto scrolls = contentHeight > viewport.getHeight();
    const auto width = juce::jmax (0, viewport.getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0));
    rowList.setSize (width, contentHeight);

    const auto rowWidth = (int) ((float) width / kScale);

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * kRowHeight, rowWidth, kRowHeight);
}

void HostedPanel::paint (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::scale (kScale));
    const auto a = (float) getWidth() / kScale;
    const auto h = (float) getHeight() / kScale;
    const juce::Rectangle<float> area (6.0f, 0.0f, juce::jmax (0.0f, a - 12.0f), juce::jmax (0.0f, h - 6.0f));

    g.setColour (juce::Colour (0x9e26262a));
    g.fillRoundedRectangle (area, 14.0f);
    korrin::drawGlassRim (g, area, 14.0f);

    g.setColour (korrin::defaultPalette.textDim);
    g.setFont (korrin::uiFont (10.5f, false));

    if (rows.empty())
    {
        g.drawText ("This plugin has no parameters.", area, juce::Justification::centred, true);
        return;
    }

    const auto left = (float) viewport.getX() / kScale;
    const auto valueRight = left + (float) rowList.getWidth() / kScale - 12.0f;
    const auto headerY = 6.0f;
    const auto headerH = (float) kHeaderHeight - 6.0f;
    g.drawText ("Slot", juce::Rectangle<float> (left + 12.0f, headerY, 40.0f, headerH), juce::Justification::centredLeft, true);
    g.drawText ("Parameter", juce::Rectangle<float> (left + 48.0f, headerY, 120.0f, headerH), juce::Justification::centredLeft, true);
    g.drawText ("Value", juce::Rectangle<float> (valueRight - 120.0f, headerY, 120.0f, headerH), juce::Justification::centredRight, true);
}

//==============================================================================
namespace
{
/** The last plug-in's units: Dual mono asks twice in a row. Message thread. */
const std::map<juce::String, juce::String>& unitsOfPorts (const juce::String& pluginUri)
{
    static juce::String lastUri;
    static std::map<juce::String, juce::String> lastUnits;

    if (pluginUri != lastUri)
    {
        lastUnits = varnel::lv2PortUnits (pluginUri, varnel::Lv2Registry::searchPath());
        lastUri = pluginUri;
    }

    return lastUnits;
}
} // namespace

std::unique_ptr<HostedPanel> makeHostedPanel (VarnelProcessor& processor, juce::AudioPluginInstance& instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto slot = processor.getNumInstances() > 1 && processor.getInstance (1) == &instance ? 1 : 0;
    const auto count = instance.getParameters().size();
    std::vector<ProxyParam*> proxies ((size_t) count, nullptr);

    // Parameters hosts cannot automate have no proxy, and in Stereo bank b goes on after a.
    for (int i = 0; i < count; ++i)
        proxies[(size_t) i] = processor.getProxyFor (slot, i);

    // The framework names no units for LV2 ports: their metadata does.
    std::vector<juce::String> units ((size_t) count);
    juce::PluginDescription description;
    instance.fillInPluginDescription (description);

    if (description.pluginFormatName == varnel::formatNames::lv2)
    {
        const auto& ofPorts = unitsOfPorts (description.fileOrIdentifier);

        for (int i = 0; i < count; ++i)
        {
            // The framework names a port's parameter after the port's symbol.
            const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.getParameters()[i]);
            const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();

            if (const auto found = ofPorts.find (id.fromFirstOccurrenceOf ("sym:", false, false)); id.startsWith ("sym:") && found != ofPorts.end())
                units[(size_t) i] = found->second;
        }
    }

    return std::make_unique<HostedPanel> (instance, proxies, units, slot == 1 ? VarnelEditor::sideColour : VarnelEditor::midColour);
}

#pragma once

#include "catalogue/Lv2PortUnits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace varnel
{
class ProxyParam;
class VarnelProcessor;

/** What stands in for a hosted plug-in that has no interface to embed: one row per
    parameter with the host slot that drives it, its name, a control of its kind and
    the plug-in's own text for its value.

    The rows are made once, with the panel, for every parameter; painting and
    scrolling never make or drop one. refreshValues(), called on the editor's timer,
    touches only the rows whose value moved. Edits reach the host as gestures on the
    parameter's proxy, so that it records them; a parameter beyond the proxies is
    written directly.
*/
class HostedPanel : public juce::AudioProcessorEditor
{
public:
    enum class Kind
    {
        slider,
        toggle,
        choice
    };

    /** The control for a parameter: a switch for on/off, a list for a few named steps,
        a slider (stepped when discrete) for the rest. */
    static Kind kindOf (bool isBoolean, bool isDiscrete, int numSteps, int numValueStrings);
    static Kind kindOf (const juce::AudioProcessorParameter& parameter);

    /** proxies[i] is the host-facing proxy of the instance's parameter i, or null;
        displays[i] how its value reads where its metadata says (an LV2 port's). */
    HostedPanel (juce::AudioProcessor& instance, const std::vector<ProxyParam*>& proxies,
                 const std::vector<std::optional<Lv2PortDisplay>>& displays, juce::Colour trackColour);
    ~HostedPanel() override;

    class Row;
    class GlassChoice;

    int getNumRows() const noexcept { return (int) rows.size(); }
    Row& getRow (int index) const { return *rows[(size_t) index]; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** Follows values changed by the host or the plug-in; answers how many rows changed. */
    int refreshValues();

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int kRowHeight = 30;
    static constexpr int kHeaderHeight = 24;
    static constexpr int kMostRowsShown = 12;
    /** Where a slider's track starts inside the slider, so that a switch or a list
        below it starts where the track does. */
    static constexpr int kTrackInset = 1;

private:
    juce::Viewport viewport;
    juce::Component rowList;
    std::vector<std::unique_ptr<Row>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedPanel)
};

/** One parameter: slot and name painted, the control and the value text as children. */
class HostedPanel::Row : public juce::Component
{
public:
    Row (juce::AudioProcessorParameter& hosted, ProxyParam* proxy, const std::optional<Lv2PortDisplay>& display, juce::Colour trackColour);
    ~Row() override;

    /** Reads the parameter; answers true when its value differed from the one shown. */
    bool refresh (bool force = false);

    /** The text for the current value, with its unit: the plug-in's own, or the
        port's number as its metadata says it reads. */
    juce::String valueText() const;
    /** The same for a normalised value. */
    juce::String textFor (float normalised) const;

    const Kind kind;
    juce::AudioProcessorParameter& parameter;
    /** What edits are written to: the proxy when there is one, else the parameter. */
    juce::AudioProcessorParameter& target;
    const juce::String name;
    const juce::String slotText;

    juce::Slider* getSlider() const noexcept { return slider.get(); }
    juce::ToggleButton* getToggle() const noexcept { return toggle.get(); }
    juce::ComboBox* getChoice() const noexcept { return choice.get(); }
    juce::Label& getValueLabel() noexcept { return value; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void makeSlider (juce::Colour trackColour);
    void makeToggle();
    void makeChoice();
    void chooseStep (int index);

    /** One edit as one gesture, or a step of the gesture a drag holds open. */
    void write (float normalised);
    void writeTyped (const juce::String& text);

    const std::optional<Lv2PortDisplay> display;
    const juce::String unit;
    juce::StringArray choices;
    std::unique_ptr<juce::Slider> slider;
    std::unique_ptr<juce::ToggleButton> toggle;
    std::unique_ptr<juce::ComboBox> choice;
    juce::Label value;
    float shownValue = -1.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
};

/** The panel for one of the processor's instances, its rows tied to that slot's proxies. */
std::unique_ptr<HostedPanel> makeHostedPanel (VarnelProcessor& processor, juce::AudioPluginInstance& instance);
} // namespace varnel

// The presets menu beside the chooser, and the chooser's text that names the preset shown.
#include "VarnelEditor.h"

#include "processor/VarnelProcessor.h"

namespace varnel
{
void VarnelEditor::addPresets()
{
    presetsField.setButtonText ("Presets");
    presetsField.setTooltip ("The plugin's presets, and saving its settings as one");
    // A click leaves the keyboard focus where it was.
    presetsField.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (presetsField);
    presetsField.onClick = [this]
    { presets.open (presetsField); };

    // Asked at the time of need, so the answer follows the selected tab.
    presets.shownSlot = [this]
    { return selectedInterface; };
    presets.onStatus = [this] (const juce::String& text)
    {
        presetStatus = text;
        repaint();
    };
    presets.onChange = [this]
    { updatePluginField(); };
}

void VarnelEditor::updatePluginField()
{
    auto text = processor.hasPlugin() ? processor.getChosenDescription().name : juce::String ("Choose a plugin...");

    // A plug-in "Echo" with the preset "Wide" reads "Echo · Wide".
    if (const auto preset = presets.shownName(); preset.isNotEmpty() && processor.hasPlugin())
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << preset;

    // Set on each call, outside the text check, because the number of instances can change while
    // the text stays the same.
    presetsField.setEnabled (processor.getNumInstances() > 0);

    // Repeated calls with the same text cost no repaint.
    if (pluginField.getButtonText() != text)
    {
        pluginField.setButtonText (text);
        pluginField.repaint();
    }
}
} // namespace varnel

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varnel
{
/** The plug-in chooser field: a glass pill with the button text and a chevron. */
class GlassField : public juce::Button
{
public:
    explicit GlassField (const juce::String& buttonName = {})
        : juce::Button (buttonName)
    {
    }

    void paintButton (juce::Graphics&, bool isMouseOver, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassField)
};
} // namespace varnel

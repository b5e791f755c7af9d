#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varnel
{
/** The "..." button that opens the main menu: a soft pill with three dots. */
class DotsButton : public juce::Button
{
public:
    explicit DotsButton (const juce::String& buttonName = {})
        : juce::Button (buttonName)
    {
    }

    void paintButton (juce::Graphics&, bool isMouseOver, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotsButton)
};
} // namespace varnel

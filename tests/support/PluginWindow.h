#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varnel::test
{
/** The host's plug-in window: it takes the size the editor asks for, as DAWs do. */
class PluginWindow : public juce::DocumentWindow
{
public:
    explicit PluginWindow (juce::AudioProcessorEditor& editor)
        : DocumentWindow ("Korrin Varnel", juce::Colours::black, 0, false)
    {
        setContentNonOwned (&editor, true);
        addToDesktop();
        setVisible (true);
    }

    // The editor goes before the window, as a host tears down its view first.
    ~PluginWindow() override { clearContentComponent(); }

    void closeButtonPressed() override {}
};
} // namespace varnel::test

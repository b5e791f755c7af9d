#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VarnelProcessor;

/** The plug-in's window. */
class VarnelEditor : public juce::AudioProcessorEditor
{
public:
    explicit VarnelEditor (VarnelProcessor& processor);
    ~VarnelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VarnelProcessor& processor;
    juce::GenericAudioProcessorEditor controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelEditor)
};

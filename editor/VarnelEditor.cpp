#include "VarnelEditor.h"

#include "processor/VarnelProcessor.h"

VarnelEditor::VarnelEditor (VarnelProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , controls (p)
{
    addAndMakeVisible (controls);
    setSize (888, 420);
}

VarnelEditor::~VarnelEditor() = default;

void VarnelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
}

void VarnelEditor::resized()
{
    controls.setBounds (getLocalBounds());
}

#pragma once

// What the parameter panel's tests share: real LV2s loaded into the real editor, and a
// listener on the processor where a host has its own.
#include "EditorRig.h"

#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Registry.h"
#include "editor/HostedPanel.h"
#include "editor/ValueText.h"

#include <map>
#include <string>
#include <vector>

namespace varnel::test
{
inline const juce::String kCalfCompressor ("http://calf.sourceforge.net/plugins/Compressor");
inline const juce::String kEq10q ("http://eq10q.sourceforge.net/eq/eq10qs");
inline const juce::String kSc4 ("http://plugin.org.uk/swh-plugins/sc4");
inline const juce::String kFil4 ("http://gareus.org/oss/lv2/fil4#stereo");
inline const juce::String kEq10qCompressor ("http://eq10q.sourceforge.net/compressor_stereo");

/** What a host hears from the processor: gestures and values, by parameter index. */
struct HostEar : juce::AudioProcessorListener
{
    struct Event
    {
        char what; // 'b'egin, 'v'alue, 'e'nd
        int index;
        float value;
    };

    explicit HostEar (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostEar() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { events.push_back ({ 'v', index, v }); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** Begin, at least one value, end, all for the index and nothing for another; the last value sent. */
    ::testing::AssertionResult heardOneGesture (int index, float& lastValue) const
    {
        if (events.empty())
            return ::testing::AssertionFailure() << "nothing heard";

        std::string seen;

        for (const auto& e : events)
        {
            if (e.index != index)
                return ::testing::AssertionFailure() << "heard parameter " << e.index << ", expected " << index;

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
    std::vector<Event> events;
};

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks, juce::Time when)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, when, at, when, clicks, false };
}

inline bool loadLv2 (EditorRig& rig, const juce::String& uri, varnel::Mode mode = varnel::Mode::stereo)
{
    rig.processor->loadPlugin (describeByIdentifier ("LV2", uri), mode, {}, {}, false);
    return rig.waitForInterfaces (varnel::instancesFor (mode));
}

inline HostedPanel* panelIn (EditorRig& rig, int slot)
{
    return dynamic_cast<HostedPanel*> (rig.probe().hosted (slot));
}

inline HostedPanel::Row* firstRowOf (HostedPanel& panel, HostedPanel::Kind kind)
{
    for (int i = 0; i < panel.getNumRows(); ++i)
        if (panel.getRow (i).kind == kind)
            return &panel.getRow (i);

    return nullptr;
}

/** The text a row shows: the plug-in's text and its label, or, for an LV2 port's number,
    the number as the port's metadata says it reads. */
inline juce::String expectedText (juce::AudioProcessorParameter& p, const std::map<juce::String, Lv2PortDisplay>& lv2Ports = {})
{
    const auto text = p.getCurrentValueAsText();
    const auto unit = p.getLabel();

    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p); hosted != nullptr && HostedPanel::kindOf (p) == HostedPanel::Kind::slider)
        if (const auto found = lv2Ports.find (hosted->getParameterID().fromFirstOccurrenceOf ("sym:", false, false)); found != lv2Ports.end())
            return readableValue (text.getDoubleValue(), found->second);

    return unit.isEmpty() ? text : text + " " + unit;
}

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (1024) == name)
            return p;

    return nullptr;
}
} // namespace varnel::test

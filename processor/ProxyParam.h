#pragma once

#include "ListedInHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** A host-facing parameter that forwards to a hosted instance's parameter by position.

    All 256 exist for the processor's whole life; only their target, prefix and
    remembered name change, so the host's parameter list never grows or shrinks.
*/
class ProxyParam : public juce::HostedAudioProcessorParameter,
                   public ListedInHost
{
public:
    ProxyParam (int bank, int index);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    juce::StringArray getAllValueStrings() const override;
    juce::String getParameterID() const override { return parameterID; }
    bool isListed() const override { return listed.load(); }

    //==============================================================================
    /** Points the proxy at a hosted parameter (or nothing) with a name prefix. */
    void setTarget (juce::AudioProcessorParameter* newTarget, const juce::String& newPrefix);
    bool hasTarget() const;

    void setRememberedName (const juce::String& name);
    juce::String getRememberedName() const;

    /** Re-evaluates the listing from the target and the remembered name. */
    void refreshListing();

    const int bank;
    const int index;

private:
    juce::String fallbackName() const;

    /** Answers from the target when there is one, else from the proxy itself. */
    template <typename FromTarget, typename Otherwise>
    auto ask (FromTarget&& fromTarget, Otherwise&& otherwise) const;

    std::atomic<bool> listed { false };
    const juce::String parameterID;

    mutable juce::SpinLock lock;
    juce::AudioProcessorParameter* target = nullptr;
    juce::String prefix, rememberedName;
    float heldValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProxyParam)
};

/** A parameter whose listing flips at every refresh, so that hosts comparing the
    parameter count always re-read the list and its names. */
class ListMarker : public juce::HostedAudioProcessorParameter,
                   public ListedInHost
{
public:
    ListMarker()
        : juce::HostedAudioProcessorParameter (1)
    {
    }

    float getValue() const override { return 0.0f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    bool isAutomatable() const override { return false; }
    juce::String getParameterID() const override { return "names_marker"; }
    bool isListed() const override { return listed.load(); }

    void flip() noexcept { listed.store (! listed.load()); }

private:
    std::atomic<bool> listed { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListMarker)
};

/*
 * Starts a helper process with one plug-in in it and gives tests the means to drive that plug-in
 * as a host would. A test starts a RemoteRig, calls prepare on its instance to settle channels,
 * rate and block size, and only then plays blocks, either itself or through render. The output can
 * then be compared with the input by differenceFromDelayed, and waitUntil covers what the helper
 * does in its own time.
 */
#pragma once

#include "fixtures/FixturePaths.h"
#include "remotehost/RemotePlugin.h"
#include "remotehost/RemotePluginInstance.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varnel::test
{
using remotehost::RemoteOptions;
using remotehost::RemotePlugin;
using remotehost::RemotePluginInstance;

inline RemoteOptions helperOptions()
{
    RemoteOptions options;
    options.helper = juce::File (VARNEL_HELPER_PATH);
    return options;
}

/** Waits until the condition holds, on the calling thread (the helper's watcher does the work). */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // The condition is tested before the clock, so it runs at least once, even with a timeout of
    // 0.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

/** Main buses of `channels` in and out, as a host negotiates them (stereo, or two discrete channels). */
inline bool setChannels (juce::AudioProcessor& p, int channels)
{
    // Starting from the current layout leaves buses other than the main ones as they are. The
    // processor needs at least one input and one output bus.
    auto layout = p.getBusesLayout();

    for (const auto& set : { channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(),
                             juce::AudioChannelSet::discreteChannels (channels) })
    {
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;

        if (p.setBusesLayout (layout))
            return true;
    }

    return false;
}

// A failed ASSERT returns from this function alone; the calling test is marked as failed but
// carries on.
inline void prepare (juce::AudioProcessor& p, int channels, double rate, int block, bool offline)
{
    ASSERT_TRUE (setChannels (p, channels));
    p.setNonRealtime (offline);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** A signal no two blocks of which are alike. */
inline juce::AudioBuffer<float> testSignal (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (1234);

    // The fixed seed gives the same signal for the same sizes. The sine reaches 0.5 and the noise
    // 0.05, so samples stay within about 0.55.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, 0.5f * std::sin ((float) i * 0.01f * (float) (ch + 1)) + 0.1f * (random.nextFloat() - 0.5f));

    return b;
}

/** The signal through the processor, block after block; calls `beforeBlock (index)` first. */
inline juce::AudioBuffer<float> render (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int block,
                                        const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < out.getNumSamples(); start += block, ++index)
    {
        if (beforeBlock)
            beforeBlock (index);

        // The view shares storage with `out`, so the result lands there directly. With 1000
        // samples and blocks of 256, the last starts at 768 and holds 232.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, juce::jmin (block, out.getNumSamples() - start));
        p.processBlock (view, midi);
    }

    return out;
}

/** The largest difference between the output and the input delayed by `latency` and scaled, over [from, to). */
inline float differenceFromDelayed (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int latency, float gain, int from, int to)
{
    float worst = 0.0f;

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
        {
            // With a latency of 64, sample 10 is expected silent and sample 100 is compared with
            // input sample 36 times the gain.
            const auto expected = i >= latency ? in.getSample (ch, i - latency) * gain : 0.0f;
            worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - expected));
        }

    return worst;
}

// The first match wins, and null comes back when no name fits, so a caller that uses the result at
// once relies on the name existing.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;

    return nullptr;
}

/** A helper with one plug-in in it. */
struct RemoteRig
{
    bool start (const juce::PluginDescription& description, RemoteOptions options = helperOptions(), double rate = 48000.0, int block = 256)
    {
        helper = RemotePlugin::start (options, error);

        if (helper == nullptr)
            return false;

        instance = helper->createInstance (description, rate, block, error);
        return instance != nullptr;
    }

    juce::String error;
    // Members are destroyed in reverse order, so the instance goes before the rig lets go of its
    // helper.
    std::shared_ptr<RemotePlugin> helper;
    std::unique_ptr<RemotePluginInstance> instance;
};

inline juce::PluginDescription faultFixture()
{
    return describeVst3 (faultFixturePath ("Fixture Fault"));
}
} // namespace varnel::test

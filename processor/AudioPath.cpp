#include "AudioPath.h"

#include "ParameterLayout.h"

namespace varnel
{
namespace
{
constexpr int kRampChannels = 5; // in Mid, in Side, out Mid, out Side, bypass

bool on (float raw) noexcept
{
    return raw > 0.5f;
}

void keepInput (const matrix::Args&) noexcept {}

template <typename Memo>
float memoGain (float dB, Memo& memo) noexcept
{
    if (dB != memo.dB)
    {
        memo.dB = dB;
        memo.gain = gainFromDb (dB);
    }

    return memo.gain;
}
} // namespace

AudioPath::AudioPath (juce::AudioProcessorValueTreeState& parameters, HostedSet& hostedToUse, LevelMeters& metersToUse)
    : processor (parameters.processor)
    , hosted (hostedToUse)
    , meters (metersToUse)
{
    raw = { parameters.getRawParameterValue (ids::inMid), parameters.getRawParameterValue (ids::inSide),
            parameters.getRawParameterValue (ids::outMid), parameters.getRawParameterValue (ids::outSide),
            parameters.getRawParameterValue (ids::listen), parameters.getRawParameterValue (ids::bypass),
            parameters.getRawParameterValue (ids::ms) };
    hosted.followLatency ({ &dryLeft, &dryRight, &mixDelay });
}

void AudioPath::prepare (double sampleRate, int blockSize, bool withRings)
{
    workBuffer.setSize (2, blockSize, false, true, false);
    dryBuffer.setSize (2, blockSize, false, true, false);
    rampBuffer.setSize (kRampChannels, blockSize, false, true, false);
    workBuffer.clear();
    dryBuffer.clear();
    rampBuffer.clear();
    scratch = { { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) },
                { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) },
                { rampBuffer.getWritePointer (0), rampBuffer.getWritePointer (1), rampBuffer.getWritePointer (2),
                  rampBuffer.getWritePointer (3), rampBuffer.getWritePointer (4) } };

    // Sized for the latency the hosted set has now; a longer one is reserved as it is stored.
    if (withRings)
        for (auto* line : { &dryLeft, &dryRight, &mixDelay })
            line->prepare (hosted.totalLatency());

    msRamp.assign ((size_t) blockSize, 0.0f);
    msRampDelayed.assign ((size_t) blockSize, 0.0f);

    const auto steps = (int) std::floor (sampleRate * 0.02);

    auto start = [steps] (LinearRamp& smoother, float value)
    {
        smoother.reset (steps);
        smoother.setCurrentAndTargetValue (value);
    };

    auto gainOf = [this] (Value v)
    { return gainFromDb (raw[v]->load (std::memory_order_relaxed)); };

    start (inMidGain, gainOf (inMid));
    start (inSideGain, gainOf (inSide));
    start (outMidGain, gainOf (outMid));
    start (outSideGain, gainOf (outSide));
    start (bypassMix, isOn (raw[bypass]) ? 1.0f : 0.0f);
    start (msMix, isOn (raw[ms]) ? 1.0f : 0.0f);

    // The delayed M/S mix starts equal to the current state.
    mixDelay.fill (msMix.getTargetValue());
    msSteadySamples = mixDelay.getCapacity();
    rest = {};
}

//==============================================================================
forcedinline int AudioPath::setTargets (const Values& now) noexcept
{
    bypassMix.setTargetValue (on (now[bypass]) ? 1.0f : 0.0f);
    msMix.setTargetValue (on (now[ms]) ? 1.0f : 0.0f);
    inMidGain.setTargetValue (memoGain (now[inMid], gainMemo[0]));
    inSideGain.setTargetValue (memoGain (now[inSide], gainMemo[1]));
    const auto heard = listenFromChoice (juce::roundToInt (now[listen]));
    outMidGain.setTargetValue (heard == Listen::side ? 0.0f : memoGain (now[outMid], gainMemo[2]));
    outSideGain.setTargetValue (heard == Listen::mid ? 0.0f : memoGain (now[outSide], gainMemo[3]));

    return std::max ({ bypassMix.stepsLeft(), msMix.stepsLeft(), inMidGain.stepsLeft(), inSideGain.stepsLeft(), outMidGain.stepsLeft(),
                       outSideGain.stepsLeft() });
}

forcedinline bool AudioPath::runDryPath (const float* left, const float* right, int k, int delay) noexcept
{
    // Aligned with what the host compensates. While bypass rests at 0 the dry signal
    // adds nothing, but its history is kept for when bypass moves, as far back as the
    // latency reaches: with none, nothing can read it.
    const auto withDry = bypassMix.isSmoothing() || bypassMix.getTargetValue() != 0.0f;

    // With no latency the dry signal is the host's channels themselves, which the
    // kernels read before they write each sample.
    if (withDry && delay > 0)
    {
        auto* dryL = scratch.dry[0];
        auto* dryR = scratch.dry[1];
        std::copy (left, left + k, dryL);
        std::copy (right, right + k, dryR);
        dryLeft.process (dryL, k, delay);
        dryRight.process (dryR, k, delay);
    }
    else if (delay > 0)
    {
        dryLeft.write (left, k, delay);
        dryRight.write (right, k, delay);
    }
    else
    {
        dryLeft.forget();
        dryRight.forget();
    }

    return withDry;
}

forcedinline AudioPath::MixSpan AudioPath::runMixRing (int k, int delay) noexcept
{
    const auto mixFlat = ! msMix.isSmoothing();

    // Once the mix has held still for a whole ring, the ring holds only that value
    // and writing it again changes nothing; a larger ring taken up keeps that so.
    mixDelay.update();
    const auto ringSize = juce::jmax (1, mixDelay.getCapacity());
    msSteadySamples = mixFlat ? juce::jmin (msSteadySamples + k, ringSize) : 0;
    MixSpan span { msRamp.data(), msRampDelayed.data(), msSteadySamples < ringSize, mixFlat };

    // With no latency the ring's next span can hold the ramp itself, saving a copy.
    auto* mixInRing = span.ramps && delay == 0 ? mixDelay.nextSpan (k) : nullptr;

    if (mixInRing != nullptr)
        span.mix = mixInRing;

    msMix.fill (span.mix, span.ramps ? k : 1);

    if (! span.ramps)
    {
        span.delayed[0] = span.mix[0];
    }
    else if (delay == 0)
    {
        // The decoder follows the encoder's mix; the ring keeps it for a later latency.
        if (mixInRing != nullptr)
            mixDelay.commit (k);
        else
            mixDelay.write (span.mix, k);

        span.delayed = span.mix;
    }
    else
    {
        std::copy (span.mix, span.mix + k, span.delayed);
        mixDelay.process (span.delayed, k, delay);
    }

    return span;
}

forcedinline int AudioPath::rampInputGains (float* gm, float* gs, int k) noexcept
{
    using matrix::rampsMid;
    using matrix::rampsSide;
    const auto inRamp = (inMidGain.isSmoothing() ? rampsMid : 0) | (inSideGain.isSmoothing() ? rampsSide : 0);
    inMidGain.fill (gm, (inRamp & rampsMid) != 0 ? k : 1);
    inSideGain.fill (gs, (inRamp & rampsSide) != 0 ? k : 1);
    return inRamp;
}

forcedinline int AudioPath::rampOutputGains (float* gom, float* gos, float* byp, int k) noexcept
{
    using matrix::rampsBypass;
    using matrix::rampsOut;
    const auto outRamp = (outMidGain.isSmoothing() || outSideGain.isSmoothing() ? rampsOut : 0) | (bypassMix.isSmoothing() ? rampsBypass : 0);
    outMidGain.fill (gom, (outRamp & rampsOut) != 0 ? k : 1);
    outSideGain.fill (gos, (outRamp & rampsOut) != 0 ? k : 1);
    bypassMix.fill (byp, (outRamp & rampsBypass) != 0 ? k : 1);
    return outRamp;
}

forcedinline matrix::Pass AudioPath::pickFused (matrix::Mix mixKind, int inRamp, int outRamp, bool withDry, const float* gm,
                                                const float* gs, const float* gom, const float* gos) noexcept
{
    // At rest the two products; while something moves, every gain that holds.
    const auto outMoves = (outRamp & matrix::rampsOut) != 0;
    const auto unity = inRamp == 0 && outRamp == 0
                           ? gm[0] * gom[0] == 1.0f && gs[0] * gos[0] == 1.0f
                           : ((inRamp & matrix::rampsMid) != 0 || gm[0] == 1.0f) && ((inRamp & matrix::rampsSide) != 0 || gs[0] == 1.0f) && (outMoves || (gom[0] == 1.0f && gos[0] == 1.0f));
    const auto key = (int) mixKind | inRamp << 2 | outRamp << 4 | (withDry ? 1 << 6 : 0) | (unity ? 1 << 7 : 0);

    // Consecutive chunks mostly run the same pass.
    if (key != fusedKey)
    {
        fusedKey = key;
        fusedPass = matrix::fused (mixKind, inRamp, outRamp, withDry, unity);
    }

    return fusedPass;
}

forcedinline void AudioPath::encodeHostDecode (float* left, float* right, int k, const MixSpan& span, bool withDry, bool metering,
                                               int delay, const Values& now) noexcept
{
    auto* gm = scratch.ramps[0];
    auto* gs = scratch.ramps[1];
    auto* gom = scratch.ramps[2];
    auto* gos = scratch.ramps[3];
    auto* byp = scratch.ramps[4];
    const auto* mix = span.mix;

    using matrix::Mix;
    // A mix that holds while its ring fills is one value to the kernels, with no latency.
    const auto held = ! span.ramps || (span.flat && delay == 0);
    const auto mixKind = held && mix[0] == 1.0f ? Mix::one : (held && mix[0] == 0.0f ? Mix::zero : Mix::ramp);

    const auto inRamp = rampInputGains (gm, gs, k);

    const matrix::Args args { left, right, scratch.work[0], scratch.work[1], span.mix, span.delayed, gm, gs, gom, gos, byp,
                              delay == 0 ? left : scratch.dry[0], delay == 0 ? right : scratch.dry[1], k };

    // With nothing hosted the work channels would pass straight on: encode and decode
    // in one pass. An offline render goes through the hosted set, which waits for a swap.
    // The meters read the work channels between the passes, or, while the matrix and
    // the input gains hold still, work them out from the host's channels.
    const auto encodingAtRest = inRamp == 0 && mixKind != Mix::ramp;
    const auto fused = hosted.count() == 0 && ! processor.isNonRealtime() && (! metering || encodingAtRest);

    const auto outRamp = rampOutputGains (gom, gos, byp, k);
    const auto still = inRamp == 0 && outRamp == 0;
    // Fully bypassed with no latency, the output is the input as it stands.
    const auto bypassed = withDry && (outRamp & matrix::rampsBypass) == 0 && byp[0] == 1.0f && delay == 0;
    // At rest, the output's sums follow from the input's: one pass for both.
    const auto resting = fused && still && (! withDry || bypassed) && ! span.ramps && delay == 0;

    const auto throughFirst = bypassed ? 1.0f : gm[0] * gom[0];
    const auto throughSecond = bypassed ? 1.0f : gs[0] * gos[0];

    if (metering && resting)
        meters.addHeldChunk (left, right, k, mixKind == Mix::one, gm[0], gs[0], throughFirst, throughSecond);
    else if (fused && metering)
        meters.addEncodedInput (left, right, k, mixKind == Mix::one, gm[0], gs[0]);

    if (! fused)
    {
        matrix::encoder (mixKind, inRamp, inRamp == 0 && gm[0] == 1.0f && gs[0] == 1.0f) (args);

        if (metering)
            meters.addInput (args.work0, args.work1, k);

        hosted.run (workBuffer, k, processor.isNonRealtime(), processor.getPlayHead());

        if (metering)
            meters.addHosted (args.work0, args.work1, k);
    }

    if (fused)
    {
        const auto chosen = pickFused (mixKind, inRamp, outRamp, withDry, gm, gs, gom, gos);
        const auto pass = bypassed ? keepInput : chosen;
        pass (args);

        // What this chunk ran, the next runs alone while the values stay.
        if (resting)
            rest = { pass, now, mix[0], gm[0], gs[0], gom[0], gos[0], 0.0f, throughFirst, throughSecond };
        else
            rest.pass = nullptr;
    }
    else
    {
        rest.pass = nullptr;
        matrix::decoder (mixKind, outRamp, withDry, (outRamp & matrix::rampsOut) == 0 && gom[0] == 1.0f && gos[0] == 1.0f) (args);
    }

    if (metering && ! resting)
        meters.addOutput (left, right, k, span.delayed[0] >= 0.5f);
}

forcedinline void AudioPath::runChunk (float* left, float* right, int k, bool metering, const Values& now) noexcept
{
    const auto delay = hosted.totalLatency();
    const auto withDry = runDryPath (left, right, k, delay);
    const auto mix = runMixRing (k, delay);
    encodeHostDecode (left, right, k, mix, withDry, metering, delay, now);
}

void AudioPath::processMetered (float* left, float* right, int k) noexcept
{
    if (rest.pass == nullptr || ! atRest())
    {
        processChunk (left, right, k, true);
        return;
    }

    meters.addHeldChunk (left, right, k, rest.mix == 1.0f, rest.gm, rest.gs, rest.throughFirst, rest.throughSecond);
    restArgs.left = left;
    restArgs.right = right;
    restArgs.k = k;
    rest.pass (restArgs);
}

void AudioPath::processChunk (float* left, float* right, int k, bool metering) noexcept
{
    Values now;

#pragma GCC unroll 8
    for (size_t v = 0; v < now.size(); ++v)
        now[v] = raw[v]->load (std::memory_order_relaxed);

    // A ramp that ends inside the chunk: what follows it runs as the still path does.
    const auto ramping = setTargets (now);

    if (ramping > 0 && ramping < k)
    {
        runChunk (left, right, ramping, metering, now);
        runChunk (left + ramping, right + ramping, k - ramping, metering, now);
        return;
    }

    runChunk (left, right, k, metering, now);
}
} // namespace varnel

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The least M/S work the job needs, written plainly, against which the processor's
    own path is measured. They are built with the instruction set the processor's
    kernels run (AVX where the machine has it), so that a ratio compares like code.
*/
namespace varnel::bench
{
/** Constant gains of the M/S matrix: the processor's defaults, read at run time. */
struct MatrixGains
{
    float inMid, inSide, outMid, outSide;

    static MatrixGains fromDefaults()
    {
        const volatile float unity = 1.0f;
        return { 0.5f * unity, 0.5f * unity, unity, unity };
    }
};

/** Left/right to Mid/Side with the input gains, in place. */
void encode (juce::AudioBuffer<float>& buffer, const MatrixGains& k) noexcept;

/** Mid/Side back to left/right with the output gains, in place. */
void decode (juce::AudioBuffer<float>& buffer, const MatrixGains& k) noexcept;

/** Encode and decode in one pass: the least there is with nothing hosted. */
struct FusedMs
{
    MatrixGains k = MatrixGains::fromDefaults();

    void process (juce::AudioBuffer<float>& buffer) const noexcept;
};

/** The same pass written by hand in AVX2 registers, eight samples a step: the floor.
    Where the machine has no AVX2 it runs FusedMs's loop. */
struct FusedAvx2
{
    MatrixGains k = MatrixGains::fromDefaults();

    void process (juce::AudioBuffer<float>& buffer) const noexcept;
};

/** Whether FusedAvx2 runs AVX2 here. */
bool hasAvx2() noexcept;

/** Where a hosted plug-in would run, opaque to the compiler. */
[[gnu::noinline]] inline void handOver (float* const* channels, int) noexcept
{
    asm volatile(""
                 :
                 : "r"(channels)
                 : "memory");
}
} // namespace varnel::bench

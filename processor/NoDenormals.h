#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

namespace varnel
{
/** Flush-to-zero and denormals-are-zero for a block, set only where the host left them
    off: most hosts already run their audio threads so, and writing the control register
    again costs more than reading it. */
class NoDenormals
{
public:
#if JUCE_INTEL
    NoDenormals() noexcept
        : before (_mm_getcsr())
        , change ((before & flags) != flags)
    {
        if (change)
            _mm_setcsr (before | flags);
    }

    ~NoDenormals()
    {
        if (change)
            _mm_setcsr (before);
    }
#endif

    NoDenormals (const NoDenormals&) = delete;
    NoDenormals& operator= (const NoDenormals&) = delete;

private:
#if JUCE_INTEL
    static constexpr unsigned int flags = 0x8040; // FTZ and DAZ
    const unsigned int before;
    const bool change;
#else
    const juce::ScopedNoDenormals elsewhere;
#endif
};
} // namespace varnel

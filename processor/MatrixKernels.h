#pragma once

namespace varnel::matrix
{
/** What the M/S mix does over a chunk: moves (per sample), or rests at 0 (left and
    right pass as they are, which the mix's products give for any finite input) or at
    1 (Mid and Side themselves). */
enum class Mix
{
    ramp,
    zero,
    one
};

/** One chunk's channels and per-sample values; arrays for values that do not
    move hold one value. */
struct Args
{
    float* left;
    float* right;
    float* work0;
    float* work1;
    const float* mix;
    const float* mixDelayed;
    const float* gm;
    const float* gs;
    const float* gom;
    const float* gos;
    const float* byp;
    const float* dryL;
    const float* dryR;
    int k;
};

using Pass = void (*) (const Args&) noexcept;

/** Which input gains move over the chunk: a gain that holds is read from one value. */
constexpr int rampsMid = 1, rampsSide = 2;

/** What moves after the encoding: the output gains, the bypass. */
constexpr int rampsOut = 1, rampsBypass = 2;

/** Encoding and decoding in one pass over the host's channels, for when no hosted call
    sits between them: each input gain and its output gain apply as one product. Unity
    says that every gain that holds over the chunk is exactly 1 (or, with none moving,
    that both products are): those products are left out. */
Pass fused (Mix kind, int inRamp, int outRamp, bool withDry, bool unity) noexcept;

/** Left and right into the work channels; unity: both input gains rest at exactly 1. */
Pass encoder (Mix kind, int inRamp, bool unity) noexcept;

/** The work channels back into left and right, crossfaded with the dry signal; unity:
    both output gains rest at exactly 1. */
Pass decoder (Mix kind, int outRamp, bool withDry, bool unity) noexcept;
} // namespace varnel::matrix

namespace varnel::matrix
{
/** dest[i] = start + step, + step again, ... : each value the previous one plus step,
    rounded as a one-at-a-time loop rounds it. */
void chain (float* dest, float start, float step, int n) noexcept;

/** Whether none of the channels' n values is an infinity or a NaN. */
bool allFinite (const float* const* channels, int numChannels, int n) noexcept;

/** n copies of one value. */
void fill (float* dest, float value, int n) noexcept;
} // namespace varnel::matrix

// Renders of the built-in test signal, read back as the levels of Mid and Side.
#pragma once

#include "RenderRun.h"

#include "tools/render/MidSideLevels.h"

namespace varnel::test
{
struct Change
{
    double mid = 0.0, side = 0.0; // RMS in dB, after less before
};

inline varnel::render::MidSideLevels levelsOf (const juce::File& file)
{
    const auto read = readAudio (file);
    varnel::render::MidSideLevels levels;
    levels.add (read.audio.getReadPointer (0), read.audio.getReadPointer (1), read.audio.getNumSamples());
    return levels;
}

/** The built-in test signal rendered with the options. */
inline varnel::render::MidSideLevels render (const juce::StringArray& options, const Folder& folder)
{
    const auto out = folder.file ("out.wav");
    out.deleteFile();
    auto args = options;
    args.addArray ({ "-o", out.getFullPathName() });
    const auto run = runRender (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return levelsOf (out);
}

/** The change in Mid's and Side's RMS from one render's levels to another's. */
inline Change changeBetween (const varnel::render::MidSideLevels& from, const varnel::render::MidSideLevels& to)
{
    auto dB = [] (double after, double before)
    { return juce::Decibels::gainToDecibels (after / before, -200.0); };

    return { dB (to.midRms(), from.midRms()), dB (to.sideRms(), from.sideRms()) };
}

/** What the options do to the test signal, which Korrin Varnel hosting nothing leaves as
    it is; a hosted plug-in at its defaults (the fixtures, the EQ) does the same. */
inline Change changeFrom (const juce::StringArray& options, const varnel::render::MidSideLevels& unchanged, const Folder& folder)
{
    return changeBetween (unchanged, render (options, folder));
}
} // namespace varnel::test

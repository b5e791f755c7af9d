#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varnel::render
{
/** Stereo audio to render, read block by block: a file or the built-in test signal. */
class InputSignal
{
public:
    virtual ~InputSignal() = default;

    virtual juce::String describe() const = 0;
    virtual double getSampleRate() const = 0;
    virtual juce::int64 getLength() const = 0;
    /** The bit depth of the source, 0 when it has none of its own. */
    virtual int getBitDepth() const = 0;

    /** Fills channels 0 and 1 of buffer from 0 with the next numSamples samples. */
    virtual void read (juce::AudioBuffer<float>& buffer, int numSamples) = 0;

    /** What the user should know about the source before the render, or empty. */
    virtual juce::String warning() const { return {}; }
};

/** Opens a stereo audio file; throws RenderError saying what is wrong with it, including
    a float sample that is not a finite number (the message gives its time). A WAV or AIFF
    file whose audio is shorter than its header says is rendered for the length it holds,
    with a warning giving both lengths. */
std::unique_ptr<InputSignal> openInputFile (const juce::File& file);

/** Five seconds with different content on Mid (220 Hz) and Side (1320 Hz). */
std::unique_ptr<InputSignal> makeTestSignal (double sampleRate);
} // namespace varnel::render

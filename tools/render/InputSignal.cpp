#include "InputSignal.h"

#include "RenderError.h"

#include <cmath>

namespace varnel::render
{
namespace
{
class FileSignal final : public InputSignal
{
public:
    FileSignal (const juce::File& f, std::unique_ptr<juce::AudioFormatReader> r)
        : file (f)
        , reader (std::move (r))
    {
    }

    juce::String describe() const override
    {
        return file.getFullPathName() + " (" + reader->getFormatName().upToFirstOccurrenceOf (" file", false, false) + ", " + juce::String (reader->bitsPerSample) + (reader->usesFloatingPointData ? "-bit float, " : "-bit, ") + juce::String (reader->sampleRate, 0) + " Hz, stereo, " + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 2) + " s)";
    }

    double getSampleRate() const override { return reader->sampleRate; }
    juce::int64 getLength() const override { return reader->lengthInSamples; }
    int getBitDepth() const override { return (int) reader->bitsPerSample; }

    void read (juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        if (! reader->read (&buffer, 0, numSamples, position, true, true))
            throw RenderError (("reading " + file.getFullPathName() + " failed").toStdString());

        position += numSamples;
    }

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
};

class TestSignal final : public InputSignal
{
public:
    explicit TestSignal (double rate)
        : sampleRate (rate)
    {
    }

    juce::String describe() const override
    {
        return "built-in test signal (220 Hz on Mid, 1320 Hz on Side, " + juce::String (sampleRate, 0) + " Hz, 5.00 s)";
    }

    double getSampleRate() const override { return sampleRate; }
    juce::int64 getLength() const override { return (juce::int64) std::llround (sampleRate * 5.0); }
    int getBitDepth() const override { return 0; }

    void read (juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        const auto length = getLength();
        const auto fade = sampleRate * 0.01; // no clicks at either end

        for (int i = 0; i < numSamples; ++i, ++position)
        {
            const auto t = (double) position / sampleRate;
            const auto edge = juce::jmin (1.0, (double) position / fade, (double) (length - 1 - position) / fade);
            const auto envelope = juce::jmax (0.0, edge);
            const auto mid = 0.35 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) * envelope;
            const auto side = 0.15 * std::sin (juce::MathConstants<double>::twoPi * 1320.0 * t) * envelope;
            buffer.setSample (0, i, (float) (mid + side));
            buffer.setSample (1, i, (float) (mid - side));
        }
    }

private:
    double sampleRate;
    juce::int64 position = 0;
};

RenderError inputError (const juce::File& file, const juce::String& problem)
{
    return RenderError (("input " + file.getFullPathName() + " " + problem).toStdString());
}
} // namespace

std::unique_ptr<InputSignal> openInputFile (const juce::File& file)
{
    if (file.isDirectory())
        throw inputError (file, "is a folder, not an audio file");

    if (! file.existsAsFile())
        throw inputError (file, "not found");

    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw inputError (file, "cannot be opened (no permission to read it?)");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        throw inputError (file, "is not an audio file this renderer reads (WAV, AIFF or FLAC)");

    if (reader->numChannels == 1)
        throw inputError (file, "is mono: the renderer needs a stereo file (2 channels)");

    if (reader->numChannels != 2)
        throw inputError (file, "has " + juce::String (reader->numChannels) + " channels: the renderer needs a stereo file (2 channels)");

    if (reader->sampleRate <= 0.0)
        throw inputError (file, "has no valid sample rate");

    if (reader->lengthInSamples <= 0)
        throw inputError (file, "holds no audio");

    return std::make_unique<FileSignal> (file, std::move (reader));
}

std::unique_ptr<InputSignal> makeTestSignal (double sampleRate)
{
    return std::make_unique<TestSignal> (sampleRate);
}
} // namespace varnel::render

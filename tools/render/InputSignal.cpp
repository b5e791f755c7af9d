/*
 * Supplies the renderer's stereo input, either from an audio file or from a generated signal.
 * openInputFile does its checks before it builds a FileSignal: the file, its format, channels and
 * rate, then the length really present, and for float data every sample in that length. Both kinds
 * of signal keep a position that read moves forward, so blocks come out in order and an object
 * serves for one pass. For WAV and AIFF the length is worked out from the chunk headers and the
 * file's size, because a file that was cut short still declares its full length.
 */
#include "InputSignal.h"

#include "RenderError.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace varnel::render
{
namespace
{
class FileSignal final : public InputSignal
{
public:
    FileSignal (const juce::File& f, std::unique_ptr<juce::AudioFormatReader> r, juce::int64 framesPresent)
        : file (f)
        , reader (std::move (r))
        , length (framesPresent)
    {
    }

    juce::String describe() const override
    {
        // The seconds come from the length really present, not from the header's.
        return file.getFullPathName() + " (" + reader->getFormatName().upToFirstOccurrenceOf (" file", false, false) + ", " + juce::String (reader->bitsPerSample) + (reader->usesFloatingPointData ? "-bit float, " : "-bit, ") + juce::String (reader->sampleRate, 0) + " Hz, stereo, " + juce::String ((double) length / reader->sampleRate, 2) + " s)";
    }

    juce::String warning() const override
    {
        // The two lengths differ only when framesPresent found less audio than the header
        // declares.
        if (length == reader->lengthInSamples)
            return {};

        return "input " + file.getFullPathName() + " is cut short: its header says " + duration (reader->lengthInSamples) + ", the file holds " + duration (length) + "; only that is rendered";
    }

    double getSampleRate() const override { return reader->sampleRate; }
    juce::int64 getLength() const override { return length; }
    int getBitDepth() const override { return (int) reader->bitsPerSample; }

    void read (juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        // The two flags ask the reader for both its left and right channels.
        if (! reader->read (&buffer, 0, numSamples, position, true, true))
            throw RenderError (("reading " + file.getFullPathName() + " failed").toStdString());

        position += numSamples;
    }

private:
    juce::String duration (juce::int64 frames) const
    {
        return juce::String ((double) frames / reader->sampleRate, 2) + " s (" + juce::String (frames) + " samples)";
    }

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length;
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

    // The phase is computed from position, not from i, so the signal runs on without a break from
    // one block to the next, whatever the block size.
    void read (juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        const auto length = getLength();
        const auto fade = sampleRate * 0.01; // no clicks at either end

        for (int i = 0; i < numSamples; ++i, ++position)
        {
            const auto t = (double) position / sampleRate;
            // The smaller of the two ramps wins, capped at 1. At 48000 Hz fade is 480 frames and
            // length 240000: frame 240 gets 0.5, and both frame 0 and the last frame, 239999, get
            // 0.
            const auto edge = juce::jmin (1.0, (double) position / fade, (double) (length - 1 - position) / fade);
            const auto envelope = juce::jmax (0.0, edge);
            const auto mid = 0.35 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) * envelope;
            const auto side = 0.15 * std::sin (juce::MathConstants<double>::twoPi * 1320.0 * t) * envelope;
            // Left as the sum and right as the difference make (L + R) / 2 give mid back and (L -
            // R) / 2 give side. The amplitudes add up to at most 0.35 + 0.15 = 0.5, so neither
            // channel can clip.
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

/** Where the audio data of a WAV (RIFF) or AIFF file starts and how many bytes its header
    gives it; nothing for other forms, where the reader alone knows. */
std::optional<std::pair<juce::int64, juce::int64>> audioDataChunk (const juce::File& file)
{
    juce::FileInputStream in (file);
    char form[4], kind[4];

    if (! in.openedOk() || in.read (form, 4) != 4)
        return std::nullopt;

    const auto riff = std::memcmp (form, "RIFF", 4) == 0;
    const auto aiff = std::memcmp (form, "FORM", 4) == 0;
    // Steps over the form's overall size, which is not needed, to reach the kind that follows it.
    in.readInt();

    if (! (riff || aiff) || in.read (kind, 4) != 4)
        return std::nullopt;

    while (! in.isExhausted())
    {
        char id[4];

        if (in.read (id, 4) != 4)
            return std::nullopt;

        // RIFF stores sizes in little-endian order and AIFF in big-endian. Going through uint32
        // keeps a size of 2 GB or more from turning negative.
        const auto size = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
        const auto body = in.getPosition();

        if (riff && std::memcmp (id, "data", 4) == 0)
            return std::pair { body, size };

        if (aiff && std::memcmp (id, "SSND", 4) == 0)
        {
            // An SSND chunk opens with two 4-byte fields, the offset and a block size, and the
            // samples start offset bytes after them. With a size of 1008 and an offset of 0, the
            // audio starts 8 bytes into the body and is 1000 bytes long.
            const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
            return std::pair { body + 8 + offset, size - 8 - offset };
        }

        // Chunks are padded to an even length.
        if (! in.setPosition (body + size + (size & 1)))
            return std::nullopt;
    }

    return std::nullopt;
}

/** The frames the file really holds: fewer than its header says when it was cut short. */
juce::int64 framesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    // Bytes for one sample of every channel: 2 channels at 24 bits make 6.
    const auto frameBytes = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    const auto chunk = audioDataChunk (file);

    // Without a chunk to measure, as with FLAC, the reader's own length stands.
    if (! chunk.has_value() || frameBytes <= 0)
        return reader.lengthInSamples;

    const auto [start, declared] = *chunk;
    // Bytes after the chunk do not count, and a partly written last frame is dropped. If 6000
    // bytes are declared but only 3005 follow start, 6-byte frames give 3005 / 6 = 500.
    const auto present = juce::jlimit ((juce::int64) 0, declared, file.getSize() - start) / frameBytes;
    return juce::jmin (reader.lengthInSamples, present);
}

/** The first sample that is not a finite number, read as the render will read it. */
void refuseNonFiniteSamples (const juce::File& file, juce::AudioFormatReader& reader, juce::int64 length)
{
    constexpr int kChunk = 65536;
    juce::AudioBuffer<float> chunk (2, kChunk);

    // Read in pieces, so memory use stays the same however long the file is; the last piece may be
    // shorter.
    for (juce::int64 start = 0; start < length; start += kChunk)
    {
        const auto n = (int) juce::jmin ((juce::int64) kChunk, length - start);

        if (! reader.read (&chunk, 0, n, start, true, true))
            throw inputError (file, "cannot be read");

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = chunk.getReadPointer (channel);

            for (int i = 0; i < n; ++i)
            {
                if (std::isfinite (samples[i]))
                    continue;

                const auto frame = start + i;
                // NaN has to be tested first: it compares false with 0 and would otherwise be
                // reported as -Inf.
                const auto what = std::isnan (samples[i]) ? "NaN" : (samples[i] > 0.0f ? "+Inf" : "-Inf");
                throw inputError (file, "holds a sample that is not a finite number (" + juce::String (what) + ") at " + juce::String ((double) frame / reader.sampleRate, 6) + " s (sample " + juce::String (frame) + ", " + (channel == 0 ? "left" : "right") + " channel)");
            }
        }
    }
}
} // namespace

std::unique_ptr<InputSignal> openInputFile (const juce::File& file)
{
    // Comes before the next check, which a folder would also fail, with the misleading message
    // "not found".
    if (file.isDirectory())
        throw inputError (file, "is a folder, not an audio file");

    if (! file.existsAsFile())
        throw inputError (file, "not found");

    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw inputError (file, "cannot be opened (no permission to read it?)");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The stream is handed over here; from now on the file is read through reader alone.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        throw inputError (file, "is not an audio file this renderer reads (WAV, AIFF or FLAC)");

    if (reader->numChannels == 1)
        throw inputError (file, "is mono: the renderer needs a stereo file (2 channels)");

    if (reader->numChannels != 2)
        throw inputError (file, "has " + juce::String (reader->numChannels) + " channels: the renderer needs a stereo file (2 channels)");

    // Durations and sample times are later divided by this rate.
    if (reader->sampleRate <= 0.0)
        throw inputError (file, "has no valid sample rate");

    const auto length = framesPresent (file, *reader);

    if (length <= 0)
        throw inputError (file, "holds no audio");

    // Integer samples cannot be NaN or infinite, so only float files pay for this extra pass. It
    // reads at explicit positions, and FileSignal still starts from frame 0 afterwards.
    if (reader->usesFloatingPointData)
        refuseNonFiniteSamples (file, *reader, length);

    return std::make_unique<FileSignal> (file, std::move (reader), length);
}

std::unique_ptr<InputSignal> makeTestSignal (double sampleRate)
{
    return std::make_unique<TestSignal> (sampleRate);
}
} // namespace varnel::render

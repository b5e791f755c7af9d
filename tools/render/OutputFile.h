#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varnel::render
{
struct RenderError;

/** "cannot write <target>: <problem>". */
RenderError writeError (const juce::File& target, const juce::String& problem);

/** Throws RenderError when a file cannot be written there: the target is a folder, or
    its folder does not exist.
*/
void checkWritableTarget (const juce::File& target);

/** The rendered file. It is written to a hidden file beside the target and renamed
    over the target only by commit(), so a failed or interrupted render never leaves
    a partial file under the target's name.
*/
class OutputFile
{
public:
    /** Checks that the target is not a folder, lies in a folder that exists and names a
        format; throws RenderError. */
    explicit OutputFile (const juce::File& target);
    ~OutputFile();

    /** The requested depth if the format has it (throws if not), else the input's
        where the format has it, else 24.
    */
    int chooseBitDepth (int requested, int inputBitDepth) const;

    /** Creates the hidden file and its writer; throws RenderError when it cannot. */
    void open (double sampleRate, int bitDepth);

    void write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Finishes the file and renames it over the target; throws RenderError on failure. */
    void commit();

    juce::String describe() const;
    bool storesIntegers() const noexcept { return bits != 32; }

private:
    juce::String formatName() const; // "WAV", "AIFF", "FLAC"

    juce::File target;
    std::unique_ptr<juce::AudioFormat> format;
    // The writer closes its stream before the hidden file is deleted.
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int bits = 0;
};
} // namespace varnel::render

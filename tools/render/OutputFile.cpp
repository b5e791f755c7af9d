/*
 * Writes rendered audio to a hidden temporary file and moves it over the target once the render
 * has succeeded. The order is construction, chooseBitDepth(), open(), write() as often as needed,
 * then commit(); write() and commit() use what open() creates without checking for it. Destruction
 * without a commit deletes the temporary. While that file is unfinished its path is registered
 * with the interrupts code, and both commit() and the destructor clear it. Failures are thrown as
 * RenderError.
 */
#include "OutputFile.h"

#include "Interrupts.h"
#include "RenderError.h"

namespace varnel::render
{
namespace
{
// The extension includes its dot and its case is ignored. An unknown one gives null, which the
// constructor turns into an error.
std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::String& extension)
{
    const auto e = extension.toLowerCase();

    if (e == ".wav")
        return std::make_unique<juce::WavAudioFormat>();

    if (e == ".aif" || e == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();

    if (e == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();

    return {};
}

juce::String depthsText (const juce::Array<int>& depths)
{
    juce::StringArray texts;

    // Depths of 8, 16 and 24 read "16 or 24".
    for (auto d : depths)
        if (d >= 16)
            texts.add (juce::String (d));

    return texts.joinIntoString (" or ");
}
} // namespace

RenderError writeError (const juce::File& target, const juce::String& problem)
{
    return RenderError (("cannot write " + target.getFullPathName() + ": " + problem).toStdString());
}

void checkWritableTarget (const juce::File& target)
{
    if (target.isDirectory())
        throw writeError (target, "it is a folder");

    if (! target.getParentDirectory().isDirectory())
        throw writeError (target, "the folder " + target.getParentDirectory().getFullPathName() + " does not exist");
}

OutputFile::OutputFile (const juce::File& file)
    : target (file)
    , format (formatForExtension (file.getFileExtension()))
{
    // First: a folder's name says nothing about a format.
    checkWritableTarget (target);

    if (format == nullptr)
        throw writeError (target, "unknown format \"" + target.getFileExtension() + "\" (name it .wav, .aif, .aiff or .flac)");
}

OutputFile::~OutputFile()
{
    // The writer first: the hidden file goes with the temporary, after its stream.
    writer.reset();
    // After a successful commit() the hidden file has already been renamed away; after a failed
    // one, this deletes it.
    temporary.reset();
    interrupts::setUnfinishedFile ({});
}

int OutputFile::chooseBitDepth (int requested, int inputBitDepth) const
{
    const auto depths = format->getPossibleBitDepths();

    // 0 stands for no depth requested.
    if (requested != 0)
    {
        if (! depths.contains (requested))
            throw RenderError (("--bits " + juce::String (requested) + " is not possible in a " + formatName() + " file (" + depthsText (depths) + ")")
                                   .toStdString());

        return requested;
    }

    // A 24-bit input keeps 24 where the format has it; an 8-bit input, or a 32-bit one in a format
    // without 32, gets 24.
    return inputBitDepth >= 16 && depths.contains (inputBitDepth) ? inputBitDepth : 24;
}

void OutputFile::open (double sampleRate, int bitDepth)
{
    bits = bitDepth;
    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    // Registered before the stream below creates the file, so there is no moment when it exists
    // unregistered.
    interrupts::setUnfinishedFile (temporary->getFile());

    auto stream = temporary->getFile().createOutputStream();

    if (stream == nullptr)
        throw writeError (target, "the folder is not writable");

    // The quality index picks FLAC's default compression; the others ignore it.
    const auto quality = juce::jmax (0, format->getQualityOptions().indexOf ("5 (Default)"));
    // indexOf() gives -1 for a format without that option, which jmax turns into 0. The stream is
    // lent, not released: when no writer is made it still belongs to this function, which frees it
    // as the exception leaves.
    writer.reset (format->createWriterFor (stream.get(), sampleRate, 2, bitDepth, {}, quality));

    if (writer == nullptr)
        throw writeError (target, formatName() + " does not take " + juce::String (bitDepth) + "-bit audio at " + juce::String (sampleRate, 0) + " Hz");

    stream.release(); // the writer owns it now
}

void OutputFile::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples))
        throw RenderError (("writing " + target.getFullPathName() + " failed (disk full?)").toStdString());
}

void OutputFile::commit()
{
    // Closed before the rename, so that the file moved over the target is complete.
    writer.reset(); // writes the header and closes the file

    const auto renamed = temporary->overwriteTargetFileWithTemporary();
    // Cleared on failure too, hence before the throw; the destructor then removes the temporary.
    interrupts::setUnfinishedFile ({});

    if (! renamed)
        throw writeError (target, "finishing the file failed");
}

juce::String OutputFile::formatName() const
{
    // "WAV file" becomes "WAV"; a name without " file" is returned whole.
    return format->getFormatName().upToFirstOccurrenceOf (" file", false, false);
}

juce::String OutputFile::describe() const
{
    // 32 bits is labelled float here, matching storesIntegers().
    return target.getFullPathName() + " (" + formatName() + ", " + juce::String (bits) + (bits == 32 ? "-bit float)" : "-bit)");
}
} // namespace varnel::render

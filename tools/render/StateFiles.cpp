#include "StateFiles.h"

#include "OutputFile.h"
#include "RenderError.h"

namespace varnel::render
{
juce::MemoryBlock readStateFile (const juce::File& file)
{
    auto fail = [&file] (const juce::String& problem)
    {
        return RenderError (("state file " + file.getFullPathName() + " " + problem).toStdString());
    };

    if (file.isDirectory())
        throw fail ("is a folder");

    if (! file.existsAsFile())
        throw fail ("not found");

    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        throw fail ("cannot be read (no permission to read it?)");

    return state;
}

void writeStateFile (const juce::File& target, const juce::MemoryBlock& state)
{
    // Not File::replaceWithData, which deletes the file for an empty state.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& file = temporary.getFile();

    if (! file.create() || ! file.appendData (state.getData(), state.getSize()))
        throw writeError (target, "the folder is not writable");

    if (! temporary.overwriteTargetFileWithTemporary())
        throw writeError (target, "finishing the file failed");
}
} // namespace varnel::render

// A second process for the category memory tests: remembers categories in a memory file
// once its standard input closes, so that several of these start writing at one moment.
//   varnel_category_writer <memory file> <name prefix> <count>
#include "catalogue/CategoryMemory.h"

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    const juce::File file (juce::String::fromUTF8 (argv[1]));
    const auto prefix = juce::String::fromUTF8 (argv[2]);
    const auto count = std::atoi (argv[3]);

    // The start: the parent closes the other end of the pipe for all writers at once.
    char byte;

    while (read (STDIN_FILENO, &byte, 1) > 0)
    {
    }

    for (int i = 0; i < count; ++i)
    {
        juce::PluginDescription description;
        description.fileOrIdentifier = prefix + juce::String (i);
        description.category = "Fx|" + prefix;
        varnel::rememberCategory (description, file);
    }

    return 0;
}

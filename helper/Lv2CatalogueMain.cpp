/*
 * Five command-line modes of the helper, each answering one question about LV2 bundles as text on
 * standard output. Each one first sets the real standard output aside, then checks its arguments,
 * asks the LV2 readers, writes the answer to the saved descriptor and ends the process on the
 * spot. Arguments it cannot use give a usage line on standard error and status 2. The units and
 * displays modes share one body and differ in a single flag.
 */
#include "Lv2CatalogueMain.h"

#include "catalogue/Lv2Classes.h"
#include "catalogue/Lv2HelperRead.h"
#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Presets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varnel::helper
{
namespace
{
/** Standard output kept for the answer; standard output itself goes to standard error,
    so that what the LV2 library prints cannot spoil the answer. */
int answerOutput()
{
    // The order matters: the copy must be made before dup2 replaces descriptor 1, or the way to
    // the reader would be lost. Asking for 3 or above keeps the copy clear of the three standard
    // streams, and a child process started with exec does not inherit it. A failed copy comes back
    // as -1, which the callers test before they write.
    const auto answer = fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2 (STDERR_FILENO, STDOUT_FILENO);
    return answer;
}

void writeAll (int output, const std::string& text)
{
    // A pipe may take fewer bytes than offered, so each round goes on from where the last one
    // stopped.
    for (size_t done = 0; done < text.size();)
    {
        const auto wrote = write (output, text.data() + done, text.size() - done);

        // Ends with status 1, so that a cut-off answer never comes with status 0.
        if (wrote <= 0)
            std::_Exit (1);

        done += (size_t) wrote;
    }
}
} // namespace

int lv2CatalogueMain (int argc, const char* const* argv)
{
    const auto answer = answerOutput();
    const auto request = lv2HelperAnswer::parseArguments (argc, argv);

    // Tested only after the redirection, so a failed descriptor and bad arguments share one way
    // out.
    if (answer < 0 || ! request)
    {
        std::fprintf (stderr, "varnel-helper: --lv2-catalogue takes --location, --load and --read, each with a path\n");
        return 2;
    }

    using lv2HelperAnswer::Step;
    // Makes one callback for each step. The inner lambda copies the descriptor and the step, so it
    // stays valid after this call returns. Its lines go out by write at once, without a buffer, so
    // those already sent survive if a later bundle brings the process down.
    const auto tell = [answer] (Step step)
    {
        return [answer, step] (size_t bundle)
        { writeAll (answer, lv2HelperAnswer::progressLine (step, bundle)); };
    };

    lv2Classes::prepare();
    const auto plugins = readLv2BundlesInOrder (request->bundles, request->wanted, { tell (Step::loading), tell (Step::describing), tell (Step::refused) });

    // Comes after the last progress line, so a reader can tell where progress ends and the answer
    // begins.
    writeAll (answer, std::string (lv2HelperAnswer::kAnswerLine));
    writeAll (answer, lv2HelperAnswer::answerText (*request, plugins));

    // Left at once: nothing is gained by freeing the world.
    std::_Exit (0);
}

namespace
{
// Declared ahead because the two entry points below use it before its definition; unnamed
// namespaces in one source file are the same namespace.
int lv2PortsMain (int argc, const char* const* argv, bool displays);
} // namespace

int lv2UnitsMain (int argc, const char* const* argv)
{
    return lv2PortsMain (argc, argv, false);
}

int lv2DisplaysMain (int argc, const char* const* argv)
{
    return lv2PortsMain (argc, argv, true);
}

namespace
{
/** The --location folders from the first argument on; false when the rest is not such pairs. */
bool readLocations (int argc, const char* const* argv, int first, juce::FileSearchPath& folders)
{
    // What is left must be whole pairs: with argc 5 and first 1, four arguments make two folders.
    // No pairs at all is also well formed and leaves the list empty. The even count is what makes
    // argv[i + 1] valid in the loop.
    auto wellFormed = argc >= first && (argc - first) % 2 == 0;

    for (int i = first; wellFormed && i < argc; i += 2)
    {
        // A wrong flag stops the loop, but its folder has been added by then, so callers must not
        // use the list after a false result.
        wellFormed = std::strcmp (argv[i], "--location") == 0;
        folders.add (juce::File (juce::String::fromUTF8 (argv[i + 1])));
    }

    return wellFormed;
}

int lv2PortsMain (int argc, const char* const* argv, bool displays)
{
    const auto answer = answerOutput();
    juce::FileSearchPath folders;
    const auto wellFormed = readLocations (argc, argv, 1, folders);

    if (answer < 0 || ! wellFormed)
    {
        std::fprintf (stderr, "varnel-helper: --lv2-units and --lv2-displays take a plug-in URI and --location folders\n");
        return 2;
    }

    // argv starts after the option's name, so the URI is the first entry; readLocations has
    // already made sure that argc is at least 1.
    const auto uri = juce::String::fromUTF8 (argv[0]);
    writeAll (answer, displays ? lv2DisplaysAnswer::toText (lv2PortDisplays (uri, folders)) : lv2UnitsAnswer::toText (lv2PortUnits (uri, folders)));
    std::_Exit (0);
}
} // namespace

int lv2PresetsMain (int argc, const char* const* argv)
{
    const auto answer = answerOutput();
    juce::FileSearchPath folders;
    // The order of the tests guards the reads: argv[1] is looked at only once argc is known to be
    // 3 or more. The URI, the flag and the user folder fill entries 0 to 2, so the pairs start at
    // 3.
    const auto wellFormed = argc >= 3 && std::strcmp (argv[1], "--user") == 0 && readLocations (argc, argv, 3, folders);

    if (answer < 0 || ! wellFormed)
    {
        std::fprintf (stderr, "varnel-helper: --lv2-presets takes a plug-in URI, --user and --location folders\n");
        return 2;
    }

    const auto list = readLv2Presets (juce::String::fromUTF8 (argv[0]), folders, juce::File (juce::String::fromUTF8 (argv[2])));
    writeAll (answer, lv2PresetsAnswer::listText (list));
    std::_Exit (0);
}

int lv2PresetValuesMain (int argc, const char* const* argv)
{
    const auto answer = answerOutput();
    juce::FileSearchPath folders;

    // Starting at 2 also makes readLocations refuse fewer than two arguments, which covers both
    // URIs read below.
    if (answer < 0 || ! readLocations (argc, argv, 2, folders))
    {
        std::fprintf (stderr, "varnel-helper: --lv2-preset-values takes a preset URI, a plug-in URI and --location folders\n");
        return 2;
    }

    const auto values = readLv2PresetValues (juce::String::fromUTF8 (argv[0]), juce::String::fromUTF8 (argv[1]), folders);
    writeAll (answer, lv2PresetsAnswer::valuesText (values));
    std::_Exit (0);
}
} // namespace varnel::helper

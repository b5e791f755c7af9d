#include "Lv2CatalogueMain.h"

#include "catalogue/Lv2Classes.h"
#include "catalogue/Lv2HelperRead.h"
#include "catalogue/Lv2PortUnits.h"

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
    const auto answer = fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2 (STDERR_FILENO, STDOUT_FILENO);
    return answer;
}

void writeAll (int output, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const auto wrote = write (output, text.data() + done, text.size() - done);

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

    if (answer < 0 || ! request)
    {
        std::fprintf (stderr, "varnel-helper: --lv2-catalogue takes --location, --load and --read, each with a path\n");
        return 2;
    }

    using lv2HelperAnswer::Step;
    const auto tell = [answer] (Step step)
    {
        return [answer, step] (size_t bundle)
        { writeAll (answer, lv2HelperAnswer::progressLine (step, bundle)); };
    };

    lv2Classes::prepare();
    const auto plugins = readLv2BundlesInOrder (request->bundles, request->wanted, { tell (Step::loading), tell (Step::describing), tell (Step::refused) });

    writeAll (answer, std::string (lv2HelperAnswer::kAnswerLine));
    writeAll (answer, lv2HelperAnswer::answerText (*request, plugins));

    // Left at once: nothing is gained by freeing the world.
    std::_Exit (0);
}

int lv2UnitsMain (int argc, const char* const* argv)
{
    const auto answer = answerOutput();
    juce::FileSearchPath folders;
    auto wellFormed = argc >= 1 && argc % 2 == 1;

    for (int i = 1; wellFormed && i < argc; i += 2)
    {
        wellFormed = std::strcmp (argv[i], "--location") == 0;
        folders.add (juce::File (juce::String::fromUTF8 (argv[i + 1])));
    }

    if (answer < 0 || ! wellFormed)
    {
        std::fprintf (stderr, "varnel-helper: --lv2-units takes a plug-in URI and --location folders\n");
        return 2;
    }

    writeAll (answer, lv2UnitsAnswer::toText (lv2PortUnits (juce::String::fromUTF8 (argv[0]), folders)));
    std::_Exit (0);
}
} // namespace varnel::helper

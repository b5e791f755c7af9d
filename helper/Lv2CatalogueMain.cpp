#include "Lv2CatalogueMain.h"

#include "catalogue/Lv2Classes.h"
#include "catalogue/Lv2HelperRead.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace varnel::helper
{
namespace
{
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
    // The answer goes to a copy of standard output; whatever the LV2 library prints goes
    // to standard error, so that it cannot spoil the answer.
    const auto answer = fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2 (STDERR_FILENO, STDOUT_FILENO);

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
} // namespace varnel::helper

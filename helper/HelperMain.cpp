#include "helper/DescribeMain.h"
#include "helper/HelperHost.h"
#include "helper/Lv2CatalogueMain.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace
{
int descriptorArgument (int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
        {
            char* end = nullptr;
            const auto value = std::strtol (argv[i + 1], &end, 10);

            if (end != argv[i + 1] && *end == 0 && value >= 0 && value < 1 << 20 && fcntl ((int) value, F_GETFD) != -1)
                return (int) value;
        }

    return -1;
}
} // namespace

// varnel-helper --socket <fd> --memory <fd>: started by the plug-in, which holds the other
// end of the socket and made the memory. It ends when told to, or when the socket hangs up.
// varnel-helper --describe <bundle>: started by the chooser, for one bundle's classes.
// varnel-helper --lv2-catalogue ...: started by the chooser, for the LV2 metadata.
// varnel-helper --lv2-units <uri> ...: started by the parameter panel, for a plug-in's units.
// varnel-helper --lv2-displays <uri> ...: the same, for how its ports' values read.
// varnel-helper --lv2-presets <uri> ... and --lv2-preset-values ...: started by the presets menu.
int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--describe") == 0)
        return varnel::helper::describeMain (argv[2]);

    if (argc >= 2 && std::strcmp (argv[1], "--lv2-catalogue") == 0)
        return varnel::helper::lv2CatalogueMain (argc - 2, argv + 2);

    if (argc >= 3 && std::strcmp (argv[1], "--lv2-units") == 0)
        return varnel::helper::lv2UnitsMain (argc - 2, argv + 2);

    if (argc >= 3 && std::strcmp (argv[1], "--lv2-displays") == 0)
        return varnel::helper::lv2DisplaysMain (argc - 2, argv + 2);

    if (argc >= 3 && std::strcmp (argv[1], "--lv2-presets") == 0)
        return varnel::helper::lv2PresetsMain (argc - 2, argv + 2);

    if (argc >= 4 && std::strcmp (argv[1], "--lv2-preset-values") == 0)
        return varnel::helper::lv2PresetValuesMain (argc - 2, argv + 2);

    const auto socketFd = descriptorArgument (argc, argv, "--socket");
    const auto memoryFd = descriptorArgument (argc, argv, "--memory");

    if (socketFd < 0 || memoryFd < 0)
    {
        std::fprintf (stderr, "varnel-helper: started without its socket and memory; it is started by Korrin Varnel\n");
        return 2;
    }

    // Neither descriptor goes on to a process a hosted plug-in starts.
    fcntl (socketFd, F_SETFD, FD_CLOEXEC);
    fcntl (memoryFd, F_SETFD, FD_CLOEXEC);
    std::signal (SIGPIPE, SIG_IGN);

    std::string error;
    auto mapping = varnel::remote::SharedMapping::attach (memoryFd, varnel::remote::sharedStateBytes, error);

    if (! mapping)
    {
        std::fprintf (stderr, "varnel-helper: %s\n", error.c_str());
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    varnel::helper::HelperHost host (socketFd, std::move (mapping));

    if (! host.start())
        return 2;

    host.run();
    return 0;
}

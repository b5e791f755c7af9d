/*
 * Fills a randomly named hidden file in the target's own folder and then renames it over the
 * target, because rename is atomic only within one file system.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel
{
bool replaceAtomically (const juce::File& target, const std::string& text, std::optional<mode_t> mode)
{
    const auto folder = target.getParentDirectory();
    const auto base = "." + target.getFileName() + ".";

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto temporary = folder.getChildFile (base + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
        const auto path = temporary.getFullPathName();
        const auto fd = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        // O_EXCL refuses a name already taken; only that failure earns another random name, up to
        // eight in all.
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        // fchmod applies the bits exactly, whereas the umask would trim a mode passed to open.
        auto ok = ! mode || fchmod (fd, *mode & 07777) == 0;

        for (size_t done = 0; ok && done < text.size();)
        {
            const auto wrote = write (fd, text.data() + done, text.size() - done);
            ok = wrote > 0;
            done += ok ? (size_t) wrote : 0;
        }

        // close comes first in the expression so the descriptor is released even after a failed
        // write.
        ok = close (fd) == 0 && ok;

        if (ok && rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;

        unlink (path.toRawUTF8());
        return false;
    }

    return false;
}
} // namespace varnel

// Runs the state fuzz target without libFuzzer: every seed file, then a fixed series
// of mutations of each, so an ordinary test build checks the same invariants in seconds.
//
//   varnel_state_fuzz_corpus [--seed N] [--mutations N] <file or folder>...
//
// A failure prints the case and writes its input to "varnel-state-fuzz-failure.bin"
// in the working folder; run the fuzzer or this driver on that file to reproduce it.
#include "FuzzTarget.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// An address-sanitizer report ends the process without a signal.
#if defined(__SANITIZE_ADDRESS__)
#define VARNEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEL_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VARNEL_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{
using Bytes = std::vector<std::uint8_t>;

// What the crash handler reports; set before each case, read only after a crash.
char currentCase[512] = "start-up";
const Bytes* currentInput = nullptr;

void reportCase()
{
    // Only async-signal-safe calls here.
    const char header[] = "\nvarnel_state_fuzz_corpus: failed on ";
    const char footer[] = "\ninput written to varnel-state-fuzz-failure.bin\n";
    (void) ! write (2, header, sizeof (header) - 1);
    (void) ! write (2, currentCase, strlen (currentCase));

    if (currentInput != nullptr)
    {
        const auto fd = open ("varnel-state-fuzz-failure.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (fd >= 0)
        {
            (void) ! write (fd, currentInput->data(), currentInput->size());
            close (fd);
            (void) ! write (2, footer, sizeof (footer) - 1);
        }
    }
}

void reportCrash (int signalNumber)
{
    reportCase();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

Bytes readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), {});
}

std::uint32_t nameHash (const std::string& name)
{
    std::uint32_t h = 2166136261u;

    for (const auto c : name)
        h = (h ^ (std::uint8_t) c) * 16777619u;

    return h;
}

/** One deterministic mutation: a truncation, bit flips, inserted bytes or a removed run. */
Bytes mutate (const Bytes& seed, std::mt19937& rng)
{
    // Bytes that matter to the block's form: markup, quotes, base-64 dots, digits, high bits.
    static constexpr std::uint8_t interesting[] = { '<', '>', '/', '"', '=', '.', '-', '0', '9', ' ', 0, 0x80, 0xff };
    auto bytes = seed;
    const auto pick = [&rng] (std::size_t n)
    { return n == 0 ? std::size_t (0) : (std::size_t) (rng() % n); };

    switch (rng() % 4)
    {
        case 0:
            bytes.resize (pick (bytes.size()));
            break;

        case 1:
            for (auto n = 1 + rng() % 4; n > 0 && ! bytes.empty(); --n)
                bytes[pick (bytes.size())] ^= (std::uint8_t) (1u << (rng() % 8));
            break;

        case 2:
            for (auto n = 1 + rng() % 8; n > 0; --n)
            {
                const auto value = rng() % 2 == 0 ? interesting[pick (std::size (interesting))] : (std::uint8_t) rng();
                bytes.insert (bytes.begin() + (std::ptrdiff_t) pick (bytes.size() + 1), value);
            }
            break;

        default:
        {
            const auto start = pick (bytes.size());
            const auto count = std::min (bytes.size() - start, (std::size_t) (1 + rng() % 16));
            bytes.erase (bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) (start + count));
            break;
        }
    }

    return bytes;
}

void run (const Bytes& input, const std::string& description)
{
    std::snprintf (currentCase, sizeof (currentCase), "%s", description.c_str());
    currentInput = &input;
    LLVMFuzzerTestOneInput (input.data(), input.size());
    currentInput = nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    std::uint32_t seed = 20240611;
    int mutations = 300;
    std::vector<std::filesystem::path> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--seed" && i + 1 < argc)
            seed = (std::uint32_t) std::strtoul (argv[++i], nullptr, 0);
        else if (arg == "--mutations" && i + 1 < argc)
            mutations = std::atoi (argv[++i]);
        else if (std::filesystem::is_directory (arg))
            for (const auto& entry : std::filesystem::directory_iterator (arg))
                files.push_back (entry.path());
        else
            files.push_back (arg);
    }

    if (files.empty())
    {
        std::fprintf (stderr, "usage: %s [--seed N] [--mutations N] <file or folder>...\n", argv[0]);
        return 2;
    }

    std::sort (files.begin(), files.end());

    for (const auto signalNumber : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal (signalNumber, reportCrash);

#ifdef VARNEL_ADDRESS_SANITIZER
    __sanitizer_set_death_callback (reportCase);
#endif

    LLVMFuzzerInitialize (&argc, &argv);

    for (const auto& file : files)
    {
        const auto name = file.filename().string();
        const auto input = readFile (file);
        run (input, name);

        for (int m = 0; m < mutations; ++m)
        {
            // Each case has its own generator, so one case can be regenerated alone.
            std::mt19937 rng (seed ^ nameHash (name) ^ ((std::uint32_t) m * 2654435761u));
            run (mutate (input, rng), name + " mutation " + std::to_string (m) + " (--seed " + std::to_string (seed) + ")");
        }
    }

    std::printf ("%zu seed files, %d mutations each (seed %u): no failure\n", files.size(), mutations, seed);
    return 0;
}

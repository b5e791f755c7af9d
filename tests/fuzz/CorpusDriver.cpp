// Runs a fuzz target without libFuzzer: every seed file, then a fixed series of
// mutations of each, so an ordinary test build checks the same invariants in seconds.
//
//   <driver> [--seed N] [--mutations N] [--timeout SECONDS] [--stall] <file or folder>...
//
// A failure, or one input that runs longer than the timeout (default 5 s), prints the
// case and writes its input to "<driver>-failure.bin" in the working folder; run the
// fuzzer or this driver on that file to reproduce it. --stall makes the first case wait
// past the timeout, to check the timeout itself.
#include "FuzzTarget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include <thread>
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

// What the crash handler and the watchdog report; set before each case.
char programName[128] = "fuzz-driver";
char failureFile[160] = "fuzz-driver-failure.bin";
char currentCase[512] = "start-up";
std::atomic<const Bytes*> currentInput { nullptr };
std::atomic<std::uint64_t> casesStarted { 0 };

void say (const char* text)
{
    (void) ! write (2, text, strlen (text));
}

void reportCase()
{
    // Only async-signal-safe calls here.
    say ("\n");
    say (programName);
    say (": failed on ");
    say (currentCase);

    if (const auto* input = currentInput.load())
    {
        const auto fd = open (failureFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (fd >= 0)
        {
            (void) ! write (fd, input->data(), input->size());
            close (fd);
            say ("\ninput written to ");
            say (failureFile);
        }
    }

    say ("\n");
}

/** Ends the process when one case runs longer than the limit: a hang is a failure too. */
void watch (double limitSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::duration<double> (limitSeconds);
    const auto slice = std::chrono::duration<double> (std::min (0.1, limitSeconds / 4.0));
    auto seen = casesStarted.load();
    auto since = Clock::now();

    for (;;)
    {
        std::this_thread::sleep_for (slice);
        const auto started = casesStarted.load();

        if (started != seen)
        {
            seen = started;
            since = Clock::now();
        }
        else if (currentInput.load() != nullptr && Clock::now() - since > limit)
        {
            std::fprintf (stderr, "\n%s: one input took longer than %g s (a hang?)", programName, limitSeconds);
            reportCase();
            std::_Exit (1);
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

void run (const Bytes& input, const std::string& description, double stallSeconds = 0.0)
{
    std::snprintf (currentCase, sizeof (currentCase), "%s", description.c_str());
    currentInput = &input;
    ++casesStarted;

    if (stallSeconds > 0.0)
        std::this_thread::sleep_for (std::chrono::duration<double> (stallSeconds));

    LLVMFuzzerTestOneInput (input.data(), input.size());
    currentInput = nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    std::uint32_t seed = 20240611;
    int mutations = 300;
    double timeoutSeconds = 5.0;
    bool stall = false;
    std::vector<std::filesystem::path> files;

    const auto name = std::filesystem::path (argv[0]).filename().string();
    std::snprintf (programName, sizeof (programName), "%s", name.c_str());
    std::snprintf (failureFile, sizeof (failureFile), "%s-failure.bin", name.c_str());

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--seed" && i + 1 < argc)
            seed = (std::uint32_t) std::strtoul (argv[++i], nullptr, 0);
        else if (arg == "--mutations" && i + 1 < argc)
            mutations = std::atoi (argv[++i]);
        else if (arg == "--timeout" && i + 1 < argc)
            timeoutSeconds = std::atof (argv[++i]);
        else if (arg == "--stall")
            stall = true;
        else if (std::filesystem::is_directory (arg))
            for (const auto& entry : std::filesystem::directory_iterator (arg))
                files.push_back (entry.path());
        else
            files.push_back (arg);
    }

    if (files.empty())
    {
        std::fprintf (stderr, "usage: %s [--seed N] [--mutations N] [--timeout SECONDS] [--stall] <file or folder>...\n", argv[0]);
        return 2;
    }

    std::sort (files.begin(), files.end());

    for (const auto signalNumber : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal (signalNumber, reportCrash);

#ifdef VARNEL_ADDRESS_SANITIZER
    __sanitizer_set_death_callback (reportCase);
#endif

    if (timeoutSeconds > 0.0)
        std::thread (watch, timeoutSeconds).detach();

    LLVMFuzzerInitialize (&argc, &argv);

    for (const auto& file : files)
    {
        const auto fileName = file.filename().string();
        const auto input = readFile (file);
        run (input, fileName, stall && &file == &files.front() ? 4.0 * timeoutSeconds + 1.0 : 0.0);

        for (int m = 0; m < mutations; ++m)
        {
            // Each case has its own generator, so one case can be regenerated alone.
            std::mt19937 rng (seed ^ nameHash (fileName) ^ ((std::uint32_t) m * 2654435761u));
            run (mutate (input, rng), fileName + " mutation " + std::to_string (m) + " (--seed " + std::to_string (seed) + ")");
        }
    }

    std::printf ("%zu seed files, %d mutations each (seed %u, at most %g s each): no failure\n", files.size(), mutations, seed, timeoutSeconds);
    return 0;
}

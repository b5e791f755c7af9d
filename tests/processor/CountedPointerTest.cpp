// The counted pointer that proxies and Dual mono's link reach hosted instances through:
// once a replacement returns, no thread is still inside the old target.
#include "processor/CountedPointer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Target
{
    std::atomic<int> inside { 0 };
    std::atomic<bool> gone { false };
};

TEST (CountedPointer, NoUseOutlivesAReplacement)
{
    varnel::CountedPointer<Target> pointer;
    std::atomic<bool> running { true };
    std::atomic<int> usedAfterGone { 0 }, uses { 0 };
    std::vector<std::thread> users;

    for (int t = 0; t < 4; ++t)
        users.emplace_back ([&]
                            {
                                while (running)
                                {
                                    // The use lives to the end of the loop body, so inside is
                                    // raised and lowered while the pointer still counts this
                                    // thread as a user.
                                    const varnel::CountedPointer<Target>::Use use (pointer);

                                    // There is no target before the first reset or after clear, so
                                    // an empty use is normal here.
                                    if (! use)
                                        continue;

                                    use->inside.fetch_add (1);

                                    if (use->gone.load())
                                        ++usedAfterGone;

                                    use->inside.fetch_sub (1);
                                    ++uses;
                                } });

    // Replaced on a thread of its own: a replacement that callers keep waiting must end
    // the test as a failure, not hang it.
    std::atomic<int> stillInside { 0 }, replacements { 0 };
    std::atomic<bool> replacing { true };
    std::thread replacer ([&]
                          {
                              auto current = std::make_unique<Target>();
                              pointer.reset (current.get());

                              // A full run makes at least 20000 replacements and sees at least
                              // 2000 uses; running going false ends it early.
                              while (running && (replacements < 20000 || uses < 2000))
                              {
                                  auto next = std::make_unique<Target>();
                                  pointer.reset (next.get());
                                  // Set once reset has returned, while current still owns the old
                                  // target: a late user then finds gone set or shows up in inside,
                                  // instead of reading freed memory. The move further down is what
                                  // deletes the old target.
                                  current->gone = true;

                                  if (current->inside.load() != 0)
                                      ++stillInside;

                                  current = std::move (next);
                                  ++replacements;
                              }

                              // The last target is destroyed when this lambda ends, while the
                              // users are still looping, so the pointer has to let go of it first.
                              pointer.clear();
                              replacing = false; });

    for (int i = 0; i < 30000 && replacing; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Read before running is cleared: clearing it also ends the replacer's loop, after which
    // replacing is false even if the time ran out.
    const auto finished = ! replacing.load();
    running = false;
    replacer.join();

    for (auto& u : users)
        u.join();

    EXPECT_TRUE (finished) << "callers kept the replacement waiting (" << replacements.load() << " done)";
    EXPECT_GT (uses.load(), 1000) << "the users never ran alongside";
    EXPECT_EQ (stillInside.load(), 0);
    EXPECT_EQ (usedAfterGone.load(), 0);
}
} // namespace

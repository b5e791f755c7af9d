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
                                    const varnel::CountedPointer<Target>::Use use (pointer);

                                    if (! use)
                                        continue;

                                    use->inside.fetch_add (1);

                                    if (use->gone.load())
                                        ++usedAfterGone;

                                    use->inside.fetch_sub (1);
                                    ++uses;
                                } });

    auto current = std::make_unique<Target>();
    pointer.reset (current.get());
    int stillInside = 0;

    for (int i = 0; i < 20000; ++i)
    {
        auto next = std::make_unique<Target>();
        pointer.reset (next.get());
        current->gone = true;

        if (current->inside.load() != 0)
            ++stillInside;

        current = std::move (next);
    }

    pointer.clear();
    running = false;

    for (auto& u : users)
        u.join();

    EXPECT_GT (uses.load(), 1000) << "the users never ran alongside";
    EXPECT_EQ (stillInside, 0);
    EXPECT_EQ (usedAfterGone.load(), 0);
}
} // namespace

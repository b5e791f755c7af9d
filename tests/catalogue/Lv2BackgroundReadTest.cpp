#include "CatalogueTestSupport.h"

#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace varnel;
using namespace varnel::test;

double millisecondsOf (const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Far above what a call that does not wait takes, far below a read of the installed
// plug-ins (seconds). Sanitizers slow everything, the read as much.
#if defined(__SANITIZE_THREAD__)
constexpr double kAtOnceMs = 2000.0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kAtOnceMs = 600.0;
#else
constexpr double kAtOnceMs = 200.0;
#endif

TEST (Lv2BackgroundRead, StartingAgainAndClickingDuringTheReadReturnAtOnce)
{
    TemporaryHome home;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::LV2PluginFormat());

    // As the editor's constructor starts it; a second window or instance starts again.
    prepareCatalogue (formats);
    ASSERT_TRUE (Lv2Registry::shared().isReading());

    EXPECT_LT (millisecondsOf ([&]
                               { prepareCatalogue (formats); }),
               kAtOnceMs);

    Catalogue early;
    EXPECT_LT (millisecondsOf ([&]
                               { early = buildCatalogue (formats); }),
               kAtOnceMs);
    ASSERT_TRUE (Lv2Registry::shared().isReading()) << "the read ended too soon to tell";
    EXPECT_EQ (early.formatsStillBeingRead, juce::StringArray { "LV2" });

    ASSERT_TRUE (Lv2Registry::shared().waitUntilRead (120000));
    const auto later = buildCatalogue (formats);
    EXPECT_TRUE (later.formatsStillBeingRead.isEmpty());
    EXPECT_GT (later.entries.size(), 300u);
}

TEST (Lv2BackgroundRead, DestroyingARegistryMidReadReturnsPromptly)
{
    auto registry = std::make_unique<Lv2Registry>();
    registry->startReading (Lv2Registry::searchPath());
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ASSERT_TRUE (registry->isReading()) << "the read ended too soon to tell";

    EXPECT_LT (millisecondsOf ([&]
                               { registry.reset(); }),
               kAtOnceMs);
}
} // namespace

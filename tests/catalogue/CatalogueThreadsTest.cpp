// The catalogue's entry points check the threads docs/threads.md gives them: each call
// made where it must not be is counted, at the place that says so.
#include "CatalogueTestSupport.h"

#include "catalogue/BundleCache.h"
#include "catalogue/CategoryMemory.h"
#include "catalogue/CheckedMutex.h"
#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Registry.h"
#include "catalogue/Vst3Describer.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using namespace varnel;
using namespace varnel::test;

// Runs the call on a fresh thread and returns only after it has finished. That is why callers can
// capture locals by reference and read what the call wrote, such as a bool, straight afterwards
// without a lock. An exception escaping the call would end the whole program, not just fail the
// test.
void onAnotherThread (const std::function<void()>& call)
{
    std::thread (call).join();
}

void onTheAudioThread (const std::function<void()>& call)
{
    // No second thread starts here: the call runs on the test's own thread, and this scoped object
    // is what makes the checks take it for an audio callback. It has to be a named local, since a
    // temporary would be gone before the call began.
    const threadChecks::AudioCallback audio;
    call();
}

TEST (CatalogueThreads, EachEntryPointCountsACallOnAThreadItMustNotRunOn)
{
    // Declared before the objects below, so it is destroyed after them: the redirected variables
    // and the folder outlast whatever uses them.
    TemporaryHome home;
    const auto lv2Folder = home.home().getChildFile ("lv2");
    writeLv2Bundle (lv2Folder.getChildFile ("verb.lv2"), "urn:varnel:verb", "a lv2:Plugin ; doap:name \"Verb\" ;" + kLv2AudioPorts);
    const juce::FileSearchPath locations (lv2Folder.getFullPathName());
    Vst3FormatIn vst3 (home.vst3());
    BundleCache cache;
    Lv2Registry registry;
    Vst3Describer describer ({ juce::File ("/nonexistent/varnel-helper"), std::nullopt, 5000 });
    juce::PluginDescription shown;
    shown.fileOrIdentifier = "/x.vst3";
    shown.category = "Fx|EQ";

    struct Case
    {
        const char* what;
        std::function<void()> call;
        // The ending expected of the first violation's source path. Matching only the ending keeps
        // the test independent of where the sources were built.
        const char* file;
    };

    const Case cases[] = {
        { "the registry's read on the message thread", [&]
          { registry.read (locations); },
          "Lv2Registry.cpp" },
        { "asking the registry off the message thread", [&]
          { onAnotherThread ([&]
                             { registry.ask (locations); }); },
          "Lv2Registry.cpp" },
        { "starting a read off the message thread", [&]
          { onAnotherThread ([&]
                             { registry.startReading (locations); }); },
          "Lv2Registry.cpp" },
        { "a catalogue built on the audio thread", [&]
          { onTheAudioThread ([&]
                              { buildCatalogue ({}, {}); }); },
          "CatalogueBuilder.cpp" },
        { "VST3 bundles described on the audio thread", [&]
          { onTheAudioThread ([&]
                              { cache.describe ("search", {}); }); },
          "BundleCache.cpp" },
        { "VST3 modules asked about on the audio thread", [&]
          { onTheAudioThread ([&]
                              { describer.ask ({ "/x.vst3" }); }); },
          "Vst3Describer.cpp" },
        { "a module described in a helper from the audio thread", [&]
          { onTheAudioThread ([&]
                              { describeInHelper (juce::File ("/nonexistent/varnel-helper"), "/x.vst3", 5000); }); },
          "Vst3Describer.cpp" },
        { "a category remembered off the message thread", [&]
          { onAnotherThread ([&]
                             { rememberCategory (shown, home.config().getChildFile ("memory.json")); }); },
          "CategoryMemory.cpp" },
        { "LV2 units read off the message thread", [&]
          { onAnotherThread ([&]
                             { lv2PortUnits ("urn:varnel:verb", locations); }); },
          "Lv2PortUnits.cpp" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared for each case, so that the count and the first violation both belong to this
        // call alone.
        threadChecks::resetViolations();
        c.call();
        // A call can leave a read running after it returns, as startReading may. Waiting here
        // keeps that work from overlapping the next case's reset and count.
        ASSERT_TRUE (registry.waitUntilRead (60000));
        // One call may pass through several checks, so the test asks for at least one violation
        // and then looks at where the first was noticed.
        EXPECT_GE (threadChecks::violations(), 1);
        const auto first = threadChecks::firstViolation();
        EXPECT_TRUE (first.file != nullptr && juce::String (first.file).endsWith (c.file)) << (first.file != nullptr ? first.file : "none");
    }

    // The same calls where they belong pass every check.
    threadChecks::resetViolations();
    // The read and describeInHelper are the two calls made off the test's thread in this part; the
    // others run directly on it, because it counts as the message thread.
    readOnAToolThread (registry, locations);
    registry.ask (locations);
    ASSERT_TRUE (registry.waitUntilRead (60000));
    buildCatalogue ({ &vst3 }, {});
    cache.describe ("search", {});
    describer.ask ({ "/x.vst3" });
    onAnotherThread ([&]
                     { describeInHelper (juce::File ("/nonexistent/varnel-helper"), "/x.vst3", 5000); });
    rememberCategory (shown, home.config().getChildFile ("memory.json"));
    lv2PortUnits ("urn:varnel:verb", locations);
    EXPECT_EQ (threadChecks::violations(), 0) << threadChecks::firstViolation().file << ":" << threadChecks::firstViolation().line;
    threadChecks::resetViolations();
}

TEST (CatalogueThreads, ACheckedMutexKnowsWhetherThisThreadHoldsIt)
{
    CheckedMutex mutex;
    const auto heldElsewhere = [&]
    {
        // Starts as the wrong answer, so the check below cannot pass unless the other thread
        // really wrote its result.
        bool held = true;
        onAnotherThread ([&]
                         { held = mutex.isHeldByThisThread(); });
        return held;
    };

    EXPECT_FALSE (mutex.isHeldByThisThread());

    {
        const std::lock_guard<CheckedMutex> guard (mutex);
        EXPECT_TRUE (mutex.isHeldByThisThread());
        EXPECT_FALSE (heldElsewhere());
    }

    EXPECT_FALSE (mutex.isHeldByThisThread());
    ASSERT_TRUE (mutex.try_lock());
    EXPECT_TRUE (mutex.isHeldByThisThread());

    // Starts true for the same reason: only a try_lock that fails on the other thread can turn it
    // false. The lock from line to line above is still held here, so the second attempt has to be
    // refused.
    bool takenElsewhere = true;
    onAnotherThread ([&]
                     { takenElsewhere = mutex.try_lock(); });
    EXPECT_FALSE (takenElsewhere);
    mutex.unlock();
    EXPECT_FALSE (mutex.isHeldByThisThread());
}
} // namespace

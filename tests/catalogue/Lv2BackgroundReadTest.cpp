#include "CatalogueTestSupport.h"

#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

namespace
{
using namespace varnel;
using namespace varnel::test;

/** Far beyond any read of a test's folder: reached only when what a test checks is broken. */
constexpr int kHangMs = 60000;

/** Where the registry's reader waits after its first plug-in, until the test opens the
    latch or the registry goes; the test learns exactly when the reader is there. A latch
    still shut after kHangMs lets go by itself and says so: whatever the test did in the
    meantime waited for the read. */
class ReadLatch
{
public:
    ~ReadLatch() { open(); }

    Lv2Registry::PluginReadHook hook()
    {
        return [this] (const std::atomic<bool>& stopping)
        { arrive (stopping); };
    }

    bool waitUntilReached() { return reached.wait (kHangMs); }
    void open() { opened.signal(); }
    int arrivals() const { return numArrivals.load(); }
    bool letGoByItself() const { return timedOut.load(); }

private:
    void arrive (const std::atomic<bool>& stopping)
    {
        if (numArrivals++ > 0)
            return;

        reached.signal();
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) kHangMs;

        while (! opened.wait (1) && ! stopping)
        {
            if (juce::Time::getMillisecondCounter() > end)
            {
                timedOut = true;
                return;
            }
        }
    }

    juce::WaitableEvent reached { true }, opened { true };
    std::atomic<int> numArrivals { 0 };
    std::atomic<bool> timedOut { false };
};

/** A folder of the test's own: three effects and an instrument, which is not listed. */
juce::File writeLv2Folder (const TemporaryHome& home)
{
    const auto folder = home.home().getChildFile ("lv2");

    for (const auto* name : { "Alpha", "Beta", "Gamma" })
        writeLv2Bundle (folder.getChildFile (juce::String (name) + ".lv2"), "urn:varnel:" + juce::String (name).toLowerCase(),
                        "a lv2:Plugin, lv2:DelayPlugin ; doap:name \"" + juce::String (name) + "\" ;" + kLv2AudioPorts);

    writeLv2Bundle (folder.getChildFile ("synth.lv2"), "urn:varnel:synth", "a lv2:Plugin, lv2:InstrumentPlugin ; doap:name \"Synth\" ;" + kLv2AudioPorts);
    return folder;
}

TEST (Lv2BackgroundRead, StartingAgainAndClickingDuringTheReadNeverWaitForIt)
{
    TemporaryHome home;
    const ScopedVariable path ("LV2_PATH", writeLv2Folder (home).getFullPathName().toRawUTF8());
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::LV2PluginFormat());

    // The process's registry outlives the test; so does what its hook holds.
    auto latch = std::make_shared<ReadLatch>();
    Lv2Registry::shared().setPluginReadHook ([latch] (const std::atomic<bool>& stopping)
                                             { latch->hook() (stopping); });

    // As the editor's constructor starts it; a second window or instance starts again.
    prepareCatalogue (formats);
    ASSERT_TRUE (latch->waitUntilReached());
    EXPECT_TRUE (Lv2Registry::shared().isReading());

    prepareCatalogue (formats);
    const auto early = buildCatalogue (formats);
    EXPECT_FALSE (latch->letGoByItself()) << "starting again or building waited for the read";
    EXPECT_TRUE (Lv2Registry::shared().isReading());
    EXPECT_EQ (early.formatsStillBeingRead, juce::StringArray { "LV2" });
    EXPECT_TRUE (early.entries.empty());

    latch->open();
    ASSERT_TRUE (Lv2Registry::shared().waitUntilRead (kHangMs));
    const auto later = buildCatalogue (formats);
    EXPECT_TRUE (later.formatsStillBeingRead.isEmpty());

    std::set<juce::String> listed;

    for (const auto& entry : later.entries)
        listed.insert (entry.fileOrIdentifier);

    EXPECT_EQ (listed, (std::set<juce::String> { "urn:varnel:alpha", "urn:varnel:beta", "urn:varnel:gamma" }));
    ASSERT_TRUE (Lv2Registry::shared().waitUntilRead (kHangMs));
    Lv2Registry::shared().setPluginReadHook ({});
}

TEST (Lv2BackgroundRead, DestroyingARegistryMidReadStopsAfterThePluginBeingRead)
{
    TemporaryHome home;
    const juce::FileSearchPath locations (writeLv2Folder (home).getFullPathName());
    ReadLatch latch;
    auto registry = std::make_unique<Lv2Registry>();
    registry->setPluginReadHook (latch.hook());

    registry->startReading (locations);
    ASSERT_TRUE (latch.waitUntilReached());
    ASSERT_TRUE (registry->isReading());

    // The latch stays shut: only the registry going lets the reader past it.
    registry.reset();
    EXPECT_FALSE (latch.letGoByItself()) << "the registry's destructor waited for the whole read";
    EXPECT_EQ (latch.arrivals(), 1) << "the reader went on to the next plug-in after it was stopped";
}
} // namespace

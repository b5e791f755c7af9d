// An LV2 folder whose manifest never ends or crashes the LV2 library, on LV2_PATH: making
// and running a processor never reads it, and hosting in the helper builds no LV2 world here.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "processor/SharedLv2Format.h"
#include "remotehost/RemotePluginInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace
{
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;

// Hosts plug-ins while LV2_PATH points at folders whose manifests block, never end or nest very
// deeply, and checks that audio still comes out. An Lv2Path object sets the variable before
// preparedRig makes the processor, and puts the old value back at the end of its scope. The first
// two tests run in both process modes, with the plug-in in the helper and in the host's process.
// SharedLv2Format::processHasFormat tells whether this process has built the LV2 format, which
// hosting a VST3, or an LV2 in the helper, must not cause.
constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";

/** LV2_PATH as given for the life of the object, or unset (null). */
class Lv2Path
{
public:
    explicit Lv2Path (const char* value)
    {
        // Copied into a string before the change below, because setenv and unsetenv may invalidate
        // the pointer that getenv returned.
        if (const auto* old = std::getenv ("LV2_PATH"))
            previous = old;

        if (value != nullptr)
            setenv ("LV2_PATH", value, 1);
        else
            unsetenv ("LV2_PATH");
    }

    ~Lv2Path()
    {
        if (previous)
            setenv ("LV2_PATH", previous->c_str(), 1);
        else
            unsetenv ("LV2_PATH");
    }

private:
    // Empty when the variable was not set at all, which differs from set to an empty string; the
    // destructor unsets it only in the first case.
    std::optional<std::string> previous;
};

/** A processor in the given process mode, prepared, with the helper this build made. */
std::unique_ptr<ProcessorRig> preparedRig (bool ownProcess)
{
    auto rig = std::make_unique<ProcessorRig>();
    rig->processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    rig->processor->setOwnProcess (ownProcess);
    rig->processor->setNonRealtime (true);
    rig->prepare (48000.0, 256);
    return rig;
}

void expectSound (const ProcessorRig& rig)
{
    const auto out = rig.run (varnel::test::makeStereoSignal (9600), 256);
    // A test for sound, not for accuracy: the left channel's peak over 0.2 seconds (9600 samples
    // at 48 kHz) has to pass 0.01, which is -40 dB.
    EXPECT_GT (out.getMagnitude (0, 0, 9600), 0.01f);
}

TEST (HostileLv2Folder, MakingAndRunningAProcessorThatHostsAVst3NeverReadsIt)
{
    struct Folder
    {
        const char* what;
        // Gets the path of a manifest that does not exist yet and creates it.
        std::function<void (const juce::File& manifest)> make;
    };

    // Opening a pipe for reading blocks until someone opens it for writing, which nobody does
    // here, so a reader would hang.
    const Folder folders[] = {
        { "a manifest that is a pipe", [] (const juce::File& manifest)
          { ASSERT_EQ (mkfifo (manifest.getFullPathName().toRawUTF8(), 0644), 0); } },
        { "a manifest nested 40,000 levels deep", [] (const juce::File& manifest)
          {
              // Builds one balanced Turtle statement: 40,000 opening brackets, as many closing
              // ones and a final dot. Only its depth is unusual, which strains a parser that
              // recurses once per level.
              juce::String text ("<urn:varnel:deep> ");

              for (int i = 0; i < 40000; ++i)
                  text << "<urn:p> [ ";

              for (int i = 0; i < 40000; ++i)
                  text << "] ";

              ASSERT_TRUE (manifest.replaceWithText (text + ".\n"));
          } },
    };

    for (const auto& folder : folders)
    {
        const juce::TemporaryFile place;
        const auto bundle = place.getFile().getChildFile ("hostile.lv2");
        ASSERT_TRUE (bundle.createDirectory());
        folder.make (bundle.getChildFile ("manifest.ttl"));
        const Lv2Path path (place.getFile().getFullPathName().toRawUTF8());

        for (const bool own : { true, false })
        {
            SCOPED_TRACE (juce::String (folder.what) + (own ? ", in the helper" : ", in the host's process"));
            const auto rig = preparedRig (own);
            ASSERT_TRUE (loadAndWait (*rig->processor, varnel::test::fixture ("Fixture Gain"), varnel::Mode::stereo));
            ASSERT_EQ (rig->processor->getNumInstances(), 1) << rig->processor->getStatusText();
            expectSound (*rig);
            // Asked after loading and rendering, with the processor still alive, so it covers
            // construction, hosting and playing.
            EXPECT_FALSE (varnel::SharedLv2Format::processHasFormat());
        }

        // TemporaryFile deletes a plain file or an empty folder, so the bundle inside has to go
        // first.
        place.getFile().deleteRecursively();
    }
}

TEST (HostileLv2Folder, AManifestThatIsNoRegularFileDoesNotStopHostingTheOthers)
{
    const juce::TemporaryFile place;
    ASSERT_TRUE (place.getFile().getChildFile ("pipe.lv2").createDirectory());
    ASSERT_TRUE (place.getFile().getChildFile ("device.lv2").createDirectory());
    ASSERT_EQ (mkfifo (place.getFile().getChildFile ("pipe.lv2/manifest.ttl").getFullPathName().toRawUTF8(), 0644), 0);
    // Reading /dev/zero yields bytes without end, so a reader that follows this link never reaches
    // the end of the file.
    ASSERT_EQ (symlink ("/dev/zero", place.getFile().getChildFile ("device.lv2/manifest.ttl").getFullPathName().toRawUTF8()), 0);
    // LV2_PATH replaces the default search path, so the system folder has to be named too, or the
    // SC4 plug-in would not be found.
    const Lv2Path path (("/usr/lib/lv2:" + place.getFile().getFullPathName()).toRawUTF8());

    for (const bool own : { true, false })
    {
        SCOPED_TRACE (own ? "in the helper" : "in the host's process");
        const auto rig = preparedRig (own);
        ASSERT_TRUE (loadAndWait (*rig->processor, varnel::test::describeByIdentifier ("LV2", kSc4), varnel::Mode::stereo));
        ASSERT_EQ (rig->processor->getNumInstances(), 1) << rig->processor->getStatusText();
        expectSound (*rig);
    }

    place.getFile().deleteRecursively();
}

TEST (HostileLv2Folder, HostingAnLv2InTheHelperBuildsNoLv2WorldHere)
{
    const Lv2Path path (nullptr);
    const auto rig = preparedRig (true);
    EXPECT_FALSE (varnel::SharedLv2Format::processHasFormat()) << "made by constructing the processor";

    ASSERT_TRUE (loadAndWait (*rig->processor, varnel::test::describeByIdentifier ("LV2", kSc4), varnel::Mode::dualMono));
    ASSERT_EQ (rig->processor->getNumInstances(), 2) << rig->processor->getStatusText();
    // The remote type proves that the plug-in runs in the helper; otherwise the check on the LV2
    // format below would say little about that mode.
    EXPECT_NE (dynamic_cast<varnel::remotehost::RemotePluginInstance*> (rig->processor->getInstance (0)), nullptr);
    expectSound (*rig);
    EXPECT_FALSE (varnel::SharedLv2Format::processHasFormat());

    // In the host's process the same load makes the world, as it must.
    rig->processor->setOwnProcess (false);
    // Changing the process mode reloads the chosen plug-in by itself, so there is only a wait here
    // and no new loadPlugin call.
    ASSERT_TRUE (varnel::test::waitForLoad (*rig->processor));
    ASSERT_EQ (rig->processor->getNumInstances(), 2) << rig->processor->getStatusText();
    EXPECT_TRUE (varnel::SharedLv2Format::processHasFormat());
    expectSound (*rig);
}
} // namespace

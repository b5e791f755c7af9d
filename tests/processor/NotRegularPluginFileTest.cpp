// A hosted plug-in's binary that is not a regular file (a pipe, whose opening never returns,
// or a link to a device) is refused before it is opened, in the helper and in the host's
// process alike, with a status that names it.
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;

/** LV2_PATH set for the life of the object. */
class Lv2PathSet
{
public:
    explicit Lv2PathSet (const juce::File& folder)
    {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid once setenv has replaced the variable.
        if (const auto* old = std::getenv ("LV2_PATH"))
            previous = old;

        setenv ("LV2_PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~Lv2PathSet()
    {
        if (previous)
            setenv ("LV2_PATH", previous->c_str(), 1);
        else
            unsetenv ("LV2_PATH");
    }

private:
    // Empty means that the variable was not set at all, which is different from set to an empty
    // text; the destructor then removes it instead of writing something back.
    std::optional<std::string> previous;
};

using MakeBinary = std::function<void (const juce::File& binary)>;

// Google Test's ASSERT macros need a function that returns void, hence the shape of MakeBinary. A
// failed assertion leaves only this function: the caller goes on, with the test already marked as
// failed.
void aPipe (const juce::File& binary)
{
    ASSERT_EQ (mkfifo (binary.getFullPathName().toRawUTF8(), 0755), 0);
}

// The link itself is an ordinary directory entry, and /dev/zero opens at once but has no end to
// its data. The check must look at what the link leads to, not merely at whether the path exists.
void aLinkToADevice (const juce::File& binary)
{
    ASSERT_EQ (symlink ("/dev/zero", binary.getFullPathName().toRawUTF8()), 0);
}

/** A VST3 bundle whose module is made as given; its description and binary. */
std::pair<juce::PluginDescription, juce::File> vst3Bundle (const juce::File& folder, const MakeBinary& make)
{
    // A VST3 bundle on Linux keeps its module in a folder named after the machine, such as
    // x86_64-linux. Asking uname puts the binary where a loader on this machine looks, so the test
    // reaches it on other architectures as well.
    utsname machine {};
    uname (&machine);
    const auto bundle = folder.getChildFile ("Odd.vst3");
    const auto binary = bundle.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux").getChildFile ("Odd.so");
    // The folders must exist before make() runs, since neither mkfifo nor symlink creates missing
    // parents.
    binary.getParentDirectory().createDirectory();
    make (binary);

    // Filled in by hand, because a scan would have to open the very module that must not be
    // opened.
    juce::PluginDescription d;
    d.name = "Odd";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = bundle.getFullPathName();
    return { d, binary };
}

/** An LV2 bundle whose metadata is whole and whose library is made as given. */
std::pair<juce::PluginDescription, juce::File> lv2Bundle (const juce::File& folder, const MakeBinary& make)
{
    const auto bundle = folder.getChildFile ("odd.lv2");
    bundle.createDirectory();
    // The manifest ties the URI to odd.so and odd.ttl, and odd.ttl describes one audio input and
    // one output. With the metadata complete, the library is the only thing left for a load to
    // stumble over.
    bundle.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                                          "<urn:varnel:odd> a lv2:Plugin ; lv2:binary <odd.so> ; rdfs:seeAlso <odd.ttl> .\n");
    bundle.getChildFile ("odd.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                     "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                                     "<urn:varnel:odd> a lv2:Plugin ; doap:name \"Odd\" ;"
                                                     " lv2:port [ a lv2:AudioPort, lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,"
                                                     " [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n");
    const auto binary = bundle.getChildFile ("odd.so");
    make (binary);

    juce::PluginDescription d;
    d.name = "Odd";
    d.pluginFormatName = "LV2";
    // The description holds only the URI, not a path. The bundle can be found just because
    // Lv2PathSet points LV2_PATH at its folder.
    d.fileOrIdentifier = "urn:varnel:odd";
    return { d, binary };
}

TEST (NotRegularPluginFile, IsRefusedBeforeItIsOpenedInBothProcesses)
{
    using MakeBundle = std::pair<juce::PluginDescription, juce::File> (*) (const juce::File&, const MakeBinary&);

    struct Case
    {
        const char* what;
        MakeBundle bundle;
        MakeBinary binary;
    };

    const Case cases[] = {
        { "a VST3 module that is a pipe", vst3Bundle, aPipe },
        { "a VST3 module that links to a device", vst3Bundle, aLinkToADevice },
        { "an LV2 library that is a pipe", lv2Bundle, aPipe },
        { "an LV2 library that links to a device", lv2Bundle, aLinkToADevice },
    };

    for (const auto& c : cases)
    {
        for (const bool own : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (own ? ", in the helper" : ", in the host's process"));
            // Only the unique path is wanted from TemporaryFile; a folder is made there. Its
            // destructor cannot remove a folder that still has contents, which is why the loop's
            // last line deletes it recursively.
            const juce::TemporaryFile place;
            ASSERT_TRUE (place.getFile().createDirectory());
            const auto [description, binary] = c.bundle (place.getFile(), c.binary);
            // Set before the rig is made, so that both the host's lookup and a helper process,
            // which inherits the environment, see the folder. Being declared first, it also
            // outlives the rig and restores the variable only after the processor is gone.
            const Lv2PathSet path (place.getFile());

            ProcessorRig rig;
            rig.processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
            rig.processor->setOwnProcess (own);
            rig.prepare (48000.0, 256);

            // That the load ends at all is half of the test, since opening the pipe would wait for
            // a writer that never comes. The refusal itself shows in the zero instances and the
            // status below.
            ASSERT_TRUE (loadAndWait (*rig.processor, description, varnel::Mode::stereo));
            EXPECT_EQ (rig.processor->getNumInstances(), 0);
            // The status must name the binary inside the bundle, not the bundle or the URI. For
            // LV2 that path is not in the description and has to come from the manifest.
            EXPECT_TRUE (rig.processor->getStatusText().contains (binary.getFullPathName() + " is not a regular file")) << rig.processor->getStatusText();

            // The host's own calls go on: nothing waits for the binary.
            rig.processor->releaseResources();
            rig.prepare (48000.0, 256);
            const auto out = rig.run (varnel::test::makeStereoSignal (4800), 256);
            // With nothing hosted the signal must still pass through; silence would mean that the
            // refused load had cost the host its audio.
            EXPECT_GT (out.getMagnitude (0, 0, 4800), 0.01f);
            place.getFile().deleteRecursively();
        }
    }
}
} // namespace

// The built Korrin Varnel running its plug-in in a helper process, its window open with the
// hosted interface, in a host that does nothing for X: an X server of its own and Xlib's
// default error handler, which ends the process at any X error (the framework sets none in
// a plug-in). The helper dies under the open interface; the window stays and closes, and
// the host lives. Runs alone on a fresh server (see CMakeLists.txt).
#include "HostedVarnel.h"
#include "support/PluginWindow.h"
#include "fixtures/FixturePaths.h"
#include "fixtures/FixtureVariants.h"
#include "support/Hosting.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

using namespace varnel::test;

namespace
{
constexpr int kHeightWithoutInterface = 357;

/** Whether the process was started as a hosting helper, with its socket: the chooser's
    readers (varnel-helper --lv2-catalogue, --describe) come and go on their own. */
bool hostsAPlugin (const juce::File& process)
{
    juce::MemoryBlock arguments;
    process.getChildFile ("cmdline").loadFileAsData (arguments);
    return std::string (static_cast<const char*> (arguments.getData()), arguments.getSize()).find ("--socket") != std::string::npos;
}

/** The hosting helper processes this process started, by their status files. */
std::vector<int> helperChildren()
{
    std::vector<int> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto parent = juce::StringArray::fromTokens (afterName, " ", {})[1].getIntValue();

        if (parent == (int) getpid() && stat.contains ("(varnel-helper)") && hostsAPlugin (entry.getFile()))
            found.push_back (entry.getFile().getFileName().getIntValue());
    }

    return found;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;

    return nullptr;
}
} // namespace

TEST (BareDisplayHelper, AHelperThatDiesUnderItsOpenInterfaceEndsNothingElse)
{
    setenv ("VARNEL_BENCH_HOSTED", faultFixturePath ("Fixture Fault").getFullPathName().toRawUTF8(), 1);
    setenv ("VARNEL_BENCH_PROCESS", "own", 1);
    varnel::render::HostedVarnel varnel (juce::File (VARNEL_VST3_BUNDLE), 48000.0, 256);
    unsetenv ("VARNEL_BENCH_HOSTED");
    unsetenv ("VARNEL_BENCH_PROCESS");
    auto& plugin = varnel.plugin();
    plugin.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (pumpUntil ([&]
                            { return parameterNamed (plugin, "Fault") != nullptr; },
                            20000))
        << "the fault fixture was not hosted";
    const auto helpers = helperChildren();
    ASSERT_EQ (helpers.size(), 1u) << "the plug-in runs in no helper";

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        const PluginWindow window (*editor);
        ASSERT_TRUE (pumpUntil ([&]
                                { return editor->getHeight() != kHeightWithoutInterface; },
                                5000))
            << "no hosted interface";

        // A crash in its next block; the blocks play until the helper is gone.
        parameterNamed (plugin, "Fault")->setValueNotifyingHost ((float) varnel::fixture::FaultKind::crashInProcess / (float) (std::size (varnel::fixture::faultNames) - 1));
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    buffer.clear();
                                    plugin.processBlock (buffer, midi);
                                    return ::kill (helpers[0], 0) != 0 && errno == ESRCH; }));
        EXPECT_GT (editor->getHeight(), 0);
    }

    // Closed at once, as a user may: before or after the window system has said the helper's
    // window is gone, no X call of this process may name it.
    editor.reset();
    plugin.releaseResources();
    EXPECT_TRUE (helperChildren().empty());
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // A server that a window manager or another client prepared would hide the faults.
    if (std::getenv ("DISPLAY") == nullptr || xAtomExists ("WM_PROTOCOLS"))
    {
        std::cerr << "needs a fresh X server of its own: run it under xvfb-run -a\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

// varnel-render hosting a plug-in that crashes or hangs, through Korrin Varnel's helper
// process: the renderer ends with one line naming the plug-in and where the render
// was, exit status 1 and no file; a hang ends at SIGTERM, with the helper killed.
#include "RenderRun.h"
#include "fixtures/FixturePaths.h"
#include "fixtures/FixtureVariants.h"
#include "tools/render/HostingState.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace varnel::test;
using varnel::fixture::FaultKind;

namespace
{
constexpr int kBlock = 512;
// Within the built-in test signal's 5 s; the faults' blocks count the two hundred or so
// of silence before the render too.
static_assert (450 * kBlock / kRate < 5.0);

juce::String faultFixture (const char* name = "Fixture Fault")
{
    return faultFixturePath (name).getFullPathName();
}

/** The fault fixture's state, as the framework's VST3 host saves it, armed with a fault
    in its Nth block. Written directly: a host hears of a VST3's values only through
    its processing, which would set the fault off here. */
juce::MemoryBlock faultState (FaultKind fault, int atBlock)
{
    juce::XmlElement tree ("FIXTURE");

    for (const auto& [id, value] : { std::pair<const char*, int> { "fault", (int) fault }, { "faultBlock", atBlock } })
    {
        auto* parameter = tree.createNewChildElement ("PARAM");
        parameter->setAttribute ("id", id);
        parameter->setAttribute ("value", value);
    }

    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (tree, component);
    return varnel::render::wrapForVst3Host (component);
}

/** The seconds of "crashed at M:SS.mmm into the render", or -1 when the text has none. */
double crashSeconds (const juce::String& text)
{
    const auto time = text.fromFirstOccurrenceOf (" crashed at ", false, false).upToFirstOccurrenceOf (" into the render", false, false);

    if (! time.containsOnly ("0123456789:.") || ! time.containsChar (':'))
        return -1.0;

    return time.upToFirstOccurrenceOf (":", false, false).getIntValue() * 60.0 + time.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
}

/** The helpers that host plug-ins ("--socket"; not one describing a module) whose parent
    is pid, living or not yet reaped. */
std::set<int> helpersOf (int parent)
{
    std::set<int> found;
    auto* dir = opendir ("/proc");

    while (auto* entry = dir != nullptr ? readdir (dir) : nullptr)
    {
        const auto stat = juce::File ("/proc").getChildFile (entry->d_name).getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();

        // The arguments, each ended by a zero byte.
        juce::MemoryBlock command;
        juce::File ("/proc").getChildFile (entry->d_name).getChildFile ("cmdline").loadFileAsData (command);
        const auto* bytes = static_cast<const char*> (command.getData());
        const auto program = bytes != nullptr ? std::strlen (bytes) : 0;
        const auto hosts = program + 9 <= command.getSize() && std::strncmp (bytes + program + 1, "--socket", 8) == 0;

        if (stat.contains ("(varnel-helper)") && afterName.fromFirstOccurrenceOf (" ", false, false).getIntValue() == parent && hosts)
            found.insert (juce::String (entry->d_name).getIntValue());
    }

    if (dir != nullptr)
        closedir (dir);

    return found;
}

bool isRunning (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && stat.fromLastOccurrenceOf (")", false, false).trim()[0] != 'Z';
}

template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs = 60000)
{
    for (const auto start = juce::Time::getMillisecondCounter(); ! condition();)
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

struct CrashCase
{
    const char* what;
    juce::StringArray options;
    // A crash during the render: where it may be at most, from the fault's block.
    int atBlock;
    // Otherwise what the line says.
    const char* message;
};

TEST (CrashRender, AHostedPluginThatCrashesEndsTheRenderWithWhereItWasAndNoFile)
{
    Folder inputs, outputs;
    const auto state = [&] (const char* name, FaultKind fault, int atBlock)
    {
        const auto block = faultState (fault, atBlock);
        EXPECT_TRUE (inputs.file (name).replaceWithData (block.getData(), block.getSize()));
        return inputs.file (name).getFullPathName();
    };

    const CrashCase cases[] = {
        { "a segfault in the 350th block", { "--plugin", faultFixture(), "--state-in", state ("350.state", FaultKind::crashInProcess, 350) }, 350, nullptr },
        { "an abort in the 450th block, Dual mono", { "--plugin", faultFixture(), "--mode", "dual", "--state-in", state ("abort.state", FaultKind::abortInProcess, 450) }, 450, nullptr },
        { "a segfault in the 2nd block, before the render", { "--plugin", faultFixture(), "--state-in", state ("2.state", FaultKind::crashInProcess, 2) }, 0, "varnel-render: Fixture Fault crashed at 0:00.000 into the render" },
        { "a segfault in prepare", { "--plugin", faultFixture(), "--state-in", state ("prepare.state", FaultKind::crashInPrepare, 1) }, 0, "varnel-render: Korrin Varnel: Fixture Fault crashed" },
        // Described in a helper, which crashes; the helper that loads it by its bundle too.
        { "a segfault while it is created", { "--plugin", faultFixture ("Fixture Fault Start") }, 0, "varnel-render: Korrin Varnel: Fixture Fault Start crashed (Segmentation fault) while loading" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        outputs.file ("out.wav").replaceWithText ("an earlier render");

        auto args = c.options;
        args.addArray ({ "--process", "own", "-o", outputs.file ("out.wav").getFullPathName() });
        const auto run = runRender (args, juce::ChildProcess::wantStdErr);

        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << "one line: " << run.output;

        if (c.message != nullptr)
        {
            EXPECT_TRUE (run.output.startsWith (c.message)) << run.output;
        }
        else
        {
            // The fault's block counts the silence before the render too.
            const auto seconds = crashSeconds (run.output);
            EXPECT_TRUE (run.output.startsWith ("varnel-render: Fixture Fault crashed at ")) << run.output;
            EXPECT_GT (seconds, 0.0) << run.output;
            EXPECT_LE (seconds, c.atBlock * kBlock / kRate) << run.output;
        }

        EXPECT_EQ (outputs.names(), juce::StringArray ({ "out.wav" }));
        EXPECT_EQ (outputs.file ("out.wav").loadFileAsString(), "an earlier render");
    }

    // In the renderer's own process the same crash is the renderer's.
    const auto inProcess = runRender ({ "--plugin", faultFixture(), "--state-in", inputs.file ("350.state").getFullPathName(), "--process", "in" },
                                      juce::ChildProcess::wantStdErr);
    EXPECT_FALSE (inProcess.output.contains ("crashed at")) << inProcess.output;
}

TEST (CrashRender, SigtermEndsARenderWhosePluginHangsAndKillsItsHelper)
{
    Folder inputs, outputs;
    const auto state = faultState (FaultKind::hangInProcess, 1);
    ASSERT_TRUE (inputs.file ("hang.state").replaceWithData (state.getData(), state.getSize()));
    const auto target = outputs.file ("out.wav");
    target.replaceWithText ("an earlier render");

    const juce::StringArray args { VARNEL_RENDER_EXE, "--vst3", VARNEL_VST3_BUNDLE, "--plugin", faultFixture(), "--process", "own",
                                   "--state-in", inputs.file ("hang.state").getFullPathName(), "-o", target.getFullPathName() };
    std::vector<char*> argv;

    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));

    argv.push_back (nullptr);

    const auto errors = inputs.file ("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);

    // The renderer's own check of the plug-in hangs in its first block and is given up
    // on; the helper that follows is the render's, which hangs in its first block for
    // good (an offline render waits without a deadline). The unfinished file is there.
    std::set<int> seen;
    int renderHelper = -1;
    ASSERT_TRUE (waitUntil ([&]
                            {
                                for (auto helper : helpersOf (pid))
                                    if (seen.insert (helper).second && seen.size() == 2)
                                        renderHelper = helper;

                                return renderHelper > 0 && outputs.names().size() == 2; }))
        << "helpers seen: " << seen.size() << ", files: " << outputs.names().joinIntoString (", ");

    kill (pid, SIGTERM);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (errors.loadFileAsString(), "varnel-render: interrupted: nothing written\n");
    EXPECT_EQ (outputs.names(), juce::StringArray ({ "out.wav" }));
    EXPECT_EQ (target.loadFileAsString(), "an earlier render");
    EXPECT_TRUE (waitUntil ([&]
                            { return ! isRunning (renderHelper); }))
        << "the helper still runs";
}
} // namespace

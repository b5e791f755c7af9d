/*
 * Builds catalogues over temporary folders of VST3 bundles and checks what separate helper
 * processes add to them. The usual path is a first build, which lists by name and starts the
 * helpers, then waitUntilIdle, then a second build, which lists what they learnt. The file at
 * vst3Descriptions::location() carries results and failures from one describer to the next, so a
 * TemporaryHome has to exist before a describer is made. /proc/self/maps shows whether a module
 * was loaded into the test itself. The last tests call describeInHelper directly, partly with
 * shell scripts in the helper's place.
 */
#include "CatalogueTestSupport.h"

#include "catalogue/Vst3Describer.h"
#include "fixtures/FixtureLatch.h"
#include "support/FifoLatch.h"
#include "tests/fixtures/FixturePaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

const juce::File kHelper (VARNEL_HELPER_PATH);
const juce::File kZamCompX2 ("/usr/lib/vst3/ZamCompX2.vst3");
const juce::File kZamComp ("/usr/lib/vst3/ZamComp.vst3");

/** A VST3-only build of the folder, describing with the describer given or none. */
Catalogue buildWith (const juce::File& folder, Vst3Describer* describer)
{
    Vst3FormatIn format (folder);
    CatalogueSources sources;
    // Null gives the listing by name alone, the baseline that the tests compare with.
    sources.describer = describer;
    return buildCatalogue ({ &format }, sources);
}

// The whole catalogue as one text, so that a single comparison catches any difference in entries,
// their order or their grouping.
juce::String listingOf (const Catalogue& catalogue)
{
    juce::String text;

    for (const auto& entry : catalogue.entries)
        text << entry.fileOrIdentifier << " | " << entry.name << "\n";

    return text + catalogueDumpText (catalogue);
}

/** The bundle as installed elsewhere, put in the folder through a link. */
juce::File linkBundle (const juce::File& folder, const juce::File& bundle)
{
    folder.createDirectory();
    const auto link = folder.getChildFile (bundle.getFileName());
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has to
    // return the link.
    EXPECT_EQ (symlink (bundle.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    return link;
}

juce::File binaryIn (const juce::File& bundle)
{
    // Asks the describer's own rule for the path, so a binary the tests put there is where the
    // describer looks for it.
    return Vst3Describer::binaryOf (bundle.getFullPathName());
}

/** Puts the binary in the bundle's place for it, written long enough ago for its times to
    be trusted, as installed binaries are. */
void installBinary (const juce::File& bundle, const juce::File& binary)
{
    const auto target = binaryIn (bundle);
    target.getParentDirectory().createDirectory();
    target.deleteFile();
    ASSERT_TRUE (binary.copyFileTo (target));
    target.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
}

/** The files mapped into this process: a bundle described here would show its binary. */
juce::String mappedFiles()
{
    return juce::File ("/proc/self/maps").loadFileAsString();
}

void expectNeverLoadedHere (const juce::File& bundle)
{
    // Relies on the binary bearing the bundle's name: Fixture Gain.vst3 is looked for as "Fixture
    // Gain.so".
    const auto name = bundle.getFileNameWithoutExtension() + ".so";
    EXPECT_FALSE (mappedFiles().contains (name)) << name;
}

// The location is asked for at each call, so a test calls this after it has made its
// TemporaryHome. The timeout applies to a helper's run, in milliseconds.
Vst3Describer::Options describing (int timeoutMs = 5000)
{
    // Under the test's home: the user's cache folder is the temporary one.
    return { kHelper, vst3Descriptions::location(), timeoutMs };
}

// Follows four bundles, two without moduleinfo.json, one with it and one without a binary, from
// the listing by name to the described one.
TEST (Vst3Describe, ABundleWithoutModuleInfoIsFiledByWhatItsModuleSaysOnceDescribedInAHelper)
{
    if (! kZamCompX2.isDirectory())
        GTEST_SKIP() << "zam-plugins is not installed";

    TemporaryHome home;
    const auto folder = home.vst3();
    const auto gain = linkBundle (folder, fixturePath ("Fixture Gain"));
    const auto zam = linkBundle (folder, kZamCompX2);
    const auto declared = makeBundle (folder, "Declared");
    // The binary is Fixture Gain's, whose maker is Korrin Audio, while the file says Acme. The
    // maker listed at the end thus tells which of the two was used.
    writeModuleInfo (declared, kContentsInfo, moduleInfoJson ("Acme", { "Fx|Reverb" }));
    installBinary (declared, binaryIn (fixturePath ("Fixture Gain")));
    makeBundle (folder, "Tape Echo"); // no binary: nothing to describe

    Vst3Describer describer (describing());
    // Taken without a describer, to compare the first click with and to give the categories
    // expected for Fixture Gain later on.
    const auto byName = buildWith (folder, nullptr);

    // The click lists what is known, and does not wait for the helpers.
    const auto first = buildWith (folder, &describer);
    EXPECT_EQ (listingOf (first), listingOf (byName));
    // The same text as the listing by name, but marked as unfinished, so a caller can tell that a
    // later build may say more.
    EXPECT_TRUE (first.formatsStillBeingRead.contains ("VST3"));

    ASSERT_TRUE (describer.waitUntilIdle (60000));
    EXPECT_EQ (describer.getNumHelpersStarted(), 2); // the two without moduleinfo.json that have a binary

    const auto described = buildWith (folder, &describer);
    EXPECT_TRUE (described.formatsStillBeingRead.isEmpty());
    ASSERT_EQ (described.groups.size(), 1u);
    const auto& group = described.groups[0];

    // Only the maker comes anew from the description; the categories expected are those of the
    // listing by name.
    expectListed (described, group, "VST3", { gain.getFullPathName(), "Fixture Gain", "Korrin Audio", categoriesOf (byName.groups[0], itemIdOf (byName, gain.getFullPathName())) });
    const auto zamId = itemIdOf (described, zam.getFullPathName());
    // Item IDs count from 1, so the entry of ID 1 is entries[0]. The check keeps an ID of 0 from
    // being used as an index.
    ASSERT_GT (zamId, 0);
    EXPECT_EQ (described.entries[(size_t) zamId - 1].name, "ZamCompX2");
    EXPECT_EQ (categoriesOf (group, zamId).count ("Dynamics"), 1u);
    ASSERT_EQ (group.byMaker.count ("Damien Zammit"), 1u);
    expectListed (described, group, "VST3", { declared.getFullPathName(), "Declared", "Acme", { "Reverb" } });

    // Known now: later clicks start no helper.
    EXPECT_EQ (listingOf (buildWith (folder, &describer)), listingOf (described));
    EXPECT_EQ (describer.getNumHelpersStarted(), 2);

    for (const auto& bundle : { gain, zam, declared })
        expectNeverLoadedHere (bundle);
}

// Runs several describers one after the other over the same stored file, each standing for a
// session, and then changes the binary under the last.
TEST (Vst3Describe, WhatWasLearntIsKeptForLaterSessionsUntilTheBinaryChanges)
{
    if (! kZamComp.isDirectory())
        GTEST_SKIP() << "zam-plugins is not installed";

    TemporaryHome home;
    const auto folder = home.vst3();
    // A bundle of the test's own with a copied binary, not a link: the binary is replaced further
    // down, and through a link that would reach the original.
    const auto bundle = makeBundle (folder, "Fixture Gain");
    installBinary (bundle, binaryIn (fixturePath ("Fixture Gain")));

    juce::String described;

    {
        Vst3Describer session (describing());
        // The listing is not needed here; the build is what makes the describer start its helper.
        buildWith (folder, &session);
        ASSERT_TRUE (session.waitUntilIdle (60000));
        described = listingOf (buildWith (folder, &session));
        EXPECT_TRUE (described.contains ("maker: Korrin Audio")) << described;
    }

    EXPECT_TRUE (vst3Descriptions::location().existsAsFile());

    // Without any helper to run, a later session lists what the file keeps.
    {
        // With no helper to run, a described listing can only come from the stored file.
        Vst3Describer noHelper ({ juce::File ("/nonexistent/varnel-helper"), vst3Descriptions::location(), 5000 });
        const auto catalogue = buildWith (folder, &noHelper);
        EXPECT_EQ (listingOf (catalogue), described);
        EXPECT_TRUE (catalogue.formatsStillBeingRead.isEmpty());
    }

    {
        Vst3Describer withHelper (describing());
        EXPECT_EQ (listingOf (buildWith (folder, &withHelper)), described);
        // Waits before counting, so that work still under way cannot be missed by the count of 0.
        EXPECT_TRUE (withHelper.waitUntilIdle (60000));
        EXPECT_EQ (withHelper.getNumHelpersStarted(), 0);
    }

    // Another module in the binary's place is described again.
    installBinary (bundle, binaryIn (kZamComp));
    Vst3Describer afterChange (describing());
    // The stored description belongs to the earlier binary and must not be shown for the new one:
    // the bundle is back to its listing by name until a helper has run.
    EXPECT_EQ (listingOf (buildWith (folder, &afterChange)), listingOf (buildWith (folder, nullptr)));
    ASSERT_TRUE (afterChange.waitUntilIdle (60000));
    EXPECT_EQ (afterChange.getNumHelpersStarted(), 1);

    const auto again = buildWith (folder, &afterChange);
    ASSERT_EQ (again.groups.size(), 1u);
    EXPECT_EQ (again.groups[0].byMaker.count ("Damien Zammit"), 1u);
    expectNeverLoadedHere (bundle);
}

// Five bundles that cannot be described, each in its own way. All must keep their listing by name,
// cost one helper each, and be remembered as failed.
TEST (Vst3Describe, ACrashAHangOrAPipeCostsOnlyTheDescriptionAndIsNotTriedAgain)
{
    TemporaryHome home;
    const auto folder = home.vst3();
    const juce::File bundles[] = {
        linkBundle (folder, faultFixturePath ("Fixture Fault Start")), // SIGSEGV while it is created
        linkBundle (folder, fixturePath ("Fixture Throws")),           // an exception nobody catches: abort
        linkBundle (folder, fixturePath ("Fixture Broken")),           // a library that is not a plug-in
        linkBundle (folder, fixturePath ("Fixture Slow")),             // held at its creation: a hang
        makeBundle (folder, "Pipe"),                                   // a FIFO in the binary's place
    };
    const auto pipe = binaryIn (bundles[4]);
    pipe.getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // Set an hour back, as installBinary does, so that the pipe's failure can be stored and
    // trusted like that of an ordinary binary.
    pipe.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    // Made before the describer, so that the latch is in place when a helper creates the slow
    // fixture.
    FifoLatch creation (fixture::creationLatch);
    Vst3Describer describer (describing());
    const auto byName = listingOf (buildWith (folder, nullptr));
    EXPECT_EQ (listingOf (buildWith (folder, &describer)), byName);

    // The slow fixture's helper reached its creation, and stays there until it is killed.
    ASSERT_TRUE (creation.waitUntilReached());
    // Longer than the other waits, since the slow helper ends only when its 5000 ms are used up.
    ASSERT_TRUE (describer.waitUntilIdle (120000));
    // The pipe is counted too: a helper is started for it and gives no description.
    EXPECT_EQ (describer.getNumHelpersStarted(), 5);

    const auto after = buildWith (folder, &describer);
    EXPECT_EQ (listingOf (after), byName);
    // A failure is a final answer for this binary, so the format no longer counts as being read.
    EXPECT_TRUE (after.formatsStillBeingRead.isEmpty());
    EXPECT_EQ (describer.getNumHelpersStarted(), 5);

    // Kept as failed, for this binary: a later session does not try again either.
    const auto kept = vst3Descriptions::load (vst3Descriptions::location());
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (kept->size(), 5u);

    for (const auto& [path, bundle] : *kept)
        EXPECT_FALSE (bundle.described) << path;

    Vst3Describer later (describing());
    EXPECT_EQ (listingOf (buildWith (folder, &later)), byName);
    EXPECT_TRUE (later.waitUntilIdle (60000));
    EXPECT_EQ (later.getNumHelpersStarted(), 0);

    for (const auto& bundle : bundles)
        expectNeverLoadedHere (bundle);
}

// Destroys a describer while its helper hangs, and checks that the interruption is not stored as a
// fault of the bundle.
TEST (Vst3Describe, GoingAwayMidDescriptionKillsTheHelperAndKeepsNoFailure)
{
    TemporaryHome home;
    const auto folder = home.vst3();
    const auto slow = linkBundle (folder, fixturePath ("Fixture Slow"));

    {
        // Declared before the describer and therefore destroyed after it: the latch is still
        // closed when the describer goes, so the helper cannot get past its creation by itself.
        FifoLatch creation (fixture::creationLatch);
        // No timeout to speak of: only the kill ends the helper before the latch opens.
        Vst3Describer describer (describing (24 * 3600 * 1000));
        buildWith (folder, &describer);
        // Makes sure that the helper is really inside the module's creation when the scope ends,
        // and not still starting up.
        ASSERT_TRUE (creation.waitUntilReached());
    }

    // Nothing was finished in that session, so no file may have been written at all.
    EXPECT_FALSE (vst3Descriptions::location().exists());

    // Not kept as failed: the next session describes it.
    Vst3Describer next (describing());
    // The latch is gone with the scope above, so the same fixture is now expected to be created
    // and described within the ordinary timeout.
    buildWith (folder, &next);
    ASSERT_TRUE (next.waitUntilIdle (60000));
    EXPECT_EQ (buildWith (folder, &next).groups[0].byMaker.count ("Korrin Audio"), 1u);
    expectNeverLoadedHere (slow);
}

// Calls describeInHelper directly, so that no describer stands between the test and the helper.
// Opening a FIFO for reading waits until a writer comes, and here none does.
TEST (Vst3Describe, TheHelperRefusesAPipeInTheBinarysPlaceWithoutOpeningIt)
{
    TemporaryHome home;
    const auto bundle = makeBundle (home.vst3(), "Pipe");
    const auto pipe = binaryIn (bundle);
    pipe.getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // No timeout to speak of: only a refusal returns, since an open of the pipe never would.
    EXPECT_EQ (describeInHelper (kHelper, bundle.getFullPathName(), 24 * 3600 * 1000).outcome, HelperAnswer::Outcome::failed);
}

// A helper that cannot be started says nothing about the bundle, unlike one that starts and fails.
// Nothing may be stored, so a later session with a working helper can still describe it.
TEST (Vst3Describe, AHelperThatCannotRunLearnsNothingAndFilesByName)
{
    TemporaryHome home;
    const auto folder = home.vst3();
    linkBundle (folder, fixturePath ("Fixture Gain"));
    const auto notExecutable = home.home().getChildFile ("varnel-helper");
    ASSERT_TRUE (kHelper.copyFileTo (notExecutable));
    // Takes away the execute permission: the file is there and whole, but cannot be run. The
    // loop's second helper does not exist at all.
    chmod (notExecutable.getFullPathName().toRawUTF8(), 0600);

    for (const auto& helper : { notExecutable, home.home().getChildFile ("missing") })
    {
        SCOPED_TRACE (helper.getFullPathName());
        EXPECT_EQ (describeInHelper (helper, fixturePath ("Fixture Gain").getFullPathName(), 5000).outcome, HelperAnswer::Outcome::notStarted);

        Vst3Describer describer ({ helper, vst3Descriptions::location(), 5000 });
        const auto catalogue = buildWith (folder, &describer);
        EXPECT_EQ (listingOf (catalogue), listingOf (buildWith (folder, nullptr)));
        // No answer can be expected, so the catalogue must not promise one by marking the format
        // as unfinished.
        EXPECT_TRUE (catalogue.formatsStillBeingRead.isEmpty());
        EXPECT_TRUE (describer.waitUntilIdle (60000));
        EXPECT_EQ (describer.getNumHelpersStarted(), 0);
        EXPECT_FALSE (vst3Descriptions::location().exists());
    }
}

/** A stand-in for the helper: a script that answers as the case says. */
juce::File scriptHelper (const juce::File& folder, const juce::String& body)
{
    // Each call writes over the same file, so a script is valid only until the next call. The
    // permission is set again each time.
    const auto script = folder.getChildFile ("helper.sh");
    script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    chmod (script.getFullPathName().toRawUTF8(), 0700);
    return script;
}

// Both the text and the way the process ends must be right: a complete answer followed by a signal
// or a non-zero exit code still counts as failed.
TEST (Vst3Describe, OnlyAWholeAnswerAndACleanEndGiveADescription)
{
    TemporaryHome home;
    home.home().createDirectory();
    const DescribedClass good { "Verb", "Acme", "Fx|Reverb", "1.0", 7, 2, 2, false };
    const auto answer = vst3Descriptions::answerText ({ good });
    // Prepares the answer for single quotes in the shell: each quote inside it becomes '\'', which
    // closes the string, adds an escaped quote and opens it again.
    const auto quoted = juce::String (answer).replace ("'", "'\\''");

    struct Case
    {
        const char* what;
        juce::String script;
        bool described;
    };

    // The scripts print with printf '%s', which leaves backslashes and percent signs as they are.
    // Two cases change the answer by replacing exact text, such as "inputs": 2 by -2; if the
    // writer's spacing changed, the answer would stay whole and those cases would fail.
    const Case cases[] = {
        { "a whole answer", "printf '%s' '" + quoted + "'", true },
        { "a whole answer, and an end by a signal", "printf '%s' '" + quoted + "'; kill -SEGV $$", false },
        { "a whole answer, and a failed end", "printf '%s' '" + quoted + "'; exit 1", false },
        { "half an answer", "printf '%s' '" + juce::String (answer.substr (0, answer.size() / 2)).replace ("'", "'\\''") + "'", false },
        { "garbage", "echo 'Segmentation fault'", false },
        { "no answer", "exit 0", false },
        { "more than an answer may hold", "head -c 1000000 /dev/zero", false },
        { "channels out of bounds", "printf '%s' '" + quoted.replace ("\"inputs\": 2", "\"inputs\": -2") + "'", false },
        { "another format's answer", "printf '%s' '" + quoted.replace ("VST3 description", "LV2 description") + "'", false },
        { "an answer that never ends", "printf '%s' '" + quoted + "'; exec sleep 600", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The bundle's path does not matter, as the scripts ignore their arguments. The 2000 ms
        // are what ends the script that sleeps after its answer.
        const auto result = describeInHelper (scriptHelper (home.home(), c.script), "/nowhere.vst3", 2000);
        EXPECT_EQ (result.outcome, c.described ? HelperAnswer::Outcome::described : HelperAnswer::Outcome::failed);
        // A failed outcome carries no classes, even where the complete answer had already been
        // printed.
        EXPECT_EQ (result.classes, c.described ? std::vector<DescribedClass> { good } : std::vector<DescribedClass>());
    }
}
} // namespace

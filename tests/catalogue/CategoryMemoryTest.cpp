/*
 * Runs the category memory against real files: most tests set up a temporary home, put some bytes
 * (or nothing) where the memory file belongs, call rememberCategory and then compare the file's
 * text, mode, inode or folder listing. The temporary home has to exist before a path is asked for,
 * because the default location is worked out from the environment. Parsing and printing are
 * checked on plain strings, growth by the thread's processor time, and locking by separate writer
 * processes that are released together through a pipe.
 */
#include "CatalogueTestSupport.h"
#include "HostileInputs.h"

#include "catalogue/CategoryMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. posix_spawn needs it to hand the test's
// environment on to the writers.
extern char** environ;

namespace
{
using namespace varnel;
using namespace varnel::test;

// Sets just the two fields that end up in the file, the identifier as member name and the category
// as value; the rest keeps its defaults.
juce::PluginDescription describe (const juce::String& fileOrIdentifier, const juce::String& category)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = fileOrIdentifier;
    d.category = category;
    return d;
}

// Spells the path out instead of asking categoryMemory::location(), so the first test compares two
// separate answers and the others notice when a write without a file argument lands elsewhere.
juce::File memoryFileIn (const TemporaryHome& home)
{
    return home.config().getChildFile ("Korrin Audio").getChildFile ("Varnel categories.json");
}

TEST (CategoryMemory, LivesUnderTheConfigHome)
{
    TemporaryHome home;
    EXPECT_EQ (categoryMemory::location(), memoryFileIn (home));

    // With the variable gone, the location falls back to .config under the home folder.
    unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (categoryMemory::location(), home.home().getChildFile (".config/Korrin Audio/Varnel categories.json"));

    // The XDG rules accept absolute paths alone, so a relative value must count as unset and not
    // be resolved against the working directory.
    setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (categoryMemory::location(), home.home().getChildFile (".config/Korrin Audio/Varnel categories.json"));
}

TEST (CategoryMemory, FirstCategoryCreatesFolderAndFile)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);
    // Checks the starting point: without a folder, the call below has to create both levels
    // itself.
    ASSERT_FALSE (file.getParentDirectory().exists());

    rememberCategory (describe ("X", "Fx|Reverb"));

    // The exact text pins the format: CRLF line ends, two spaces of indent and no line end after
    // the closing brace.
    EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"X\": \"Fx|Reverb\"\r\n}");
    EXPECT_EQ (categoryMemory::categories (categoryMemory::read())["X"], "Fx|Reverb");
}

TEST (CategoryMemory, WritesOnlyWhenTheValueChangesAndKeepsMemberOrder)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);
    file.getParentDirectory().createDirectory();
    // Written on one line, unlike the layout the writer uses, so even a rewrite with equal values
    // would show up as different text. The number 5 is a value that is no category and must
    // survive later writes.
    file.replaceWithText ("{\"/b.vst3\": \"Fx|Delay\", \"n\": 5, \"X\": \"hand edited\", \"/a.vst3\": \"Fx\"}");

    // An equal value leaves the file untouched, byte for byte and time.
    const auto untouched = file.loadFileAsString();
    // Months count from 0 here, so this is 1 January 2001; a write would stamp the present time
    // over it.
    file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    rememberCategory (describe ("/b.vst3", "Fx|Delay"));
    // An empty category is not stored, so it cannot wipe out "hand edited". The next call shows
    // the same for an empty identifier, which would otherwise become a member without a name.
    rememberCategory (describe ("X", ""));
    rememberCategory (describe ("", "Fx|EQ"));
    EXPECT_EQ (file.loadFileAsString(), untouched);
    EXPECT_EQ (file.getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0));

    // X exists, so its value changes where it stands, third of four. The identifier in the next
    // call is new and goes to the end.
    rememberCategory (describe ("X", "Fx|Reverb"));
    rememberCategory (describe ("AudioUnit:Effects/aufx,dely,Acme", "Effect"));

    EXPECT_EQ (file.loadFileAsString(),
               "{\r\n"
               "  \"/b.vst3\": \"Fx|Delay\",\r\n"
               "  \"n\": 5,\r\n"
               "  \"X\": \"Fx|Reverb\",\r\n"
               "  \"/a.vst3\": \"Fx\",\r\n"
               "  \"AudioUnit:Effects/aufx,dely,Acme\": \"Effect\"\r\n"
               "}");
}

TEST (CategoryMemory, ANonObjectFileGivesNoHintsAndIsReplaced)
{
    // $B stands for the bundle's path, so only the root's shape keeps the hint away.
    const char* const cases[] = {
        "[ { \"$B\": \"Fx|Reverb\" } ]",
        "\"Fx|Reverb\"",
        "{ \"$B\": \"Fx|Reverb\", ",
        "",
        nullptr,
    };

    for (const auto* content : cases)
    {
        SCOPED_TRACE (content == nullptr ? "no file" : content);
        TemporaryHome home;
        const auto file = memoryFileIn (home);
        // The name "Mystery" suggests no category, so a result other than "Other" could come just
        // from a hint in the memory file.
        const auto bundle = makeBundle (home.vst3(), "Mystery");

        if (content != nullptr)
        {
            // The folder has to be there first, since writing a file does not create its parents.
            file.getParentDirectory().createDirectory();
            file.replaceWithText (juce::String (content).replace ("$B", bundle.getFullPathName()));
        }

        juce::AudioPluginFormatManager formats;
        // The manager takes ownership of the format.
        formats.addFormat (new Vst3FormatIn (home.vst3()));
        const auto catalogue = buildCatalogue (formats);
        ASSERT_EQ (catalogue.groups.size(), 1u);
        EXPECT_EQ (categoriesOf (catalogue.groups[0], 1), std::set<juce::String> { "Other" });

        // Nothing of the unusable content is merged: the new file holds the one new member and no
        // more.
        rememberCategory (describe ("Y", "Fx|Delay"));
        EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"Y\": \"Fx|Delay\"\r\n}");
    }
}

// Reads raw bytes, since decoding to a juce::String could alter the malformed UTF-8 that some
// tests look for.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString().empty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Takes bytes and not text, so that invalid sequences such as a lone "\xcc" reach the disk
// unchanged.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 for a
// regular file becomes 0600. When stat fails the zeroed struct gives 0, which matches none of the
// modes expected here.
mode_t modeOf (const juce::File& file)
{
    struct stat info = {};
    stat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

TEST (CategoryMemory, TextParsesToMembersInOrder)
{
    using Expected = std::vector<std::pair<const char*, const char*>>; // name, category (null: other value)

    struct Case
    {
        // A std::string, because one case is built at run time from 200,000 brackets.
        std::string text;
        // No value means that parse must refuse the text, which differs from an empty list: "{}"
        // after a byte order mark parses to no members, while "" does not parse.
        std::optional<Expected> expected;
    };

    const Case cases[] = {
        { R"({ "a": "Fx|EQ", "n": 5, "o": { "x": [1, 2] }, "a": "Fx|Delay" })", Expected { { "a", "Fx|Delay" }, { "n", nullptr }, { "o", nullptr } } },
        { "\xef\xbb\xbf{}", Expected {} },
        { R"({ "/p/\ud83c\udf9b Comp.vst3": "Fx", "lone \ud83c": "x" })", Expected { { "/p/\xf0\x9f\x8e\x9b Comp.vst3", "Fx" }, { "lone \xef\xbf\xbd", "x" } } },
        { "{ \"/p/\xf0\x9f\x8e\x9b Comp.vst3\": \"Fx\\t\\\"q\\\"\" }", Expected { { "/p/\xf0\x9f\x8e\x9b Comp.vst3", "Fx\t\"q\"" } } },
        { R"({ "every escape": "\"\\\/\b\f\n\r\t\u00e9\u20ac" })", Expected { { "every escape", "\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac" } } },
        { R"({ "a": "\x" })", std::nullopt },
        { R"({ "a": "\u12" })", std::nullopt },
        { "{ \"a\": \"\\", std::nullopt },
        { "[ { \"a\": \"Fx\" } ]", std::nullopt },
        { "\"Fx\"", std::nullopt },
        { "{ \"a\": \"Fx\", ", std::nullopt },
        { "{ \"a\": \"\xff\" }", std::nullopt },
        { "{ \"a\": " + std::string (100000, '[') + std::string (100000, ']') + " }", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        // Cut to 80 bytes so that a failure in the deeply nested case does not print all of it.
        SCOPED_TRACE (c.text.substr (0, 80));
        const auto members = categoryMemory::parse (c.text);
        ASSERT_EQ (members.has_value(), c.expected.has_value());

        if (! members)
            continue;

        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ (members->size(), c.expected->size());

        for (size_t i = 0; i < members->size(); ++i)
        {
            const auto& [name, category] = (*c.expected)[i];
            // The names hold UTF-8 bytes beyond ASCII, which the plain juce::String constructor
            // does not decode.
            EXPECT_EQ ((*members)[i].name, juce::String::fromUTF8 (name));
            EXPECT_EQ ((*members)[i].category.has_value(), category != nullptr);

            if (category != nullptr)
            {
                EXPECT_EQ (*(*members)[i].category, juce::String::fromUTF8 (category));
            }
        }

        // What is written reads back the same.
        const auto again = categoryMemory::parse (categoryMemory::toText (*members));
        ASSERT_TRUE (again.has_value());
        // Comparing the printed texts covers the values that are no categories as well, for which
        // the member's category is empty.
        EXPECT_EQ (categoryMemory::toText (*again), categoryMemory::toText (*members));
    }
}

TEST (CategoryMemory, AnUnreadableFileIsKeptBesideTheNewOne)
{
    const std::string cases[] = {
        "not json at all",
        "[ \"an array\" ]",
        "{ \"deep\": " + std::string (100000, '[') + std::string (100000, ']') + " }",
        "{ \"a\": \"\xc3\x28\" }",
        // A lone lead byte: not text at all, yet something the user had.
        "\xcc",
    };

    // One home serves all the cases, so the copies set aside pile up and a later one could
    // overwrite an earlier one if their names clashed.
    TemporaryHome home;
    const auto file = memoryFileIn (home);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].substr (0, 40));
        writeBytes (file, cases[i]);
        rememberCategory (describe ("Y", "Fx|Delay"));
        EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"Y\": \"Fx|Delay\"\r\n}");

        // Each one kept, none written over.
        juce::Array<juce::File> kept;
        // The second star leaves room for whatever tells several copies apart.
        file.getParentDirectory().findChildFiles (kept, juce::File::findFiles, false, "*.unreadable*");
        kept.sort();
        // After case i there must be i + 1 copies: one after the first case, five after the last.
        ASSERT_EQ (kept.size(), (int) i + 1);
        std::vector<std::string> keptBytes;

        for (const auto& k : kept)
            keptBytes.push_back (bytesOf (k));

        // Looks for the bytes anywhere among the copies, so the test does not depend on how the
        // names sort.
        EXPECT_NE (std::find (keptBytes.begin(), keptBytes.end(), cases[i]), keptBytes.end());
    }

    // An empty file holds nothing to keep.
    TemporaryHome other;
    writeBytes (memoryFileIn (other), "");
    rememberCategory (describe ("Y", "Fx|Delay"));
    // Counts files of any name, so a copy set aside would make it two.
    EXPECT_EQ (memoryFileIn (other).getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (CategoryMemory, WhatTheUserProtectsIsLeftAlone)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);

    // Read-only: not written, not replaced, its mode kept.
    writeBytes (file, "{ \"X\": \"old\" }");
    // Renaming a new file over an old one needs write permission on the folder, not on the file,
    // so this mode alone would not stop a replacement. The writer has to look at it and hold back.
    chmod (file.getFullPathName().toRawUTF8(), 0444);
    rememberCategory (describe ("X", "Fx|Reverb"));
    EXPECT_EQ (bytesOf (file), "{ \"X\": \"old\" }");
    EXPECT_EQ (modeOf (file), 0444u);
    chmod (file.getFullPathName().toRawUTF8(), 0644);

    // A folder in its place is given up on, every time (how fast: bench/catalogue).
    file.deleteFile();
    file.createDirectory();
    // With something inside, the folder cannot be removed or replaced by a plain rename, and the
    // content shows whether it was touched.
    file.getChildFile ("inside").replaceWithText ("kept");

    // Ten different names, so that no call can be skipped as a value already known.
    for (int i = 0; i < 10; ++i)
        rememberCategory (describe ("X" + juce::String (i), "Fx|Reverb"));

    EXPECT_EQ (file.getChildFile ("inside").loadFileAsString(), "kept");
    // The one entry is the folder itself; a temporary file, a lock or a copy set aside would add
    // to the count.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (CategoryMemory, WritesReplaceTheFileWholeKeepingItsModeAndLink)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);
    writeBytes (file, "{ \"X\": \"old\" }");
    chmod (file.getFullPathName().toRawUTF8(), 0600);

    struct stat before = {};
    // Taken before the write, as the old inode cannot be looked up by this path afterwards.
    stat (file.getFullPathName().toRawUTF8(), &before);
    rememberCategory (describe ("X", "Fx|Reverb"));

    // A new file renamed into place: another inode, the old mode, nothing left beside it.
    struct stat after = {};
    stat (file.getFullPathName().toRawUTF8(), &after);
    // The new file is made while the old one still exists, so the two cannot share an inode
    // number. Writing in place would keep the number.
    EXPECT_NE (after.st_ino, before.st_ino);
    // A new file gets its mode from the umask, commonly 0644, so 0600 has to be carried over on
    // purpose.
    EXPECT_EQ (modeOf (file), 0600u);
    EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"X\": \"Fx|Reverb\"\r\n}");
    const auto filesBeside = file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*");
    EXPECT_EQ (filesBeside, 1);

    // A file kept elsewhere through a link: the link stays, the file it names changes.
    const auto kept = home.home().getChildFile ("dotfiles/categories.json");
    writeBytes (kept, "{}");
    // symlink fails when its path is taken, so the real file has to go first.
    file.deleteFile();
    ASSERT_EQ (symlink (kept.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    rememberCategory (describe ("X", "Fx|Delay"));
    // Renaming onto the link's own path would put a plain file there and leave the user's copy
    // stale; the writer has to follow the link first.
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (kept.loadFileAsString(), "{\r\n  \"X\": \"Fx|Delay\"\r\n}");
}

TEST (CategoryMemory, PathsBeyondTheBasicPlaneSurviveWriteAndReadBack)
{
    TemporaryHome home;
    const auto name = juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b Comp");
    const auto bundle = makeBundle (home.vst3(), name);
    rememberCategory (describe (bundle.getFullPathName(), "Fx|Delay"));
    // This path does not exist on disk: here only the text's way out and back counts.
    rememberCategory (describe (juce::String::fromUTF8 ("/x/\xf0\x9d\x84\x9e \xc3\xa9.vst3"), "Fx|EQ"));

    auto remembered = categoryMemory::categories (categoryMemory::read());
    EXPECT_EQ (remembered[bundle.getFullPathName()], "Fx|Delay");
    EXPECT_EQ (remembered[juce::String::fromUTF8 ("/x/\xf0\x9d\x84\x9e \xc3\xa9.vst3")], "Fx|EQ");

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new Vst3FormatIn (home.vst3()));
    const auto catalogue = buildCatalogue (formats);
    ASSERT_EQ (catalogue.groups.size(), 1u);
    // The path must match the bundle found on disk for the remembered "Fx|Delay" to file it under
    // Delay.
    expectListed (catalogue, catalogue.groups[0], "VST3", { bundle.getFullPathName(), name, "Other", { "Delay" } });
}

/** This thread's processor time: unlike the clock, it does not grow while other work on
    a loaded machine holds the processor. */
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

double secondsToReadAndRemember (const juce::File& file, int entries)
{
    // Written anew on each call, and before the clock starts. A file left from the last round
    // would already hold "/new.vst3", and the call below would then have nothing to write.
    writeBytes (file, bigMemoryText (entries));
    const auto start = threadSeconds();
    const auto remembered = categoryMemory::categories (categoryMemory::read (file));
    // Entries 0, 10, 20 and so on hold the number 5 and give no category. Their count is entries /
    // 10 rounded up: 5000 entries have 500 of them and leave 4500.
    EXPECT_EQ (remembered.size(), (size_t) entries - (size_t) (entries + 9) / 10);
    rememberCategory (describe ("/new.vst3", "Fx|EQ"), file);
    return threadSeconds() - start;
}

TEST (CategoryMemory, ReadingAndWritingGrowLinearlyWithTheFile)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);

    // Ten times the entries may cost about ten times as much, never a hundred.
    auto small = 1e9, large = 1e9;

    // The smallest of three runs counts, since disturbances can only add time.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        small = std::min (small, secondsToReadAndRemember (file, 5000));
        large = std::min (large, secondsToReadAndRemember (file, 50000));
    }

    // The limit of 40 lies between the 10 of linear growth and the 100 of quadratic growth, with
    // room for noise on either side.
    EXPECT_LT (large, 40.0 * small) << small << " s, " << large << " s";
    // Shows that the timed call did write to the large file.
    EXPECT_EQ (categoryMemory::categories (categoryMemory::read (file))["/new.vst3"], "Fx|EQ");
}

/** Runs writer processes that all start remembering at one moment, each its own names
    ("<prefix><i>" with the category "Fx|<prefix>"), and waits for them; false when one
    could not start or failed. */
bool runWritersAtOnce (const juce::File& file, const juce::StringArray& prefixes, int count)
{
    // No byte is ever sent through this pipe. The writers block reading gate[0], and closing
    // gate[1] gives them all end of file together.
    int gate[2];

    if (pipe (gate) != 0)
        return false;

    // A writer that inherited this end would keep the pipe open itself, and none of them would
    // ever see end of file.
    fcntl (gate[1], F_SETFD, FD_CLOEXEC);
    std::vector<pid_t> writers;

    for (const auto& prefix : prefixes)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, gate[0], STDIN_FILENO);
        // Named strings, so that the pointers in argv stay valid through the spawn.
        const std::string path (VARNEL_CATEGORY_WRITER), memory (file.getFullPathName().toStdString()), name (prefix.toStdString()), howMany (std::to_string (count));
        char* const argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> (memory.c_str()), const_cast<char*> (name.c_str()), const_cast<char*> (howMany.c_str()), nullptr };
        pid_t pid = 0;

        // A failed start does not return early: the writers already running still have to be
        // released and waited for. The count below reports the failure.
        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ) == 0)
            writers.push_back (pid);

        posix_spawn_file_actions_destroy (&actions);
    }

    close (gate[0]);
    // The starting signal; it must come after the last spawn.
    close (gate[1]);
    auto allDone = writers.size() == (size_t) prefixes.size();

    for (const auto pid : writers)
    {
        int status = 0;
        // waitpid stands first in the condition, so each writer is reaped even when an earlier one
        // failed.
        allDone = waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0 && allDone;
    }

    return allDone;
}

TEST (CategoryMemory, ProcessesWritingAtOnceLoseNothing)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);
    writeBytes (file, "{ \"kept\": \"Fx|EQ\", \"n\": 5 }");
    // Different prefixes keep the writers' names apart, so no entry may rightly replace another.
    const juce::StringArray prefixes { "/a/", "/b/", "/c/" };
    constexpr int count = 150;

    ASSERT_TRUE (runWritersAtOnce (file, prefixes, count));

    // Every process's every entry, and what was there before, in a file that reads.
    const auto members = categoryMemory::read (file);
    ASSERT_TRUE (members.has_value()) << bytesOf (file).substr (0, 200);
    // 3 writers with 150 entries each, plus "kept" and "n", make 452. "n" counts here although it
    // has no category.
    EXPECT_EQ (members->size(), (size_t) (prefixes.size() * count + 2));
    auto remembered = categoryMemory::categories (members);
    EXPECT_EQ (remembered["kept"], "Fx|EQ");
    auto lost = 0;

    for (const auto& prefix : prefixes)
        for (int i = 0; i < count; ++i)
            lost += remembered[prefix + juce::String (i)] == "Fx|" + prefix ? 0 : 1;

    EXPECT_EQ (lost, 0) << "of " << prefixes.size() * count;

    // Nothing is left beside it: no temporary file, no lock.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (CategoryMemory, TestsNeverSeeTheUsersOwnFile)
{
    // No temporary home here: the test process itself must point elsewhere.
    const auto* account = getpwuid (getuid());
    ASSERT_NE (account, nullptr);
    const juce::File realHome (juce::String::fromUTF8 (account->pw_dir));
    EXPECT_FALSE (categoryMemory::location().isAChildOf (realHome)) << categoryMemory::location().getFullPathName();
}

} // namespace

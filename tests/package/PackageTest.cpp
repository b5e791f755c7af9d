// The Debian package as a user meets it: built by CPack with the files and dependencies
// it needs and no lintian error; installed with dpkg, rendering the test signal through
// the installed bundle with the installed renderer, and removed without a trace.
#include "tools/render/MidSideLevels.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <set>
#include <unistd.h>

namespace
{
const juce::File buildDir (VARNEL_BINARY_DIR);
const juce::File packageDir = buildDir.getChildFile ("package-test");
const juce::File packageFile = packageDir.getChildFile (VARNEL_PACKAGE_FILE);
// Written before dpkg installs the package and removed once it has purged it, so that the
// cleanup test can purge a package a crashed run left installed.
const juce::File installedMarker = packageDir.getChildFile ("installed-by-test");
constexpr const char* kPackage = "korrin-varnel";
constexpr const char* kVst3Binary = "usr/lib/vst3/Korrin Varnel.vst3/Contents/x86_64-linux/Korrin Varnel.so";
constexpr const char* kHelper = "usr/lib/vst3/Korrin Varnel.vst3/Contents/x86_64-linux/varnel-helper";
[[maybe_unused]] constexpr const char* kLv2Binary = "usr/lib/lv2/Korrin Varnel.lv2/libKorrin Varnel.so";
constexpr const char* kEq = "http://gareus.org/oss/lv2/fil4#mono";

struct Run
{
    int exitCode = -1;
    juce::String output; // stdout and stderr
};

Run run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    Run result;

    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "could not start " + args[0];
        return result;
    }

    // Reads as it goes: lintian and dpkg may print more than a pipe holds.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    result.exitCode = (int) process.getExitCode();
    return result;
}

bool onPath (const juce::String& program)
{
    return run ({ "sh", "-c", "command -v " + program }).exitCode == 0;
}

bool isInstalled()
{
    return run ({ "dpkg-query", "-W", "-f=${Status}", kPackage }).output.contains ("install ok installed");
}

/** The paths in the package, without the leading "./" and a folder's trailing "/". */
juce::StringArray contentsOf (const juce::File& deb)
{
    juce::StringArray paths;

    for (const auto& line : juce::StringArray::fromLines (run ({ "dpkg-deb", "--contents", deb.getFullPathName() }).output))
        if (const auto at = line.indexOf ("./"); at > 0 && line.length() > at + 2)
            paths.add (line.substring (at + 2).trimCharactersAtEnd ("/"));

    return paths;
}

juce::String controlField (const juce::String& field)
{
    return run ({ "dpkg-deb", "--field", packageFile.getFullPathName(), field }).output.trim();
}

/** The package a library file belongs to, found through the path it resolves to. */
juce::String packageOwning (const juce::String& libraryPath)
{
    const auto real = juce::File (libraryPath).getLinkedTarget().getFullPathName();

    // Debian 12 merges /lib into /usr/lib, and dpkg knows each file by one of the two.
    for (auto path : { libraryPath, real, real.replace ("/usr/lib/", "/lib/"), real.replace ("/lib/", "/usr/lib/") })
        if (const auto owner = run ({ "dpkg-query", "-S", path }); owner.exitCode == 0)
            return owner.output.upToFirstOccurrenceOf (":", false, false).trim();

    return {};
}

/** Every file under a folder, with its size and time: what a change to the folder shows. */
std::map<juce::String, juce::String> treeOf (const juce::File& folder)
{
    std::map<juce::String, juce::String> tree;

    if (! folder.exists())
        return tree;

    tree[""] = "exists";

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        tree[entry.getFile().getRelativePathFrom (folder)] = juce::String (entry.getFileSize()) + " " + juce::String (entry.getModificationTime().toMilliseconds());

    return tree;
}

const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

// What the package may touch, and what it must not.
std::vector<juce::File> watchedFolders()
{
    return { juce::File ("/usr/lib/vst3"), juce::File ("/usr/lib/lv2"), home.getChildFile (".vst3"), home.getChildFile (".lv2") };
}

/** Installs the package for the life of a test and purges it again, whatever the test
    found, so that a failure never leaves it installed. */
class InstalledPackage
{
public:
    InstalledPackage()
    {
        installedMarker.replaceWithText (kPackage);
        install = run ({ "dpkg", "--install", packageFile.getFullPathName() });
    }

    ~InstalledPackage() { purge(); }

    Run purge()
    {
        Run purged { 0, {} };

        if (isInstalled() || installedMarker.exists())
            purged = run ({ "dpkg", "--purge", kPackage });

        if (! isInstalled())
            installedMarker.deleteFile();

        return purged;
    }

    Run install;
};

/** The libraries the unpacked package's binaries name, where this machine has them, and
    those the framework opens itself for a window. */
juce::StringArray librariesUsed (const juce::File& unpacked)
{
    juce::StringArray libraries { "/usr/lib/x86_64-linux-gnu/libX11.so.6", "/usr/lib/x86_64-linux-gnu/libXext.so.6", "/usr/lib/x86_64-linux-gnu/libXcursor.so.1",
                                  "/usr/lib/x86_64-linux-gnu/libXinerama.so.1", "/usr/lib/x86_64-linux-gnu/libXrender.so.1", "/usr/lib/x86_64-linux-gnu/libXrandr.so.2" };

    juce::StringArray binaries { "usr/bin/varnel-render", kVst3Binary, kHelper };
#if VARNEL_PACKAGE_HAS_LV2
    binaries.add (kLv2Binary);
#endif

    for (const auto& binary : binaries)
    {
        const auto path = unpacked.getChildFile (binary).getFullPathName();
        const auto headers = run ({ "objdump", "-p", path });
        const auto ldd = run ({ "ldd", path });
        EXPECT_EQ (headers.exitCode, 0) << headers.output;
        EXPECT_EQ (ldd.exitCode, 0) << ldd.output;
        std::set<juce::String> needed;

        for (const auto& line : juce::StringArray::fromLines (headers.output))
            if (line.trim().startsWith ("NEEDED"))
                needed.insert (line.trim().fromFirstOccurrenceOf ("NEEDED", false, false).trim());

        // Where ldd finds the ones the binary names itself; theirs are their packages' to declare.
        for (const auto& line : juce::StringArray::fromLines (ldd.output))
            if (needed.count (line.trim().upToFirstOccurrenceOf (" ", false, false)) > 0 && line.contains ("=> /"))
                libraries.addIfNotAlreadyThere (line.fromFirstOccurrenceOf ("=> ", false, false).upToFirstOccurrenceOf (" (", false, false).trim());
    }

    return libraries;
}

varnel::render::MidSideLevels levelsOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    varnel::render::MidSideLevels levels;

    if (reader == nullptr)
        return levels;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    levels.add (audio.getReadPointer (0), audio.getReadPointer (audio.getNumChannels() - 1), audio.getNumSamples());
    return levels;
}

double dB (double level)
{
    return juce::Decibels::gainToDecibels (level, -200.0);
}
} // namespace

TEST (Package, HoldsThePlugInsAndTheRendererWithTheirDependenciesAndPassesLintian)
{
    packageDir.deleteRecursively();
    ASSERT_TRUE (packageDir.createDirectory());

    const auto built = run ({ "cpack", "--config", buildDir.getChildFile ("CPackConfig.cmake").getFullPathName(), "-G", "DEB", "-B", packageDir.getFullPathName() });
    ASSERT_EQ (built.exitCode, 0) << built.output;
    ASSERT_TRUE (packageFile.existsAsFile()) << built.output;

    EXPECT_EQ (controlField ("Package"), kPackage);
    EXPECT_EQ (controlField ("Version"), VARNEL_VERSION);
    EXPECT_EQ (controlField ("Architecture"), "amd64");

    const auto contents = contentsOf (packageFile);
    juce::StringArray expected { "usr/bin/varnel-render", kVst3Binary, kHelper, "usr/share/doc/korrin-varnel/copyright",
                                 "usr/share/doc/korrin-varnel/changelog.gz", "usr/share/man/man1/varnel-render.1.gz" };
#if VARNEL_PACKAGE_HAS_LV2
    expected.addArray ({ "usr/lib/lv2/Korrin Varnel.lv2/manifest.ttl", kLv2Binary });
#endif

    for (const auto& path : expected)
        EXPECT_TRUE (contents.contains (path)) << path << " missing from:\n"
                                               << contents.joinIntoString ("\n");

    // Only the standard folders: nothing for /etc, a home folder or /usr/local.
    for (const auto& path : contents)
        EXPECT_TRUE (path == "usr" || path.startsWith ("usr/bin") || path.startsWith ("usr/lib") || path.startsWith ("usr/share")) << path;

    // No maintainer scripts, which could touch anything: dpkg alone puts the files in place.
    const auto control = run ({ "dpkg-deb", "--info", packageFile.getFullPathName() }).output;
    for (const auto* script : { "preinst", "postinst", "prerm", "postrm" })
        EXPECT_FALSE (control.contains (script)) << control;

    // Each library a binary links, and those the framework opens itself for a window, are
    // in packages the package depends on.
    const juce::File unpacked = packageDir.getChildFile ("unpacked");
    ASSERT_EQ (run ({ "dpkg-deb", "--extract", packageFile.getFullPathName(), unpacked.getFullPathName() }).exitCode, 0);
    const auto depends = juce::StringArray::fromTokens (controlField ("Depends"), ",", "");
    std::set<juce::String> dependedOn;

    for (const auto& d : depends)
        dependedOn.insert (d.trim().upToFirstOccurrenceOf (" ", false, false));

    const auto libraries = librariesUsed (unpacked);

    for (const auto& library : libraries)
    {
        const auto owner = packageOwning (library);
        EXPECT_TRUE (owner.isNotEmpty()) << library << " belongs to no package";
        EXPECT_TRUE (dependedOn.count (owner) > 0) << library << " is in " << owner << ", which the package does not depend on: " << controlField ("Depends");
    }

    ASSERT_TRUE (onPath ("lintian")) << "lintian is not installed (tools/packages.sh installs it)";

    const auto lint = run ({ "lintian", "--fail-on", "error", packageFile.getFullPathName() });
    EXPECT_EQ (lint.exitCode, 0) << lint.output;

    for (const auto& line : juce::StringArray::fromLines (lint.output))
        EXPECT_FALSE (line.startsWith ("E: ")) << line;
}

namespace
{
/** A folder for the renders, with a home of its own without Korrin Varnel in it, so that
    the renderer finds the installed one. */
struct Workspace
{
    juce::File dir = packageDir.getChildFile ("work");

    juce::StringArray withHome (juce::StringArray args) const
    {
        args.insert (0, "HOME=" + dir.getChildFile ("home").getFullPathName());
        args.insert (0, "env");
        return args;
    }
};

/** The test signal through the installed bundle with the installed renderer: as it is,
    and through an installed LV2 EQ in Dual mono that cuts Side. */
void expectInstalledRenders (const Workspace& work)
{
    const auto plain = run (work.withHome ({ "/usr/bin/varnel-render", "-o", work.dir.getChildFile ("plain.wav").getFullPathName() }));
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_TRUE (plain.output.contains ("Plug-in:  Korrin Varnel " VARNEL_VERSION " (VST3, /usr/lib/vst3/Korrin Varnel.vst3)")) << plain.output;

    const auto levels = levelsOf (work.dir.getChildFile ("plain.wav"));
    EXPECT_NEAR (dB (levels.midRms()), -12.1, 0.1) << plain.output;
    EXPECT_NEAR (dB (levels.sideRms()), -19.5, 0.1) << plain.output;

    const auto hosted = run (work.withHome ({ "/usr/bin/varnel-render", "--plugin", kEq, "--mode", "dual", "--set", "Side: Frequency 3=1320", "--set",
                                              "Side: Gain 3=-12", "-o", work.dir.getChildFile ("hosted.wav").getFullPathName() }));
    ASSERT_EQ (hosted.exitCode, 0) << hosted.output;
    const auto cut = levelsOf (work.dir.getChildFile ("hosted.wav"));
    EXPECT_NEAR (dB (cut.midRms()), dB (levels.midRms()), 0.2) << hosted.output;
    EXPECT_NEAR (dB (cut.sideRms()), dB (levels.sideRms()) - 12.0, 0.2) << hosted.output;
}

/** LV2 hosts find the installed bundle: one plug-in more than before, from /usr/lib/lv2. */
[[maybe_unused]] void expectInstalledLv2Listed (const Workspace& work, const juce::StringArray& listedBefore)
{
    const auto listed = run (work.withHome ({ "lv2ls" })).output;
    juce::StringArray added;

    // Only the URIs: lilv's complaints about a bundle come on the same output.
    for (const auto& uri : juce::StringArray::fromLines (listed))
        if (uri.containsChar (':') && ! uri.containsChar (' ') && ! listedBefore.contains (uri))
            added.add (uri);

    ASSERT_EQ (added.size(), 1) << listed;
    const auto info = run (work.withHome ({ "lv2info", added[0] }));
    EXPECT_TRUE (info.output.contains ("file:///usr/lib/lv2/Korrin%20Varnel.lv2/")) << info.output;
}
} // namespace

TEST (Package, InstallsRendersThroughTheInstalledBundleAndIsRemovedWithoutATrace)
{
    if (getuid() != 0)
        GTEST_SKIP() << "installing a package needs root, as CI runs: run this test as root to check the package's install and removal";

    if (isInstalled() && ! installedMarker.exists())
        GTEST_SKIP() << "korrin-varnel is installed on this machine: the test leaves it as it is";

    ASSERT_TRUE (packageFile.existsAsFile()) << "the package test before this one builds " << packageFile.getFullPathName();

    std::vector<std::map<juce::String, juce::String>> before;

    for (const auto& folder : watchedFolders())
        before.push_back (treeOf (folder));

    const auto contents = contentsOf (packageFile);
    juce::StringArray newPaths;

    for (const auto& path : contents)
        if (! juce::File ("/" + path).exists())
            newPaths.add ("/" + path);

    // dpkg would overwrite such files, and its purge delete them: they are not the test's.
    for (const auto* path : { "/usr/bin/varnel-render", "/usr/lib/vst3/Korrin Varnel.vst3", "/usr/lib/lv2/Korrin Varnel.lv2" })
        ASSERT_FALSE (juce::File (path).exists()) << path << " is there already, installed by hand: the test leaves it alone";

    const Workspace work;
    work.dir.deleteRecursively();
    ASSERT_TRUE (work.dir.getChildFile ("home").createDirectory());
    [[maybe_unused]] const auto lv2Before = juce::StringArray::fromLines (run (work.withHome ({ "lv2ls" })).output);

    {
        InstalledPackage package;
        ASSERT_EQ (package.install.exitCode, 0) << package.install.output;
        ASSERT_TRUE (isInstalled());

        expectInstalledRenders (work);
#if VARNEL_PACKAGE_HAS_LV2
        expectInstalledLv2Listed (work, lv2Before);
#endif

        // The helper in the installed bundle runs: it describes the bundle it is in.
        const auto described = run ({ "/" + juce::String (kHelper), "--describe", "/usr/lib/vst3/Korrin Varnel.vst3" });
        EXPECT_EQ (described.exitCode, 0) << described.output;
        EXPECT_TRUE (described.output.contains ("Korrin Varnel")) << described.output;

        const auto purged = package.purge();
        EXPECT_EQ (purged.exitCode, 0) << purged.output;
    }

    EXPECT_FALSE (isInstalled());
    EXPECT_FALSE (installedMarker.exists());

    for (const auto& path : newPaths)
        EXPECT_FALSE (juce::File (path).exists()) << path << " is left behind";

    const auto folders = watchedFolders();

    for (size_t i = 0; i < folders.size(); ++i)
        EXPECT_EQ (treeOf (folders[i]), before[i]) << folders[i].getFullPathName() << " changed";

    work.dir.deleteRecursively();
}

/*
 * Checks how module info text is parsed, what becomes of a bundle whose file cannot be used, and
 * how bundles are found on disk. The parser gets raw text, good and bad. The other tests build
 * real folders with pipes, devices and links, because those cases exist only in a file system. A
 * bundle with an unusable Resources file must still be listed, from its Contents file.
 */
#include "CatalogueTestSupport.h"
#include "HostileInputs.h"

#include "catalogue/BundleReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

TEST (BundleReader, ModuleInfoTextGivesVendorAndSubCategories)
{
    // No expected value means the text is refused as a whole. A pair with empty parts means it was
    // accepted but named no vendor or sub category.
    struct Case
    {
        std::string text;
        std::optional<std::pair<juce::String, juce::StringArray>> expected;
    };

    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9");
    // Values are trimmed and repeats dropped in first-seen order, so "Fx|EQ", "Fx", "Fx|EQ" gives
    // two. A value of the wrong type, such as the 7 or a vendor of 5, is passed over without
    // losing the rest, and the last of two equal keys wins. Cut-off text, trailing characters and
    // broken UTF-8 are refused: 0xc3 needs a continuation byte and 0x28 is none. Nesting of 60 is
    // accepted, 100000 is not.
    const Case cases[] = {
        { moduleInfoJson (" Acme ", { "Fx|EQ", "Fx", "Fx|EQ" }).toStdString(), { { "Acme", { "Fx|EQ", "Fx" } } } },
        { R"({ "Classes": [ { "Sub Categories": [ "Fx" ] }, { "Sub Categories": [ "Fx", "Delay", 7 ] } ] })", { { "", { "Fx", "Delay" } } } },
        { "\xef\xbb\xbf{ \"Factory Info\": { \"Vendor\": \"Caf\\u00e9\" } }", { { cafe, {} } } },
        { "{ \"Factory Info\": { \"Vendor\": \"Caf\xc3\xa9\" } }", { { cafe, {} } } },
        { R"({ "Factory Info": { "Vendor": 5 }, "Classes": { "Sub Categories": [ "Reverb" ] } })", { { "", {} } } },
        { R"([ { "Factory Info": { "Vendor": "Acme" } } ])", { { "", {} } } },
        { R"({ "Factory Info": { "Vendor": "One" }, "Factory Info": { "Vendor": "Two" } })", { { "Two", {} } } },
        { nestedJson (60, "1"), { { "", {} } } },
        { R"({ "Factory Info": { "Vendor": "Gamma" }, )", std::nullopt },
        { R"({ "Factory Info": { "Vendor": "Gamma" } } x)", std::nullopt },
        { "{ \"Factory Info\": { \"Vendor\": \"\xc3\x28\" } }", std::nullopt },
        { "", std::nullopt },
        { nestedJson (100000, ""), std::nullopt },
        { "{\"a\":" + nestedJson (100000, "") + "}", std::nullopt },
    };

    for (const auto& c : cases)
    {
        // Cut to 80 characters because the deeply nested texts would flood the output.
        SCOPED_TRACE (c.text.substr (0, 80));
        const auto info = parseModuleInfo (c.text);
        // Must stop on a mismatch, since the expected value is read below whenever a result came
        // back.
        ASSERT_EQ (info.has_value(), c.expected.has_value());

        if (info)
        {
            EXPECT_EQ (info->vendor, c.expected->first);
            EXPECT_EQ (info->subCategories, c.expected->second);
        }
    }
}

TEST (BundleReader, HostileModuleInfoFilesAreSkipped)
{
    // Opening a pipe for reading can block until a writer comes, and /dev/zero never ends, so a
    // reader that took either for a plain file would hang. "Huge" is valid JSON padded past the
    // size limit with spaces; if it were read, its maker and Reverb would show up in the listing.
    TemporaryHome home;
    const auto vst3 = home.vst3();

    // Each bundle's Resources file is hostile; its Contents file names the maker.
    const std::pair<const char*, std::function<void (const juce::File&)>> cases[] = {
        { "Deep", [] (const juce::File& f)
          { f.replaceWithText (deepModuleInfo()); } },
        { "Zero", [] (const juce::File& f)
          { ASSERT_EQ (symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0); } },
        { "Pipe", [] (const juce::File& f)
          { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); } },
        { "Huge", [] (const juce::File& f)
          { f.replaceWithText (moduleInfoJson ("Huge", { "Fx|Reverb" }) + juce::String::repeatedString (" ", (int) kMaxModuleInfoBytes)); } },
        { "Folder", [] (const juce::File& f)
          { f.createDirectory(); } },
    };

    for (const auto& [name, make] : cases)
    {
        const auto bundle = makeBundle (vst3, name);
        const auto resources = bundle.getChildFile (kResourcesInfo);
        // makeBundle creates only Contents, and the links and the pipe need an existing parent
        // folder.
        resources.getParentDirectory().createDirectory();
        make (resources);
        writeModuleInfo (bundle, kContentsInfo, moduleInfoJson (juce::String ("Maker of ") + name, { "Fx|Delay" }));
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new Vst3FormatIn (vst3));
    const auto catalogue = buildCatalogue (formats);
    ASSERT_EQ (catalogue.groups.size(), 1u);
    ASSERT_EQ (catalogue.entries.size(), std::size (cases));

    // Maker and category can only have come from the Contents file, so each match proves that the
    // fallback was taken.
    for (const auto& [name, make] : cases)
        expectListed (catalogue, catalogue.groups[0], "VST3", { vst3.getChildFile (juce::String (name) + ".vst3").getFullPathName(), name, juce::String ("Maker of ") + name, { "Delay" } });
}

// The target need not exist, which the dead link below relies on. A failed assertion returns from
// this helper alone, not from the calling test.
void link (const juce::File& target, const juce::File& linkFile)
{
    linkFile.getParentDirectory().createDirectory();
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0) << linkFile.getFullPathName();
}

TEST (BundleReader, LinkedFoldersAreWalkedOnceAndEachBundleListedOnce)
{
    TemporaryHome home;
    const auto vst3 = home.vst3();
    const auto comp = makeBundle (vst3.getChildFile ("Acme"), "Comp");
    const auto verb = makeBundle (vst3.getChildFile ("Acme/Reverbs"), "Verb");

    // Kept elsewhere and linked in, as users and installers do.
    const auto elsewhere = home.home().getChildFile ("elsewhere");
    // Echo can be reached as Linked/Echo.vst3 and as Echo Again.vst3. The expected list holds just
    // the second path.
    const auto echo = makeBundle (elsewhere, "Echo");
    link (elsewhere, vst3.getChildFile ("Linked"));
    link (echo, vst3.getChildFile ("Echo Again.vst3"));

    // Two links that point back up, and one to the folder itself: cycles.
    link (vst3, vst3.getChildFile ("Acme/Up"));
    // Following this link leads from Acme through Reverbs back to Acme, so a walk that did not
    // remember visited folders would go round without end.
    link (vst3.getChildFile ("Acme"), vst3.getChildFile ("Acme/Reverbs/Back"));
    link (vst3, vst3.getChildFile ("Self"));

    // A link to nowhere and a bundle inside a bundle.
    link (home.home().getChildFile ("missing"), vst3.getChildFile ("Gone.vst3"));
    // Inner must not be found: the search does not go down into a bundle it has listed.
    makeBundle (comp.getChildFile ("Contents"), "Inner");

    const auto found = findBundles (juce::FileSearchPath (vst3.getFullPathName()), ".vst3");
    EXPECT_EQ (found, (juce::StringArray { comp.getFullPathName(), verb.getFullPathName(),
                                           vst3.getChildFile ("Echo Again.vst3").getFullPathName() }));

    // The same folders twice in the search path still list each bundle once.
    juce::FileSearchPath twice (vst3.getFullPathName());
    // Both added folders are already reachable from the first, and the last gives Echo yet another
    // path, but the count stays at 3.
    twice.add (vst3.getChildFile ("Acme"));
    twice.add (elsewhere);
    EXPECT_EQ (findBundles (twice, ".vst3").size(), 3);
}
} // namespace

/*
 * Checks the text dump of a catalogue byte by byte, then the switch that asks for one. The
 * catalogues are put together by hand with their groups alone, since the dump needs no entries.
 * Within a group the category lines come first and the maker lines follow.
 */
#include "CatalogueTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

TEST (CatalogueDump, WritesCategoryLinesBeforeMakerLinesWithCrLf)
{
    Catalogue catalogue;

    // "Other" is filled in first on purpose: the dump must order headings by name, not by when
    // they were added. An item filed under two categories, such as "Tape Echo", gets a line under
    // each.
    Catalogue::Group vst3;
    vst3.label = "VST3";
    vst3.byCategory["Other"] = { { "Strip", 3 } };
    vst3.byCategory["Delay"] = { { "Tape Echo", 1 }, { "Tube Delay", 2 } };
    vst3.byCategory["Harmonic"] = { { "Tape Echo", 1 }, { "Tube Delay", 2 } };
    vst3.byMaker["Other"] = { { "Tape Echo", 1 } };
    vst3.byMaker["Acme"] = { { "Strip", 3 }, { "Tube Delay", 2 } };

    Catalogue::Group units;
    units.label = "Audio Units";
    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9 EQ");
    units.byCategory["EQ"] = { { cafe, 4 } };
    units.byMaker["Zulu"] = { { cafe, 4 } };

    catalogue.groups = { vst3, units };

    const auto file = juce::File::createTempFile ("dump");
    // Longer leftovers would show if the dump appended to the file or overwrote only its start.
    file.replaceWithText ("old content that must go away entirely");
    writeCatalogueDump (catalogue, file);

    // Loaded as raw bytes so that line endings and UTF-8 are compared exactly as written.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    file.deleteFile();

    const std::string expected = "VST3 | Delay | Tape Echo\r\n"
                                 "VST3 | Delay | Tube Delay\r\n"
                                 "VST3 | Harmonic | Tape Echo\r\n"
                                 "VST3 | Harmonic | Tube Delay\r\n"
                                 "VST3 | Other | Strip\r\n"
                                 "VST3 | maker: Acme | Strip\r\n"
                                 "VST3 | maker: Acme | Tube Delay\r\n"
                                 "VST3 | maker: Other | Tape Echo\r\n"
                                 "Audio Units | EQ | Caf\xc3\xa9 EQ\r\n"
                                 "Audio Units | maker: Zulu | Caf\xc3\xa9 EQ\r\n";

    // The block carries no terminating zero, so its size has to be passed.
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), expected);
}

TEST (CatalogueDump, AGivenPathAsksForADumpOfABuild)
{
    const auto file = juce::File::createTempFile ("dump");
    Catalogue one;
    // The makers come before the categories in this initialiser, the reverse of their order in the
    // dump.
    one.groups.push_back ({ "LV2", { { "Acme", { { "Verb", 1 } } } }, { { "Reverb", { { "Verb", 1 } } } } });

    // Counts the calls, to show that an empty path causes no build and a given path exactly one.
    int builds = 0;
    const auto build = [&]
    {
        ++builds;
        return one;
    };

    dumpCatalogueIfRequested ({}, build);
    EXPECT_EQ (builds, 0);

    dumpCatalogueIfRequested (file.getFullPathName(), build);

    EXPECT_EQ (builds, 1);
    EXPECT_EQ (file.loadFileAsString(), "LV2 | Reverb | Verb\r\nLV2 | maker: Acme | Verb\r\n");
    file.deleteFile();
}
} // namespace

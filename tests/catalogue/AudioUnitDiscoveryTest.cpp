/*
 * Feeds the catalogue build a fixed list of Audio Unit identifiers and a registry held in memory,
 * then checks what gets listed. The three codes in an identifier are matched to a registry row,
 * whose name and tags supply the listing. Where the row or a usable name is missing, the format's
 * own name and the identifier's codes fill in.
 */
#include "CatalogueTestSupport.h"
#include "InMemoryAudioUnitRegistry.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

// Goes through the same conversion as the lookups, so a short code pads alike on both sides and
// "Ab" equals "Ab  ".
AudioUnitCodes codes (const char* type, const char* subtype, const char* maker)
{
    return { fourCharCode (type), fourCharCode (subtype), fourCharCode (maker) };
}

TEST (AudioUnitDiscovery, FourCharacterCodesPadWithSpaces)
{
    // "ab" becomes 0x61, 0x62 and two spaces of 0x20. Characters after the fourth are dropped, so
    // "abcdef" gives the code of "abcd".
    const std::pair<juce::String, juce::uint32> cases[] = {
        { "aufx", 0x61756678u },
        { "ab", 0x61622020u },
        { "", 0x20202020u },
        { "abcdef", 0x61626364u },
        { juce::String::charToString (0x1e9) + "xyz", 0xe978797au }, // low 8 bits of each character
    };

    for (const auto& [token, code] : cases)
        EXPECT_EQ (fourCharCode (token), code) << token;
}

TEST (AudioUnitDiscovery, NamesMakersAndTagsFromTheRegistry)
{
    // A name splits at its first colon and both halves are trimmed: " Acme :  Verb: Hall " gives
    // maker "Acme" and name "Verb: Hall". "Zulu Thing" has no colon, so it yields neither.
    InMemoryAudioUnitRegistry registry ({
        { codes ("aufx", "tpec", "Acme"), "Acme: Tape Echo", { "Delay", "Delay" } },
        { codes ("aufx", "hall", "Acme"), " Acme :  Verb: Hall ", {} },
        { codes ("aufx", "nocl", "Zulu"), "Zulu Thing", { "Dynamics" } },
        { codes ("aufx", "unnm", "Zulu"), {}, {} },
        { codes ("aumu", "syn1", "Acme"), "Acme: Synth Verb", {} },
        { codes ("aumi", "arp1", "Acme"), "Acme: Arp", {} },
        { codes ("aufx", "pad ", "Ab  "), "Ab: Padded Delay", {} },
        { codes ("aufx", "Vrnl", "Krrn"), "Korrin Audio: Korrin Varnel", {} },
    });

    // "gone" has no registry row and "two" lacks its maker code, yet both must be listed. The
    // synth and the Vrnl unit must not be.
    ListedAudioUnitFormat format ({
        "AudioUnit:Effects/aufx,tpec,Acme",
        "AudioUnit:Effects/aufx,hall,Acme",
        "AudioUnit:Effects/aufx,nocl,Zulu",
        "AudioUnit:Effects/aufx,unnm,Zulu",
        "AudioUnit:Effects/aufx,gone,Acme",
        "AudioUnit:Effects/aufx,two",
        "AudioUnit:Synths/aumu,syn1,Acme",
        "AudioUnit:MidiEffects/aumi,arp1,Acme",
        "AudioUnit:Effects/aufx,pad,Ab",
        "AudioUnit:Effects/aufx,Vrnl,Krrn",
    });

    CatalogueSources sources;
    sources.audioUnits = &registry;
    const auto catalogue = buildCatalogue ({ &format }, sources);

    ASSERT_EQ (catalogue.groups.size(), 1u);
    const auto& group = catalogue.groups[0];
    EXPECT_EQ (group.label, "Audio Units");

    // A row without tags gets its category from its name, as "Padded Delay" does, and "Other" is
    // the last resort.
    const Listed expected[] = {
        { "AudioUnit:Effects/aufx,tpec,Acme", "Tape Echo", "Acme", { "Delay" } },
        { "AudioUnit:Effects/aufx,hall,Acme", "Verb: Hall", "Acme", { "Reverb" } },
        { "AudioUnit:Effects/aufx,nocl,Zulu", "Named aufx,nocl,Zulu", "Zulu", { "Dynamics" } },
        { "AudioUnit:Effects/aufx,unnm,Zulu", "Named aufx,unnm,Zulu", "Zulu", { "Other" } },
        { "AudioUnit:Effects/aufx,gone,Acme", "Named aufx,gone,Acme", "Acme", { "Other" } },
        { "AudioUnit:Effects/aufx,two", "Named aufx,two", "Other", { "Other" } },
        { "AudioUnit:MidiEffects/aumi,arp1,Acme", "Arp", "Acme", { "Other" } },
        { "AudioUnit:Effects/aufx,pad,Ab", "Padded Delay", "Ab", { "Delay" } },
    };

    // Has to stop the test on a mismatch, because the loop below indexes entries by the expected
    // count.
    ASSERT_EQ (catalogue.entries.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (catalogue.entries[i].fileOrIdentifier, expected[i].fileOrIdentifier) << "in the order found";
        expectListed (catalogue, group, "AudioUnit", expected[i]);
    }
}

TEST (AudioUnitDiscovery, WithoutARegistryEveryUnitFallsBack)
{
    // The generator is left out here too, so that choice needs nothing but the identifier.
    ListedAudioUnitFormat format ({ "AudioUnit:Effects/aufx,dely,Acme", "AudioUnit:Generators/augn,tone,Acme" });
    const auto catalogue = buildCatalogue ({ &format }, {});

    ASSERT_EQ (catalogue.entries.size(), 1u);
    EXPECT_EQ (catalogue.entries[0].name, "Named aufx,dely,Acme");
    EXPECT_EQ (catalogue.groups.at (0).byMaker.count ("Acme"), 1u);
}
} // namespace

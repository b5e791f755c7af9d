/*
 * Checks the text form of VST3 descriptions, both the helper's answer about one bundle and the
 * stored file about many. Values are written and read back, then the same texts are damaged in one
 * place at a time and must be refused as a whole. The tests that use the disk work at
 * vst3Descriptions::location() under a TemporaryHome, which has to be made first.
 */
#include "CatalogueTestSupport.h"

#include "catalogue/Vst3Descriptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

// Holds quotes, an accent and a negative ID, which are easily lost in writing or parsing.
const DescribedClass kVerb { juce::String::fromUTF8 ("Verb \"Hall\" \xc3\xa9"), "Acme", "Fx|Reverb", "1.2.3", -42, 2, 2, false };
// Differs from the first in having no inputs and in being an instrument; the only "instrument":
// true in the texts below is this one's.
const DescribedClass kSynth { "Synth", "Acme", "Instrument|Synth", "1.0", 1234567, 0, 2, true };

// One bundle described with two classes and one kept as failed with none, so both states pass
// through the file.
vst3Descriptions::Bundles someBundles()
{
    return { { "/usr/lib/vst3/Acme.vst3", { "33188 100 1 2 3 4", true, { kVerb, kSynth } } },
             { "/home/u/.vst3/Crash.vst3", { "33188 200 5 6 7 8", false, {} } } };
}

bool sameBundles (const vst3Descriptions::Bundles& a, const vst3Descriptions::Bundles& b)
{
    // The entries are compared in the map's order, path by path, with signature, state and
    // classes.
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y)
                                               { return x.first == y.first && x.second.signature == y.second.signature && x.second.described == y.second.described && x.second.classes == y.second.classes; });
}

TEST (Vst3Descriptions, AnswersAndFilesReadBackAsWritten)
{
    const auto answer = vst3Descriptions::parseAnswer (vst3Descriptions::answerText ({ kVerb, kSynth }));
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (*answer, (std::vector<DescribedClass> { kVerb, kSynth }));

    // An answer without classes is valid and gives an empty list, which is not the same as the
    // missing value of a refused text.
    const auto none = vst3Descriptions::parseAnswer (vst3Descriptions::answerText ({}));
    ASSERT_TRUE (none.has_value());
    EXPECT_TRUE (none->empty());

    const auto file = vst3Descriptions::parseFile (vst3Descriptions::fileText (someBundles()));
    ASSERT_TRUE (file.has_value());
    EXPECT_TRUE (sameBundles (*file, someBundles()));

    TemporaryHome home;
    // Checked before anything is saved, to show that the file belongs to the temporary home and
    // not to the user's cache.
    EXPECT_TRUE (vst3Descriptions::location().isAChildOf (home.cache()));
    ASSERT_TRUE (vst3Descriptions::save (vst3Descriptions::location(), someBundles()));
    const auto loaded = vst3Descriptions::load (vst3Descriptions::location());
    ASSERT_TRUE (loaded.has_value());
    EXPECT_TRUE (sameBundles (*loaded, someBundles()));
}

TEST (Vst3Descriptions, DamagedOrForeignTextsGiveNothing)
{
    const std::string answer = vst3Descriptions::answerText ({ kVerb });
    const std::string file = vst3Descriptions::fileText (someBundles());
    // Replaces the first occurrence only. A text that is not found is reported, since the case
    // would otherwise run on an undamaged answer.
    const auto replaced = [] (std::string text, const std::string& from, const std::string& to)
    {
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace (at, from.size(), to);
    };

    // Put in front of the one real class, these make kMaxClasses + 1 elements, one over the limit.
    std::string manyEmptyClasses;

    for (size_t i = 0; i < vst3Descriptions::kMaxClasses; ++i)
        manyEmptyClasses += "{}, ";

    struct Case
    {
        const char* what;
        std::string text;
    };

    // The replacements keep the JSON well formed. For "a name as a number", the name becomes 5 and
    // the rest of the old string moves to a member "x", so it is the type that is wrong and not
    // the syntax.
    const Case answers[] = {
        { "empty", "" },
        { "cut short", answer.substr (0, answer.size() - 3) },
        { "another version", replaced (answer, "\"version\": 1", "\"version\": 2") },
        { "no classes", replaced (answer, "\"classes\"", "\"plugins\"") },
        { "a class without a maker", replaced (answer, "\"maker\"", "\"vendor\"") },
        { "a name as a number", replaced (answer, "\"name\": \"Verb", "\"name\": 5, \"x\": \"") },
        { "a name too long", replaced (answer, "Verb", std::string (2000, 'v')) },
        { "too many channels", replaced (answer, "\"outputs\": 2", "\"outputs\": 100000") },
        { "a fractional ID", replaced (answer, "\"uid\": -42", "\"uid\": 4.2") },
        { "a nested member", replaced (answer, "\"version\": \"1.2.3\"", "\"version\": [ \"1.2.3\" ]") },
        { "too many classes", replaced (answer, "\"classes\": [", "\"classes\": [" + manyEmptyClasses) },
    };

    for (const auto& c : answers)
        EXPECT_FALSE (vst3Descriptions::parseAnswer (c.text).has_value()) << c.what;

    // For "a bundle twice", the second path is renamed to the first, so one key stands twice in
    // the object. The file must be refused, not settled by letting one entry win.
    const Case files[] = {
        { "an answer", answer },
        { "cut short", file.substr (0, file.size() / 2) },
        { "another version", replaced (file, "\"version\": 1", "\"version\": 0") },
        { "a bundle without a signature", replaced (file, "\"signature\"", "\"times\"") },
        { "a bundle twice", replaced (file, "/home/u/.vst3/Crash.vst3", "/usr/lib/vst3/Acme.vst3") },
        { "described as text", replaced (file, "\"described\": true", "\"described\": \"yes\"") },
        { "a damaged class", replaced (file, "\"instrument\": true", "\"instrument\": null") },
    };

    for (const auto& c : files)
        EXPECT_FALSE (vst3Descriptions::parseFile (c.text).has_value()) << c.what;
}

// Puts a link and then a FIFO where the stored file belongs, and expects load to return nothing
// for either.
TEST (Vst3Descriptions, ALinkOrAPipeInTheFilesPlaceIsNotRead)
{
    TemporaryHome home;
    const auto file = vst3Descriptions::location();
    ASSERT_TRUE (vst3Descriptions::save (file, someBundles()));
    // The saved file is moved, not damaged: what the link leads to would load well, so a refusal
    // can only be due to the link.
    const auto target = file.getSiblingFile ("elsewhere.json");
    ASSERT_TRUE (file.moveFileTo (target));
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (vst3Descriptions::load (file).has_value());

    // Removes the link and leaves its target, so that the name is free for the FIFO.
    file.deleteFile();
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    // Has to return at all: an ordinary open for reading would wait for a writer, and there is
    // none.
    EXPECT_FALSE (vst3Descriptions::load (file).has_value());

    // A save replaces what is in its place, and reads back.
    ASSERT_TRUE (vst3Descriptions::save (file, someBundles()));
    EXPECT_TRUE (vst3Descriptions::load (file).has_value());
}
} // namespace

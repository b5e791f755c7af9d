#include "CatalogueTestSupport.h"

#include "catalogue/CategoryMemory.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

juce::PluginDescription describe (const juce::String& fileOrIdentifier, const juce::String& category)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = fileOrIdentifier;
    d.category = category;
    return d;
}

juce::File memoryFileIn (const TemporaryHome& home)
{
    return home.config().getChildFile ("Korrin Audio").getChildFile ("Varnel categories.json");
}

TEST (CategoryMemory, LivesUnderTheConfigHome)
{
    TemporaryHome home;
    EXPECT_EQ (categoryMemory::location(), memoryFileIn (home));

    unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (categoryMemory::location(), home.home().getChildFile (".config/Korrin Audio/Varnel categories.json"));

    setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (categoryMemory::location(), home.home().getChildFile (".config/Korrin Audio/Varnel categories.json"));
}

TEST (CategoryMemory, FirstCategoryCreatesFolderAndFile)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);
    ASSERT_FALSE (file.getParentDirectory().exists());

    rememberCategory (describe ("X", "Fx|Reverb"));

    EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"X\": \"Fx|Reverb\"\r\n}");
    EXPECT_EQ (categoryMemory::read()["X"], "Fx|Reverb");
}

TEST (CategoryMemory, WritesOnlyWhenTheValueChangesAndKeepsMemberOrder)
{
    TemporaryHome home;
    const auto file = memoryFileIn (home);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("{\"/b.vst3\": \"Fx|Delay\", \"n\": 5, \"X\": \"hand edited\", \"/a.vst3\": \"Fx\"}");

    // An equal value leaves the file untouched, byte for byte and time.
    const auto untouched = file.loadFileAsString();
    file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    rememberCategory (describe ("/b.vst3", "Fx|Delay"));
    rememberCategory (describe ("X", ""));
    rememberCategory (describe ("", "Fx|EQ"));
    EXPECT_EQ (file.loadFileAsString(), untouched);
    EXPECT_EQ (file.getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0));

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
        const auto bundle = makeBundle (home.vst3(), "Mystery");

        if (content != nullptr)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (juce::String (content).replace ("$B", bundle.getFullPathName()));
        }

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        const auto catalogue = buildCatalogue (formats);
        ASSERT_EQ (catalogue.groups.size(), 1u);
        EXPECT_EQ (categoriesOf (catalogue.groups[0], 1), std::set<juce::String> { "Other" });

        rememberCategory (describe ("Y", "Fx|Delay"));
        EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"Y\": \"Fx|Delay\"\r\n}");
    }
}

} // namespace

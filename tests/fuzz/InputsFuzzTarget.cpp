// Feeds arbitrary bytes to the readers of what users and other programs leave on disk or
// type: a VST3 bundle's moduleinfo.json, the category memory file, and the gain text.
// The first byte picks the reader ('M' moduleinfo in Contents/Resources, 'm' in Contents,
// 'C' the memory file, 'T' the text; any other byte picks one by its value), the rest is
// what that reader gets.
#include "FuzzTarget.h"
#include "catalogue/BundleReader.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CategoryMemory.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace
{
[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "varnel_inputs_fuzzer: %s\n", what.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

// The product's readers, each called in one place so that a rename touches one line.
juce::StringArray listedVst3Bundles()
{
    juce::VST3PluginFormat vst3;
    juce::StringArray listed;

    for (const auto& entry : varnel::buildCatalogue ({ &vst3 }, {}).entries)
        listed.add (entry.fileOrIdentifier);

    return listed;
}

/** The bundle's metadata as discovery reads it; false when it reads none. */
bool parsesAsModuleInfo (const std::uint8_t* data, std::size_t size)
{
    return varnel::parseModuleInfo ({ reinterpret_cast<const char*> (data), size }).has_value();
}

/** The memory file's members by name, as (category or other value); nothing when the
    text or the file reads as none. */
using MemberValues = std::map<juce::String, juce::String>;

std::optional<MemberValues> valuesOf (const std::optional<varnel::categoryMemory::Members>& members)
{
    if (! members.has_value())
        return std::nullopt;

    MemberValues values;

    for (const auto& member : *members)
        values[member.name] = member.category.has_value() ? "category " + *member.category : "other " + juce::String (member.otherValue);

    return values;
}

std::optional<MemberValues> parseMemoryText (const std::uint8_t* data, std::size_t size)
{
    return valuesOf (varnel::categoryMemory::parse ({ reinterpret_cast<const char*> (data), size }));
}

std::optional<MemberValues> readMemoryFile (const juce::File& file)
{
    return valuesOf (varnel::categoryMemory::read (file));
}

void rememberInMemoryFile (const juce::PluginDescription& description, const juce::File& file)
{
    varnel::rememberCategory (description, file);
}

/** A home of its own: nothing here reads or writes the user's plug-ins or settings. */
struct Harness
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::File home = juce::File::createTempFile ("varnel-inputs-fuzz");
    juce::File bundle = home.getChildFile (".vst3/Fuzz Bundle.vst3");
    juce::File memoryFolder = home.getChildFile ("memory");

    Harness()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
        bundle.getChildFile ("Contents/Resources").createDirectory();
    }

    ~Harness() { home.deleteRecursively(); }
};

Harness& harness()
{
    static Harness instance;
    return instance;
}

void writeFile (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    file.deleteFile();

    if (! file.create() || ! file.appendData (data, size))
        fail ("cannot write " + file.getFullPathName());
}

void checkModuleInfo (const juce::String& path, const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();

    for (const auto* other : { "Contents/Resources/moduleinfo.json", "Contents/moduleinfo.json" })
        h.bundle.getChildFile (other).deleteFile();

    writeFile (h.bundle.getChildFile (path), data, size);
    (void) parsesAsModuleInfo (data, size);
    const auto listed = listedVst3Bundles();

    // Whatever its metadata holds, a bundle is listed, and once.
    const auto times = std::count (listed.begin(), listed.end(), h.bundle.getFullPathName());

    if (times != 1)
        fail ("the catalogue lists the bundle " + juce::String (times) + " times");
}

void checkMemoryFile (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    h.memoryFolder.deleteRecursively();
    h.memoryFolder.createDirectory();
    const auto file = h.memoryFolder.getChildFile ("Varnel categories.json");
    writeFile (file, data, size);

    const auto before = parseMemoryText (data, size);

    if (readMemoryFile (file) != before)
        fail ("the memory file reads otherwise than its text");

    juce::PluginDescription description;
    description.fileOrIdentifier = h.bundle.getFullPathName();
    description.category = "Fx|Delay";
    rememberInMemoryFile (description, file);

    // Whatever the file held, it now remembers this plug-in...
    const auto after = readMemoryFile (file);

    if (! after.has_value() || after->count (description.fileOrIdentifier) == 0 || after->at (description.fileOrIdentifier) != "category " + description.category)
        fail ("after remembering a category the memory file does not hold it");

    // ... and nothing the user kept is lost: every other member stays, or a file that
    // does not read is kept beside it as it was, unless it holds only white space (its
    // bytes looked at, since it need not be UTF-8).
    if (before.has_value())
    {
        for (const auto& [name, value] : *before)
            if (name != description.fileOrIdentifier && (after->count (name) == 0 || after->at (name) != value))
                fail ("remembering a category lost the member \"" + name + "\"");
    }
    else if (! std::all_of (data, data + size, [] (std::uint8_t c)
                            { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
        juce::MemoryBlock kept;

        if (! aside.loadFileAsData (kept) || kept != juce::MemoryBlock (data, size))
            fail ("a memory file that does not read was not kept beside the new one");
    }
}

void checkShownGainReadsBack (float dB)
{
    const auto shown = varnel::gainToText (dB);
    const auto read = varnel::readGainText (shown);

    if (! read.has_value())
        fail ("the gain text \"" + shown + "\" does not read as a gain");

    const auto again = varnel::gainToText (juce::jlimit (varnel::kGainMinDb, varnel::kGainMaxDb, *read));

    if (again != shown)
        fail ("the gain text \"" + shown + "\" reads back as \"" + again + "\"");
}

void checkText (const std::uint8_t* data, std::size_t size)
{
    // A host's text field hands over proper Unicode.
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto read = varnel::readGainText (text);

    if (read.has_value() && ! std::isfinite (*read))
        fail ("\"" + text + "\" reads as " + juce::String (*read));

    if (read.has_value())
        checkShownGainReadsBack (juce::jlimit (varnel::kGainMinDb, varnel::kGainMaxDb, *read));

    if (varnel::textToGain (text, -7.0f) != read.value_or (-7.0f))
        fail ("\"" + text + "\" reads differently with a fallback");

    // The minus sign keyboards type reads as the hyphen does.
    if (text.startsWithChar ('-') && varnel::readGainText (juce::String::charToString (0x2212) + text.substring (1)) != read)
        fail ("\"" + text + "\" reads differently with U+2212 as its minus");

    // The bytes as a value the parameter may hold.
    if (size >= sizeof (float))
    {
        float value;
        std::memcpy (&value, data, sizeof (value));

        if (std::isfinite (value))
            checkShownGainReadsBack (juce::jlimit (varnel::kGainMinDb, varnel::kGainMaxDb, value));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return -1;

    static constexpr char kinds[] = { 'M', 'm', 'C', 'T' };
    const auto kind = std::memchr (kinds, data[0], sizeof (kinds)) != nullptr ? (char) data[0] : kinds[data[0] % sizeof (kinds)];

    switch (kind)
    {
        case 'M':
            checkModuleInfo ("Contents/Resources/moduleinfo.json", data + 1, size - 1);
            break;
        case 'm':
            checkModuleInfo ("Contents/moduleinfo.json", data + 1, size - 1);
            break;
        case 'C':
            checkMemoryFile (data + 1, size - 1);
            break;
        default:
            checkText (data + 1, size - 1);
            break;
    }

    return 0;
}

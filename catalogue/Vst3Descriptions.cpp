/*
 * Writes and reads two JSON texts: a helper's answer about one module, and the cache of many
 * bundles. In both readers json::read hands values with their paths to a callback, Header takes
 * format and version, and the rest gathers in PartClass and PartBundle, whose optional fields show
 * what never came. The text is accepted only after the parse, so members may come in any order,
 * and one bad class or bundle refuses it all. Writers and readers share the bounds, so a changed
 * bound or member touches both sides.
 */
#include "Vst3Descriptions.h"

#include "AtomicFile.h"
#include "BundleReader.h"
#include "JsonReader.h"
#include "UserCache.h"

#include <sys/stat.h>

namespace varnel
{
namespace
{
// This name and the next differ by one final letter; Header::is() compares them whole, so a cache
// file is never taken for an answer or the reverse.
constexpr const char* kAnswerFormat = "Korrin Varnel VST3 description";
constexpr const char* kFileFormat = "Korrin Varnel VST3 descriptions";

// The cache file nests four levels; anything deeper is not one of ours.
constexpr int kMaxDepth = 6;

bool isMember (const json::Step& step, const char* name)
{
    return ! step.isIndex && step.name == name;
}

// The limit counts characters, not bytes: 1024 letters é pass although they take 2048 bytes. The
// bytes are checked first, since fromUTF8 expects valid input.
std::optional<juce::String> boundedText (const std::string& utf8)
{
    if (! juce::CharPointer_UTF8::isValidString (utf8.data(), (int) utf8.size()))
        return {};

    auto text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    return text.length() <= vst3Descriptions::kMaxTextLength ? std::optional<juce::String> (text) : std::nullopt;
}

std::optional<int> boundedInteger (std::string_view raw, juce::int64 low, juce::int64 high)
{
    // The longest int, -2147483648, has 11 characters, and 12 digits still fit 64 bits, so the
    // conversion below cannot overflow.
    if (raw.empty() || raw.size() > 12)
        return {};

    const auto text = juce::String (std::string (raw));

    if (! text.containsOnly ("-0123456789"))
        return {};

    const auto value = text.getLargeIntValue();
    // Compared in 64 bits before the cast: 3000000000 is seen as too large for a uid instead of
    // wrapping to a negative int.
    return value >= low && value <= high ? std::optional<int> ((int) value) : std::nullopt;
}

using json::Value;

/** A class as the text gives it, before it is known to be whole. */
struct PartClass
{
    std::optional<juce::String> name, maker, category, version;
    std::optional<int> uid, inputs, outputs;
    std::optional<bool> isInstrument;
    // Once set it stays set: a later valid value for the same member does not rescue the class.
    bool broken = false;

    /** A member of the class object, which sits at `depth` in the path. */
    void take (const Value& v, size_t depth)
    {
        // A value nested in a member, or an array in place of the object.
        if (v.path.size() != depth + 1 || v.path[depth].isIndex)
        {
            // At depth 2, classes[0].name has three steps and passes; a fourth step breaks the
            // class, even under a member not known here.
            broken = true;
            return;
        }

        const auto& member = v.path[depth].name;
        const auto text = [&] (std::optional<juce::String>& field)
        {
            field = v.isString() ? boundedText (v.text) : std::nullopt;
            broken = broken || ! field;
        };
        const auto integer = [&] (std::optional<int>& field, juce::int64 low, juce::int64 high)
        {
            field = v.kind == json::Kind::number ? boundedInteger (v.raw, low, high) : std::nullopt;
            broken = broken || ! field;
        };

        // Other names with a plain value are ignored. An instrument value that is not true or
        // false sets nothing and does not set broken; whole() refuses a class whose flag stayed
        // unset.
        if (member == "name")
            text (name);
        else if (member == "maker")
            text (maker);
        else if (member == "category")
            text (category);
        else if (member == "version")
            text (version);
        else if (member == "uid")
            integer (uid, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        else if (member == "inputs")
            integer (inputs, 0, vst3Descriptions::kMaxChannels);
        else if (member == "outputs")
            integer (outputs, 0, vst3Descriptions::kMaxChannels);
        else if (member == "instrument" && v.kind == json::Kind::literal && v.raw != "null")
            isInstrument = v.raw == "true";
    }

    std::optional<DescribedClass> whole() const
    {
        // A uid of 0, no inputs and a false instrument flag count as given: the test is whether
        // each optional holds a value.
        if (broken || ! name || ! maker || ! category || ! version || ! uid || ! inputs || ! outputs || ! isInstrument)
            return {};

        return DescribedClass { *name, *maker, *category, *version, *uid, *inputs, *outputs, *isInstrument };
    }
};

// Finds the element for an index step, growing the vector with empty ones as needed. Elements that
// stay empty later fail the checks for wholeness. The pointer holds only until the next growth, so
// callers use it within one callback.
template <typename T>
T* at (std::vector<T>& items, const json::Step& step, size_t limit)
{
    // Checked before the resize, so the text cannot grow the vector past the limit: of 256
    // classes, index 255 passes and 256 gives null. A member name in place of an index gives null
    // too.
    if (! step.isIndex || (size_t) step.index >= limit)
        return nullptr;

    if ((size_t) step.index >= items.size())
        items.resize ((size_t) step.index + 1);

    return &items[(size_t) step.index];
}

// No parts give an empty list, which is a valid result; nothing means that some class was not
// whole.
std::optional<std::vector<DescribedClass>> wholeClasses (const std::vector<PartClass>& parts)
{
    std::vector<DescribedClass> classes;

    for (const auto& part : parts)
    {
        if (const auto c = part.whole())
            classes.push_back (*c);
        else
            return {};
    }

    return classes;
}

/** A header of format and version, as both texts start. */
struct Header
{
    bool isObject = false, tooMany = false;
    std::optional<std::string> format, version;

    // True when the value was used here and the caller is done with it. A format or version of the
    // wrong type is not stored.
    bool takeTopLevel (const Value& v)
    {
        if (v.path.empty())
            isObject = v.kind == json::Kind::object;
        else if (v.path.size() == 1 && isMember (v.path[0], "format") && v.isString())
            format = v.text;
        else if (v.path.size() == 1 && isMember (v.path[0], "version") && v.kind == json::Kind::number)
            version = std::string (v.raw);
        else
            return false;

        return true;
    }

    bool is (const char* wanted) const
    {
        // The version is compared as written, so with kVersion 1 a text saying 1.0 is refused. An
        // optional without a value never equals the wanted text, so missing members fail too.
        return isObject && ! tooMany && format == wanted && version == std::to_string (vst3Descriptions::kVersion);
    }
};

// Cuts and clamps to the bounds that take() checks, since one value beyond them makes the reader
// refuse everything: a 1500-character name is written as its first 1024, and 2000 inputs as 1024.
// The uid needs no clamp because the whole int range is accepted.
std::string classText (const DescribedClass& c)
{
    const auto quote = [] (const juce::String& text)
    { return json::quote (text.substring (0, vst3Descriptions::kMaxTextLength).toStdString()); };

    return "{ \"name\": " + quote (c.name) + ", \"maker\": " + quote (c.maker) + ", \"category\": " + quote (c.category) + ", \"version\": " + quote (c.version) + ", \"uid\": " + std::to_string (c.uid) + ", \"inputs\": " + std::to_string (juce::jlimit (0, vst3Descriptions::kMaxChannels, c.inputs)) + ", \"outputs\": " + std::to_string (juce::jlimit (0, vst3Descriptions::kMaxChannels, c.outputs)) + ", \"instrument\": " + (c.isInstrument ? "true" : "false") + " }";
}

// Classes past the first 256 are dropped, because index 256 would make the reader refuse the whole
// text.
std::string classesText (const std::vector<DescribedClass>& classes, const char* indent)
{
    std::string text = "[";

    for (size_t i = 0; i < classes.size() && i < vst3Descriptions::kMaxClasses; ++i)
        text += (i == 0 ? "\n" : ",\n") + std::string (indent) + classText (classes[i]);

    return text + (classes.empty() ? "]" : " ]");
}

/** A bundle of the cache file as it gives it, before it is known to be whole. */
struct PartBundle
{
    std::optional<juce::String> path;
    std::optional<std::string> signature;
    std::optional<bool> described;
    // Tells an empty array, which is accepted, from a missing member, which refuses the file; the
    // vector below is empty in both cases.
    bool hasClasses = false;
    std::vector<PartClass> classes;
};
} // namespace

bool DescribedClass::operator== (const DescribedClass& o) const noexcept
{
    return name == o.name && maker == o.maker && category == o.category && version == o.version && uid == o.uid && inputs == o.inputs && outputs == o.outputs && isInstrument == o.isInstrument;
}

std::string vst3Descriptions::answerText (const std::vector<DescribedClass>& classes)
{
    return "{ \"format\": " + json::quote (kAnswerFormat) + ", \"version\": " + std::to_string (kVersion) + ",\n  \"classes\": " + classesText (classes, "    ") + " }\n";
}

std::optional<std::vector<DescribedClass>> vst3Descriptions::parseAnswer (std::string_view utf8)
{
    if (utf8.size() > kMaxAnswerBytes)
        return {};

    Header header;
    std::vector<PartClass> parts;
    auto hasClasses = false;

    const auto parsed = json::read (utf8, kMaxDepth, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        const Value v { path, kind, raw, text };

        if (header.takeTopLevel (v))
            return;

        if (path.size() == 1 && isMember (path[0], "classes"))
            hasClasses = kind == json::Kind::array;
        else if (path.size() >= 2 && isMember (path[0], "classes"))
        {
            // Called for the element itself too, so that an empty object leaves an empty part and
            // wholeClasses() refuses the answer.
            if (auto* part = at (parts, path[1], kMaxClasses))
            {
                if (path.size() > 2)
                    part->take (v, 2);
            }
            else
                header.tooMany = true;
        } });

    if (! parsed || ! header.is (kAnswerFormat) || ! hasClasses)
        return {};

    return wholeClasses (parts);
}

juce::File vst3Descriptions::location()
{
    return userCacheFile ("Korrin Audio/Varnel VST3 plug-ins.json");
}

std::string vst3Descriptions::fileText (const Bundles& bundles)
{
    std::string text = "{\n  \"format\": " + json::quote (kFileFormat) + ",\n  \"version\": " + std::to_string (kVersion) + ",\n  \"bundles\": [";
    // Not a loop index: a skipped bundle must not leave a comma behind, and the closing text
    // depends on whether anything was written.
    auto first = true;

    for (const auto& [path, bundle] : bundles)
    {
        const auto utf8 = path.toStdString();

        // Such a path could not be read back as written: it is described again next time.
        if (! juce::CharPointer_UTF8::isValidString (utf8.data(), (int) utf8.size()))
            continue;

        text += first ? "\n    { \"path\": " : ",\n    { \"path\": ";
        text += json::quote (utf8) + ", \"signature\": " + json::quote (bundle.signature) + ", \"described\": " + (bundle.described ? "true" : "false") + ",\n      \"classes\": " + classesText (bundle.classes, "        ") + " }";
        first = false;
    }

    return text + (first ? "]\n}\n" : "\n  ]\n}\n");
}

std::optional<vst3Descriptions::Bundles> vst3Descriptions::parseFile (std::string_view utf8)
{
    // Far above any machine's plug-ins; a file with more is not one of ours.
    constexpr size_t kMaxBundles = 100000;

    Header header;
    std::vector<PartBundle> parts;
    auto hasBundles = false;

    const auto parsed = json::read (utf8, kMaxDepth, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        const Value v { path, kind, raw, text };

        if (header.takeTopLevel (v))
            return;

        if (path.size() == 1 && isMember (path[0], "bundles"))
        {
            hasBundles = kind == json::Kind::array;
            return;
        }

        if (path.size() < 3 || ! isMember (path[0], "bundles"))
            return;

        auto* bundle = at (parts, path[1], kMaxBundles);

        if (bundle == nullptr)
        {
            // Reached by an index of 100000 or more, or by an object in the array's place. The
            // callback cannot stop the parse, so the flag makes is() fail afterwards.
            header.tooMany = true;
            return;
        }

        if (path.size() == 3 && isMember (path[2], "path") && v.isString())
            bundle->path = boundedText (text);
        else if (path.size() == 3 && isMember (path[2], "signature") && v.isString())
            bundle->signature = text;
        else if (path.size() == 3 && isMember (path[2], "described") && kind == json::Kind::literal && raw != "null")
            bundle->described = raw == "true";
        else if (path.size() == 3 && isMember (path[2], "classes"))
            bundle->hasClasses = kind == json::Kind::array;
        else if (path.size() >= 5 && isMember (path[2], "classes"))
        {
            // The steps are bundles, index, classes, index, member, so members sit at depth 4 here
            // and at 2 in an answer.
            if (auto* part = at (bundle->classes, path[3], kMaxClasses))
                part->take (v, 4);
            else
                header.tooMany = true;
        } });

    if (! parsed || ! header.is (kFileFormat) || ! hasBundles)
        return {};

    Bundles bundles;

    for (const auto& part : parts)
    {
        auto classes = wholeClasses (part.classes);

        // A flaw in one entry refuses the file, and so does a path listed twice. The path is
        // tested before bundles.count() dereferences it, so the order of these tests matters.
        if (! part.path || ! part.signature || ! part.described || ! part.hasClasses || ! classes || bundles.count (*part.path) != 0)
            return {};

        bundles[*part.path] = { *part.signature, *part.described, std::move (*classes) };
    }

    return bundles;
}

std::optional<vst3Descriptions::Bundles> vst3Descriptions::load (const juce::File& file)
{
    // A link in the file's place is not followed: what it points to is nobody's cache.
    const auto text = readRegularFile (file, kMaxFileBytes, false);
    return text ? parseFile (*text) : std::nullopt;
}

bool vst3Descriptions::save (const juce::File& file, const Bundles& bundles)
{
    // As the LV2 cache: one level each, so that a folder that went away with its parent
    // is not made again.
    const auto folder = file.getParentDirectory();
    // The results are ignored because mkdir also fails on a folder that exists; replaceAtomically
    // decides what save() returns.
    mkdir (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
    mkdir (folder.getFullPathName().toRawUTF8(), 0777);
    return replaceAtomically (file, fileText (bundles), std::nullopt);
}
} // namespace varnel

// A plug-in's LV2 presets read in varnel-helper, and the answer it gives: the DAW's
// process opens no preset bundle itself.
#include "HelperProcess.h"
#include "JsonReader.h"
#include "Lv2Presets.h"
#include "threads/ThreadChecks.h"

#include <cmath>
#include <cstdlib>

namespace varnel
{
namespace
{
// The parsers compare the "format" member with these texts and refuse an answer that has the other
// one or none, so a list cannot pass for a set of values.
constexpr const char* kListFormat = "Korrin Varnel LV2 presets";
constexpr const char* kValuesFormat = "Korrin Varnel LV2 preset values";

std::string quote (const juce::String& text)
{
    return json::quote (text.toStdString());
}

std::string number (float v)
{
    // Nine digits after the point in fixed notation: 0.5 becomes 0.500000000.
    return juce::String (v, 9).toStdString();
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A value that is not a number, or that does not fit a float, gives nothing, which lets both
// parsers refuse the answer.
std::optional<float> finiteNumber (json::Kind kind, std::string_view raw)
{
    if (kind != json::Kind::number)
        return {};

    // strtof needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string text (raw);
    const auto v = std::strtof (text.c_str(), nullptr);
    // A number beyond the float range comes back from strtof as infinity: "1e39" gives nothing
    // here.
    return std::isfinite (v) ? std::optional<float> (v) : std::nullopt;
}

bool isMember (const json::Step& step, const char* name)
{
    // A step into an array never matches a member name, so the callers can test names without
    // first asking what kind of step it is.
    return ! step.isIndex && step.name == name;
}

std::vector<std::string> locationArguments (const juce::FileSearchPath& folders)
{
    std::vector<std::string> arguments;

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        // Each folder is an argument pair of its own, so a name that holds a search path separator
        // stays whole.
        arguments.push_back ("--location");
        arguments.push_back (folders[i].getFullPathName().toStdString());
    }

    return arguments;
}
} // namespace

std::string lv2PresetsAnswer::listText (const Lv2PresetList& list)
{
    // Writes the JSON by hand, with every text going through quote so that it cannot end its
    // string early. parseList reads this back: member names, nesting and the format text must
    // change in both together.
    std::string text = "{ \"format\": " + json::quote (kListFormat) + ", \"failure\": " + quote (list.failure) + ", \"presets\": [";

    for (size_t i = 0; i < list.presets.size(); ++i)
    {
        const auto& p = list.presets[i];
        text += (i > 0 ? ", " : " ") + std::string ("{ \"uri\": ") + quote (p.uri) + ", \"label\": " + quote (p.label) + ", \"user\": " + (p.user ? "true" : "false") + " }";
    }

    text += " ], \"ranges\": {";
    // A map gives no index to tell the first entry by, so a flag decides between the opening space
    // and the comma.
    auto first = true;

    for (const auto& [symbol, range] : list.ranges)
    {
        text += (first ? " " : ", ") + quote (symbol) + ": [ " + number (range.getStart()) + ", " + number (range.getEnd()) + " ]";
        first = false;
    }

    text += " }, \"problems\": [";

    for (int i = 0; i < list.problems.size(); ++i)
        text += (i > 0 ? ", " : " ") + quote (list.problems[i]);

    return text + " ] }\n";
}

// Gives the whole list or nothing: one misplaced or mistyped value under "presets" or "ranges"
// refuses the complete answer. A list whose "failure" is set still parses, and the caller gets
// that text as it stands.
std::optional<Lv2PresetList> lv2PresetsAnswer::parseList (std::string_view utf8)
{
    Lv2PresetList list;
    std::optional<std::string> format;
    std::map<juce::String, std::pair<std::optional<float>, std::optional<float>>> ends;
    bool isObject = false, unexpected = false;

    // The reader calls back with the path to each value, so the depth tells what it belongs to.
    // The label of the second preset arrives with the path "presets", 1, "label", which is depth
    // 3.
    const auto parsed = json::read (utf8, 4, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        const auto depth = path.size();

        if (depth == 0)
            isObject = kind == json::Kind::object;
        else if (depth == 1 && isMember (path[0], "format") && kind == json::Kind::string)
            format = text;
        else if (depth == 1 && isMember (path[0], "failure") && kind == json::Kind::string)
            list.failure = fromUtf8 (text);
        else if (depth == 3 && isMember (path[0], "presets") && path[1].isIndex && path[1].index < (int) kMaxEntries)
        {
            // Entries are made when their first member arrives, so index 2 on an empty list makes
            // three. Any that stay without a URI are refused at the end.
            if (list.presets.size() <= (size_t) path[1].index)
                list.presets.resize ((size_t) path[1].index + 1);

            auto& entry = list.presets[(size_t) path[1].index];

            // The type is tested with the name: a "user" that is null or a text, or a member not
            // listed here, refuses the whole answer.
            if (isMember (path[2], "uri") && kind == json::Kind::string)
                entry.uri = fromUtf8 (text);
            else if (isMember (path[2], "label") && kind == json::Kind::string)
                entry.label = fromUtf8 (text);
            else if (isMember (path[2], "user") && kind == json::Kind::literal && (raw == "true" || raw == "false"))
                entry.user = raw == "true";
            else
                unexpected = true;
        }
        else if (depth == 3 && isMember (path[0], "ranges") && ! path[1].isIndex && path[2].isIndex && path[2].index < 2 && ends.size() < kMaxEntries)
        {
            // The two ends of a range arrive in separate calls, so they are gathered here by
            // symbol and joined once the text has been read.
            auto& end = ends[fromUtf8 (path[1].name)];
            (path[2].index == 0 ? end.first : end.second) = finiteNumber (kind, raw);
        }
        else if (depth == 2 && isMember (path[0], "problems") && path[1].isIndex && kind == json::Kind::string && list.problems.size() < (int) kMaxEntries)
            list.problems.add (fromUtf8 (text));
        else if (depth >= 2 && kind != json::Kind::object && kind != json::Kind::array)
            unexpected = true; });

    // A missing format is an empty optional, which differs from any text, so it is refused too.
    // Unknown members directly under the root are passed over; unknown plain values further down
    // have set the flag.
    if (! parsed || ! isObject || unexpected || format != kListFormat)
        return {};

    for (const auto& [symbol, end] : ends)
    {
        // A range with one number, such as [ 0.5 ], or with an end that is not a finite number,
        // has an empty half and refuses the answer.
        if (! end.first || ! end.second)
            return {};

        list.ranges[symbol] = { *end.first, *end.second };
    }

    for (const auto& p : list.presets)
        if (p.uri.isEmpty())
            return {};

    return list;
}

std::string lv2PresetsAnswer::valuesText (const Lv2PresetValues& values)
{
    // The counterpart of parseValues: one member for each symbol, and an empty object when the
    // preset gave no values.
    std::string text = "{ \"format\": " + json::quote (kValuesFormat) + ", \"problem\": " + quote (values.problem) + ", \"values\": {";
    auto first = true;

    for (const auto& [symbol, value] : values.normalised)
    {
        text += (first ? " " : ", ") + quote (symbol) + ": " + number (value);
        first = false;
    }

    return text + " } }\n";
}

// As strict as parseList: one value that is no number, or lies outside 0 to 1, discards them all.
std::optional<Lv2PresetValues> lv2PresetsAnswer::parseValues (std::string_view utf8)
{
    Lv2PresetValues values;
    std::optional<std::string> format;
    bool isObject = false, unexpected = false;

    const auto parsed = json::read (utf8, 3, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        if (path.empty())
            isObject = kind == json::Kind::object;
        else if (path.size() == 1 && isMember (path[0], "format") && kind == json::Kind::string)
            format = text;
        else if (path.size() == 1 && isMember (path[0], "problem") && kind == json::Kind::string)
            values.problem = fromUtf8 (text);
        else if (path.size() == 2 && isMember (path[0], "values") && ! path[1].isIndex && values.normalised.size() < kMaxEntries)
        {
            // Both limits are allowed: 0 and 1 pass, 1.25 refuses the answer. The 0 stored for an
            // unreadable number never reaches a caller, because the flag is set with it.
            const auto v = finiteNumber (kind, raw);
            unexpected = unexpected || ! v || *v < 0.0f || *v > 1.0f;
            values.normalised[fromUtf8 (path[1].name)] = v.value_or (0.0f);
        }
        else if (path.size() >= 2)
            unexpected = true; });

    if (! parsed || ! isObject || unexpected || format != kValuesFormat)
        return {};

    return values;
}

// Returns a list in every case: what the helper answered, or an empty one whose failure text says
// what went wrong. Blocks until the helper is done, so it must not run on the audio thread.
Lv2PresetList readLv2PresetsInHelper (const juce::File& helper, const juce::String& pluginUri, const juce::FileSearchPath& folders,
                                      const juce::File& userFolder, int timeoutMs)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    std::vector<std::string> arguments { "--lv2-presets", pluginUri.toStdString(), "--user", userFolder.getFullPathName().toStdString() };

    for (auto& a : locationArguments (folders))
        arguments.push_back (std::move (a));

    const auto answer = helperProcess::run (helper, arguments, lv2PresetsAnswer::kMaxBytes, timeoutMs);
    // An answer that does not parse leaves the list empty while the answer is still set; the
    // failure text below is chosen by that difference.
    auto list = answer ? lv2PresetsAnswer::parseList (*answer) : std::nullopt;

    if (list)
        return std::move (*list);

    Lv2PresetList failed;
    failed.failure = answer ? "the reader answered something that is not a list of presets" : "the reader failed or did not answer in time";
    return failed;
}

Lv2PresetValues readLv2PresetValuesInHelper (const juce::File& helper, const juce::String& presetUri, const juce::String& pluginUri,
                                             const juce::FileSearchPath& folders, int timeoutMs)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    // The preset's URI comes before the plug-in's, and both are positional; only the folders carry
    // a flag.
    std::vector<std::string> arguments { "--lv2-preset-values", presetUri.toStdString(), pluginUri.toStdString() };

    for (auto& a : locationArguments (folders))
        arguments.push_back (std::move (a));

    const auto answer = helperProcess::run (helper, arguments, lv2PresetsAnswer::kMaxBytes, timeoutMs);
    auto values = answer ? lv2PresetsAnswer::parseValues (*answer) : std::nullopt;
    // Here a missing answer and one that does not parse give the same problem text, with no
    // values.
    return values ? std::move (*values) : Lv2PresetValues { {}, "its files could not be read (the reader failed or did not answer in time)" };
}
} // namespace varnel

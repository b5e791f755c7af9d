#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::json
{
enum class Kind
{
    object,
    array,
    string,
    number,
    literal
};

/** One step from the root towards a value: a member's name, or an element's index. */
struct Step
{
    bool isIndex = false;
    std::string name;
    int index = 0;
};

/** One value as a visitor meets it, for readers that hand it on whole. */
struct Value
{
    const std::vector<Step>& path;
    Kind kind;
    std::string_view raw;
    const std::string& text;

    bool isString() const { return kind == Kind::string; }
};

/** Called for every value, a container when it closes: the way to it, its kind, its own
    text as written, and for a string its decoded UTF-8 text. */
using Visitor = std::function<void (const std::vector<Step>& path, Kind kind, std::string_view raw, const std::string& text)>;

/** Reads JSON text (UTF-8, an optional byte order mark) without recursion, in time
    linear in its length. False for text that is not one JSON value, is not UTF-8, or
    nests deeper than the depth given; what was visited before is then to be dropped. */
bool read (std::string_view text, int maxDepth, const Visitor& visit);

/** A JSON string literal for UTF-8 text, quotes included. Characters outside ASCII are
    written as they are, control characters as escapes. */
std::string quote (std::string_view utf8);
} // namespace varnel::json

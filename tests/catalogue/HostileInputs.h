#pragma once

// Texts that once hung or crashed the chooser, for the tests and the fuzz corpora.

#include <string>

namespace varnel::test
{
/** A value nested in arrays this deep: "[[[…inside…]]]". */
inline std::string nestedJson (int depth, const std::string& inside = {})
{
    return std::string ((size_t) depth, '[') + inside + std::string ((size_t) depth, ']');
}

/** A moduleinfo.json whose vendor sits under 100,000 levels of arrays. */
inline std::string deepModuleInfo()
{
    return "{\"Factory Info\":" + nestedJson (100000) + "}";
}

/** A memory file as years of use leave it: many bundles, every tenth value not text. */
inline std::string bigMemoryText (int entries = 100000)
{
    std::string text ("{");

    for (int i = 0; i < entries; ++i)
        text += (i == 0 ? "\r\n  \"" : ",\r\n  \"") + std::string ("/home/user/.vst3/Vendor ") + std::to_string (i % 97) + "/Plugin " + std::to_string (i) + ".vst3\": " + (i % 10 == 0 ? "5" : "\"Fx|Dynamics\"");

    return text + "\r\n}";
}
} // namespace varnel::test

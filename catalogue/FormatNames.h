#pragma once

namespace varnel::formatNames
{
/** The names the framework's LV2 and Audio Unit formats give themselves (their getName(), a
    description's pluginFormatName). Each format's class declares its own only on the
    platforms it is built for, and the catalogue and the window read both everywhere. */
inline constexpr const char* lv2 = "LV2";
inline constexpr const char* audioUnit = "AudioUnit";
} // namespace varnel::formatNames

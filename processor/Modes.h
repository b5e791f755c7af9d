#pragma once

namespace varnel
{
/** The proxies in each of the two banks the host sees, "a" then "b". */
inline constexpr int proxiesPerBank = 128;

/** How the chosen plug-in is hosted: one instance fed Mid and Side as a pair, or one
    instance each. Off is the "ms" parameter, independent of this. */
enum class Mode
{
    stereo,
    dualMono
};

/** What the output carries: the decoded stereo, or Mid or Side alone. In the order
    of the "listen" parameter's choices. */
enum class Listen
{
    stereo,
    mid,
    side
};

/** The saved state's "mode" attribute and the renderer's figure: 1 is Dual mono,
    anything else Stereo. */
constexpr int modeIndex (Mode mode) noexcept
{
    return mode == Mode::dualMono ? 1 : 0;
}

constexpr Mode modeFromIndex (int index) noexcept
{
    return index == 1 ? Mode::dualMono : Mode::stereo;
}

/** The instances a mode hosts. */
constexpr int instancesFor (Mode mode) noexcept
{
    return mode == Mode::dualMono ? 2 : 1;
}

constexpr int choiceIndex (Listen listen) noexcept
{
    return static_cast<int> (listen);
}

/** A "listen" choice index; out-of-range values listen to the stereo output. */
constexpr Listen listenFromChoice (int index) noexcept
{
    return index == 1 ? Listen::mid : index == 2 ? Listen::side
                                                 : Listen::stereo;
}
} // namespace varnel

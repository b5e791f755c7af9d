/*
 * Turns the shared transport record into the framework's position info each time a plug-in asks.
 * It keeps only a reference, so every call reads the record's present contents, and the record
 * must outlive the play head.
 */
#include "helper/SharedPlayHead.h"

namespace varnel::helper
{
using remote::Transport;

juce::Optional<juce::AudioPlayHead::PositionInfo> SharedPlayHead::getPosition() const
{
    const auto& t = transport;

    // Without this flag nothing else in the record counts, and the plug-in is told there is no
    // position.
    if ((t.flags & Transport::known) == 0)
        return {};

    PositionInfo info;
    info.setIsPlaying ((t.flags & Transport::playing) != 0);
    info.setIsRecording ((t.flags & Transport::recording) != 0);
    info.setIsLooping ((t.flags & Transport::looping) != 0);

    // From here on, a field without its flag stays unset, so a plug-in can tell an unknown value
    // from a real zero.
    if ((t.flags & Transport::hasBpm) != 0)
        info.setBpm (t.bpm);

    if ((t.flags & Transport::hasSignature) != 0)
        info.setTimeSignature (TimeSignature { t.numerator, t.denominator });

    if ((t.flags & Transport::hasPpq) != 0)
        info.setPpqPosition (t.ppqPosition);

    if ((t.flags & Transport::hasBarStart) != 0)
        info.setPpqPositionOfLastBarStart (t.ppqPositionOfLastBarStart);

    if ((t.flags & Transport::hasLoop) != 0)
        info.setLoopPoints (LoopPoints { t.loopStart, t.loopEnd });

    if ((t.flags & Transport::hasSamples) != 0)
        info.setTimeInSamples (t.timeInSamples);

    if ((t.flags & Transport::hasSeconds) != 0)
        info.setTimeInSeconds (t.timeInSeconds);

    return info;
}
} // namespace varnel::helper

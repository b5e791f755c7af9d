#pragma once

#include "processor/LevelMeters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace varnel
{
class VarnelProcessor;

namespace meters
{
/** Below this a level reads as silence: the faders' own bottom. */
constexpr float kFloorDb = -60.0f;
/** How far a shown level falls per timer tick (100 ms), and how long a peak is held. */
constexpr float kFallPerTickDb = 2.4f;
constexpr int kHoldTicks = 12;
/** Ticks without a new block before the meters take it as silence: hosts with long
    blocks publish less often than the timer reads. */
constexpr int kStaleTicks = 3;
/** Mean squares below this (−100 dBFS) are nothing going in. */
constexpr float kSilentEnergy = 1.0e-10f;

/** A linear amplitude in dB, never below the floor and never NaN. */
float toDb (float amplitude) noexcept;

/** What one fader's meter shows: peak, held peak and RMS in dB. */
struct Ballistics
{
    float peakDb = kFloorDb, holdDb = kFloorDb, rmsDb = kFloorDb;
    int holdLeft = 0;

    /** One tick with the levels just measured. */
    void update (float newPeakDb, float newRmsDb) noexcept;
    void silence() noexcept { *this = {}; }
};

/** "Mid −3.1 dB · Side +1.2 dB" from mean squares after and before the hosted plug-in;
    a channel with nothing going in reads "–". */
juce::String changeText (const std::array<float, 2>& before, const std::array<float, 2>& after, bool ms);

/** "Width −12.0 dB": Side against Mid energy; "Mono" or "Side only" when one of them
    is 60 dB below the other, "Width –" for silence. */
juce::String widthText (float midEnergy, float sideEnergy);

/** "+0.98": a correlation with its sign. */
juce::String correlationText (float correlation);
} // namespace meters

/** The window's meters: one along each gain fader, what the hosted plug-in changed
    in the plug-in panel, and the output's correlation and width under the output faders.

    Message thread only. It opens the processor's metering for its lifetime, reads it
    on the editor's timer (`tick`) and repaints only its own components when what they
    show changes.
*/
class MeterViews : private juce::ChangeListener
{
public:
    MeterViews (VarnelProcessor& processor, juce::Component& parent, std::array<juce::Slider, 4>& faders);
    ~MeterViews() override;

    /** Places the meters in logical units: under the faders, right of the listen
        buttons, and the stereo field under the output faders' meters. */
    void layout (juce::AffineTransform transform);
    void tick();

    /** A meter drawn along a fader's track, on the fader's own scale. */
    class FaderMeter : public juce::Component
    {
    public:
        explicit FaderMeter (juce::Slider& fader);

        void show (const varnel::meters::Ballistics& levels);
        const varnel::meters::Ballistics& shown() const noexcept { return levels; }
        void paint (juce::Graphics& g) override;

    private:
        float positionOf (float dB) const;

        juce::Slider& fader;
        varnel::meters::Ballistics levels;
    };

    /** A caption and a line of text, repainted only when the text changes. */
    class Readout : public juce::Component
    {
    public:
        explicit Readout (const juce::String& caption);

        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }
        void paint (juce::Graphics& g) override;

    private:
        juce::String caption, text;
    };

    /** The output's correlation (−1 to +1) as a bar, with the width beside it. */
    class StereoField : public juce::Component
    {
    public:
        StereoField();

        void show (float newCorrelation, bool signal, const juce::String& newWidth);
        float getCorrelation() const noexcept { return correlation; }
        bool hasSignal() const noexcept { return signal; }
        const juce::String& getWidthText() const noexcept { return width; }
        void paint (juce::Graphics& g) override;

    private:
        float correlation = 0.0f;
        bool signal = false;
        juce::String width;
    };

    const FaderMeter& faderMeter (int index) const { return faderMeters[(size_t) index]; }
    const Readout& changeReadout() const noexcept { return change; }
    const StereoField& stereoField() const noexcept { return field; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void silence();

    VarnelProcessor& processor;
    varnel::LevelMeters& levels;
    std::array<juce::Slider, 4>& faders;
    std::array<FaderMeter, 4> faderMeters;
    std::array<varnel::meters::Ballistics, 4> ballistics;
    Readout change { "Plugin change" };
    StereoField field;

    // Averages over a few ticks, so that the readouts hold still enough to be read.
    std::array<float, 2> before {}, after {};
    float midEnergy = 0.0f, sideEnergy = 0.0f, correlation = 0.0f;
    bool averaging = false;
    int staleTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (MeterViews)
};
} // namespace varnel

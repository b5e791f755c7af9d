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

/** The levels the faders' meters mark, in dB. */
constexpr std::array<float, 7> kScaleMarksDb { -48.0f, -24.0f, -12.0f, -6.0f, 0.0f, 6.0f, 12.0f };

/** "−12", "0", "+6": a mark's label. */
juce::String markText (float dB);

/** "Peak hold −3.2 dB", or "Peak hold –" for silence. */
juce::String holdText (float holdDb);
} // namespace meters

/** The window's meters: one along each gain fader, what the hosted plug-in changed
    in the plug-in panel, and the output's correlation and width under the output faders.

    Message thread only. It opens the processor's metering for its lifetime, reads it
    on the editor's timer (`tick`) and repaints only its own components when what they
    show changes.
*/
class MeterViews : private juce::ChangeListener,
                   private juce::MouseListener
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

        /** Where a level stands along the fader, in the fader's (and this meter's) units. */
        float positionOf (float dB) const;

    private:
        juce::Slider& fader;
        varnel::meters::Ballistics levels;
    };

    /** The meter's scale above its fader: marks at a few levels, or the held peak while
        the pointer is over the fader or its meter. */
    class FaderScale : public juce::Component
    {
    public:
        explicit FaderScale (const FaderMeter& meter);

        /** The held peak's text to show instead of the marks; empty for the marks. */
        void setHoldText (const juce::String& text);
        const juce::String& getHoldText() const noexcept { return hold; }
        void paint (juce::Graphics& g) override;

    private:
        const FaderMeter& meter;
        juce::String hold;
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
    const FaderScale& faderScale (int index) const { return faderScales[(size_t) index]; }
    const Readout& changeReadout() const noexcept { return change; }
    const StereoField& stereoField() const noexcept { return field; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void silence();
    void showHolds();

    VarnelProcessor& processor;
    varnel::LevelMeters& levels;
    std::array<juce::Slider, 4>& faders;
    std::array<FaderMeter, 4> faderMeters;
    std::array<FaderScale, 4> faderScales;
    std::array<varnel::meters::Ballistics, 4> ballistics;
    /** The fader (or its meter) under the pointer, or -1. */
    int hovered = -1;
    Readout change { kChangeCaption };
    StereoField field;

    // Averages over a few ticks, so that the readouts hold still enough to be read.
    std::array<float, 2> before {}, after {};
    float midEnergy = 0.0f, sideEnergy = 0.0f, correlation = 0.0f;
    bool averaging = false;
    int staleTicks = 0;

    static constexpr const char* kChangeCaption = "Level change by plugin";

    JUCE_DECLARE_NON_COPYABLE (MeterViews)
};
} // namespace varnel

/*
 * Turns the processor's level readings into four fader meters with their scales, a text for the
 * hosted plug-in's level change and a stereo field. On the timer, tick takes a reading, runs its
 * levels through the ballistics and averages the energies, then hands the results to the
 * components, which repaint only when what they show differs. Each meter keeps a copy of its
 * ballistics and the held-peak texts read that copy, so show has to run before showHolds. A swap
 * of the hosted plug-in clears the levels and averages.
 */
#include "MeterViews.h"

#include "lookandfeel/Style.h"
#include "processor/ParameterLayout.h"
#include "processor/VarnelProcessor.h"

#include <cmath>

namespace varnel
{
namespace meters
{
namespace
{
// Wrapped in CharPointer_UTF8 because juce::String takes a bare char literal as ASCII.
const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x93"));
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// Rounds before it chooses the sign, so −0.04 at one decimal reads 0.0 and not a negative zero;
// −3.14 reads −3.1.
juce::String signedDb (float dB, int decimals)
{
    const auto shown = juce::String (std::abs (dB), decimals);

    if (shown == juce::String (0.0f, decimals))
        return shown;

    return (dB < 0.0f ? minus : juce::String ("+")) + shown;
}

// Factor 10, as both are energies: 0.01 against 0.04 gives −6.0 dB. Callers keep both above zero.
float ratioDb (float numerator, float denominator)
{
    return 10.0f * std::log10 (numerator / denominator);
}
} // namespace

float toDb (float amplitude) noexcept
{
    // Zero would give minus infinity and a NaN would spread into the ballistics, so both end at
    // the floor, as infinity does. 0.5 gives about −6, and 0.0001, at −80, is raised to −60.
    if (! std::isfinite (amplitude) || amplitude <= 0.0f)
        return kFloorDb;

    return juce::jmax (kFloorDb, 20.0f * std::log10 (amplitude));
}

void Ballistics::update (float newPeakDb, float newRmsDb) noexcept
{
    // Rises at once and falls by at most 2.4 dB a tick: −10 shown and −30 measured gives −12.4,
    // while −11 measured gives −11.
    auto follow = [] (float shown, float measured)
    { return measured >= shown ? measured : juce::jmax (measured, shown - kFallPerTickDb); };

    peakDb = follow (peakDb, newPeakDb);
    rmsDb = follow (rmsDb, newRmsDb);

    // Equal counts too, so a steady level keeps restarting the 12 ticks.
    if (newPeakDb >= holdDb)
    {
        holdDb = newPeakDb;
        holdLeft = kHoldTicks;
    }
    else if (holdLeft > 0)
    {
        --holdLeft;
    }
    else
    {
        // Falls towards the shown peak, updated above, so that the held mark never drops below the
        // bar.
        holdDb = follow (holdDb, peakDb);
    }
}

juce::String changeText (const std::array<float, 2>& before, const std::array<float, 2>& after, bool ms)
{
    const char* names[] = { ms ? "Mid" : "L", ms ? "Side" : "R" };
    juce::String parts[2];
    auto any = false;

    for (size_t c = 0; c < 2; ++c)
    {
        const auto heard = before[c] > kSilentEnergy;
        any = any || heard;
        // The input has to be above silence, or the ratio would divide by almost nothing. The
        // output is raised to at least 1e-14, so a muted plug-in gives a large but finite drop:
        // −120 dB from an input of 0.01.
        parts[c] = juce::String (names[c]) + " " + (heard ? signedDb (ratioDb (juce::jmax (after[c], kSilentEnergy * 1.0e-4f), before[c]), 1) + " dB" : dash);
    }

    // With both channels silent, one dash stands for the pair.
    return any ? parts[0] + dot + parts[1] : dash;
}

juce::String widthText (float midEnergy, float sideEnergy)
{
    // The order matters: silence first, then either energy being negligible, which leaves two
    // energies above zero for the ratio. Mid 0.04 and Side 0.01 give −6.0 dB.
    if (midEnergy + sideEnergy <= kSilentEnergy)
        return "Width " + dash;

    if (sideEnergy <= midEnergy * 1.0e-6f)
        return "Mono";

    if (midEnergy <= sideEnergy * 1.0e-6f)
        return "Side only";

    return "Width " + signedDb (ratioDb (sideEnergy, midEnergy), 1) + " dB";
}

juce::String correlationText (float correlation)
{
    return signedDb (correlation, 2);
}

juce::String markText (float dB)
{
    return signedDb (dB, 0);
}

juce::String holdText (float holdDb)
{
    return "Peak hold " + (holdDb <= kFloorDb ? dash : signedDb (holdDb, 1) + " dB");
}
} // namespace meters

//==============================================================================
using namespace varnel::meters;

MeterViews::FaderMeter::FaderMeter (juce::Slider& s)
    : fader (s)
{
}

void MeterViews::FaderMeter::show (const Ballistics& next)
{
    // Compared with the levels last taken over, not with the last tick, so slow drift adds up
    // until it reaches 0.05 dB and is drawn.
    auto moved = [] (float a, float b)
    { return std::abs (a - b) >= 0.05f; };

    if (! (moved (next.peakDb, levels.peakDb) || moved (next.holdDb, levels.holdDb) || moved (next.rmsDb, levels.rmsDb)))
        return;

    levels = next;
    repaint();
}

float MeterViews::FaderMeter::positionOf (float dB) const
{
    if (dB <= kFloorDb)
        return 0.0f;

    // The fader's own layout puts each dB value where its thumb would stand for it.
    const auto clamped = juce::jlimit (fader.getMinimum(), fader.getMaximum(), (double) dB);
    // The meter shares the fader's x and width, set in layout, so the fader's position holds here
    // unchanged.
    return juce::jlimit (0.0f, (float) getWidth(), fader.getPositionOfValue (clamped));
}

void MeterViews::FaderMeter::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto rms = positionOf (levels.rmsDb);
    const auto peak = positionOf (levels.peakDb);
    const auto hold = positionOf (levels.holdDb);
    // The fader's own colour: Mid or Side, or left or right.
    const auto colour = fader.findColour (juce::Slider::trackColourId);

    g.setColour (korrin::colours::trackBackground.withMultipliedAlpha (0.6f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), h, h * 0.5f);

    // The faint peak bar lies under the solid RMS bar, so only the part beyond it shows.
    if (peak > rms)
    {
        g.setColour (colour.withMultipliedAlpha (0.45f));
        g.fillRoundedRectangle (0.0f, 0.0f, peak, h, h * 0.5f);
    }

    if (rms > 0.0f)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (0.0f, 0.0f, rms, h, h * 0.5f);
    }

    if (hold > 0.0f)
    {
        g.setColour (levels.holdDb > 0.0f ? juce::Colour (0xffe8a33a) : korrin::defaultPalette.text);
        g.fillRect (juce::jmax (0.0f, hold - 1.0f), 0.0f, 1.5f, h);
    }

    // The scale's marks go on across the meter, so that a level reads against them.
    g.setColour (korrin::defaultPalette.background.withAlpha (0.7f));

    for (const auto mark : kScaleMarksDb)
        if (const auto x = positionOf (mark); x > 1.0f && x < (float) getWidth() - 1.0f)
            g.fillRect (x - 0.5f, 0.0f, 1.0f, h);
}

//==============================================================================
MeterViews::FaderScale::FaderScale (const FaderMeter& m)
    : meter (m)
{
    setInterceptsMouseClicks (false, false);
}

void MeterViews::FaderScale::setHoldText (const juce::String& text)
{
    if (text == hold)
        return;

    hold = text;
    repaint();
}

void MeterViews::FaderScale::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto font = korrin::uiFont (8.5f, false);
    g.setFont (font);
    g.setColour (korrin::defaultPalette.textDim);

    if (hold.isNotEmpty())
    {
        g.setColour (korrin::defaultPalette.text);
        g.drawText (hold, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centredLeft, false);
        return;
    }

    // Each mark where the meter shows that level; one that would touch the last drawn is left out.
    auto lastRight = -1000.0f;

    // Marks rise from left to right, so comparing with the last drawn label is enough. Labels are
    // centred on their mark but kept inside: one 12 wide at 198 in a width of 200 starts at 188,
    // not 192.
    for (const auto mark : kScaleMarksDb)
    {
        const auto x = meter.positionOf (mark);
        const auto text = markText (mark);
        const auto textW = font.getStringWidthFloat (text);
        const auto left = juce::jlimit (0.0f, juce::jmax (0.0f, w - textW), x - textW * 0.5f);

        if (left < lastRight + 4.0f)
            continue;

        g.drawText (text, juce::Rectangle<float> (left, 0.0f, textW + 1.0f, h), juce::Justification::centred, false);
        lastRight = left + textW;
    }
}

//==============================================================================
MeterViews::Readout::Readout (const juce::String& c)
    : caption (c)
    , text (dash)
{
    setInterceptsMouseClicks (false, false);
}

void MeterViews::Readout::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void MeterViews::Readout::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    g.setColour (korrin::defaultPalette.textDim);
    g.setFont (korrin::uiFont (10.5f, false));
    g.drawText (caption, 2, 0, w - 2, 14, juce::Justification::centredLeft, true);

    // Only a text that is the dash alone is dimmed; one silent channel beside a live one is not.
    g.setColour (text == dash ? korrin::defaultPalette.textDim : korrin::defaultPalette.text);
    g.setFont (korrin::uiFont (12.0f, true));
    g.drawFittedText (text, 2, 17, w - 2, getHeight() - 17, juce::Justification::centredLeft, 2, 0.8f);
}

//==============================================================================
MeterViews::StereoField::StereoField()
    : width ("Width " + dash)
{
    setInterceptsMouseClicks (false, false);
}

void MeterViews::StereoField::show (float newCorrelation, bool newSignal, const juce::String& newWidth)
{
    // Rounded to hundredths, the precision of the text: 0.981 and 0.984 look the same and cost no
    // repaint.
    const auto shownNow = std::round (correlation * 100.0f);
    const auto shownNext = std::round (newCorrelation * 100.0f);

    if (shownNow == shownNext && signal == newSignal && width == newWidth)
        return;

    correlation = newCorrelation;
    signal = newSignal;
    width = newWidth;
    repaint();
}

void MeterViews::StereoField::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& palette = korrin::defaultPalette;
    constexpr float leftText = 64.0f, rightText = 82.0f, gap = 6.0f;

    // The texts hug a bar of at most 160 units, the group centred under the output faders.
    const auto span = juce::jlimit (0.0f, 160.0f, w - leftText - rightText - 2.0f * gap);
    // At a width of 400 the bar gets its full 160, the group takes 318, left is 41 and the bar
    // starts at 111.
    const auto left = juce::jmax (0.0f, (w - (leftText + rightText + span + 2.0f * gap)) * 0.5f);
    const auto x0 = left + leftText + gap;

    g.setFont (korrin::uiFont (11.0f, false));
    g.setColour (palette.text.withAlpha (0.8f));
    g.drawText ("Corr " + (signal ? correlationText (correlation) : dash), juce::Rectangle<float> (left, 0.0f, leftText, h),
                juce::Justification::centredRight, false);
    g.drawText (width, juce::Rectangle<float> (x0 + span + gap, 0.0f, rightText, h), juce::Justification::centredLeft, false);

    // −1 at the left end, +1 at the right; the fill runs from the centre to the value.
    const auto barH = 4.0f, y = (h - barH) * 0.5f, centre = x0 + span * 0.5f;
    g.setColour (korrin::colours::trackBackground.withMultipliedAlpha (0.6f));
    g.fillRoundedRectangle (x0, y, span, barH, barH * 0.5f);

    if (signal)
    {
        // With a bar of 160 centred at 191, +0.5 ends at 231 and −0.5 at 151; jmin and abs let the
        // fill go either way.
        const auto x = centre + correlation * span * 0.5f;
        g.setColour (correlation >= 0.0f ? korrin::colours::switchOn : juce::Colour (0xffe8a33a));
        g.fillRoundedRectangle (juce::jmin (centre, x), y, std::abs (x - centre), barH, 1.0f);
        g.setColour (palette.text);
        // Kept inside the bar, where ±1 would put half of the mark past the end.
        g.fillRect (juce::jlimit (x0, x0 + span - 1.5f, x - 0.75f), y - 1.5f, 1.5f, barH + 3.0f);
    }

    g.setColour (palette.textDim);
    g.fillRect (centre - 0.5f, y - 2.0f, 1.0f, barH + 4.0f);
}

//==============================================================================
MeterViews::MeterViews (VarnelProcessor& p, juce::Component& parent, std::array<juce::Slider, 4>& sliders)
    : processor (p)
    , levels (p.getMeters())
    , faders (sliders)
    , faderMeters { FaderMeter (sliders[0]), FaderMeter (sliders[1]), FaderMeter (sliders[2]), FaderMeter (sliders[3]) }
    , faderScales { FaderScale (faderMeters[0]), FaderScale (faderMeters[1]), FaderScale (faderMeters[2]), FaderScale (faderMeters[3]) }
{
    // Both the fader and its meter report the pointer, as either one brings up the held peak. The
    // scales refer to the meters, which are therefore built first.
    for (size_t i = 0; i < faderMeters.size(); ++i)
    {
        parent.addAndMakeVisible (faderMeters[i]);
        parent.addAndMakeVisible (faderScales[i]);
        faderMeters[i].addMouseListener (this, false);
        faders[i].addMouseListener (this, false);
    }

    parent.addAndMakeVisible (change);
    parent.addAndMakeVisible (field);
    levels.windowOpened();
    processor.addChangeListener (this);
}

MeterViews::~MeterViews()
{
    // The sliders are the caller's and may outlive this object, so a listener left behind could be
    // called after its death.
    for (size_t i = 0; i < faderMeters.size(); ++i)
    {
        faderMeters[i].removeMouseListener (this);
        faders[i].removeMouseListener (this);
    }

    processor.removeChangeListener (this);
    levels.windowClosed();
}

// Reads the faders' bounds, so they must be placed before this is called. Copying their x and
// width is what makes positionOf valid for meter and scale.
void MeterViews::layout (juce::AffineTransform transform)
{
    for (size_t i = 0; i < faderMeters.size(); ++i)
    {
        const auto& fader = faders[i];
        faderMeters[i].setBounds (fader.getX(), fader.getBottom() + 1, fader.getWidth(), 4);
        faderMeters[i].setTransform (transform);
        faderScales[i].setBounds (fader.getX(), fader.getY() - 9, fader.getWidth(), 8);
        faderScales[i].setTransform (transform);
    }

    // Right of the listen buttons, left of where Dual mono's interface tabs start.
    change.setBounds (472, 145, 122, 43);
    // Under the output faders' meters: it is the output's.
    const auto& outFirst = faders[2];
    // The meters end 5 units below the faders, which leaves a gap of 2 above the field.
    field.setBounds (outFirst.getX(), outFirst.getBottom() + 7, faders[3].getRight() - outFirst.getX(), 13);
    change.setTransform (transform);
    field.setTransform (transform);
}

void MeterViews::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Audio from before a swap says nothing about the new instances.
    if (processor.isSwapping())
        silence();
}

void MeterViews::mouseEnter (const juce::MouseEvent& e)
{
    hovered = -1;

    for (size_t i = 0; i < faders.size(); ++i)
        if (e.eventComponent == &faders[i] || e.eventComponent == &faderMeters[i])
            hovered = (int) i;

    showHolds();
}

void MeterViews::mouseDown (const juce::MouseEvent& e)
{
    // A click on a meter lets go of its held peak.
    for (size_t i = 0; i < faderMeters.size(); ++i)
    {
        // Only meters are compared: the faders' clicks arrive here too and must not drop the hold.
        if (e.eventComponent == &faderMeters[i])
        {
            ballistics[i].holdDb = ballistics[i].peakDb;
            ballistics[i].holdLeft = 0;
            faderMeters[i].show (ballistics[i]);
            showHolds();
        }
    }
}

void MeterViews::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    showHolds();
}

void MeterViews::showHolds()
{
    // Takes the peak from the meter, not the ballistics, so that the text agrees with the drawn
    // mark.
    for (size_t i = 0; i < faderScales.size(); ++i)
        faderScales[i].setHoldText ((int) i == hovered ? holdText (faderMeters[i].shown().holdDb) : juce::String());
}

void MeterViews::silence()
{
    for (auto& b : ballistics)
        b.silence();

    // Makes the next reading count in full instead of being blended with zeros.
    averaging = false;
    before = after = {};
    midEnergy = sideEnergy = correlation = 0.0f;

    for (size_t i = 0; i < faderMeters.size(); ++i)
        faderMeters[i].show (ballistics[i]);

    showHolds();
    change.setText (dash);
    field.show (0.0f, false, widthText (0.0f, 0.0f));
}

void MeterViews::tick()
{
    varnel::LevelMeters::Reading reading;

    // The first two ticks without a block leave the display as it is. From the third on the empty
    // reading goes through, so the bars sink at their usual rate until a block arrives.
    if (levels.take (reading))
        staleTicks = 0;
    else if (++staleTicks < kStaleTicks)
        return;

    for (size_t i = 0; i < ballistics.size(); ++i)
    {
        ballistics[i].update (toDb (reading.peak[i]), toDb (reading.rms[i]));
        faderMeters[i].show (ballistics[i]);
    }

    showHolds();

    // Energies averaged over about half a second; the first reading stands for itself,
    // and silence shows at once.
    const auto weight = averaging ? 0.3f : 1.0f;
    // Changed only after weight has used the old value, so the first reading with samples gets a
    // weight of 1.
    averaging = reading.samples > 0;
    // With a weight of 0.3, kept 0.10 and measured 0.20 give 0.13.
    auto average = [weight] (float& kept, float measured, bool silent)
    { kept = silent ? 0.0f : kept + weight * (measured - kept); };

    for (size_t c = 0; c < 2; ++c)
    {
        // The input decides for both energies, so a tail that sounds on after the input stops does
        // not count as a change.
        const auto silent = reading.beforeHosted[c] <= kSilentEnergy;
        average (before[c], reading.beforeHosted[c], silent);
        average (after[c], reading.afterHosted[c], silent);
    }

    const auto quiet = reading.midEnergy + reading.sideEnergy <= kSilentEnergy;
    average (midEnergy, reading.midEnergy, quiet);
    average (sideEnergy, reading.sideEnergy, quiet);
    average (correlation, reading.correlation, quiet);

    auto& state = processor.getValueTreeState();
    const auto bypassed = state.getRawParameterValue (varnel::ids::bypass)->load() >= 0.5f;
    const auto ms = state.getRawParameterValue (varnel::ids::ms)->load() >= 0.5f;
    const auto hosting = processor.getNumInstances() > 0 && ! processor.isSwapping();

    // With nothing hosted, during a swap or in bypass there is no change to report, so the readout
    // shows the dash; the stereo field still follows the output.
    change.setText (hosting && ! bypassed ? changeText (before, after, ms) : dash);
    field.show (correlation, midEnergy + sideEnergy > kSilentEnergy, widthText (midEnergy, sideEnergy));
}
} // namespace varnel

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varnel
{
/** The shared drawing vocabulary: palette, colour constants, typeface and the glass rim. */
namespace korrin
{
struct Palette
{
    juce::Colour background;
    juce::Colour control;
    juce::Colour text;
    juce::Colour textDim;
};

/** The one palette in use; it lives for the whole program. */
extern const Palette defaultPalette;

namespace colours
{
inline const juce::Colour accent { 0xff161cfc };
inline const juce::Colour fieldBackground { 0xff0e0f14 };
inline const juce::Colour trackBackground { 0xff2e2f37 };
inline const juce::Colour outlineMuted { 0xff8a8b95 };
inline const juce::Colour menuBackground { 0xe628282c };
inline const juce::Colour menuHighlight { 0xff0a64d8 };
inline const juce::Colour glassTint { 0xb81f1f22 };
/** The glass of a menu over the window: lighter than the window, so that it stands out. */
inline const juce::Colour menuGlassTint { 0xd93a3b42 };
inline const juce::Colour switchOn { 0xff30d158 };
} // namespace colours

/** White or black with the given alpha byte. */
inline juce::Colour whiteAlpha (juce::uint8 alpha)
{
    return juce::Colours::white.withAlpha (alpha);
}
inline juce::Colour blackAlpha (juce::uint8 alpha)
{
    return juce::Colours::black.withAlpha (alpha);
}

/** Mulish at the given height, Bold or Regular. The family is looked up among the
    installed fonts; the framework falls back silently when it is missing. */
juce::Font uiFont (float height, bool bold);

/** The thin gradient rim drawn on every glass surface. */
void drawGlassRim (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize);

/** A component's local bounds reduced by half a pixel, never with negative sizes. */
juce::Rectangle<float> glassBounds (int width, int height);

/** The small open V that marks a field or box that opens a list. */
void drawDownChevron (juce::Graphics& g, juce::Point<float> centre);
} // namespace korrin
} // namespace varnel

#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace varnel::test
{
/** Draws into a cleared ARGB image of the given size. */
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** A pixel as stored: premultiplied alpha, red, green, blue. */
struct Premultiplied
{
    int a, r, g, b;
};

inline Premultiplied storedAt (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto& p = *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    return { p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue() };
}

/** A straight colour as the renderer would store it. */
inline Premultiplied premultiplied (juce::Colour c)
{
    const auto a = (double) c.getAlpha();
    const auto scale = [a] (juce::uint8 v)
    { return (int) std::lround (v * a / 255.0); };
    return { c.getAlpha(), scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()) };
}

/** Source-over compositing of straight colours, worked out here rather than by the renderer. */
inline juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    const auto ta = top.getFloatAlpha();
    const auto ba = bottom.getFloatAlpha();
    const auto a = ta + ba * (1.0f - ta);

    if (a <= 0.0f)
        return juce::Colour (0x00000000);

    const auto mix = [&] (juce::uint8 t, juce::uint8 b)
    {
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround ((t * ta + b * ba * (1.0f - ta)) / a));
    };

    return juce::Colour (mix (top.getRed(), bottom.getRed()), mix (top.getGreen(), bottom.getGreen()),
                         mix (top.getBlue(), bottom.getBlue()), a);
}

/** Checks a stored pixel against a straight colour, channel by channel within `tolerance`. */
inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                           int tolerance = 2)
{
    const auto got = storedAt (image, x, y);
    const auto want = premultiplied (expected);

    if (std::abs (got.a - want.a) <= tolerance && std::abs (got.r - want.r) <= tolerance && std::abs (got.g - want.g) <= tolerance && std::abs (got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") stored argb " << got.a << "," << got.r << "," << got.g << "," << got.b
           << ", expected " << want.a << "," << want.r << "," << want.g << "," << want.b;
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;

    return true;
}

inline bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
/** A text that fits a line of exactly `width` pixels in `font` but not one pixel less, found
    among mixes of wide and narrow glyphs, so the test works in whatever typeface is installed. */
inline juce::String textThatJustFits (const juce::Font& font, int width)
{
    const auto fits = [&font] (const juce::String& text, int w)
    {
        juce::GlyphArrangement line;
        line.addCurtailedLineOfText (font, text, 0.0f, 0.0f, (float) w, true);
        const auto n = line.getNumGlyphs();
        return n == text.length() && line.getGlyph (n - 1).getCharacter() == text.getLastCharacter();
    };

    for (int wide = 1; wide < 80; ++wide)
        for (int narrow = 0; narrow < 12; ++narrow)
            if (const auto text = juce::String::repeatedString ("e", wide) + juce::String::repeatedString ("i", narrow);
                fits (text, width) && ! fits (text, width - 1))
                return text;

    return {};
}

} // namespace varnel::test

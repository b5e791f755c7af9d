// The frosted backdrop: its figures for a known pattern, and what a blur of straight colour does.
#include "Pixels.h"

#include "lookandfeel/FrostedBackdrop.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace varnel;

using namespace varnel::test;

namespace
{
/** An image of uniform 4 x 4 blocks, one per pixel of its quarter-size copy. */
struct BlockImage
{
    int blocksWide, blocksHigh;
    std::vector<juce::PixelARGB> blocks;

    juce::Image image() const
    {
        juce::Image image (juce::Image::ARGB, blocksWide * 4, blocksHigh * 4, true);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = blocks[(size_t) ((y / 4) * blocksWide + x / 4)];

        return image;
    }
};

BlockImage knownPattern()
{
    // 24 x 14 blocks: opaque stripes, a translucent patch, a transparent hole.
    BlockImage b { 24, 14, {} };

    for (int y = 0; y < b.blocksHigh; ++y)
    {
        for (int x = 0; x < b.blocksWide; ++x)
        {
            juce::PixelARGB p;

            if (x >= 16 && y >= 8)
                p.setARGB (0, 0, 0, 0);
            else if (x >= 10 && y < 5)
                p.setARGB (128, 100, 20, 60); // premultiplied: straight 199, 39, 119
            else
                p.setARGB (255, (juce::uint8) (x * 10), (juce::uint8) (255 - y * 15), (juce::uint8) ((x + y) % 3 * 100));

            b.blocks.push_back (p);
        }
    }

    return b;
}

/** An opaque image, one straight colour per 4 x 4 block, from a function of the block. */
juce::Image blocks (int blocksWide, int blocksHigh, const std::function<juce::PixelARGB (int, int)>& colourAt)
{
    BlockImage b { blocksWide, blocksHigh, {} };

    for (int y = 0; y < blocksHigh; ++y)
        for (int x = 0; x < blocksWide; ++x)
            b.blocks.push_back (colourAt (x, y));

    return b.image();
}

/** A stored premultiplied channel as straight colour. */
int straight (int channel, int alpha)
{
    return alpha == 0 ? 0 : std::min (255, (channel * 255 + alpha / 2) / alpha);
}

juce::PixelARGB argb (int a, int r, int g, int b)
{
    juce::PixelARGB p;
    p.setARGB ((juce::uint8) a, (juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
    return p;
}
} // namespace

TEST (FrostedBackdrop, FiguresOfAKnownPattern)
{
    const auto source = knownPattern().image();
    const auto backdrop = makeFrostedBackdrop (source);
    ASSERT_EQ (backdrop.getWidth(), 24);
    ASSERT_EQ (backdrop.getHeight(), 14);
    EXPECT_EQ (backdrop.getFormat(), juce::Image::ARGB);

    struct Case
    {
        int x, y;
        int a, r, g, b; // premultiplied, as stored
    };

    // Corners, the middle, the translucent patch and the transparent hole.
    for (const auto& c : { Case { 0, 0, 236, 51, 147, 82 }, Case { 23, 0, 140, 75, 36, 48 }, Case { 12, 7, 184, 66, 69, 61 },
                           Case { 0, 13, 239, 46, 111, 88 }, Case { 20, 2, 147, 73, 41, 49 }, Case { 20, 11, 137, 53, 34, 37 },
                           Case { 23, 13, 123, 46, 26, 30 } })
    {
        const auto got = storedAt (backdrop, c.x, c.y);
        EXPECT_EQ (juce::String (got.a) + "," + juce::String (got.r) + "," + juce::String (got.g) + "," + juce::String (got.b),
                   juce::String (c.a) + "," + juce::String (c.r) + "," + juce::String (c.g) + "," + juce::String (c.b))
            << "(" << c.x << ", " << c.y << ")";
    }
}

TEST (FrostedBackdrop, UniformColoursStayAsTheyAre)
{
    // A blur of one colour is that colour. The framework's rescale lets a little
    // transparency in at the borders, which the blur spreads: the colour stays.
    for (const auto& colour : { argb (255, 255, 128, 0), argb (255, 0, 0, 0), argb (255, 255, 255, 255), argb (255, 30, 90, 200) })
    {
        const auto backdrop = makeFrostedBackdrop (blocks (12, 8, [&] (int, int)
                                                           { return colour; }));

        for (int y = 0; y < backdrop.getHeight(); ++y)
        {
            for (int x = 0; x < backdrop.getWidth(); ++x)
            {
                const auto got = storedAt (backdrop, x, y);
                ASSERT_GE (got.a, 240) << x << ", " << y;
                ASSERT_NEAR (straight (got.r, got.a), colour.getRed(), 2) << x << ", " << y;
                ASSERT_NEAR (straight (got.g, got.a), colour.getGreen(), 2) << x << ", " << y;
                ASSERT_NEAR (straight (got.b, got.a), colour.getBlue(), 2) << x << ", " << y;
            }
        }
    }
}

TEST (FrostedBackdrop, AnEdgeSpreadsSmoothlyAndEvenly)
{
    // Black on the left half, white on the right, both directions.
    for (const bool across : { true, false })
    {
        SCOPED_TRACE (across ? "vertical edge" : "horizontal edge");
        const auto backdrop = makeFrostedBackdrop (blocks (24, 24, [across] (int x, int y)
                                                           { return (across ? x : y) < 12 ? argb (255, 0, 0, 0) : argb (255, 255, 255, 255); }));
        ASSERT_EQ (backdrop.getWidth(), 24);
        const auto grey = [&] (int along, int other)
        {
            const auto p = across ? storedAt (backdrop, along, other) : storedAt (backdrop, other, along);
            EXPECT_TRUE (p.r == p.g && p.g == p.b) << "grey stays grey at " << along << ", " << other;
            return straight (p.r, p.a);
        };

        for (int other = 0; other < 24; ++other)
        {
            for (int along = 0; along < 24; ++along)
            {
                ASSERT_NEAR (grey (along, other), grey (along, 12), 2) << "the same along the edge, at " << along << ", " << other;
                ASSERT_NEAR (grey (along, other) + grey (23 - along, other), 255, 3) << "even about the edge, at " << along;

                if (along > 0)
                {
                    ASSERT_GE (grey (along, other), grey (along - 1, other)) << "rising across the edge, at " << along;
                }
            }
        }

        // The blur reaches well past the edge: the pixels beside it are near the middle grey,
        // and even the far ends are no longer black and white.
        EXPECT_GT (grey (11, 12), 80);
        EXPECT_LT (grey (12, 12), 175);
        EXPECT_GT (grey (0, 12), 0);
        EXPECT_LT (grey (23, 12), 255);
    }
}

TEST (FrostedBackdrop, TransparencyIsBlurredLikeColour)
{
    // Red blocks in a transparent field: the alpha spreads as the colour does, densest in
    // the middle and thinning out evenly, and no other hue comes in.
    const auto backdrop = makeFrostedBackdrop (blocks (24, 24, [] (int x, int y)
                                                       { return x >= 8 && x < 16 && y >= 8 && y < 16 ? argb (255, 255, 0, 0) : argb (0, 0, 0, 0); }));

    for (int y = 0; y < 24; ++y)
    {
        for (int x = 0; x < 24; ++x)
        {
            const auto p = storedAt (backdrop, x, y);
            ASSERT_LT (p.a, 255) << x << ", " << y << ": the transparency spreads into the centre too";
            ASSERT_GT (p.a, 0) << x << ", " << y << ": six passes reach every pixel";
            ASSERT_LE (p.r, p.a) << x << ", " << y;
            ASSERT_EQ (p.g, 0);
            ASSERT_EQ (p.b, 0);
            ASSERT_NEAR (p.a, storedAt (backdrop, 23 - x, y).a, 1) << x << ", " << y << ": even";
            ASSERT_NEAR (p.a, storedAt (backdrop, y, x).a, 1) << x << ", " << y << ": the same both ways";

            if (x > 0 && x <= 12)
            {
                ASSERT_GE (p.a, storedAt (backdrop, x - 1, y).a) << x << ", " << y << ": densest in the middle";
            }
        }
    }

    EXPECT_GT (storedAt (backdrop, 12, 12).a, storedAt (backdrop, 0, 0).a + 5);
}

TEST (FrostedBackdrop, SizesAndNullSource)
{
    EXPECT_FALSE (makeFrostedBackdrop ({}).isValid());

    struct Case
    {
        int w, h, expectedW, expectedH;
    };

    for (const auto& c : { Case { 5, 40, 1, 10 }, Case { 7, 7, 1, 1 }, Case { 3, 1, 1, 1 }, Case { 8, 9, 2, 2 }, Case { 888, 358, 222, 89 } })
    {
        const auto source = render (c.w, c.h, [] (juce::Graphics& g)
                                    { g.fillAll (juce::Colours::orange); });
        const auto backdrop = makeFrostedBackdrop (source);
        EXPECT_EQ (backdrop.getWidth(), c.expectedW) << c.w << " x " << c.h;
        EXPECT_EQ (backdrop.getHeight(), c.expectedH) << c.w << " x " << c.h;
    }
}

TEST (FrostedBackdrop, SameSourceSameBackdrop)
{
    const auto source = knownPattern().image();
    EXPECT_TRUE (sameImages (makeFrostedBackdrop (source), makeFrostedBackdrop (source)));
}

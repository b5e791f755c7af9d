// The frosted backdrop against a blur worked out here in double precision, straight from the rules.
#include "Pixels.h"

#include "lookandfeel/FrostedBackdrop.h"

#include <array>
#include <vector>

using namespace varnel::test;

namespace
{
using Rgba = std::array<double, 4>;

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

/** The rules after the framework's rescale, written out plainly from the stored quarter-size pixels. */
std::vector<juce::PixelARGB> expectedBackdrop (const juce::Image& quarter)
{
    const auto w = quarter.getWidth(), h = quarter.getHeight();
    std::vector<Rgba> buffer;

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto p = storedAt (quarter, x, y);
            const auto straight = [a = p.a] (int c)
            { return a == 0 ? 0 : a == 255 ? c
                                           : std::min (255, c * 255 / a); };
            buffer.push_back ({ straight (p.r) / 255.0, straight (p.g) / 255.0, straight (p.b) / 255.0, p.a / 255.0 });
        }
    }

    for (int pass = 0; pass < 6; ++pass)
    {
        const bool horizontal = pass % 2 == 0;
        std::vector<Rgba> next (buffer.size());

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                Rgba sum {};

                for (int k = -9; k <= 9; ++k)
                {
                    const auto sx = horizontal ? std::clamp (x + k, 0, w - 1) : x;
                    const auto sy = horizontal ? y : std::clamp (y + k, 0, h - 1);

                    for (size_t c = 0; c < 4; ++c)
                        sum[c] += buffer[(size_t) (sy * w + sx)][c];
                }

                for (size_t c = 0; c < 4; ++c)
                    next[(size_t) (y * w + x)][c] = sum[c] / 19.0;
            }
        }

        buffer = next;
    }

    std::vector<juce::PixelARGB> result;

    for (const auto& v : buffer)
    {
        const auto byte = [] (double c)
        { return (int) std::nearbyint (std::clamp (c, 0.0, 1.0) * 255.0); };
        const auto a = byte (v[3]);
        const auto pre = [a] (int c)
        { return a == 255 ? c : a == 0 ? 0
                                       : (c * a + 127) / 256; };
        juce::PixelARGB p;
        p.setARGB ((juce::uint8) a, (juce::uint8) pre (byte (v[0])), (juce::uint8) pre (byte (v[1])), (juce::uint8) pre (byte (v[2])));
        result.push_back (p);
    }

    return result;
}
} // namespace

TEST (FrostedBackdrop, MatchesTheBlurWorkedOutIndependently)
{
    const auto pattern = knownPattern();
    const auto source = pattern.image();

    // The quarter-size copy is the framework's medium-quality rescale; everything after it is ours.
    const auto quarter = source.rescaled (24, 14, juce::Graphics::mediumResamplingQuality).convertedToFormat (juce::Image::ARGB);
    ASSERT_EQ (storedAt (quarter, 20, 2).a, 128) << "the translucent patch survives the rescale";
    ASSERT_EQ (storedAt (quarter, 20, 11).a, 0) << "and so does the hole";

    const auto backdrop = makeFrostedBackdrop (source);
    ASSERT_EQ (backdrop.getWidth(), 24);
    ASSERT_EQ (backdrop.getHeight(), 14);
    EXPECT_EQ (backdrop.getFormat(), juce::Image::ARGB);

    const auto expected = expectedBackdrop (quarter);
    int mismatches = 0;

    for (int y = 0; y < 14; ++y)
    {
        for (int x = 0; x < 24; ++x)
        {
            const auto got = storedAt (backdrop, x, y);
            const auto& want = expected[(size_t) (y * 24 + x)];

            if (got.a != want.getAlpha() || got.r != want.getRed() || got.g != want.getGreen() || got.b != want.getBlue())
            {
                ++mismatches;
                ADD_FAILURE() << "(" << x << ", " << y << ") got " << got.a << "," << got.r << "," << got.g << "," << got.b
                              << " expected " << (int) want.getAlpha() << "," << (int) want.getRed() << ","
                              << (int) want.getGreen() << "," << (int) want.getBlue();
            }

            if (mismatches > 10)
                return;
        }
    }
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

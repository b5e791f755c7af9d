/*
 * Makes the blurred picture that glass surfaces are drawn over. The source is shrunk, unpacked
 * into floats with straight colour, blurred by box passes that alternate between rows and columns,
 * and packed again as premultiplied pixels. Two buffers of equal size trade places after each
 * pass, so the newest result is always in the first.
 */
#include "FrostedBackdrop.h"

#include <cmath>
#include <vector>

namespace varnel
{
namespace
{
constexpr int blurRadius = 9;
constexpr int boxPasses = 6;

/** One box pass over RGBA floats along rows or columns; edge entries repeat. */
void boxBlurPass (const std::vector<float>& in, std::vector<float>& out, int width, int height, bool horizontal)
{
    // One loop serves both directions by swapping its strides, counted in floats with four to a
    // pixel. At width 10, a horizontal pass steps 4 along a line and 40 between lines; a vertical
    // pass does the reverse.
    const auto lines = horizontal ? height : width;
    const auto length = horizontal ? width : height;
    const auto step = horizontal ? 4 : 4 * width;
    const auto lineStep = horizontal ? 4 * width : 4;
    constexpr auto taps = (float) (2 * blurRadius + 1);

    for (int line = 0; line < lines; ++line)
    {
        const auto* src = in.data() + line * lineStep;
        auto* dst = out.data() + line * lineStep;

        for (int i = 0; i < length; ++i)
        {
            float sum[4] = {};

            for (int k = -blurRadius; k <= blurRadius; ++k)
            {
                // Clamping repeats the edge pixel: at i = 0, the ten taps from -9 to 0 all read
                // the first one. The divisor can therefore stay at 19 everywhere, and edges do not
                // darken.
                const auto* p = src + juce::jlimit (0, length - 1, i + k) * step;

                for (int c = 0; c < 4; ++c)
                    sum[c] += p[c];
            }

            for (int c = 0; c < 4; ++c)
                dst[i * step + c] = sum[c] / taps;
        }
    }
}

juce::uint8 toByte (float v)
{
    // Limited before scaling, so the cast cannot wrap. Ties go to the even number in the default
    // rounding mode: 0.5 gives 127.5 and then 128.
    return (juce::uint8) std::nearbyint (juce::jlimit (0.0f, 1.0f, v) * 255.0f);
}
} // namespace

juce::Image makeFrostedBackdrop (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    // At least one pixel each way, so a source under 4 pixels wide or high still gives a valid
    // image.
    const auto w = juce::jmax (1, source.getWidth() / 4);
    const auto h = juce::jmax (1, source.getHeight() / 4);
    const auto small = source.rescaled (w, h, juce::Graphics::mediumResamplingQuality)
                           .convertedToFormat (juce::Image::ARGB);

    std::vector<float> a ((size_t) (w * h * 4));
    std::vector<float> b (a.size());

    {
        const juce::Image::BitmapData pixels (small, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto& p = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                const int alpha = p.getAlpha();

                // Straight colour, so that transparent areas do not darken their neighbours' hue.
                const auto straight = [alpha] (int c)
                {
                    // Avoids dividing by zero; a fully transparent pixel has no colour to recover.
                    if (alpha == 0)
                        return 0;

                    // Undoes premultiplication in whole numbers: 64 at alpha 128 becomes 127. The
                    // cap holds the result in range if a channel is larger than its alpha.
                    return alpha == 255 ? c : juce::jmin (255, c * 255 / alpha);
                };

                auto* out = a.data() + (y * w + x) * 4;
                out[0] = (float) straight (p.getRed()) / 255.0f;
                out[1] = (float) straight (p.getGreen()) / 255.0f;
                out[2] = (float) straight (p.getBlue()) / 255.0f;
                out[3] = (float) alpha / 255.0f;
            }
        }
    }

    for (int pass = 0; pass < boxPasses; ++pass)
    {
        // Even passes go along rows and odd ones along columns, three of each. Input and output
        // must be different buffers, because each sum needs neighbours that are still unblurred by
        // this pass.
        boxBlurPass (a, b, w, h, pass % 2 == 0);
        std::swap (a, b);
    }

    // Left uncleared, as the loops below write every pixel.
    juce::Image result (juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto* in = a.data() + (y * w + x) * 4;
            const int alpha = toByte (in[3]);

            const auto premultiplied = [alpha] (juce::uint8 c) -> juce::uint8
            {
                // Opaque pixels skip the division by 256, which would turn 255 into 254.
                if (alpha == 255)
                    return c;

                // The result never exceeds alpha, as a premultiplied pixel requires: 255 at alpha
                // 128 gives 32767 / 256, cut to 127.
                return (juce::uint8) (alpha == 0 ? 0 : (c * alpha + 127) / 256);
            };

            auto& p = *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            p.setARGB ((juce::uint8) alpha, premultiplied (toByte (in[0])), premultiplied (toByte (in[1])),
                       premultiplied (toByte (in[2])));
        }
    }

    return result;
}
} // namespace varnel

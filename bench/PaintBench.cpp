// The window's full repaint against the one step the old paint spent most of its time on:
// the logical grain background drawn through the window's scale. Interleaved rounds,
// medians, and their ratio. A full repaint should take at most 2 ms.
#include "editor/VarnelEditor.h"
#include "processor/VarnelProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace varnel;

namespace
{
double millisecondsFor (const std::function<void()>& step, int repeats)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < repeats; ++i)
        step();

    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / repeats;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    VarnelProcessor processor;
    VarnelEditor editor (processor);
    const auto bounds = editor.getLocalBounds();

    // An opaque window's image on X11 is RGB.
    juce::Image window (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true);
    const auto grain = makeGrainBackground (juce::roundToInt ((float) bounds.getWidth() / VarnelEditor::kUiScale),
                                            juce::roundToInt ((float) bounds.getHeight() / VarnelEditor::kUiScale));

    auto repaint = [&]
    {
        juce::Graphics g (window);
        editor.paintEntireComponent (g, false);
    };

    auto scaledGrain = [&]
    {
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (VarnelEditor::kUiScale));
        g.drawImageAt (grain, 0, 0);
    };

    repaint();
    scaledGrain();

    constexpr int rounds = 15, repeats = 20;
    std::vector<double> full, grainOnly;

    for (int round = 0; round < rounds; ++round)
    {
        full.push_back (millisecondsFor (repaint, repeats));
        grainOnly.push_back (millisecondsFor (scaledGrain, repeats));
    }

    const auto [fullLow, fullHigh] = std::minmax_element (full.begin(), full.end());
    std::printf ("window %dx%d, %d interleaved rounds of %d\n", bounds.getWidth(), bounds.getHeight(), rounds, repeats);
    std::printf ("full repaint (children included):     %.3f ms median (%.3f to %.3f)\n", median (full), *fullLow, *fullHigh);
    std::printf ("grain drawn through the scale alone:  %.3f ms median\n", median (grainOnly));
    std::printf ("full repaint / old grain step:        %.2fx\n", median (full) / median (grainOnly));
    return 0;
}

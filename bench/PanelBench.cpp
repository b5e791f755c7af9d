// The parameter panel for the 200-parameter fixture: making it (once per load), its
// first layout and paint, and one timer tick with nothing changed, as medians.
// Usage: varnel_bench_panel (under xvfb-run when there is no display).
#include "BenchHarness.h"
#include "editor/HostedPanel.h"
#include "fixtures/FixturePaths.h"
#include "InHostsProcess.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace varnel;

namespace
{
// Takes its own copy, so sorting leaves the caller's order alone. The 21 rounds give index 10, the
// true middle; an even count would give the upper of the two middle values, and an empty vector
// has nothing to index.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main()
{
    // Declared first, so it is destroyed last, after the processor and the framework.
    const varnel::bench::PrivateHome home;
    const juce::ScopedJuceInitialiser_GUI framework;
    VarnelProcessor processor (varnel::bench::inHostsProcess());
    processor.loadPlugin (varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Many")), varnel::Mode::stereo, {}, {}, false);

    // The count reaching 1 marks the end of the load; getInstance (0) below relies on it.
    if (! varnel::test::pumpUntil ([&]
                                   { return processor.getNumInstances() == 1; }))
    {
        std::fprintf (stderr, "the fixture did not load: %s\n", processor.getStatusText().toRawUTF8());
        return 1;
    }

    auto& instance = *processor.getInstance (0);
    std::vector<double> make, paint, tick;
    int rows = 0;

    // A new panel each round keeps the layout and paint a first one. The old panel is destroyed at
    // the end of the round, outside the timed spans.
    for (int round = 0; round < 21; ++round)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        auto panel = makeHostedPanel (processor, instance);
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        // The image is thrown away; only the time to render it counts.
        panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        const auto t2 = juce::Time::getMillisecondCounterHiRes();
        panel->refreshValues();
        const auto t3 = juce::Time::getMillisecondCounterHiRes();

        // Read after the last timestamp, so it adds nothing to the figures.
        rows = panel->getNumRows();
        make.push_back (t1 - t0);
        paint.push_back (t2 - t1);
        tick.push_back (t3 - t2);
    }

    std::printf ("%-34s %10s\n", "panel of Fixture Many", "median ms");
    std::printf ("%-34s %10.3f\n", ("make " + juce::String (rows) + " rows").toRawUTF8(), median (make));
    std::printf ("%-34s %10.3f\n", "first layout and paint", median (paint));
    std::printf ("%-34s %10.3f\n", "timer tick, nothing changed", median (tick));
    return 0;
}

// How the parameter panel reads: values in their units as the plug-ins' own interfaces
// show them, from Debian's LV2 metadata and a VST3's own text, and its controls in one
// column, in the real editor's pixels.
#include "PanelRig.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
const juce::String kLspCompressor ("http://lsp-plug.in/plugins/lv2/compressor_stereo");
const juce::String kMinus = juce::String::charToString (0x2212);

/** The leftmost column of a row's control area whose pixels stand out from the row's
    background, or -1. */
int leftmostInk (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto background = image.getPixelAt (area.getX(), area.getCentreY());

    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto c = image.getPixelAt (x, y);

            if (std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen()) + std::abs (c.getBlue() - background.getBlue()) > 24)
                return x;
        }
    }

    return -1;
}

/** The rows of the window's panel for the plug-in, or, for one whose interface embeds
    (LSP's), rows of their own made as the panel makes them. */
std::vector<HostedPanel::Row*> rowsOf (EditorRig& rig, const juce::String& uri, std::vector<std::unique_ptr<HostedPanel::Row>>& ownRows)
{
    std::vector<HostedPanel::Row*> rows;

    if (auto* panel = panelIn (rig, 0))
    {
        for (int i = 0; i < panel->getNumRows(); ++i)
            rows.push_back (&panel->getRow (i));

        return rows;
    }

    const auto ports = lv2PortDisplays (uri, Lv2Registry::searchPath());

    for (auto* p : rig.processor->getInstance (0)->getParameters())
    {
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter&> (*p).getParameterID().fromFirstOccurrenceOf ("sym:", false, false);
        const auto found = ports.find (id);
        rows.push_back (ownRows.emplace_back (std::make_unique<HostedPanel::Row> (*p, nullptr, found != ports.end() ? std::optional (found->second) : std::nullopt, juce::Colours::white)).get());
    }

    return rows;
}
} // namespace

TEST (PanelValues, ValuesReadInTheirUnitsAsThePluginsOwnInterfacesShowThem)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    struct Case
    {
        const juce::String& uri;
        const char* parameter;
        const char* plain; // set through the plug-in's own text
        juce::String shown;
    };

    const Case cases[] {
        // Calf's gains are linear with bounds in octaves of 6 dB, its ratio a coefficient.
        { kCalfCompressor, "Threshold", "0.125", kMinus + "18.1 dB" },
        { kCalfCompressor, "Input", "1", "0.0 dB" },
        { kCalfCompressor, "Makeup Gain", "4", "12.0 dB" },
        { kCalfCompressor, "Knee", "2.82843", "9.0 dB" },
        { kCalfCompressor, "Ratio", "2", "2.00" },
        { kCalfCompressor, "Attack", "20", "20.0 ms" },
        { kCalfCompressor, "Release", "250", "250 ms" },
        { kCalfCompressor, "Mix", "0.5", "0.500" },
        // SC4 names its units in its names; three significant digits.
        { kSc4, "Attack time (ms)", "101.125", "101 ms" },
        { kSc4, "Knee radius (dB)", "3.25", "3.25 dB" },
        { kSc4, "Threshold level (dB)", "-15", kMinus + "15.0 dB" },
        { kSc4, "Ratio (1:n)", "4.8", "4.80" },
        // Units of the vocabulary, and LSP's own "gain" unit.
        { kFil4, "Gain", "-6", kMinus + "6.0 dB" },
        { kLspCompressor, "Input gain", "1", "0.0 dB" },
        { kLspCompressor, "Attack threshold", "0.25119", kMinus + "12.0 dB" },
        { kLspCompressor, "Input gain", "0", kMinus + juce::String::fromUTF8 ("\xe2\x88\x9e dB") },
    };

    for (const auto* uri : { &kCalfCompressor, &kSc4, &kFil4, &kLspCompressor })
    {
        EditorRig rig;
        ASSERT_TRUE (loadLv2 (rig, *uri)) << *uri << ": " << rig.processor->getStatusText();
        std::vector<std::unique_ptr<HostedPanel::Row>> ownRows;
        const auto rows = rowsOf (rig, *uri, ownRows);

        for (const auto& c : cases)
        {
            if (&c.uri != uri)
                continue;

            HostedPanel::Row* row = nullptr;

            for (auto* r : rows)
                if (r->name == c.parameter)
                    row = r;

            ASSERT_NE (row, nullptr) << *uri << " has no " << c.parameter;
            row->target.setValueNotifyingHost (row->parameter.getValueForText (c.plain));
            row->refresh();
            EXPECT_EQ (row->getValueLabel().getText(), c.shown) << *uri << " " << c.parameter;

            // What it shows, typed back, is the value it stands for.
            const auto before = row->parameter.getValue();
            row->getValueLabel().setText (c.shown, juce::sendNotificationSync);
            EXPECT_NEAR (row->parameter.getValue(), before, 0.005f) << c.parameter << ": " << c.shown << " typed back";
        }
    }

    // A VST3 plug-in's own text, with its own label.
    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Gain")) << rig.processor->getStatusText();
    auto* gain = parameterNamed (*rig.processor->getInstance (0), "Gain");
    ASSERT_NE (gain, nullptr);
    HostedPanel::Row row (*gain, nullptr, std::nullopt, juce::Colours::white);
    row.target.setValueNotifyingHost (row.parameter.getValueForText ("-6"));
    row.refresh();
    EXPECT_EQ (row.getValueLabel().getText(), row.parameter.getCurrentValueAsText() + " dB");
}

TEST (PanelValues, SwitchesAndListsStartWithTheSlidersAndAListShowsItsChoiceOnce)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    ASSERT_TRUE (loadLv2 (rig, kCalfCompressor)) << rig.processor->getStatusText();
    auto* panel = panelIn (rig, 0);
    ASSERT_NE (panel, nullptr);
    const auto image = rig.snapshot();
    std::map<HostedPanel::Kind, std::vector<int>> starts;
    const auto& textColour = korrin::defaultPalette.text;

    for (int i = 0; i < panel->getNumRows(); ++i)
    {
        auto& row = panel->getRow (i);
        const auto inWindow = rig.editor->getLocalArea (&row, row.getLocalBounds());

        if (! rig.editor->getLocalBounds().contains (inWindow))
            continue;

        // From the middle of the row's width: past the name column, before the values.
        const auto controls = inWindow.withTrimmedLeft (inWindow.getWidth() / 4).withWidth (inWindow.getWidth() / 4).reduced (0, 4);
        starts[row.kind].push_back (leftmostInk (image, controls));

        const auto values = inWindow.withTrimmedLeft (inWindow.getWidth() * 5 / 6).reduced (0, 4);
        const auto ink = countInk (image, values, textColour);

        if (row.kind == HostedPanel::Kind::choice)
        {
            EXPECT_EQ (ink, 0) << row.name << ": its choice shows in its list only";
        }
        else
        {
            EXPECT_GT (ink, 0) << row.name << ": its value shows";
        }
    }

    ASSERT_EQ (starts.size(), 3u) << "a slider, a switch and a list";
    const auto sliderStart = starts[HostedPanel::Kind::slider].front();
    ASSERT_GT (sliderStart, 0);

    for (const auto& [kind, xs] : starts)
        for (const auto x : xs)
            EXPECT_NEAR (x, sliderStart, 1) << "kind " << (int) kind << " starts at " << x << ", the sliders' tracks at " << sliderStart;
}

TEST (PanelValues, LatencyInSamplesAndMilliseconds)
{
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (latencyText (480, 48000.0), "Latency 480 samples" + dot + "10.0 ms");
    EXPECT_EQ (latencyText (64, 44100.0), "Latency 64 samples" + dot + "1.5 ms");
    EXPECT_EQ (latencyText (1, 96000.0), "Latency 1 sample" + dot + "0.0 ms");
    EXPECT_EQ (latencyText (256, 0.0), "Latency 256 samples") << "before the host gives a rate";
}

/*
 * Shows a hosted plug-in's parameters as a scrolling list under a painted heading. The constructor
 * makes the rows and sets the panel's size from their number, which leads to resized(), where the
 * list is laid out. Two units meet here: the panel, the viewport and the row list are measured in
 * window pixels, while rows and painting use logical units enlarged by kScale. After that,
 * refreshValues() asks the rows to follow their parameters.
 */
#include "HostedPanel.h"

#include "GuardedCalls.h"
#include "VarnelEditor.h"
#include "lookandfeel/Style.h"

namespace varnel
{
using namespace guarded;

namespace
{
constexpr auto kScale = VarnelEditor::kUiScale;
// A longer list of named steps reads better as a stepped slider.
constexpr int kMostChoices = 32;
constexpr int kRowPixels = 36;
// 30 logical units times 6/5 make 36 pixels. The check compares the two heights only, so a change
// of kUiScale means revising kRowPixels and these factors as well.
static_assert (HostedPanel::kRowHeight * 6 == kRowPixels * 5, "rows land on whole pixels at the editor's scale");

int pixels (float logical)
{
    return juce::roundToInt (logical * kScale);
}

/** Below the last row: the glass panel's margin and a little air. */
int bottomMargin()
{
    return pixels (6.0f) + 4;
}
} // namespace

//==============================================================================
HostedPanel::Kind HostedPanel::kindOf (bool isBoolean, bool isDiscrete, int numSteps, int numValueStrings)
{
    // Two steps that have names are left for the list below, so that the names can be read.
    if (isBoolean || (isDiscrete && numSteps == 2 && numValueStrings == 0))
        return Kind::toggle;

    // Five steps with five names, or with none, make a list. Five steps with three names make a
    // slider, as the names cannot be matched to the steps.
    if (isDiscrete && numSteps >= 2 && numSteps <= kMostChoices && (numValueStrings == 0 || numValueStrings == numSteps))
        return Kind::choice;

    return Kind::slider;
}

HostedPanel::Kind HostedPanel::kindOf (const juce::AudioProcessorParameter& p)
{
    // If this throws, the parameter counts as continuous and gets a slider, unless isBoolean()
    // says otherwise.
    const auto discrete = ask<bool> (false, [&]
                                     { return p.isDiscrete(); });
    const auto steps = ask<int> (0, [&]
                                 { return p.getNumSteps(); });
    // The framework lists every step's text for a discrete parameter: only a short list is worth asking for.
    const auto strings = discrete && steps <= kMostChoices ? ask<int> (0, [&]
                                                                       { return p.getAllValueStrings().size(); })
                                                           : 0;
    return kindOf (ask<bool> (false, [&]
                              { return p.isBoolean(); }),
                   discrete, steps, strings);
}

//==============================================================================
HostedPanel::HostedPanel (juce::AudioProcessor& instance, const std::vector<ProxyParam*>& proxies,
                          const std::vector<std::optional<Lv2PortDisplay>>& displays, juce::Colour trackColour)
    : juce::AudioProcessorEditor (instance)
{
    const auto& parameters = instance.getParameters();
    rows.reserve ((size_t) parameters.size());
    const auto scale = juce::AffineTransform::scale (kScale);

    for (int i = 0; i < parameters.size(); ++i)
    {
        // Both lists may be shorter than the parameters: with ten parameters and eight proxies,
        // rows 8 and 9 get null and write to the parameter itself.
        auto* proxy = (size_t) i < proxies.size() ? proxies[(size_t) i] : nullptr;
        const auto display = (size_t) i < displays.size() ? displays[(size_t) i] : std::nullopt;
        auto& row = *rows.emplace_back (std::make_unique<Row> (*parameters[i], proxy, display, trackColour));
        row.setTransform (scale);
        rowList.addAndMakeVisible (row);
    }

    // The false keeps ownership here: rowList is a member and must not be deleted by the viewport.
    viewport.setViewedComponent (&rowList, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, korrin::whiteAlpha (0x40));
    addAndMakeVisible (viewport);

    // Tall enough for every row up to a dozen, so that a short list never scrolls, and
    // never shorter than the window's area for a missing interface.
    const auto shownRows = juce::jlimit (3, kMostRowsShown, getNumRows());
    // Two rows still get the height of three, 108 pixels, and forty get that of twelve, 432. This
    // stays last, since setSize() calls resized(), which needs the rows and the viewport in place.
    setSize (VarnelEditor::kBaseWidth, pixels ((float) kHeaderHeight) + shownRows * kRowPixels + bottomMargin());
}

HostedPanel::~HostedPanel()
{
    // Members go in reverse order, rowList before viewport, so the list is detached while both
    // still exist.
    viewport.setViewedComponent (nullptr, false);
}

int HostedPanel::refreshValues()
{
    JUCE_ASSERT_MESSAGE_THREAD

    int changed = 0;

    for (auto& row : rows)
        changed += row->refresh() ? 1 : 0;

    return changed;
}

void HostedPanel::resized()
{
    const auto inset = pixels (6.0f);
    const auto top = pixels ((float) kHeaderHeight);
    viewport.setBounds (inset, top, juce::jmax (0, getWidth() - 2 * inset), juce::jmax (0, getHeight() - top - bottomMargin()));

    const auto contentHeight = getNumRows() * kRowPixels;
    const auto scrolls = contentHeight > viewport.getHeight();
    // The bar's width is taken off only when it shows, so that it does not cover the values. At
    // the constructor's height twelve rows fill 432 pixels exactly and need no bar; thirteen need
    // 468 and do.
    const auto width = juce::jmax (0, viewport.getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0));
    rowList.setSize (width, contentHeight);

    // Rounded down, so that a row enlarged by its transform is not wider than the list.
    const auto rowWidth = (int) ((float) width / kScale);

    // The transform scales a row's position as well as its size: row 2 is placed at 60 and appears
    // at 72 pixels.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * kRowHeight, rowWidth, kRowHeight);
}

void HostedPanel::paint (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::scale (kScale));
    const auto a = (float) getWidth() / kScale;
    const auto h = (float) getHeight() / kScale;
    const juce::Rectangle<float> area (6.0f, 0.0f, juce::jmax (0.0f, a - 12.0f), juce::jmax (0.0f, h - 6.0f));

    g.setColour (juce::Colour (0x9e26262a));
    g.fillRoundedRectangle (area, 14.0f);
    korrin::drawGlassRim (g, area, 14.0f);

    g.setColour (korrin::defaultPalette.textDim);
    g.setFont (korrin::uiFont (10.5f, false));

    if (rows.empty())
    {
        g.drawText ("This plugin has no parameters.", area, juce::Justification::centred, true);
        // Without rows there are no columns, so the headings are left out.
        return;
    }

    const auto left = (float) viewport.getX() / kScale;
    // Taken from the list's width rather than the panel's, so the heading moves left with the
    // values when the scroll bar shows.
    const auto valueRight = left + (float) rowList.getWidth() / kScale - 12.0f;
    const auto headerY = 6.0f;
    const auto headerH = (float) kHeaderHeight - 6.0f;
    g.drawText ("Slot", juce::Rectangle<float> (left + 12.0f, headerY, 40.0f, headerH), juce::Justification::centredLeft, true);
    g.drawText ("Parameter", juce::Rectangle<float> (left + 48.0f, headerY, 120.0f, headerH), juce::Justification::centredLeft, true);
    g.drawText ("Value", juce::Rectangle<float> (valueRight - 120.0f, headerY, 120.0f, headerH), juce::Justification::centredRight, true);
}
} // namespace varnel

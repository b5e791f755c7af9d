#pragma once

#include "editor/VarnelEditor.h"
#include "fixtures/FixturePaths.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"
#include "support/ProcessMode.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace varnel
{
/** What the editor tests look at inside the editor. */
struct EditorProbe
{
    VarnelEditor& e;

    auto& sliders() { return e.gainSliders; }
    auto& labels() { return e.valueLabels; }
    auto& field() { return e.pluginField; }
    auto& interfaceTabs() { return e.interfaceTabs; }
    auto& stereoTab() { return e.stereoTab; }
    auto& dualMonoTab() { return e.dualMonoTab; }
    auto& listen() { return e.listenButtons; }
    bool bothListenLit() const { return e.bothListenLit; }
    auto& bypass() { return e.bypassButton; }
    auto& ms() { return e.msButton; }
    auto& link() { return e.linkButton; }
    auto& dots() { return e.dotsButton; }
    auto& restart() { return e.restartButton; }
    ShortcutsPanel* panel() { return e.shortcutsPanel.get(); }
    juce::AudioProcessorEditor* hosted (int slot) { return e.hostedEditors[(size_t) slot].get(); }
    juce::AudioPluginInstance* hostedInstance (int slot) { return e.hostedInstances[(size_t) slot]; }
    int selected() const { return e.selectedInterface; }
    const juce::String& status() const { return e.statusText; }
    bool msShownOn() const { return e.msShownOn; }
    GlassMenuLnf& menuLookAndFeel() { return e.menuLookAndFeel; }
    const juce::Image& background() const { return e.backgroundCache; }
    int shownLatency() const { return e.shownLatency; }
    MeterViews& meters() { return e.meterViews; }
    PresetsMenu& presets() { return e.presets; }
    GlassField& presetsField() { return e.presetsField; }
    const juce::String& presetStatus() const { return e.presetStatus; }
};
} // namespace varnel

namespace juce
{
template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

namespace varnel::test
{
/** Keeps the category memory file of the tests away from the user's own. */
inline void useTestSettingsFolder()
{
    static const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    setenv ("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
}

/** Where the rig's window starts. */
enum class Window
{
    onScreen,
    offScreen
};

/** A real processor with its real editor, on screen as a host shows it unless asked. */
struct EditorRig
{
    explicit EditorRig (Window window = Window::onScreen)
    {
        useTestSettingsFolder();
        // The helper this build made: none is beside the tests' executable, where the
        // catalogue would describe VST3 bundles with it.
        processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        editor = std::make_unique<VarnelEditor> (*processor);

        if (window == Window::onScreen && hasDisplay())
            showOnDesktop();
    }

    ~EditorRig()
    {
        editor.reset();
        processor.reset();
    }

    EditorProbe probe() { return { *editor }; }

    /** Puts the window on the desktop and shows it, as a host's plug-in window does. */
    void showOnDesktop()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    juce::RangedAudioParameter& param (const char* id) const
    {
        return *processor->getValueTreeState().getParameter (id);
    }

    float plain (const char* id) const
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }

    void set (const char* id, float plainValue) const
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    /** Loads a fixture and waits until the editor shows its interface(s). */
    bool load (const juce::String& fixture, varnel::Mode mode = varnel::Mode::stereo)
    {
        processor->loadPlugin (describeVst3 (fixturePath (fixture)), mode, {}, {}, false);
        return waitForInterfaces (varnel::instancesFor (mode));
    }

    bool waitForInterfaces (int count)
    {
        return pumpUntil ([&]
                          {
            auto p = probe();
            return processor->getNumInstances() == count && ! processor->getStatusText().startsWith ("Loading")
                   && p.hosted (0) != nullptr && (count < 2 || p.hosted (1) != nullptr); });
    }

    /** The window as it looks, children included. */
    juce::Image snapshot() const
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    std::unique_ptr<VarnelProcessor> processor = std::make_unique<VarnelProcessor> (varnel::test::processHooks());
    std::unique_ptr<VarnelEditor> editor;
};

/** Whether two images have the same size and the same pixels, to the bit. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** How many pixels of an area have the colour, each channel within the tolerance. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance && std::abs (c.getBlue() - colour.getBlue()) <= tolerance;
        }
    }

    return count;
}

/** How many pixels of an area are ink of the colour: that colour laid over the area's
    background (its median) with at least half coverage, so that thin and bold typefaces
    count alike while ink of another colour never counts. */
inline int countInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return 0;

    std::array<std::vector<int>, 3> channels;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            channels[0].push_back (c.getRed());
            channels[1].push_back (c.getGreen());
            channels[2].push_back (c.getBlue());
        }
    }

    std::array<float, 3> background {};

    for (size_t i = 0; i < 3; ++i)
    {
        auto& v = channels[i];
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        background[i] = (float) v[v.size() / 2];
    }

    const std::array<float, 3> ink { colour.getRed() - background[0], colour.getGreen() - background[1], colour.getBlue() - background[2] };
    const auto inkSquared = ink[0] * ink[0] + ink[1] * ink[1] + ink[2] * ink[2];

    if (inkSquared < 1.0f)
        return 0;

    int count = 0;

    for (size_t p = 0; p < channels[0].size(); ++p)
    {
        const auto x = area.getX() + (int) p % area.getWidth();
        const auto y = area.getY() + (int) p / area.getWidth();
        const auto c = image.getPixelAt (x, y);
        const std::array<float, 3> d { c.getRed() - background[0], c.getGreen() - background[1], c.getBlue() - background[2] };
        const auto coverage = (d[0] * ink[0] + d[1] * ink[1] + d[2] * ink[2]) / inkSquared;
        float off = 0.0f;

        for (size_t i = 0; i < 3; ++i)
            off += (d[i] - coverage * ink[i]) * (d[i] - coverage * ink[i]);

        count += coverage >= 0.5f && coverage <= 1.15f && off <= 12.0f * 12.0f;
    }

    return count;
}

/** The placeholder's area in pixels, for a window of the given width. */
inline juce::Rectangle<int> placeholderArea (int windowWidth)
{
    const auto a = juce::roundToInt ((float) windowWidth / 1.2f);
    return (juce::Rectangle<float> (20.0f, 202.0f, (float) (a - 40), 86.0f) * 1.2f).getSmallestIntegerContainer();
}

inline const juce::Colour amber { 0xffe8a33a };
inline const juce::Colour grey { 0xff888b99 };

/** Sets an environment variable for one scope. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* name, const char* value)
        : variable (name)
    {
        setenv (name, value, 1);
    }
    ~ScopedEnvironment() { unsetenv (variable); }

    const char* variable;
};
} // namespace varnel::test

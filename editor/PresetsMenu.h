#pragma once

#include "catalogue/Lv2Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace varnel
{
class GlassMenuLnf;
class VarnelProcessor;

/** The hosted plug-in's presets, in a menu beside the chooser: its LV2 presets (its
    bundle's and the user's in ~/.lv2) or its VST3 programs and .vstpreset files, and
    "Save preset…". A choice is applied to the instance of the tab shown, or to both with
    Link on; its name shows until a parameter of those instances moves.

    Message thread only. The list and a preset's values are read on a thread of the
    menu's own and handed back through the message loop; the window that owns the menu
    may close meanwhile. LV2 presets reach the hosted plug-in through its parameters, so
    they apply alike when it runs in a helper process.
*/
class PresetsMenu
{
public:
    struct Entry
    {
        enum class Kind
        {
            lv2,
            program,
            vstPreset
        };

        Kind kind;
        juce::String name, lv2Uri;
        int program = -1;
        juce::File file;
        bool user = false;
    };

    PresetsMenu (VarnelProcessor& processor, GlassMenuLnf& lookAndFeel);
    ~PresetsMenu();

    /** Which instance the window shows: its tab. */
    std::function<int()> shownSlot;
    /** Tells the window what happened: a status line, empty to clear it. */
    std::function<void (const juce::String&)> onStatus;
    /** After the list was read, and after a preset was applied or saved. */
    std::function<void()> onChange;

    /** Reads the list in the background, then opens the menu at the target. */
    void open (juce::Component& target);
    /** Reads the list in the background and keeps it, without a menu. */
    void readList();
    const std::vector<Entry>& entries() const noexcept { return list; }
    bool isReading() const noexcept { return reading; }

    /** Applies an entry: an LV2 preset's values are read in the background first. */
    void apply (const Entry& entry);
    /** Saves the shown instance's settings as a preset of that name (an LV2 plug-in's
        once its list was read, which brings its ports' ranges). */
    juce::Result save (const juce::String& name);

    /** The name of the preset applied last, while no parameter it set has moved. */
    juce::String shownName();

    /** Where presets are saved: ~/.lv2 and the user's VST3 preset folder. */
    static juce::File userLv2Folder();
    static juce::File userVst3PresetFolder (const juce::PluginDescription& plugin);

private:
    void showMenu (juce::Component& target);
    void applyValues (const juce::String& name, const std::map<juce::String, float>& normalised);
    void applyInstanceWide (const Entry& entry);
    void remember (const juce::String& name);
    std::vector<int> targetSlots() const;
    void askForName();
    void tell (const juce::String& text);

    VarnelProcessor& processor;
    GlassMenuLnf& lookAndFeel;
    juce::ThreadPool worker { 1 };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::vector<Entry> list;
    bool reading = false;
    juce::Component::SafePointer<juce::Component> menuTarget;
    juce::String listedPlugin;
    std::map<juce::String, juce::Range<float>> portRanges;

    juce::String appliedName;
    struct Applied
    {
        int slot, index;
        float value;
    };

    std::array<const juce::AudioPluginInstance*, 2> appliedTo {};
    std::vector<Applied> appliedValues;
    std::unique_ptr<juce::AlertWindow> nameWindow;

    JUCE_DECLARE_NON_COPYABLE (PresetsMenu)
};
} // namespace varnel

#pragma once

#include "editor/MeterViews.h"
#include "editor/PresetsMenu.h"
#include "catalogue/Catalogue.h"
#include "lookandfeel/DotsButton.h"
#include "lookandfeel/GlassField.h"
#include "lookandfeel/GlassMenuLnf.h"
#include "lookandfeel/ShortcutsPanel.h"
#include "processor/Modes.h"
#include "processor/ParameterLayout.h"
#include "processor/StartupHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace varnel
{
class VarnelProcessor;

/** The plug-in's window: header, gain faders, the plug-in chooser with the mode and
    listen controls, and below them the hosted plug-in's own interface.

    Its own controls are laid out in logical units and shown enlarged by kUiScale;
    hosted interfaces keep their pixel size and sit at kInterfaceTop.
*/
class VarnelEditor : public juce::AudioProcessorEditor,
                     public juce::ChangeListener,
                     public juce::ComponentListener,
                     public juce::Timer
{
public:
    using Catalogue = varnel::Catalogue;

    static constexpr float kUiScale = 1.2f;
    static constexpr int kBaseWidth = 888;
    static constexpr int kInterfaceTop = 242;
    static constexpr int kHeightWithoutInterface = 357;
    static constexpr int kTakeOutItemId = 100000;
    static constexpr int kStillReadingItemId = 100001;
    static constexpr std::array<const char*, 4> kGainParamIds { varnel::ids::inMid, varnel::ids::inSide, varnel::ids::outMid, varnel::ids::outSide };

    static inline const juce::Colour midColour { 0xff2fa8e0 };
    static inline const juce::Colour sideColour { 0xff45c9a4 };

    /** A pill-shaped tab with an icon; lit by the editor, never by a click. */
    class IconTab : public juce::Button
    {
    public:
        IconTab()
            : juce::Button ({})
        {
        }

        juce::Colour litColour { 0x00000000 };
        std::function<juce::Path()> icon;
        juce::Point<float> dot { -1.0f, -1.0f };

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** A round listen button drawn as headphones; lit by the editor only. */
    class Headphones : public juce::Button
    {
    public:
        explicit Headphones (const juce::String& buttonName = {})
            : juce::Button (buttonName)
        {
        }

        juce::Colour litColour;
        /** What it plays, written under it: "Mid", "Side", "Left" or "Right". */
        juce::String label;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** Opens with the hooks the plug-in was created with, or with those given. */
    explicit VarnelEditor (VarnelProcessor& processor);
    VarnelEditor (VarnelProcessor& processor, const varnel::StartupHooks& hooks);
    ~VarnelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The host's scale for the window, or the desktop's; the hosted interfaces keep theirs. */
    void setScaleFactor (float newScale) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void timerCallback() override;

    /** A fresh catalogue of the processor's formats. */
    Catalogue buildCatalogue();

    void refreshFromProcessor();
    void relabel();
    void selectInterface (int index);
    void fitToInterface();
    void updateListenButtons();
    void listenClicked (varnel::Listen which);
    void showMenu();
    /** The "..." menu: the shortcuts, where the plug-in runs, its restart after a crash,
        and the slot map (which host slot drives which hosted parameter, for hosts that
        keep the slots' first names). */
    juce::PopupMenu buildMainMenu() const;
    /** What the "..." menu does with the chosen item ID; safe after the editor is gone. */
    std::function<void (int)> mainMenuHandler();
    void showShortcuts();
    void pluginMenu();
    void pick (const juce::String& formatName, const juce::String& fileOrIdentifier, const juce::String& name);

    /** The plug-in menu for a catalogue, ticked for the processor's chosen plug-in. */
    juce::PopupMenu makePluginMenu (const Catalogue& catalogue);

    /** What the plug-in menu does with the chosen item ID; safe after the editor is gone. */
    std::function<void (int)> pluginMenuHandler (std::shared_ptr<const Catalogue> catalogue);

    /** What the second menu of a bundle with several plug-ins does with the chosen item ID. */
    std::function<void (int)> bundleMenuHandler (std::shared_ptr<const juce::OwnedArray<juce::PluginDescription>> found);

private:
    static constexpr int kSlotMapItems = 1000;
    static constexpr int kShortcutsItemId = 1;
    static constexpr int kOwnProcessItemId = 2;
    static constexpr int kRestartItemId = 3;
    friend struct EditorProbe;

    void loadDescription (const juce::PluginDescription& description);
    std::unique_ptr<juce::AudioProcessorEditor> createInterfaceFor (juce::AudioPluginInstance& instance);
    /** True when a hosted interface is missing or stale for the processor's instances. */
    bool interfacesAreBehind() const;
    void paintHeader (juce::Graphics& g);
    juce::AudioPluginInstance* instanceToShow (int slot) const;
    /** Catches up with the processor's instances once the window is on screen. */
    void buildInterfacesIfShown();
    /** Shows in the parameter panels what the host or the plug-in changed. */
    void followHostedPanels();
    void addFaders();
    void addTabs();
    void addListenButtons();
    void addSwitches();
    void applyStartupHooks (const varnel::StartupHooks& hooks);
    void setParameterAtStart (const juce::String& parameterId, int number, bool asSwitch);

    VarnelProcessor& processor;

    bool runsAsAuV3 = false;
    GlassMenuLnf menuLookAndFeel;
    juce::Image backgroundCache;
    float backgroundScale = 1.0f;
    /** The scale the window is shown at, the host's or the desktop's. */
    float windowScale = 1.0f;
    float ownPixelScale (const juce::Component& hosted) const;
    void makeBackground (float pixelScale);

    /** Where paint draws its texts, in logical units: laid out with the controls. */
    struct DrawnAreas
    {
        std::array<juce::Rectangle<float>, 4> faderCaptions;
        juce::Rectangle<float> latency;
        juce::Rectangle<int> status;
    };

    DrawnAreas drawn;
    std::array<juce::Slider, 4> gainSliders;
    std::array<juce::Label, 4> valueLabels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 4> gainAttachments;
    GlassField pluginField { "field" };
    GlassField presetsField { "presets" };
    PresetsMenu presets { processor, menuLookAndFeel };
    /** What the last preset pick or save said went wrong; empty once all is well. */
    juce::String presetStatus;
    void addPresets();
    /** The plug-in's name, with the preset's while one is shown. */
    void updatePluginField();
    std::array<IconTab, 2> interfaceTabs;
    IconTab stereoTab, dualMonoTab;
    int shownLatency = -1;
    int shownLateBlocks = 0;
    double shownRate = 0.0;
    std::array<Headphones, 2> listenButtons { Headphones ("Listen"), Headphones ("Listen") };
    bool bothListenLit = false;
    juce::ToggleButton bypassButton { "Bypass" };
    DotsButton dotsButton { "settings" };
    // Shown under the status while the hosted plug-in has crashed.
    juce::TextButton restartButton;
    std::unique_ptr<ShortcutsPanel> shortcutsPanel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::ToggleButton msButton { "M/S" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> msAttachment;
    // Dual mono only; the processor keeps the setting with the state, not as a parameter.
    juce::ToggleButton linkButton { "Link" };
    bool msShownOn = true;
    std::array<std::unique_ptr<juce::AudioProcessorEditor>, 2> hostedEditors;
    std::array<juce::AudioPluginInstance*, 2> hostedInstances {};
    int selectedInterface = 0;
    bool fittingSize = false;
    juce::String statusText;
    // Last: it goes before the faders whose scale it draws on.
    MeterViews meterViews { processor, *this, gainSliders };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelEditor)
};

/** The width of a text laid out on one line in a font. */
float textWidth (const juce::Font& font, const juce::String& text);

/** The editor's textured background: a vertical gradient with a fixed-seed grain,
    identical for every call with the same size. */
juce::Image makeGrainBackground (int width, int height);

/** The background at the window's own size in pixels: the grain of its logical size
    drawn through the window's scale, once, so that painting only copies it. */
juce::Image makeWindowBackground (int width, int height, float scale, juce::Colour under);
} // namespace varnel

// Writes PNG pictures of the real editor window in the states a user meets, hosting real
// plug-ins. Run under X (xvfb-run -a -s "-screen 0 1920x1080x24"), since menus and hosted
// interfaces need a display. Usage: varnel_editor_pictures [output folder [picture names]];
// the default folder is in the build tree, and without names every picture is written
// (names without ".png": empty, loading, hosted-stereo, hosted-panel, dual-mono-side-ms-off,
// failed, shortcuts, plugin-menu, meters, presets-menu, scale-2-panel).
#include "editor/VarnelEditor.h"
#include "fixtures/FixturePaths.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"
#include "support/ProcessMode.h"
#include "support/UserSettings.h"
#include "support/XDisplay.h"

#include <cmath>
#include <iostream>

using namespace varnel;

using namespace varnel::test;

namespace
{
const juce::String kCompressor ("http://plugin.org.uk/swh-plugins/sc4");
// Its interface is GTK-only: the window shows its parameter panel, with all three kinds of control.
const juce::String kPanelCompressor ("http://calf.sourceforge.net/plugins/Compressor");
// A flanger without an interface of its own whose bundle holds presets.
const juce::String kPresetsFlanger ("http://drobilla.net/plugins/mda/ThruZero");

juce::StringArray wanted;

bool write (const juce::Image& image, const juce::File& file)
{
    if (! wanted.isEmpty() && ! wanted.contains (file.getFileNameWithoutExtension()))
        return true;

    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << "\n";
    return true;
}

/** The window and every menu window open over it, as they appear on the screen. */
juce::Image screenshot (VarnelEditor& editor)
{
    pumpFor (100);
    const auto origin = editor.getScreenPosition();
    auto area = editor.getScreenBounds();
    juce::Array<juce::Component*> menus;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &editor && c->isShowing())
            menus.add (c), area = area.getUnion (c->getScreenBounds());

    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff3a3b40));
    g.drawImageAt (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), origin.x - area.getX(), origin.y - area.getY());

    for (auto* m : menus)
        g.drawImageAt (m->createComponentSnapshot (m->getLocalBounds(), true, 1.0f), m->getScreenX() - area.getX(),
                       m->getScreenY() - area.getY());

    return image;
}

/** Loads the compressor as a click in the chooser does, and waits for it. */
bool loadCompressor (VarnelProcessor& processor, VarnelEditor& editor, varnel::Mode mode)
{
    processor.setMode (mode);
    editor.pick ("LV2", kCompressor, "SC4");
    return pumpUntil ([&]
                      { return processor.getNumInstances() == varnel::instancesFor (mode) && processor.getStatusText().isEmpty(); });
}

/** Plays a second of a wide, busy signal through the prepared processor while the
    window's timer reads the meters, as a host's audio thread and the window would. */
void playMusic (VarnelProcessor& processor)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random noise (3);
    int t = 0;

    for (int round = 0; round < 12; ++round)
    {
        for (int b = 0; b < 9; ++b)
        {
            for (int i = 0; i < block; ++i, ++t)
            {
                const auto x = juce::MathConstants<double>::twoPi * t / rate;
                const auto mid = 0.35 * std::sin (110.0 * x) + 0.2 * std::sin (330.0 * x) * std::sin (1.3 * x) + 0.05 * (noise.nextFloat() - 0.5);
                const auto side = 0.12 * std::sin (523.0 * x + 0.4) + 0.04 * (noise.nextFloat() - 0.5);
                buffer.setSample (0, i, (float) (mid + side));
                buffer.setSample (1, i, (float) (mid - side));
            }

            processor.processBlock (buffer, midi);
        }

        pumpFor (100);
    }
}

struct Window
{
    Window()
    {
        processor.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        editor = std::make_unique<VarnelEditor> (processor);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Open menus stay open only while a component of ours has the focus.
        editor->setWantsKeyboardFocus (true);
        editor->grabKeyboardFocus();
    }

    ~Window()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (50);
        editor.reset();
    }

    VarnelProcessor processor { varnel::test::processHooks() };
    std::unique_ptr<VarnelEditor> editor;
};
bool drawPresetsMenu (const juce::File& folder)
{
    bool ok = true;

    // The presets menu open over the parameter panel: mda's flanger and its bundle's
    // presets (Debian's fil4 and LSP packages install none).
    {
        Window w;
        w.editor->pick ("LV2", kPresetsFlanger, "mda ThruZero");
        ok = pumpUntil ([&]
                        { return w.processor.getNumInstances() == 1 && w.processor.getStatusText().isEmpty(); }) &&
             ok;

        for (auto* c : w.editor->getChildren())
            if (auto* field = dynamic_cast<GlassField*> (c); field != nullptr && field->getButtonText() == "Presets")
                field->triggerClick();

        pumpFor (3000);
        ok = write (screenshot (*w.editor), folder.getChildFile ("presets-menu.png")) && ok;
    }

    return ok;
}

bool drawAtScaleTwo (const juce::File& folder)
{
    bool ok = true;

    // The desktop at scale 2 (as GDK_SCALE=2 or Xft.dpi: 192 give it): the window drawn at
    // the screen's own pixels, with the parameter panel.
    {
        Window w;
        w.editor->setScaleFactor (2.0f);
        w.editor->pick ("LV2", kPanelCompressor, "Calf Compressor");
        ok = pumpUntil ([&]
                        { return w.processor.getNumInstances() == 1 && w.processor.getStatusText().isEmpty(); }) &&
             ok;
        pumpFor (200);
        ok = write (w.editor->createComponentSnapshot (w.editor->getLocalBounds(), true, 2.0f), folder.getChildFile ("scale-2-panel.png")) && ok;
    }

    return ok;
}

} // namespace

int main (int argc, char** argv)
{
    // The hosted plug-ins shown here must not be remembered in the user's own file.
    const ScopedSettingsFolder settings;
    prepareDisplay();
    const juce::ScopedJuceInitialiser_GUI framework;

    if (! hasDisplay())
    {
        std::cerr << "needs an X display: run under xvfb-run\n";
        return 1;
    }

    const juce::File folder (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                      : juce::File (VARNEL_PICTURES_DIR));

    for (int i = 2; i < argc; ++i)
        wanted.add (argv[i]);

    if (! folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;

    {
        Window w;
        ok = write (screenshot (*w.editor), folder.getChildFile ("empty.png")) && ok;

        // Drawn before the instance can arrive.
        w.editor->pick ("LV2", kCompressor, "SC4");
        w.editor->refreshFromProcessor();
        ok = write (w.editor->createComponentSnapshot (w.editor->getLocalBounds(), true, 1.0f), folder.getChildFile ("loading.png")) && ok;
    }

    {
        Window w;
        ok = loadCompressor (w.processor, *w.editor, varnel::Mode::stereo) && ok;
        ok = write (screenshot (*w.editor), folder.getChildFile ("hosted-stereo.png")) && ok;
    }

    {
        Window w;
        w.editor->pick ("LV2", kPanelCompressor, "Calf Compressor");
        ok = pumpUntil ([&]
                        { return w.processor.getNumInstances() == 1 && w.processor.getStatusText().isEmpty(); }) &&
             ok;
        ok = write (screenshot (*w.editor), folder.getChildFile ("hosted-panel.png")) && ok;
    }

    {
        Window w;
        auto* ms = w.processor.getValueTreeState().getParameter ("ms");
        ms->setValueNotifyingHost (0.0f);
        ok = loadCompressor (w.processor, *w.editor, varnel::Mode::dualMono) && ok;
        pumpFor (50);

        for (auto* c : w.editor->getChildren())
            if (auto* tab = dynamic_cast<VarnelEditor::IconTab*> (c); tab != nullptr && tab->getTooltip().contains ("right instance"))
                tab->triggerClick();

        ok = write (screenshot (*w.editor), folder.getChildFile ("dual-mono-side-ms-off.png")) && ok;
    }

    {
        Window w;
        juce::PluginDescription missing;
        missing.name = "Missing Reverb";
        missing.pluginFormatName = "VST3";
        missing.fileOrIdentifier = "/usr/lib/vst3/Missing Reverb.vst3";
        w.processor.loadPlugin (missing, varnel::Mode::stereo, {}, {}, false);
        pumpUntil ([&]
                   { return w.processor.getLoadState() != VarnelProcessor::LoadState::loading; });
        ok = write (screenshot (*w.editor), folder.getChildFile ("failed.png")) && ok;
    }

    {
        Window w;
        ok = loadCompressor (w.processor, *w.editor, varnel::Mode::stereo) && ok;

        // A lower threshold and a ratio, so that the compressor takes something off; set
        // after preparing, which rebuilds an LV2 instance.
        w.processor.prepareToPlay (48000.0, 512);

        if (auto* sc4 = w.processor.getInstance (0))
        {
            for (auto* param : sc4->getParameters())
            {
                const auto name = param->getName (100);

                if (name.startsWithIgnoreCase ("threshold") || name.startsWithIgnoreCase ("ratio"))
                    param->setValueNotifyingHost (name.startsWithIgnoreCase ("ratio") ? 0.2f : 0.5f);
            }
        }

        playMusic (w.processor);
        ok = write (screenshot (*w.editor), folder.getChildFile ("meters.png")) && ok;
    }

    {
        Window w;
        ok = loadCompressor (w.processor, *w.editor, varnel::Mode::stereo) && ok;
        w.editor->showShortcuts();
        ok = write (screenshot (*w.editor), folder.getChildFile ("shortcuts.png")) && ok;
    }

    {
        Window w;
        ok = loadCompressor (w.processor, *w.editor, varnel::Mode::stereo) && ok;

        // The chooser's menu with the hosted plug-in's format and its Reverb category opened.
        for (auto* c : w.editor->getChildren())
            if (auto* field = dynamic_cast<GlassField*> (c))
                field->triggerClick();

        pumpFor (3000);
        const auto keys = { juce::KeyPress::downKey, juce::KeyPress::rightKey, juce::KeyPress::downKey,
                            juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey };

        for (const auto key : keys)
        {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            {
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c != w.editor.get() && c->isShowing())
                {
                    c->keyPressed (juce::KeyPress (key));
                    break;
                }
            }

            pumpFor (150);
        }

        ok = write (screenshot (*w.editor), folder.getChildFile ("plugin-menu.png")) && ok;
    }

    ok = drawPresetsMenu (folder) && ok;
    ok = drawAtScaleTwo (folder) && ok;

    return ok ? 0 : 1;
}

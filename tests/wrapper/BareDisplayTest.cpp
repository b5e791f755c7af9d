// The built Korrin Varnel's window, with a hosted plug-in's own interface in it, in a host
// that does nothing for X: an X server of its own with no window manager, no atoms made
// beforehand and Xlib's default error handler, which ends the process at any X error.
// Each case runs alone on a fresh server (see CMakeLists.txt); its main installs nothing.
#include "HostedVarnel.h"
#include "support/PluginWindow.h"
#include "support/Hosting.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <iostream>

using namespace varnel::test;

namespace
{
constexpr int kHeightWithoutInterface = 357;
constexpr int kLoadTimeoutMs = 20000;

struct HostedCase
{
    const char* name;
    const char* uri; // empty: nothing hosted
};

void PrintTo (const HostedCase& c, std::ostream* os)
{
    *os << c.name;
}

/** True once Korrin Varnel plays the plug-in: its save names it and its parameters. */
bool hosts (varnel::render::HostedVarnel& varnel, const juce::String& uri)
{
    const auto xml = varnel.savedState();

    if (xml == nullptr)
        return false;

    const auto* plugin = xml->getChildByName ("PLUGIN");
    const auto* names = xml->getChildByName ("NAMES");

    if (uri.isEmpty())
        return plugin == nullptr;

    return plugin != nullptr && plugin->getStringAttribute ("file") == uri && names != nullptr && names->getNumChildElements() > 0;
}

class BareDisplay : public testing::TestWithParam<HostedCase>
{
};
} // namespace

TEST_P (BareDisplay, TheWindowOpensWithTheHostedInterfaceAndCloses)
{
    const juce::String uri (GetParam().uri);

    if (uri.isNotEmpty())
        setenv ("VARNEL_BENCH_HOSTED", uri.toRawUTF8(), 1);

    varnel::render::HostedVarnel varnel (juce::File (VARNEL_VST3_BUNDLE), 48000.0, 256);
    unsetenv ("VARNEL_BENCH_HOSTED");
    varnel.plugin().prepareToPlay (48000.0, 256);
    ASSERT_TRUE (pumpUntil ([&]
                            { return hosts (varnel, uri); },
                            kLoadTimeoutMs))
        << "Korrin Varnel does not host " << uri;

    std::unique_ptr<juce::AudioProcessorEditor> editor (varnel.plugin().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        const PluginWindow window (*editor);

        // The hosted interface (or the parameters in its place) sizes the window around it:
        // taller, or shorter for a small one (x42's limiter is a strip 80 pixels high).
        if (uri.isNotEmpty())
        {
            EXPECT_TRUE (pumpUntil ([&]
                                    { return editor->getHeight() != kHeightWithoutInterface; },
                                    5000))
                << "no hosted interface for " << uri << ": " << editor->getWidth() << " x " << editor->getHeight();
        }

        // Long enough for the hosted interface to draw, resize and idle a few times.
        pumpFor (1000);
    }

    editor.reset();
    pumpFor (200);
    varnel.plugin().releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Cases, BareDisplay,
                          testing::Values (HostedCase { "NothingHosted", "" },
                                           HostedCase { "OpenGlInterface", "http://gareus.org/oss/lv2/dpl#stereo" },
                                           HostedCase { "X11Interface", "urn:dragonfly:plate" }),
                          [] (const testing::TestParamInfo<HostedCase>& row)
                          { return std::string (row.param.name); });

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // A server that a window manager or another client prepared would hide the faults.
    if (std::getenv ("DISPLAY") == nullptr || xAtomExists ("WM_PROTOCOLS"))
    {
        std::cerr << "needs a fresh X server of its own: run it under xvfb-run -a\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

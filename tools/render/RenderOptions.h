#pragma once

#include "processor/Modes.h"
#include "processor/SavedSetup.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace varnel::render
{
struct ParameterSetting
{
    juce::String parameter; // an ID ("in_side") or a name ("Side in")
    juce::String value;     // in the parameter's own text ("-6", "Off", "Mid")
};

/** What the command line asks for. Empty paths and zero numbers mean the defaults. */
struct RenderOptions
{
    juce::String inputPath;  // empty: the built-in test signal
    juce::String outputPath; // empty: render and report, write nothing
    juce::String vst3Path;   // empty: the installed bundle in ~/.vst3
    juce::String pluginPath; // empty: Korrin Varnel hosts nothing; else a VST3 bundle or an LV2 URI
    Mode mode = Mode::stereo;
    // Where Korrin Varnel runs the hosted plug-in: in a helper process, or in the renderer's.
    bool ownProcess = SavedSetup::ownProcessByDefault;
    juce::String stateInPath, stateInSidePath;   // the hosted plug-in's own state, for slot 0 and slot 1
    juce::String stateOutPath, stateOutSidePath; // where its state after the render goes
    std::vector<ParameterSetting> settings;
    juce::String presetName; // one of the hosted plug-in's presets, for each instance
    double sampleRate = 0.0; // 0: the input's own rate, or 48000 for the test signal
    int blockSize = 512;
    int bitDepth = 0; // 0: the input's depth where the output format has it, else 24
    bool listParameters = false;
    bool listPresets = false;
    bool showHelp = false;
};

inline constexpr double kDefaultTestRate = 48000.0;
inline constexpr int kMaxBlockSize = 65536;

/** Reads the arguments after the program name; throws RenderError on anything malformed. */
RenderOptions parseCommandLine (const juce::StringArray& args);

juce::String usageText();

/** A path as the user typed it, relative to the working folder, "~/" meaning home. */
juce::File resolvePath (const juce::String& path);

/** ~/.vst3/Korrin Varnel.vst3, or where there is none, the bundle a package installed
    beside this program (/usr/lib/vst3 for /usr/bin). */
juce::File defaultPluginBundle();

/** The Korrin Varnel bundle the options name (--vst3), or the default one. */
juce::File varnelBundle (const RenderOptions& options);

/** The helper process Korrin Varnel's bundle ships beside its binary. */
juce::File helperIn (const juce::File& varnelBundle);
} // namespace varnel::render

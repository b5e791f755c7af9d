/*
 * Turns the renderer's argument list into one checked RenderOptions, and supplies the help text
 * and the bundle paths that go with it. parseCommandLine walks the arguments once: the option's
 * name picks a field, a small parser turns the value's text into a typed value, and a RenderError
 * ends the walk at the first argument that does not fit. Rules that span several options are
 * checked after the walk, as options may come in any order. Paths are stored as typed; resolvePath
 * and varnelBundle turn them into files when a caller asks.
 */
#include "RenderOptions.h"

#include "RenderError.h"

namespace varnel::render
{
namespace
{
// Both limits are allowed values. Digits are all it takes, so a sign, a decimal point or a unit is
// refused: for --block, "512" gives 512, while "+512" and "512.0" throw.
int parseInteger (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();

    // containsOnly is true for an empty text, hence the separate isEmpty. At most 9 characters
    // keeps the number at or below 999999999, which an int holds, so getIntValue cannot overflow
    // in the range tests after it. Leading zeros count too: "0000000512" is refused.
    if (! trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 9 || trimmed.getIntValue() < lowest || trimmed.getIntValue() > highest)
        throw RenderError ((option + " needs a whole number from " + juce::String (lowest) + " to " + juce::String (highest) + ", got \"" + text + "\"")
                               .toStdString());

    return trimmed.getIntValue();
}

// Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives the
// parameter "a" and the value "b=c". An empty value passes.
ParameterSetting parseSetting (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');

    // indexOfChar gives -1 without an equals sign and 0 when the text starts with one. The trim
    // catches a name made of spaces, as in " =3".
    if (equals <= 0 || text.substring (0, equals).trim().isEmpty())
        throw RenderError (("--set needs <parameter>=<value>, got \"" + text + "\"").toStdString());

    return { text.substring (0, equals).trim(), text.substring (equals + 1).trim() };
}

Mode parseMode (const juce::String& text)
{
    const auto mode = text.trim();

    if (mode.equalsIgnoreCase ("stereo"))
        return Mode::stereo;

    if (mode.equalsIgnoreCase ("dual"))
        return Mode::dualMono;

    throw RenderError (("--mode takes stereo or dual, got \"" + text + "\"").toStdString());
}

// True for own, false for in. Both words are tested before the answer is formed, so a misspelt one
// throws and does not pass for "in".
bool parseProcess (const juce::String& text)
{
    const auto process = text.trim();

    if (process.equalsIgnoreCase ("own") || process.equalsIgnoreCase ("in"))
        return process.equalsIgnoreCase ("own");

    throw RenderError (("--process takes own or in, got \"" + text + "\"").toStdString());
}

// For fields where empty means that the option was not given: the empty value of "--output=" would
// otherwise look like no option at all. It does not trim, so --preset trims its value before the
// call.
juce::String nonEmpty (const juce::String& option, const juce::String& value, const char* what = "a file name")
{
    if (value.isEmpty())
        throw RenderError ((option + " needs " + what).toStdString());

    return value;
}

/** The options that only mean something when a plug-in is hosted, or only in Dual mono. */
void checkHostingOptions (const RenderOptions& options, bool modeGiven, bool processGiven)
{
    // Mode and process need flags of their own because their fields start with a default, which
    // cannot show whether the option was typed: "--mode stereo" without --plugin is refused too.
    // The other rows read the field itself, since empty or false is its default.
    const std::pair<const char*, bool> needPlugin[] = {
        { "--mode", modeGiven },
        { "--process", processGiven },
        { "--state-in", options.stateInPath.isNotEmpty() },
        { "--state-in-side", options.stateInSidePath.isNotEmpty() },
        { "--state-out", options.stateOutPath.isNotEmpty() },
        { "--state-out-side", options.stateOutSidePath.isNotEmpty() },
        { "--preset", options.presetName.isNotEmpty() },
        { "--list-presets", options.listPresets },
    };

    for (const auto& [option, given] : needPlugin)
        if (given && options.pluginPath.isEmpty())
            throw RenderError ((juce::String (option) + " needs --plugin <bundle or URI>").toStdString());

    // Rows 3 and 5 of the table are --state-in-side and --state-out-side, so a row added or moved
    // above them must change these indices too.
    for (const auto& [option, given] : { needPlugin[3], needPlugin[5] })
        if (given && options.mode != Mode::dualMono)
            throw RenderError ((juce::String (option) + " is for the Side instance of --mode dual").toStdString());
}
/** The options that take no value; false for any other argument. */
bool setFlag (const juce::String& arg, RenderOptions& options)
{
    // Each row ties a spelling to a bool through a pointer to member; a new flag needs a row here
    // and its field, and two spellings may share one field.
    const std::pair<const char*, bool RenderOptions::*> flags[] = {
        { "-h", &RenderOptions::showHelp },
        { "--help", &RenderOptions::showHelp },
        { "--list-params", &RenderOptions::listParameters },
        { "--list-presets", &RenderOptions::listPresets },
    };

    for (const auto& [name, flag] : flags)
        if (arg == name)
            return options.*flag = true;

    return false;
}

/** The options of hosting a plug-in, in the usage text. */
juce::String hostingUsage()
{
    // OWN_DEFAULT is a marker that usageText fills in. The empty line at the end keeps this part
    // apart from the text that follows the HOSTING marker there.
    return R"(Hosting a plug-in in Korrin Varnel:
  --plugin <bundle|URI>  the plug-in Korrin Varnel hosts: a VST3 bundle or an
                         LV2 URI, e.g. --plugin ~/.vst3/Comp.vst3, or
                         --plugin http://lsp-plug.in/plugins/lv2/compressor_mono
  --mode <stereo|dual>   Stereo: one instance, fed Mid and Side as its left and
                         right (default); dual: Dual mono, one instance for Mid
                         and one for Side
  --process <own|in>     own: Korrin Varnel runs the hosted plug-in in a helper
                         process, so that its crash ends the render with a
                         message; in: in the renderer's process, where a crash
                         ends the renderer (default: as the plug-in's own
                         default, OWN_DEFAULT)
  --state-in <file>      the hosted plug-in's own state, as --state-out writes
                         it, given to its instance (in dual mode to both)
  --state-in-side <file> in dual mode, the Side instance's state instead
  --state-out <file>     after the render, write the hosted plug-in's state as
                         Korrin Varnel saves it (in dual mode the Mid instance's)
  --state-out-side <file>  in dual mode, write the Side instance's state too
  --preset <name>        apply one of the hosted plug-in's presets to each
                         instance, over its state: an LV2 plug-in's (its
                         bundle's, or yours in ~/.lv2), or a VST3 plug-in's
                         program or .vstpreset file (~/.vst3/presets/<maker>/
                         <plug-in>, /usr/share/vst3/presets/...). --set
                         settings go after it
  --list-presets         list the hosted plug-in's presets, a name a line, then
                         exit
  A preflight load by Korrin Varnel's own loader in the renderer reports a plug-in
  that fails to load with Korrin Varnel's status text; the render runs in the VST3.

)";
}
} // namespace

// A repeated option overwrites its earlier value, except --set, whose settings pile up in the
// order given. Help and list flags are just recorded; acting on them is left to the caller. For
// example, "in.wav --block=256 -o out.wav" sets inputPath, blockSize and outputPath and leaves the
// rest at their defaults.
RenderOptions parseCommandLine (const juce::StringArray& args)
{
    RenderOptions options;
    bool modeGiven = false, processGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        // "--option=value" as well as "--option value".
        const auto hasInlineValue = args[i].startsWith ("--") && args[i].containsChar ('=');
        // The cut is at the first equals sign, so "--set=in_side=-6" gives the option "--set" and
        // the value "in_side=-6". This needs two dashes: "-o=x" stays whole and ends as an unknown
        // option.
        const auto inlineValue = args[i].fromFirstOccurrenceOf ("=", false, false);
        const auto arg = hasInlineValue ? args[i].upToFirstOccurrenceOf ("=", false, false) : args[i];

        // In the two-word form this moves i past the argument it returns, so a branch may call it
        // once at most: a second call would swallow the next argument. The word is taken whatever
        // it looks like, even with a leading dash, which lets "--set" and the file options receive
        // such text.
        auto value = [&]() -> juce::String
        {
            if (hasInlineValue)
                return inlineValue;

            if (i + 1 >= args.size())
                throw RenderError ((arg + " needs a value").toStdString());

            return args[++i];
        };

        // Flags are settled before any branch calls value(), which would take the following
        // argument as theirs.
        if (setFlag (arg, options))
            continue;

        if (arg == "--preset")
            options.presetName = nonEmpty (arg, value().trim(), "a preset's name (--list-presets names them)");
        else if (arg == "-o" || arg == "--output")
            options.outputPath = nonEmpty (arg, value());
        else if (arg == "--set")
            options.settings.push_back (parseSetting (value()));
        else if (arg == "--rate")
            options.sampleRate = parseInteger (arg, value(), 8000, 768000);
        else if (arg == "--block")
            options.blockSize = parseInteger (arg, value(), 1, kMaxBlockSize);
        else if (arg == "--bits")
        {
            // The range refuses numbers far off; the test below refuses those in between, such as
            // 20.
            options.bitDepth = parseInteger (arg, value(), 16, 32);

            if (options.bitDepth != 16 && options.bitDepth != 24 && options.bitDepth != 32)
                throw RenderError ("--bits takes 16, 24 or 32");
        }
        else if (arg == "--vst3")
            options.vst3Path = value();
        else if (arg == "--plugin")
            options.pluginPath = nonEmpty (arg, value(), "a VST3 bundle or an LV2 URI");
        else if (arg == "--mode")
        {
            options.mode = parseMode (value());
            modeGiven = true;
        }
        else if (arg == "--process")
        {
            options.ownProcess = parseProcess (value());
            processGiven = true;
        }
        else if (arg == "--state-in")
            options.stateInPath = nonEmpty (arg, value());
        else if (arg == "--state-in-side")
            options.stateInSidePath = nonEmpty (arg, value());
        else if (arg == "--state-out")
            options.stateOutPath = nonEmpty (arg, value());
        else if (arg == "--state-out-side")
            options.stateOutSidePath = nonEmpty (arg, value());
        else if (arg.startsWith ("-") && arg != "-")
            throw RenderError (("unknown option " + arg + " (see --help)").toStdString());
        else if (options.inputPath.isEmpty())
            options.inputPath = arg;
        else
            throw RenderError (("unexpected argument \"" + arg + "\": give one input, and the output with -o").toStdString());
    }

    // Has to wait for the last argument, as --state-in-side may stand before the --plugin and
    // --mode dual it depends on.
    checkHostingOptions (options, modeGiven, processGiven);
    return options;
}

juce::File resolvePath (const juce::String& path)
{
    // Dropping two characters removes "~/"; a bare "~" becomes an empty text, which gives the home
    // folder itself.
    if (path == "~" || path.startsWith ("~/"))
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (path.substring (2));

    // getChildFile returns an absolute path as it stands, so the working folder matters to
    // relative paths alone.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::File defaultPluginBundle()
{
    const auto own = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Korrin Varnel.vst3");

    // A packaged renderer in /usr/bin has its bundle in /usr/lib/vst3.
    const auto packaged = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getParentDirectory()
                              .getSiblingFile ("lib/vst3/Korrin Varnel.vst3");

    // The user's own bundle wins when both exist. It is also the answer when neither does, so the
    // result may name a bundle that is not there.
    return own.exists() || ! packaged.exists() ? own : packaged;
}

juce::File varnelBundle (const RenderOptions& options)
{
    return options.vst3Path.isEmpty() ? defaultPluginBundle() : resolvePath (options.vst3Path);
}

juce::File helperIn (const juce::File& bundle)
{
    // Builds the path without looking for the file. The folder is the one a VST3 bundle uses for
    // 64-bit x86 Linux binaries.
    return bundle.getChildFile ("Contents/x86_64-linux/varnel-helper");
}

juce::String usageText()
{
    // The defaults and limits in this text are typed by hand: 512, 65536 and 48000 repeat
    // blockSize, kMaxBlockSize and kDefaultTestRate, and must be changed along with them.
    const juce::String text = R"(Usage: varnel-render [options] [<input>] [-o <output>]

Renders audio through the Korrin Varnel VST3 plug-in, loaded and run as a DAW
runs it. <input> is a stereo WAV, AIFF or FLAC file; without one, a built-in
5-second stereo test signal is used (a 220 Hz tone on Mid, 1320 Hz on Side).
Without -o nothing is written and only the levels are reported.

Options:
  -o, --output <file>    write the result; the format follows the extension
                         (.wav, .aif, .aiff, .flac)
  --set <param>=<value>  set a parameter before rendering (repeatable). <param>
                         is an ID or a name, <value> the parameter's own text,
                         read by the plug-in's own rule, e.g.
                         --set in_side=-6 --set listen=Mid --set "M/S=Off".
                         A hosted plug-in's parameter is named as a host sees
                         its proxy ("Side: Threshold" in Dual mono, the bare
                         name in Stereo) or by its slot ("slot:17"), with a
                         value in the hosted plug-in's own text
  --rate <Hz>            sample rate of the test signal (default 48000). A file
                         is rendered at its own rate; a different --rate is
                         refused, as nothing is resampled
  --block <samples>      block size the plug-in is prepared with and fed
                         (default 512, at most 65536)
  --bits <16|24|32>      output sample format (32 is float, WAV only); default:
                         the input's where the output format has it, else 24
  --vst3 <bundle>        the plug-in (default ~/.vst3/Korrin Varnel.vst3, else
                         the one installed with this program, ../lib/vst3/)
  --list-params          list the plug-in's parameters and their values, then exit;
                         with --plugin, the hosted plug-in's proxies too
  -h, --help             show this text

HOSTINGParameters (--list-params reads them from the plug-in):
  in_mid "Mid in", in_side "Side in", out_mid "Mid out", out_side "Side out":
      Off, or -59.9 dB to +12 dB, e.g. -6, +3.5 dB, 3,5 (a lower number reads
      as Off, as it does in the plug-in's own text field; a text that is not
      one number, such as 1/2 or 6-3, is refused)
  listen "Listen": Stereo, Mid or Side
  bypass "Bypass", ms "M/S": Off or On

The settings are in place from the first sample. The output is latency-
compensated: it has the input's length and lines up with it (the plug-in's
first <latency> samples are dropped and its last ones flushed out with silence).

Printed: the plug-in, the hosted plug-in, the input, the settings, the
reported latency, and the peak and RMS of Mid = (L+R)/2 and Side = (L-R)/2
before and after.
Exit status 0 on success. On any error, a hosted plug-in's crash among them
("Calf Reverb crashed at 0:01.250 into the render"): a one-line message, status 1,
and no output file (the result is written to a hidden file beside the target and
renamed only when complete; an existing target stays as it was). Interrupted
(Ctrl-C, SIGTERM), also while a hosted plug-in hangs: status 130, nothing written.
)";

    // The order matters: OWN_DEFAULT arrives inside the hosting text, so it can be replaced only
    // once HOSTING has been. Every match is replaced, with case counting, so neither marker may
    // appear as an ordinary word in the text.
    return text.replace ("HOSTING", hostingUsage()).replace ("OWN_DEFAULT", SavedSetup::ownProcessByDefault ? "own" : "in");
}
} // namespace varnel::render

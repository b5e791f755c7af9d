/*
 * Makes hosted instances from load requests and describes them, with their parameters, for the
 * plug-in's side. PluginFormats::create reads the description, finds the format, checks the file
 * and only then lets the format load it; each failure gives nullptr and a text in error.
 * describeInstance goes through the parameters a HostedSlot kept and hands each to
 * describeParameter. Most numbers a plug-in reports are brought into range before they go into a
 * message.
 */
#include "helper/InstanceSetUp.h"

#include "helper/BusLayouts.h"

#include <sys/stat.h>
#include <sys/utsname.h>

namespace varnel::helper
{
using namespace varnel::remote;

namespace
{
std::uint32_t flagsOf (const juce::AudioProcessorParameter& p)
{
    return (p.isAutomatable() ? ParameterInfo::automatable : 0u) | (p.isMetaParameter() ? ParameterInfo::meta : 0u) | (p.isBoolean() ? ParameterInfo::boolean : 0u) | (p.isDiscrete() ? ParameterInfo::discrete : 0u) | (p.isOrientationInverted() ? ParameterInfo::orientationInverted : 0u);
}

// False for text that is not XML as well as for XML that does not hold a plug-in description. The
// length is passed along, so the text is not read up to a terminating zero.
bool readDescription (const std::string& xmlText, juce::PluginDescription& description)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (xmlText.data(), (int) xmlText.size()));
    return xml != nullptr && description.loadFromXml (*xml);
}
} // namespace

// Each format is made when first asked for and then kept. The pointer stays owned by this object,
// so callers must not delete it. nullptr means a name not hosted here, which includes LV2 in a
// build without JUCE_PLUGINHOST_LV2.
juce::AudioPluginFormat* PluginFormats::named (const juce::String& name)
{
    if (name == "VST3")
    {
        if (vst3 == nullptr)
            vst3 = std::make_unique<juce::VST3PluginFormat>();

        return vst3.get();
    }

#if JUCE_PLUGINHOST_LV2
    if (name == "LV2")
    {
        if (lv2 == nullptr)
            lv2 = std::make_unique<juce::LV2PluginFormat>();

        return lv2.get();
    }
#endif

    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> PluginFormats::create (const LoadRequest& request, std::string& error)
{
    juce::PluginDescription description;

    if (! readDescription (request.description, description))
    {
        error = "the plug-in's description cannot be read";
        return nullptr;
    }

    auto* format = named (description.pluginFormatName);

    if (format == nullptr)
    {
        error = ("no " + description.pluginFormatName + " hosting here").toStdString();
        return nullptr;
    }

    juce::String reason;

    // Must come before the scan and the creation below, since both open the module and run its
    // code.
    if (! isOpenablePluginFile (description, reason))
    {
        error = reason.toStdString();
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;

    // Exceptions from the plug-in's code become an error text here, so the load call can still
    // answer. A crash is not caught and ends this process.
    try
    {
        // A VST3 named by its bundle alone takes the module's first class, scanned here
        // rather than in the host, where a module that crashes as it is scanned would end it.
        if (description.uniqueId == 0 && description.deprecatedUid == 0 && description.pluginFormatName == juce::VST3PluginFormat::getFormatName())
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, description.fileOrIdentifier);

            // The class of that name where there are several, as the chooser lists them.
            const juce::PluginDescription* named = found.isEmpty() ? nullptr : found.getFirst();

            // There is no break, so the last class of that name wins; with no match the first
            // class found stays chosen. From classes A, B and C, the name B picks B, and an
            // unknown name picks A.
            for (auto* d : found)
                if (d->name == description.name)
                    named = d;

            // The whole description is replaced, so creation gets the scanned class's identifiers.
            // After an empty scan the request's description goes on unchanged.
            if (named != nullptr)
                description = *named;
        }

        instance = format->createInstanceFromDescription (description, request.sampleRate, request.blockSize, reason);
    }
    catch (const std::exception& e)
    {
        // Worded as the host's process words it; the host puts the plug-in's name first.
        reason = juce::String ("could not be loaded") + (*e.what() != 0 ? juce::String (" (") + e.what() + ")" : juce::String());
    }
    catch (...)
    {
        reason = "could not be loaded";
    }

    // A format may fail without giving a reason, so a general text stands in and a failed load
    // never comes back with an empty error.
    if (instance == nullptr)
        error = (reason.isNotEmpty() ? reason : juce::String ("could not be loaded")).toStdString();

    return instance;
}

InstanceInfo describeInstance (const HostedSlot& slot)
{
    const auto& hosted = *slot.instance;
    InstanceInfo info;
    info.name = hosted.getName().toStdString();
    info.supportedLayouts = supportedLayouts (hosted);
    info.mainInputs = juce::jlimit (0, maxChannels, hosted.getMainBusNumInputChannels());
    info.mainOutputs = juce::jlimit (0, maxChannels, hosted.getMainBusNumOutputChannels());
    info.latency = juce::jlimit (0, maxLatencySamples, hosted.getLatencySamples());
    // An infinite tail becomes 1.0e7 seconds, so the message carries a finite number.
    info.tailSeconds = juce::jlimit (0.0, 1.0e7, hosted.getTailLengthSeconds());
    info.acceptsMidi = hosted.acceptsMidi();
    info.producesMidi = hosted.producesMidi();
    info.hasEditor = hosted.hasEditor();

    juce::PluginDescription description;
    hosted.fillInPluginDescription (description);

    // The same XML form that readDescription parses, written on a single line.
    if (const auto xml = description.createXml())
        info.description = xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    for (auto* p : slot.parameters)
    {
        // Read before the push below, so the count so far is this parameter's own index: with two
        // already listed, the bypass gets index 2. The slot's list stops at maxParameters; a
        // bypass beyond it is not found, and bypassIndex keeps its initial value.
        if (p == hosted.getBypassParameter())
            info.bypassIndex = (int) info.parameters.size();

        info.parameters.push_back (describeParameter (*p));
    }

    return info;
}

ParameterInfo describeParameter (juce::AudioProcessorParameter& p)
{
    ParameterInfo info;

    // Hosted formats give parameters an identifier of their own. Any other parameter is known by
    // its position, so index 7 becomes the text "7".
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        info.id = hosted->getParameterID().toStdString();
    else
        info.id = juce::String (p.getParameterIndex()).toStdString();

    // A character takes at most four bytes in UTF-8, so a quarter of the byte limit in characters
    // always fits: a limit of 256 bytes would allow 64 characters.
    info.name = p.getName ((int) maxNameBytes / 4).toStdString();
    info.label = p.getLabel().toStdString();
    info.defaultValue = juce::jlimit (0.0f, 1.0f, p.getDefaultValue());
    info.value = juce::jlimit (0.0f, 1.0f, p.getValue());
    info.numSteps = juce::jmax (0, p.getNumSteps());
    info.category = juce::jmax (0, (int) p.getCategory());
    info.flags = flagsOf (p);

    const auto strings = p.getAllValueStrings();

    // Both the number of strings and the length of each are bounded, since a plug-in may offer any
    // number of them.
    for (int i = 0; i < juce::jmin (strings.size(), (int) maxValueStrings); ++i)
        info.valueStrings.push_back (strings[i].substring (0, (int) maxNameBytes / 4).toStdString());

    return info;
}

bool isOpenablePluginFile (const juce::PluginDescription& description, juce::String& error)
{
    if (description.pluginFormatName != "VST3")
        return true; // an LV2 plug-in is named by its URI; the LV2 world reads its files

    juce::File file (description.fileOrIdentifier);
    struct stat info
    {
    };

    // A bundle is a directory, and the file to check is the module inside it for this machine: on
    // x86_64, Foo.vst3 leads to Foo.vst3/Contents/x86_64-linux/Foo.so. A path that is not a
    // directory is checked as it stands.
    if (file.isDirectory())
    {
        utsname machine {};
        uname (&machine);
        file = file.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux").getChildFile (file.getFileNameWithoutExtension() + ".so");
    }

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        error = "Cannot find " + file.getFullPathName();
        return false;
    }

    // stat follows symbolic links, so a link to a regular file passes. A directory, device or
    // named pipe does not; opening a pipe could block until something wrote to it.
    if (! S_ISREG (info.st_mode))
    {
        error = file.getFullPathName() + " is not a regular file";
        return false;
    }

    return true;
}
} // namespace varnel::helper

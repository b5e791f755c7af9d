/*
 * Builds one list of presets at construction, then applies an entry, found by name, to each hosted
 * instance. The two formats part ways in apply. An LV2 preset changes nothing on the instances
 * here: its values are matched to parameters by port symbol and returned against proxy slots. A
 * VST3 program or preset file goes straight into the instances, and the result says so through
 * inStates. The fields the constructor fills in an entry decide which route it takes later.
 */
#include "HostedPresets.h"

#include "RenderError.h"

#include "catalogue/FormatNames.h"
#include "catalogue/Lv2Presets.h"
#include "catalogue/Lv2Registry.h"
#include "catalogue/Vst3PresetFiles.h"
#include "processor/HostingGuard.h"
#include "processor/ProxyParam.h"
#include "processor/VarnelProcessor.h"

#include <chrono>
#include <future>

namespace varnel::render
{
namespace
{
constexpr const char* kVst3 = "VST3";

/** The port symbol behind one of the framework's LV2 parameters ("sym:<symbol>"). */
juce::String lv2SymbolOf (const juce::AudioProcessorParameter& p)
{
    // A parameter of another kind has no ID to read here and gives an empty symbol. An ID of
    // "sym:gain" gives "gain".
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&p);
    const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();
    return id.startsWith ("sym:") ? id.substring (4) : juce::String();
}

/** The catalogue reads preset files off the message thread: on a thread of its own,
    while this one goes on serving the message loop. */
template <typename Read>
auto offMessageThread (Read&& read)
{
    auto result = std::async (std::launch::async, std::forward<Read> (read));

    // The zero wait only polls; each turn then serves messages for about a millisecond, so the
    // message loop keeps running however long the read takes.
    while (result.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    // An exception thrown by the read comes out here, on the calling thread.
    return result.get();
}

RenderError notApplied (const juce::String& name, const juce::String& why)
{
    return RenderError (("preset \"" + name + "\" cannot be applied: " + why).toStdString());
}
} // namespace

HostedPresets::HostedPresets (VarnelProcessor& processor)
    : varnel (processor)
    , plugin (processor.getChosenDescription())
{
    if (plugin.pluginFormatName == formatNames::lv2)
    {
        const auto uri = plugin.fileOrIdentifier;
        const auto list = offMessageThread ([uri]
                                            { return readLv2Presets (uri, Lv2Registry::searchPath(), juce::File ("~/.lv2")); });

        // The URI is what marks an entry as LV2 for apply, so the program stays -1 and the file
        // empty.
        for (const auto& p : list.presets)
            entries.push_back ({ p.label, p.uri, -1, {} });

        return;
    }

    // Any other format leaves the list empty, which find reports as a plug-in without presets.
    if (plugin.pluginFormatName != kVst3)
        return;

    // Programs come from the instance, as the framework asks for them.
    if (auto* instance = varnel.getInstance (0))
    {
        const HostingGuard::Scoped access (varnel.getHostingGuard());

        // The index is stored with the name because unnamed programs are left out: the names "A",
        // "" and "B" give entries for programs 0 and 2.
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (const auto name = instance->getProgramName (i); name.isNotEmpty())
                entries.push_back ({ name, {}, i, {} });
    }

    // A program of -1 makes applyToInstances load the file instead.
    for (const auto& preset : findVst3PresetFiles (plugin))
        entries.push_back ({ preset.file.getFileNameWithoutExtension(), {}, -1, preset.file });
}

juce::StringArray HostedPresets::names() const
{
    juce::StringArray result;

    for (const auto& e : entries)
        result.add (e.name);

    return result;
}

const HostedPresets::Entry& HostedPresets::find (const juce::String& name) const
{
    // Exact spelling is tried over the whole list first: with "warm" and "Warm" listed, asking for
    // "Warm" finds the second. Among equal names the first wins, so a VST3 program comes before a
    // file of the same name.
    for (const auto& e : entries)
        if (e.name == name)
            return e;

    for (const auto& e : entries)
        if (e.name.equalsIgnoreCase (name))
            return e;

    const auto known = entries.empty() ? plugin.name + " has no presets"
                                       : plugin.name + "'s presets are " + names().joinIntoString (", ");
    throw RenderError (("unknown preset \"" + name + "\" (" + known + ")").toStdString());
}

HostedPresets::Applied HostedPresets::apply (const juce::String& name)
{
    const auto& entry = find (name);

    if (entry.lv2Uri.isNotEmpty())
        return applyLv2 (entry);

    applyToInstances (entry);
    return { entry.name, {}, true };
}

HostedPresets::Applied HostedPresets::applyLv2 (const Entry& entry)
{
    const auto values = offMessageThread ([preset = entry.lv2Uri, uri = plugin.fileOrIdentifier]
                                          { return readLv2PresetValues (preset, uri, Lv2Registry::searchPath()); });

    if (values.problem.isNotEmpty())
        throw notApplied (entry.name, values.problem);

    Applied applied;
    applied.name = entry.name;

    for (int slot = 0; slot < varnel.getNumInstances(); ++slot)
    {
        auto* instance = varnel.getInstance (slot);
        const auto& parameters = instance->getParameters();

        // The index i is the parameter's place in this instance, which getProxyFor needs along
        // with the slot. A parameter whose symbol has no value in the preset, or that has no
        // proxy, is passed over.
        for (int i = 0; i < parameters.size(); ++i)
            if (const auto found = values.normalised.find (lv2SymbolOf (*parameters[i])); found != values.normalised.end())
                if (const auto* proxy = varnel.getProxyFor (slot, i))
                    applied.proxyValues.emplace_back (proxy->slotNumber(), found->second);
    }

    return applied;
}

void HostedPresets::applyToInstances (const Entry& entry)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& data;
        // Stays false when the instance presents no VST3 client, as well as when the client
        // refuses the data.
        bool applied = false;
        explicit Visitor (const juce::MemoryBlock& d)
            : data (d)
        {
        }
        void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
    };

    juce::MemoryBlock data;

    // Read once, before any instance is touched, so an unreadable file leaves them as they were. A
    // program entry has no file and skips this.
    if (entry.program < 0 && ! entry.file.loadFileAsData (data))
        throw notApplied (entry.name, entry.file.getFullPathName() + " cannot be read");

    for (int slot = 0; slot < varnel.getNumInstances(); ++slot)
    {
        auto* instance = varnel.getInstance (slot);
        const HostingGuard::Scoped access (varnel.getHostingGuard());

        if (entry.program >= 0)
        {
            instance->setCurrentProgram (entry.program);
            continue;
        }

        Visitor visitor (data);
        instance->getExtensions (visitor);

        if (! visitor.applied)
            throw notApplied (entry.name, entry.file.getFullPathName() + " is not a preset this plug-in reads");
    }
}
} // namespace varnel::render

/*
 * Loads the plug-in from its bundle and moves its state in and out as VST3 presets. The
 * constructor must find the right type, get a stereo layout and learn the class ID from a preset
 * the instance itself gives. restoreState then builds a preset around a state block with that ID,
 * and savedState takes the component's chunk back out of a fresh preset and parses it. Both reach
 * the instance through withVst3Client, which reports whether there was a VST3 client to call.
 */
#include "HostedVarnel.h"

#include "HostingState.h"
#include "RenderError.h"

#include <cstring>
#include <optional>

namespace varnel::render
{
namespace
{
constexpr const char* kPluginName = "Korrin Varnel";

// A VST3 preset, as hosts keep them: a header naming the component's class, the chunks,
// then the list of chunks. The component's own state is the chunk "Comp".
constexpr const char* kPresetMagic = "VST3";
constexpr const char* kListMagic = "List";
constexpr const char* kComponentChunk = "Comp";
constexpr int kClassIdSize = 32;
// The four parts are the magic, a version, the class ID and the offset of the chunk list, 48 bytes
// together. The offset therefore sits at byte 40.
constexpr int kHeaderSize = 4 + 4 + kClassIdSize + 8;

/** The class the preset names, or empty when it is no preset. */
juce::String presetClassId (const juce::MemoryBlock& preset)
{
    // The size is tested first so that the comparison and the ID below stay inside the block.
    if (preset.getSize() < (size_t) kHeaderSize || std::memcmp (preset.getData(), kPresetMagic, 4) != 0)
        return {};

    // The ID starts at byte 8, after the magic and the version. A zero byte among the 32 ends the
    // string early, which the constructor catches by its length.
    return juce::String (static_cast<const char*> (preset.getData()) + 8, kClassIdSize);
}

// Gives nullopt when no component chunk is found, but an empty block when there is one of length
// zero.
std::optional<juce::MemoryBlock> componentStateInPreset (const juce::MemoryBlock& preset)
{
    if (presetClassId (preset).isEmpty())
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto size = (juce::int64) preset.getSize();
    const auto listAt = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + kHeaderSize - 8);

    // The list needs at least 8 bytes, its magic and its count, so it can start no later than 8
    // before the end. It cannot start inside the header either.
    if (listAt < kHeaderSize || listAt > size - 8 || std::memcmp (bytes + listAt, kListMagic, 4) != 0)
        return std::nullopt;

    const auto count = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + listAt + 4);

    // An entry takes 20 bytes: a 4-byte name, then offset and length of 8 bytes each. The loop
    // also stops at the first entry that would run past the end, whatever the count claims.
    for (juce::int64 i = 0, entry = listAt + 8; i < count && entry + 20 <= size; ++i, entry += 20)
    {
        const auto offset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 4);
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 12);

        if (std::memcmp (bytes + entry, kComponentChunk, 4) == 0 && offset >= kHeaderSize && length >= 0 && offset + length <= size)
            return juce::MemoryBlock (bytes + offset, (size_t) length);
    }

    return std::nullopt;
}

/** A preset of the class that holds only the component's state. */
juce::MemoryBlock componentPreset (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    // The extra 32 bytes leave room for the list, which takes 28: magic, count and one entry.
    juce::MemoryOutputStream out (componentState.getSize() + kHeaderSize + 32);
    out.write (kPresetMagic, 4);
    out.writeInt (1);
    // Copies 32 bytes whatever the string's length, so the ID must have that many; the constructor
    // refuses to finish without them.
    out.write (classId.toRawUTF8(), kClassIdSize);
    // The list follows the state directly: 100 bytes of state put it at 148, and the preset ends
    // at 176.
    out.writeInt64 (kHeaderSize + (juce::int64) componentState.getSize());
    out.write (componentState.getData(), componentState.getSize());
    out.write (kListMagic, 4);
    out.writeInt (1);
    out.write (kComponentChunk, 4);
    out.writeInt64 (kHeaderSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}
} // namespace

HostedVarnel::HostedVarnel (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        throw RenderError (("no plug-in at " + path + " (build and install Korrin Varnel, or give --vst3 <bundle>)").toStdString());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
        throw RenderError ((path + " is not a VST3 plug-in that loads here").toStdString());

    const juce::PluginDescription* found = nullptr;
    juce::StringArray names;

    // The names are gathered along the way so that the error can say what the bundle does hold.
    for (const auto* type : types)
    {
        names.add (type->name);

        if (type->name == kPluginName)
            found = type;
    }

    if (found == nullptr)
        throw RenderError ((path + " holds " + names.joinIntoString (", ") + ", not " + kPluginName).toStdString());

    // A copy, since the descriptions belong to the local array and go with it.
    chosen = *found;

    juce::String error;
    instance = format.createInstanceFromDescription (chosen, sampleRate, blockSize, error);

    if (instance == nullptr)
        throw RenderError (("could not load " + path + ": " + (error.isEmpty() ? "no reason given" : error)).toStdString());

    const auto stereo = juce::AudioChannelSet::stereo();

    if (instance->getMainBusNumInputChannels() != 2 || instance->getMainBusNumOutputChannels() != 2)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (stereo);
        layout.outputBuses.add (stereo);

        if (! instance->setBusesLayout (layout))
            throw RenderError ((path + " does not take a stereo input and output").toStdString());
    }

    // Without a VST3 client the callback does not run and the ID stays empty, which the length
    // check below turns into an error.
    withVst3Client ([this] (const auto& client)
                    { classId = presetClassId (client.getPreset()); });

    // Added after the layout is settled, so changes announced before this point are not counted.
    instance->addListener (&heard);

    if (classId.length() != kClassIdSize)
        throw RenderError ((path + " gives no VST3 preset of its state").toStdString());
}

void HostedVarnel::restoreState (const juce::MemoryBlock& varnelState)
{
    if (! withVst3Client ([&] (const auto& client)
                          { client.setPreset (componentPreset (classId, varnelState)); }))
        throw RenderError ("Korrin Varnel did not take its state as a VST3 preset");
}

std::unique_ptr<juce::XmlElement> HostedVarnel::savedState()
{
    juce::MemoryBlock preset;
    withVst3Client ([&] (const auto& client)
                    { preset = client.getPreset(); });

    // With no client the preset stays empty, has no component chunk and ends in nullptr too.
    if (const auto component = componentStateInPreset (preset))
        return readVarnelState (*component);

    return nullptr;
}

template <typename Call>
bool HostedVarnel::withVst3Client (Call&& call)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (Call& c)
            : callWith (c)
        {
        }

        void visitVST3Client (const VST3Client& client) override
        {
            callWith (client);
            visited = true;
        }

        Call& callWith;
        bool visited = false;
    };

    Visitor visitor (call);
    // The visitor refers to the caller's function and its flag is read on the next line, so the
    // visit has to happen within this call.
    instance->getExtensions (visitor);
    return visitor.visited;
}
} // namespace varnel::render

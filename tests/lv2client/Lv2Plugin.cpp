/*
 * Loads an LV2 plug-in's library from its bundle and drives it as a host does. The constructor
 * sets up the URI map, options and features, then instantiates, connects ports and activates;
 * without a library, descriptor or instance it returns early with the handle still null, so
 * callers check isLoaded first. Queued parameters go into the atom input before each run, and the
 * plug-in's answers are read into a map after it. Blocks run on a thread that is joined before the
 * call returns, so results need no lock then; the URI map and the parameter queue have mutexes of
 * their own.
 */
#include "Lv2Plugin.h"

#include "support/AllocationCounter.h"

// The LV2 headers' own style is not this project's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>

#include <dlfcn.h>

#include <cmath>
#include <thread>

namespace varnel::test
{
namespace
{
// The ports as the LV2 build's Turtle numbers them: two audio inputs, two outputs, the
// atom input and output, latency, free-wheeling and enabled.
enum Port : uint32_t
{
    audioIn0,
    audioIn1,
    audioOut0,
    audioOut1,
    atomInput,
    atomOutput,
    latencyOutput,
    freeWheeling,
    enabled,
    portCount
};

// Bytes in each atom buffer: 65536, held as 8192 uint64_t so that the atoms start on the 8-byte
// boundary they need.
constexpr size_t atomCapacity = 1 << 16;

// Reaches the retrieve callback as its opaque handle. It holds only references, so it is good for
// the length of one restore call.
struct RetrieveSource
{
    Lv2Plugin& plugin;
    const std::vector<Lv2Plugin::Property>& properties;
};

// The text stays empty of a value until the store callback meets the plug-in's own key with a
// string type.
struct StoreTarget
{
    Lv2Plugin& plugin;
    std::optional<std::string> text;
};
} // namespace

std::string stateKeyOf (const juce::String& pluginUri)
{
    return (pluginUri + ":StateString").toStdString();
}

Lv2Plugin::Lv2Plugin (const juce::File& bundle, double sampleRate, int blockSizeToUse)
    : blockSize (blockSizeToUse)
{
    // Lambdas without captures convert to the C function pointers LV2 wants, so the object itself
    // travels as the handle and must stay at its address while the plug-in lives.
    mapFeatureData = { this, [] (LV2_URID_Map_Handle h, const char* uri)
                       { return static_cast<Lv2Plugin*> (h)->map (uri); } };
    unmapFeatureData = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
                         { return static_cast<Lv2Plugin*> (h)->unmap (urid); } };
    maxBlock = blockSize;
    rate = (float) sampleRate;
    const auto intType = map (LV2_ATOM__Int);
    // Minimum and maximum both point at maxBlock, which promises blocks of one fixed length. The
    // plug-in gets pointers to members, not values, and the zeroed entry ends the list.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), map (LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    featureList = {
        { LV2_URID__map, &mapFeatureData },
        { LV2_URID__unmap, &unmapFeatureData },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };

    // These are pointers into featureList, which must not grow or move from here on; the same
    // holds for the options it points to.
    for (auto& f : featureList)
        features.push_back (&f);

    // LV2 finds the end of the feature array by this null.
    features.push_back (nullptr);

    const auto binaries = bundle.findChildFiles (juce::File::findFiles, false, "*.so");

    if (binaries.isEmpty())
        return;

    // Never closed: the plug-in's message thread lives as long as the process.
    library = dlopen (binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor")) : nullptr;
    descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        return;

    pluginUri = descriptor->URI;
    // LV2 requires the bundle path to end with the directory separator.
    bundleFolder = (bundle.getFullPathName() + "/").toStdString();
    handle = descriptor->instantiate (descriptor, sampleRate, bundleFolder.c_str(), features.data());

    if (handle == nullptr)
        return;

    inputs.assign (2, std::vector<float> ((size_t) blockSize));
    std::vector<std::vector<float>> outs (2, std::vector<float> ((size_t) blockSize));
    outputs.assign (2, {});
    // The ports keep the raw addresses of these buffers, so none of the connected vectors may be
    // resized afterwards.
    atomIn.assign (atomCapacity / sizeof (uint64_t), 0);
    atomOut.assign (atomCapacity / sizeof (uint64_t), 0);
    // The two audio outputs are missing here because runBlocks connects new buffers to them before
    // each run.
    descriptor->connect_port (handle, audioIn0, inputs[0].data());
    descriptor->connect_port (handle, audioIn1, inputs[1].data());
    descriptor->connect_port (handle, atomInput, atomIn.data());
    descriptor->connect_port (handle, atomOutput, atomOut.data());
    descriptor->connect_port (handle, latencyOutput, &latencyPort);
    descriptor->connect_port (handle, freeWheeling, &freeWheelPort);
    descriptor->connect_port (handle, enabled, &enabledPort);
    descriptor->activate (handle);
}

Lv2Plugin::~Lv2Plugin()
{
    if (handle != nullptr)
    {
        descriptor->deactivate (handle);
        descriptor->cleanup (handle);
    }
}

uint32_t Lv2Plugin::map (const char* uri)
{
    const std::lock_guard<std::mutex> sl (mapLock);
    // The new ID is the count so far plus one: the first URI gets 1, the second 2, and 0 stays
    // free as LV2's "no URID". A URI seen before keeps its entry and its old number.
    const auto [it, added] = uris.emplace (uri, (uint32_t) names.size() + 1);

    if (added)
        names.emplace_back (uri);

    return it->second;
}

const char* Lv2Plugin::unmap (uint32_t urid)
{
    const std::lock_guard<std::mutex> sl (mapLock);
    // IDs start at 1 and the vector at 0, so ID 1 is names[0]; 0 or an ID not given out yet yields
    // null.
    return urid >= 1 && urid <= names.size() ? names[urid - 1].c_str() : nullptr;
}

void Lv2Plugin::setParameter (const juce::String& id, float value)
{
    const std::lock_guard<std::mutex> sl (pendingLock);
    // Nothing is merged: two values for one parameter are both sent, in the order they were set.
    pending.emplace_back (id, value);
}

// Builds the block's input sequence anew from the queue, then readies the output buffer. With an
// empty queue the sequence is still written, just without events, so old ones are not sent twice.
void Lv2Plugin::writeInputEvents()
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &mapFeatureData);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomCapacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    // map takes mapLock while this lock is held, so no code may take the two in the reverse order.
    const std::lock_guard<std::mutex> sl (pendingLock);

    for (const auto& [id, value] : pending)
    {
        LV2_Atom_Forge_Frame object;
        // Frame 0 makes each change apply from the start of the block.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, map ((pluginUri + ":" + id).toRawUTF8()));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    pending.clear();
    // Frames are popped innermost first: each object inside the loop, the sequence last.
    lv2_atom_forge_pop (&forge, &sequence);

    // The host gives the output's capacity in its header, as an empty chunk.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    // The size leaves out the 8-byte atom header: 65536 - 8 = 65528. It is set before every run
    // because the plug-in writes its own header over it.
    out->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
    out->atom.type = map (LV2_ATOM__Chunk);
}

void Lv2Plugin::readOutputEvents()
{
    const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());

    // If the type is still the chunk set before the run, the plug-in wrote no sequence and there
    // is nothing to read.
    if (out->atom.type != map (LV2_ATOM__Sequence))
        return;

    const auto prefix = pluginUri + ":";

    for (auto* event = lv2_atom_sequence_begin (&out->body); ! lv2_atom_sequence_is_end (&out->body, out->atom.size, event);
         event = lv2_atom_sequence_next (event))
    {
        if (event->body.type != map (LV2_ATOM__Object))
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != map (LV2_PATCH__Set))
            continue;

        // The lookup fills in only the keys it finds, so a null afterwards means the message
        // lacked that part.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);

        if (property != nullptr && value != nullptr && value->type == map (LV2_ATOM__Float))
        {
            const auto name = juce::String (unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body));
            // The plug-in's URI and colon are cut off, leaving for example "in_mid". A later event
            // for the same parameter replaces the earlier value.
            reported[name.fromFirstOccurrenceOf (prefix, false, false)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }
}

// Starts one thread per call and waits for it. The sample position is kept between calls, so the
// sine runs on without a jump.
void Lv2Plugin::runBlocks (int count)
{
    std::thread audio ([this, count]
                       {
                           for (int b = 0; b < count; ++b)
                           {
                               for (int i = 0; i < blockSize; ++i, ++position)
                               {
                                   // Both channels get the same sample, hence no Side. The peak is
                                   // 0.25 and a period is 2π / 0.0577, about 109 samples, whatever
                                   // the sample rate.
                                   const auto x = 0.25f * std::sin ((float) position * 0.0577f);
                                   inputs[0][(size_t) i] = inputs[1][(size_t) i] = x;
                                   inputSignal.push_back (x);
                               }

                               // Allocated before counting starts, so these buffers are not
                               // charged to the plug-in; only the run call lies between start and
                               // stop.
                               std::vector<float> out0 ((size_t) blockSize), out1 ((size_t) blockSize);
                               descriptor->connect_port (handle, audioOut0, out0.data());
                               descriptor->connect_port (handle, audioOut1, out1.data());
                               writeInputEvents();
                               if (countingRun)
                                   AllocationCounter::start();

                               descriptor->run (handle, (uint32_t) blockSize);

                               if (countingRun)
                                   runAllocations += AllocationCounter::stop();
                               readOutputEvents();
                               // Appended, not replaced: the outputs hold every block run so far,
                               // in step with inputSignal.
                               outputs[0].insert (outputs[0].end(), out0.begin(), out0.end());
                               outputs[1].insert (outputs[1].end(), out1.begin(), out1.end());
                           } });
    audio.join();
}

bool Lv2Plugin::runUntil (const std::function<bool()>& condition, int maxBlocks)
{
    // The condition is tested only after a block has run, so a maxBlocks of 0 returns false
    // without asking it.
    for (int b = 0; b < maxBlocks; ++b)
    {
        runBlocks (1);

        if (condition())
            return true;

        // The plug-in's message thread finishes a load between blocks, as in a host.
        std::this_thread::yield();
    }

    return false;
}

std::optional<std::string> Lv2Plugin::save()
{
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    StoreTarget target { *this, std::nullopt };
    // The plug-in calls this for each property it stores. Others are accepted but dropped, and the
    // terminator counted in the size is cut off: "abc" arrives with size 4 and is kept as 3
    // characters.
    const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
    {
        auto& t = *static_cast<StoreTarget*> (h);

        if (key == t.plugin.map (stateKeyOf (t.plugin.uri()).c_str()) && type == t.plugin.map (LV2_ATOM__String))
            t.text = std::string (static_cast<const char*> (value), size > 0 ? size - 1 : 0);

        return LV2_STATE_SUCCESS;
    };

    state->save (handle, store, &target, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return target.text;
}

LV2_State_Status Lv2Plugin::restore (const std::vector<Property>& properties)
{
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    RetrieveSource source { *this, properties };
    const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        auto& s = *static_cast<RetrieveSource*> (h);

        // With duplicate keys the first one wins. The returned pointer leads into the caller's
        // properties, which outlive the restore call.
        for (const auto& p : s.properties)
        {
            if (s.plugin.map (p.key.c_str()) == key)
            {
                *size = p.value.size();
                *type = p.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return p.value.data();
            }
        }

        return nullptr;
    };

    return state->restore (handle, retrieve, &source, 0, features.data());
}

LV2_State_Status Lv2Plugin::restoreText (const std::string& text)
{
    // Stored with its terminator, as the plug-in stores it.
    return restore ({ { stateKeyOf (pluginUri), std::string (text.c_str(), text.size() + 1), map (LV2_ATOM__String) } });
}
} // namespace varnel::test

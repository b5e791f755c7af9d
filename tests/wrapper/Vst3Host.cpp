/*
 * Loads a built VST3 bundle and drives it through the raw SDK interfaces. Impl's constructor opens
 * the module, creates and connects the component and controller and passes the first state across,
 * and its destructor undoes that in reverse. The ComponentHandler in Impl collects what the
 * plug-in reports from whatever thread, behind a lock or atomics, and the query methods read it
 * back. processBlock builds its buffers and parameter queues first, counts allocations around
 * process() alone, then flattens the output queues into Impl::outputChanges until the next block.
 * Apart from the handler queries, callers must see isLoaded() answer true first, because the
 * interface pointers are used unchecked.
 */
#include "Vst3Host.h"

#include "support/AllocationCounter.h"

#include "Vst3Sdk.h"

#include <atomic>
#include <dlfcn.h>
#include <thread>

using namespace Steinberg;

namespace varnel::test
{
namespace
{
// Records the plug-in's callbacks. Edits go into events, and restarts into the atomics. Both are
// also copied into whileCreating as long as the creating flag is set.
class ComponentHandler : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return note ("begin " + juce::String (id)); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override { return note ("perform " + juce::String (id) + " " + juce::String (v, 3)); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return note ("end " + juce::String (id)); }

    // Hands out a copy made under the lock, so the caller can walk it while another thread goes on
    // adding events.
    juce::StringArray heard() const
    {
        const juce::ScopedLock sl (lock);
        return events;
    }

    juce::StringArray heardWhileCreating() const
    {
        const juce::ScopedLock sl (lock);
        return whileCreating;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        // Flags accumulate by OR and are not cleared: a restart with 4 followed by one with 16
        // leaves 20, so both bits can be tested later, in whatever order they came.
        restarts.fetch_or (flags);

        // The OR above cannot show a repeated restart, so those carrying the values flag are
        // counted on their own. A test can compare the count before and after a step.
        if ((flags & Vst::kParamValuesChanged) != 0)
            ++valuesRestarts;

        // A restart is kept as text only during creation. It does not enter events, so
        // handlerEvents() holds edits alone.
        noteIfCreating ("restart " + juce::String (flags));
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            // The caller receives a counted reference, as COM rules ask, and is expected to
            // release it.
            addRef();
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The count is kept but deletes nothing at zero: the handler is a member of Impl and lives
    // exactly as long as it does.
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    std::atomic<int> restarts { 0 }, valuesRestarts { 0 };
    // True from the start, so that calls made inside Impl's constructor are caught. The Vst3Host
    // constructor clears it as its last step.
    std::atomic<bool> creating { true };
    // Taken when the handler is constructed, which makes it the thread that constructs the
    // Vst3Host. Later calls are compared with it.
    const std::thread::id hostThread = std::this_thread::get_id();

private:
    tresult note (const juce::String& event)
    {
        noteIfCreating (event);
        const juce::ScopedLock sl (lock);
        events.add (event);
        return kResultOk;
    }

    // Takes the lock itself, so restartComponent can call it directly. The flag is read before
    // locking, which spares calls after creation this lock.
    void noteIfCreating (const juce::String& event)
    {
        if (! creating.load())
            return;

        const juce::ScopedLock sl (lock);
        whileCreating.add (event + (std::this_thread::get_id() == hostThread ? " (host's thread)" : " (another thread)"));
    }

    std::atomic<uint32> refs { 1 };
    juce::CriticalSection lock;
    juce::StringArray events, whileCreating;
};

/** Stack objects of the host's: reference counts that never delete. */
#define VARNEL_HOST_OWNED(Interface)                                                                                   \
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override                                        \
    {                                                                                                                  \
        if (FUnknownPrivate::iidEqual (queried, Interface::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid)) \
        {                                                                                                              \
            *obj = this;                                                                                               \
            return kResultOk;                                                                                          \
        }                                                                                                              \
        *obj = nullptr;                                                                                                \
        return kNoInterface;                                                                                           \
    }                                                                                                                  \
    uint32 PLUGIN_API addRef() override                                                                                \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    uint32 PLUGIN_API release() override                                                                               \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

/** One parameter's points in a block; room is made before the block, so adding none allocates. */
class ValueQueue : public Vst::IParamValueQueue
{
public:
    explicit ValueQueue (Vst::ParamID parameter = 0)
        : id (parameter)
    {
        // The vector's capacity is the queue's limit: addPoint refuses a point rather than grow,
        // so the plug-in's reports cannot cause an allocation in the host that would be counted
        // against it.
        points.reserve (16);
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;

        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // Size equal to capacity means the next emplace_back would reallocate. The point is then
        // refused and index stays untouched.
        if (points.size() == points.capacity())
            return kResultFalse;

        // Points are kept in order of arrival, not sorted by sample offset. The index answered is
        // the position before adding, so the first point gets 0.
        index = (int32) points.size();
        points.emplace_back (sampleOffset, value);
        return kResultOk;
    }

    VARNEL_HOST_OWNED (Vst::IParamValueQueue)

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// A fixed pool of queues for one block's changes. processBlock makes a fresh pair for each block,
// so nothing here resets used or empties the queues.
class ParameterChanges : public Vst::IParameterChanges
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) used; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // A parameter already present gets its existing queue back, so two points for one ID share
        // a queue. The search stops at used because spare queues carry ID 0 and would otherwise
        // pass for a real parameter 0.
        for (size_t i = 0; i < used; ++i)
        {
            if (queues[i].id == id)
            {
                index = (int32) i;
                return &queues[i];
            }
        }

        // With 64 queues in the pool, the 65th distinct ID gets nullptr instead of a reallocation,
        // which would also invalidate queue pointers already handed out.
        if (used == queues.size())
            return nullptr;

        index = (int32) used;
        queues[used].id = id;
        return &queues[used++];
    }

    VARNEL_HOST_OWNED (Vst::IParameterChanges)

    // All made before the block: one the plug-in adds costs the host no allocation.
    std::vector<ValueQueue> queues = std::vector<ValueQueue> (64);
    // Queues at indices below used belong to this block; the rest are spare.
    size_t used = 0;
};
#undef VARNEL_HOST_OWNED

// Asks an object for another of its interfaces. The answer is nullptr when the object is null or
// lacks the interface; otherwise it carries a reference the caller must release, which Impl's
// destructor does.
template <typename Interface>
Interface* query (FUnknown* object)
{
    Interface* result = nullptr;

    if (object != nullptr)
        object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result));

    return result;
}
} // namespace

// Owns the module and the interface pointers. Each pointer stays null until its step of the
// constructor succeeds, so an early return leaves a state that isLoaded() can report and the
// destructor can take apart.
struct Vst3Host::Impl
{
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::HostApplication host;
    ComponentHandler handler;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    // Set by prepare() alone. It keeps setup to one run and tells the destructor whether
    // processing must be stopped.
    bool active = false;
    std::vector<Vst3Value> outputChanges;

    explicit Impl (const juce::File& bundle)
    {
        // Follows the VST3 bundle layout on Linux: Foo.vst3 leads to
        // Foo.vst3/Contents/x86_64-linux/Foo.so.
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        // RTLD_NOW resolves functions at once, so a missing symbol fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the module's symbols from resolving those of
        // libraries loaded later.
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();

        // On Linux the module's entry point must run before the factory is asked for, and it is
        // given the dlopen handle.
        if (auto moduleEntry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry")))
            moduleEntry (library);

        if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory")))
            factory = getFactory();

        if (factory == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            factory->getClassInfo (i, &info);

            // A factory may list several classes, the edit controller among them. The first in the
            // audio effect category is the component, and the search ends there.
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
                break;
            }
        }

        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;

        TUID controllerId;

        if (component->getControllerClassId (controllerId) == kResultOk)
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));

        // A plug-in may implement component and controller in one object, so without a separate
        // controller the component itself is asked for the interface.
        if (controller == nullptr)
            controller = query<Vst::IEditController> (component);

        if (controller == nullptr || controller->initialize (&host) != kResultOk)
            return;

        // Set before the two halves are connected, so that whatever the connecting or the state
        // transfer triggers already reaches the handler.
        controller->setComponentHandler (&handler);
        componentPoint = query<Vst::IConnectionPoint> (component);
        controllerPoint = query<Vst::IConnectionPoint> (controller);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            // Each side is told of the other, because the connection carries messages one way per
            // call.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        // Queried only after the controller has initialised, so a non-null processor also shows
        // that the earlier steps went through.
        processor = query<Vst::IAudioProcessor> (component);

        // As the framework's host does before it hands the instance over.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
        }

        MemoryStream stream;

        if (component->getState (&stream) == kResultOk)
        {
            // getState leaves the stream's position behind the data it wrote; without the seek the
            // controller would start reading at the end.
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState (&stream);
        }
    }

    ~Impl()
    {
        // Stops in the reverse of prepare()'s order: processing first, then the component.
        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (processor != nullptr)
            processor->release();

        if (controller != nullptr)
        {
            // Takes back the pointer given at construction before the controller shuts down, since
            // the handler is destroyed together with Impl.
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        if (factory != nullptr)
            factory->release();

        // The module stays mapped: its framework copy keeps threads until process exit.
        if (library != nullptr)
            if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                moduleExit();
    }
};

Vst3Host::Vst3Host (const juce::File& bundle, const std::function<void (Vst3Host&)>& whileCreating)
    : impl (std::make_unique<Impl> (bundle))
{
    // The callback runs only on a loaded host, so it may use the methods that need the controller
    // and processor. Its own effects on the handler still count as calls while creating, because
    // the flag drops afterwards.
    if (whileCreating != nullptr && isLoaded())
        whileCreating (*this);

    impl->handler.creating.store (false);
}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Vst3Host::~Vst3Host() = default;

bool Vst3Host::isLoaded() const noexcept
{
    return impl->controller != nullptr && impl->processor != nullptr;
}

bool Vst3Host::sawTitlesChanged() const noexcept
{
    return (impl->handler.restarts.load() & Vst::kParamTitlesChanged) != 0;
}

bool Vst3Host::sawValuesChanged() const noexcept
{
    return (impl->handler.restarts.load() & Vst::kParamValuesChanged) != 0;
}

int Vst3Host::valuesChangedCount() const noexcept
{
    return impl->handler.valuesRestarts.load();
}

juce::StringArray Vst3Host::callsWhileCreating() const
{
    return impl->handler.heardWhileCreating();
}

juce::MemoryBlock Vst3Host::getState() const
{
    MemoryStream stream;

    // A component that refuses to give its state yields an empty block. Otherwise the bytes are
    // copied, as the stream ends with this method.
    if (impl->component->getState (&stream) != kResultOk)
        return {};

    return { stream.getData(), (size_t) stream.getSize() };
}

std::vector<Vst3ParameterInfo> Vst3Host::parameters() const
{
    std::vector<Vst3ParameterInfo> result;

    for (int32 i = 0; i < impl->controller->getParameterCount(); ++i)
    {
        // Zeroed for each parameter, so fields the controller leaves unset read as 0 and not as
        // the previous parameter's.
        Vst::ParameterInfo info {};
        impl->controller->getParameterInfo (i, info);

        Vst3ParameterInfo p;
        p.id = info.id;
        // VST3 titles are fixed arrays of UTF-16 units; the cast only changes the unit's type to
        // the one JUCE's pointer class expects.
        p.title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
        p.hidden = (info.flags & Vst::ParameterInfo::kIsHidden) != 0;
        p.canAutomate = (info.flags & Vst::ParameterInfo::kCanAutomate) != 0;
        p.readOnly = (info.flags & Vst::ParameterInfo::kIsReadOnly) != 0;
        p.defaultValue = info.defaultNormalizedValue;
        p.stepCount = info.stepCount;
        result.push_back (p);
    }

    return result;
}

bool Vst3Host::setState (const juce::MemoryBlock& state)
{
    // The stream works directly on the caller's bytes. Its constructor takes a mutable pointer,
    // hence the cast, though both halves are here only meant to read.
    MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
    const auto ok = impl->component->setState (&stream) == kResultOk;
    // The component has moved the read position, so the controller needs the stream rewound to see
    // the same state from its start. The result returned is the component's alone.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    impl->controller->setComponentState (&stream);
    return ok;
}

juce::StringArray Vst3Host::handlerEvents() const
{
    return impl->handler.heard();
}

double Vst3Host::controllerValue (std::uint32_t id) const
{
    return impl->controller->getParamNormalized (id);
}

std::vector<Vst3Value> Vst3Host::lastOutputChanges() const
{
    return impl->outputChanges;
}

void Vst3Host::passOutputChangesToController()
{
    // Values go in by queue and then by point, so the last point wins: 0.2 followed by 0.6 for one
    // ID leaves the controller at 0.6.
    for (const auto& change : impl->outputChanges)
        impl->controller->setParamNormalized (change.id, change.value);
}

void Vst3Host::prepare (int numSamples)
{
    // Only the first call takes effect, so its numSamples stays the maximum block size announced
    // to the plug-in. Later blocks must not be longer.
    if (impl->active)
        return;

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, numSamples, 48000.0 };
    // VST3 takes the setup only while the component is inactive, so it comes before setActive, and
    // setProcessing follows activation.
    impl->processor->setupProcessing (setup);
    impl->component->setActive (true);
    impl->processor->setProcessing (true);
    impl->active = true;
}

std::size_t Vst3Host::processBlock (int numSamples, const std::vector<Vst3Value>& automation)
{
    // Any first-time setup happens here, outside the counted stretch.
    prepare (numSamples);

    // Vectors of float start at zero, which makes the input silent.
    std::vector<float> left ((size_t) numSamples), right ((size_t) numSamples);
    std::vector<float> outLeft ((size_t) numSamples), outRight ((size_t) numSamples);
    float* in[] = { left.data(), right.data() };
    float* out[] = { outLeft.data(), outRight.data() };

    Vst::AudioBusBuffers input {}, output {};
    input.numChannels = 2;
    input.channelBuffers32 = in;
    output.numChannels = 2;
    output.channelBuffers32 = out;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;

    ParameterChanges inputChanges, outputChanges;

    for (const auto& point : automation)
    {
        int32 index = 0;

        // index first receives the queue's number and then the point's; neither is used.
        // Automation for more than 64 distinct IDs is dropped, since the pool then answers
        // nullptr.
        if (auto* queue = inputChanges.addParameterData (point.id, index))
            queue->addPoint (0, point.value, index);
    }

    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;

    ScopedAllocationCount count;
    impl->processor->process (data);
    // Read straight after process(), before the copying below, whose push_back may allocate on the
    // host's account.
    const auto allocations = count.finish();

    impl->outputChanges.clear();

    // Sample offsets are dropped: each point becomes an ID and value pair, grouped by queue.
    for (size_t q = 0; q < outputChanges.used; ++q)
        for (const auto& point : outputChanges.queues[q].points)
            impl->outputChanges.push_back ({ outputChanges.queues[q].id, point.second });

    return allocations;
}
} // namespace varnel::test

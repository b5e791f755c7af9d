/*
 * Builds the hosted plug-in's preset menu, applies the chosen entry and saves new presets. open
 * leads to readList, whose worker job posts its result to the message thread, where the list and
 * the port ranges are stored and a waiting menu is shown. apply changes the instances directly or,
 * for LV2, reads the values in a second job and sets them as parameters. When applying or saving
 * succeeds, remember takes readings that shownName later compares with the live instances. Posted
 * callbacks test a weak pointer to alive before they touch a member.
 */
#include "PresetsMenu.h"

#include "catalogue/FormatNames.h"
#include "catalogue/HelperProcess.h"
#include "catalogue/Lv2Registry.h"
#include "catalogue/Vst3PresetFiles.h"
#include "lookandfeel/GlassMenuLnf.h"
#include "processor/HostingGuard.h"
#include "processor/ProxyParam.h"
#include "processor/VarnelProcessor.h"

#include <cmath>

namespace varnel
{
namespace
{
constexpr int kSaveId = 1;
constexpr const char* kVst3 = "VST3";
// Entry i has the id 100 + i, which leaves lower ids for fixed items; JUCE reports 0 for a
// dismissed menu.
constexpr int kFirstEntryId = 100;

/** A reader that gives up sooner would lose a slow but sound folder. */
constexpr int kReadTimeoutMs = 10000;

/** What the status line says of a list that was read in part, or not at all. */
juce::String statusOf (const Lv2PresetList& list)
{
    if (list.failure.isNotEmpty())
        return "The presets could not be read: " + list.failure + ".";

    if (list.problems.isEmpty())
        return {};

    auto shown = list.problems;
    // At most three problems are spelled out and the rest counted: five problems give three texts
    // and "; and 2 more.", two give both and a full stop.
    shown.removeRange (3, shown.size());
    const auto more = list.problems.size() - shown.size();
    return "Some presets could not be read: " + shown.joinIntoString ("; ") + (more > 0 ? "; and " + juce::String (more) + " more." : ".");
}

// Gives the symbol behind a hosted parameter's id, the key under which preset values and port
// ranges are looked up: "sym:gain" gives "gain". A parameter of another class, or an id without
// the prefix, gives an empty string.
juce::String lv2IdOf (const juce::AudioProcessorParameter& p)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&p);
    const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();
    return id.startsWith ("sym:") ? id.substring (4) : juce::String();
}

} // namespace

PresetsMenu::PresetsMenu (VarnelProcessor& p, GlassMenuLnf& lnf)
    : processor (p)
    , lookAndFeel (lnf)
{
}

PresetsMenu::~PresetsMenu()
{
    *alive = false;
    // Interrupts the running job and waits up to ten seconds for it to end. A result already
    // posted to the message loop may still arrive later; it finds alive expired and does nothing.
    worker.removeAllJobs (true, 10000);
}

juce::File PresetsMenu::userLv2Folder()
{
    return juce::File ("~/.lv2");
}

juce::File PresetsMenu::userVst3PresetFolder (const juce::PluginDescription& plugin)
{
    return varnel::userVst3PresetFolder (plugin);
}

void PresetsMenu::tell (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void PresetsMenu::readList()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! processor.hasPlugin())
        menuTarget = nullptr;

    // While a read is under way no second one is started. A target set by open in the meantime
    // stays in menuTarget, and the running read opens the menu there when it ends.
    if (! processor.hasPlugin() || reading)
        return;

    const auto plugin = processor.getChosenDescription();
    reading = true;
    std::vector<Entry> found;

    // VST3 programs come from the instance, on this thread, as the framework asks for them.
    if (auto* instance = processor.getInstance (0); instance != nullptr && plugin.pluginFormatName == kVst3)
    {
        const HostingGuard::Scoped access (processor.getHostingGuard());

        // Programs without a name are left out, so an entry keeps the instance's own index i
        // rather than its place in the list.
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (const auto name = instance->getProgramName (i); name.isNotEmpty())
                found.push_back ({ Entry::Kind::program, name, {}, i, {}, false });
    }

    // The job works on captured copies and only hands the this pointer on to the callback, so the
    // members are read and written on the message thread alone.
    worker.addJob ([this, plugin, found, helper = processor.getHelperExecutable(), safe = std::weak_ptr<bool> (alive)]() mutable
                   {
        std::map<juce::String, juce::Range<float>> ranges;
        // Stays unset for a VST3 plug-in, so that its read leaves the status line as it is; an LV2
        // read sets it, and an empty text then clears the line.
        std::optional<juce::String> status;

        if (plugin.pluginFormatName == formatNames::lv2)
        {
            // In the helper where there is one: a hostile bundle then costs that process.
            const auto presets = helperProcess::isRunnable (helper)
                                     ? readLv2PresetsInHelper (helper, plugin.fileOrIdentifier, Lv2Registry::searchPath(), userLv2Folder(), kReadTimeoutMs)
                                     : readLv2Presets (plugin.fileOrIdentifier, Lv2Registry::searchPath(), userLv2Folder());
            ranges = presets.ranges;
            status = statusOf (presets);

            for (const auto& p : presets.presets)
                found.push_back ({ Entry::Kind::lv2, p.label, p.uri, -1, {}, p.user });
        }
        else if (plugin.pluginFormatName == kVst3)
        {
            for (const auto& preset : findVst3PresetFiles (plugin))
                found.push_back ({ Entry::Kind::vstPreset, preset.file.getFileNameWithoutExtension(), {}, -1, preset.file, preset.user });
        }

        juce::MessageManager::callAsync ([this, found = std::move (found), ranges = std::move (ranges), status, plugin, safe]
                                         {
            if (safe.expired())
                return;

            if (status)
                tell (*status);

            list = found;
            // Stored together with the ranges, so that save can tell whether they belong to the
            // plug-in chosen at that moment.
            listedPlugin = plugin.fileOrIdentifier;
            portRanges = ranges;
            reading = false;

            if (auto* target = menuTarget.getComponent())
            {
                menuTarget = nullptr;
                showMenu (*target);
            }

            if (onChange)
                onChange(); }); });
}

void PresetsMenu::open (juce::Component& target)
{
    // Shown once the list is in.
    menuTarget = &target;
    readList();
}

void PresetsMenu::showMenu (juce::Component& target)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    auto anyUser = false;

    if (list.empty())
        menu.addItem (-1, "No presets", false);

    for (size_t i = 0; i < list.size(); ++i)
    {
        // The heading stands before the first user entry, and only if other entries precede it. It
        // relies on the user's entries coming last.
        if (list[i].user && ! anyUser && i > 0)
            menu.addSectionHeader ("Yours");

        anyUser = anyUser || list[i].user;
        menu.addItem (kFirstEntryId + (int) i, list[i].name, true, list[i].name == appliedName && appliedName.isNotEmpty());
    }

    menu.addSeparator();
    menu.addItem (kSaveId, juce::String::fromUTF8 ("Save preset\xe2\x80\xa6"), processor.getNumInstances() > 0);

    menu.showMenuAsync (menuOptionsFor (lookAndFeel, &target, true), [this, safe = std::weak_ptr<bool> (alive)] (int chosen)
                        {
        if (safe.expired())
            return;

        // The bound is that of the current list, which a read may have replaced while the menu was
        // open. A dismissed menu matches neither branch.
        if (chosen == kSaveId)
            askForName();
        else if (chosen >= kFirstEntryId && chosen - kFirstEntryId < (int) list.size())
            apply (list[(size_t) (chosen - kFirstEntryId)]); });
}

// With more than one instance and Link on, both slots are targets; otherwise the shown one,
// clamped to the slots in use: tab 1 with a single instance gives slot 0. With nothing loaded it
// still gives slot 0, so callers check the instance for null.
std::vector<int> PresetsMenu::targetSlots() const
{
    const auto count = processor.getNumInstances();

    if (count > 1 && processor.isLinked())
        return { 0, 1 };

    const auto shown = shownSlot ? shownSlot() : 0;
    return { juce::jlimit (0, juce::jmax (0, count - 1), shown) };
}

void PresetsMenu::apply (const Entry& entry)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (processor.getNumInstances() == 0)
        return;

    if (entry.kind != Entry::Kind::lv2)
    {
        applyInstanceWide (entry);
        return;
    }

    const auto plugin = processor.getChosenDescription().fileOrIdentifier;
    worker.addJob ([this, entry, plugin, helper = processor.getHelperExecutable(), safe = std::weak_ptr<bool> (alive)]
                   {
        auto values = helperProcess::isRunnable (helper)
                          ? readLv2PresetValuesInHelper (helper, entry.lv2Uri, plugin, Lv2Registry::searchPath(), kReadTimeoutMs)
                          : readLv2PresetValues (entry.lv2Uri, plugin, Lv2Registry::searchPath());
        juce::MessageManager::callAsync ([this, entry, plugin, values = std::move (values), safe]
                                         {
            if (safe.expired())
                return;

            // A plug-in chosen meanwhile is not the one the preset was read for.
            if (processor.getChosenDescription().fileOrIdentifier != plugin)
                return;

            if (values.problem.isNotEmpty())
                tell ("Preset \"" + entry.name + "\" was not applied: " + values.problem + ".");
            else
                applyValues (entry.name, values.normalised); }); });
}

void PresetsMenu::applyValues (const juce::String& name, const std::map<juce::String, float>& normalised)
{
    appliedValues.clear();

    for (const auto slot : targetSlots())
    {
        auto* instance = processor.getInstance (slot);

        if (instance == nullptr)
            continue;

        const auto& parameters = instance->getParameters();

        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto found = normalised.find (lv2IdOf (*parameters[i]));

            if (found == normalised.end())
                continue;

            // Through the proxy where there is one, so that the host records it.
            auto* proxy = processor.getProxyFor (slot, i);
            auto& target = proxy != nullptr ? static_cast<juce::AudioProcessorParameter&> (*proxy) : *parameters[i];
            target.beginChangeGesture();
            target.setValueNotifyingHost (found->second);
            target.endChangeGesture();
        }
    }

    remember (name);
    tell ({});
}

void PresetsMenu::applyInstanceWide (const Entry& entry)
{
    for (const auto slot : targetSlots())
    {
        auto* instance = processor.getInstance (slot);

        if (instance == nullptr)
            continue;

        const HostingGuard::Scoped access (processor.getHostingGuard());

        if (entry.kind == Entry::Kind::program)
        {
            instance->setCurrentProgram (entry.program);
            continue;
        }

        struct Visitor : juce::ExtensionsVisitor
        {
            // Refers to the block outside, so the file's contents, loaded after the visitor was
            // built, are what it passes on.
            const juce::MemoryBlock& data;
            bool applied = false;
            explicit Visitor (const juce::MemoryBlock& d)
                : data (d)
            {
            }
            void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
        };

        juce::MemoryBlock data;
        Visitor visitor (data);

        if (entry.file.loadFileAsData (data))
            instance->getExtensions (visitor);

        // One test covers three cases, since applied starts false: the file could not be loaded,
        // the plug-in offered no VST3 client, or its client refused the data.
        if (! visitor.applied)
        {
            tell ("Preset \"" + entry.name + "\" was not applied: " + entry.file.getFullPathName() + " is not a preset this plug-in reads.");
            return;
        }
    }

    remember (entry.name);
    tell ({});
}

// Records what shownName compares with: the name, the instances and their parameters' normalised
// values, read back from the instances. A slot the preset did not go to stays null in appliedTo
// and is not watched.
void PresetsMenu::remember (const juce::String& name)
{
    appliedName = name;
    appliedValues.clear();
    appliedTo = {};

    for (const auto slot : targetSlots())
    {
        auto* instance = processor.getInstance (slot);
        appliedTo[(size_t) slot] = instance;

        if (instance != nullptr)
            for (int i = 0; i < instance->getParameters().size(); ++i)
                appliedValues.push_back ({ slot, i, instance->getParameters()[i]->getValue() });
    }

    if (onChange)
        onChange();
}

// Checks the remembered preset against the instances on each call. A mismatch clears appliedName
// for good, so moving a parameter back does not bring the name back.
juce::String PresetsMenu::shownName()
{
    if (appliedName.isEmpty())
        return {};

    for (size_t slot = 0; slot < appliedTo.size(); ++slot)
        if (appliedTo[slot] != nullptr && processor.getInstance ((int) slot) != appliedTo[slot])
            appliedName = {};

    for (const auto& a : appliedValues)
    {
        if (appliedName.isEmpty())
            break;

        auto* instance = processor.getInstance (a.slot);

        // A difference of up to 0.0001 counts as unmoved: 0.5 read back as 0.50005 keeps the name,
        // 0.5002 drops it. The index is tested before it is used.
        if (instance == nullptr || a.index >= instance->getParameters().size() || std::abs (instance->getParameters()[a.index]->getValue() - a.value) > 1.0e-4f)
            appliedName = {};
    }

    return appliedName;
}

void PresetsMenu::askForName()
{
    nameWindow = std::make_unique<juce::AlertWindow> ("Save preset", "A name for the preset:", juce::MessageBoxIconType::NoIcon);
    nameWindow->addTextEditor ("name", appliedName.isNotEmpty() ? appliedName : juce::String ("My preset"));
    nameWindow->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    nameWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Returns at once; the callback runs when the window is dismissed. The last argument, false,
    // leaves the window to nameWindow, so JUCE does not delete it as well.
    nameWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, safe = std::weak_ptr<bool> (alive)] (int result)
                                                                            {
        if (safe.expired() || nameWindow == nullptr)
            return;

        const auto name = nameWindow->getTextEditorContents ("name").trim();
        nameWindow.reset();

        if (result == 1 && name.isNotEmpty())
        {
            const auto saved = save (name);
            tell (saved.wasOk() ? juce::String() : "The preset was not saved: " + saved.getErrorMessage() + "."); } }),
                                 false);
}

// Takes the settings of one instance, the first target, which with Link on is slot 0. The name is
// remembered only after the preset was written.
juce::Result PresetsMenu::save (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto slot = targetSlots().front();
    auto* instance = processor.getInstance (slot);
    const auto plugin = processor.getChosenDescription();

    if (instance == nullptr)
        return juce::Result::fail ("nothing is loaded");

    if (plugin.pluginFormatName == formatNames::lv2)
    {
        // The ports' ranges come with the list, read behind the window.
        if (listedPlugin != plugin.fileOrIdentifier || portRanges.empty())
            return juce::Result::fail ("the plug-in's ports are not read yet");

        std::map<juce::String, float> ports;

        // Turns the normalised value into the port's own: in a range of 20 to 220 a value of 0.5
        // gives 20 + 0.5 * 200 = 120. Parameters without a known range are left out of the preset.
        for (auto* p : instance->getParameters())
            if (const auto range = portRanges.find (lv2IdOf (*p)); range != portRanges.end())
                ports[range->first] = range->second.getStart() + p->getValue() * range->second.getLength();

        juce::File bundle;
        const auto written = writeLv2Preset (plugin.fileOrIdentifier, name, ports, userLv2Folder(), bundle);

        if (written.wasOk())
            remember (name);

        return written;
    }

    juce::MemoryBlock preset;
    struct Visitor : juce::ExtensionsVisitor
    {
        juce::MemoryBlock& out;
        explicit Visitor (juce::MemoryBlock& m)
            : out (m)
        {
        }
        void visitVST3Client (const VST3Client& client) override { out = client.getPreset(); }
    } visitor (preset);

    {
        const HostingGuard::Scoped access (processor.getHostingGuard());
        instance->getExtensions (visitor);
    }

    if (preset.isEmpty())
        return juce::Result::fail ("this plug-in gives no preset here");

    // Characters that JUCE does not allow in file names are dropped, so "A/B" is saved as
    // AB.vstpreset. A file of that name is replaced.
    const auto file = userVst3PresetFolder (plugin).getChildFile (juce::File::createLegalFileName (name) + ".vstpreset");

    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (preset.getData(), preset.getSize()))
        return juce::Result::fail ("could not write " + file.getFullPathName());

    remember (name);
    return juce::Result::ok();
}
} // namespace varnel

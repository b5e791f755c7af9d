// The proxy bank on its own: mapping the automatable parameters with the mode's prefixes, unmapping,
// the names and values a project remembered, forwarding, and the timed listing.
#include "FixtureSlots.h"
#include "processor/ProxyBank.h"
#include "support/StereoEffect.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using varnel::ProxyBank;

namespace
{
/** The bank's owner: the bank's proxies and marker are its whole parameter list. */
struct BankOwner : varnel::test::StereoEffect
{
    const juce::String getName() const override { return "Bank owner"; }
    // The bank registers its proxies and marker with the processor it is given, so constructing
    // this member is what fills the owner's parameter list.
    ProxyBank bank { *this };
};

// Slot numbers start at 1 and count on through both banks: bank 1, index 0 gives 1 * 128 + 0 + 1,
// so "Slot 129".
juce::String unmappedName (int bank, int index)
{
    return "Slot " + juce::String (bank * ProxyBank::perBank + index + 1);
}

struct ValueLog : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
};

TEST (ProxyBank, ProxiesAreTheOwnersParametersInHostOrderAndStartUnmapped)
{
    BankOwner owner;
    const auto& list = owner.getParameters();
    // Two banks of 128 and the marker: 257 parameters.
    ASSERT_EQ (list.size(), 2 * ProxyBank::perBank + 1);

    // The corners of each bank: its first and last proxy. The ID is the bank's letter and the
    // one-based position in three digits, so index 127 of bank 1 is "b128".
    for (const auto& [bank, index, id] : { std::tuple { 0, 0, "a001" }, std::tuple { 0, 127, "a128" }, std::tuple { 1, 0, "b001" }, std::tuple { 1, 127, "b128" } })
    {
        auto& proxy = owner.bank.get (bank, index);
        EXPECT_EQ (list[bank * ProxyBank::perBank + index], &proxy);
        EXPECT_EQ (owner.bank.find (bank, index), &proxy);
        EXPECT_EQ (proxy.getParameterID(), id);
        EXPECT_EQ (proxy.getName (100), unmappedName (bank, index));
        EXPECT_FALSE (proxy.hasTarget());
        EXPECT_FALSE (proxy.isListed());
    }

    EXPECT_EQ (list.getLast(), &owner.bank.getMarker());

    // One step outside each range. Bank 0, index 128 matters most: as a flat position it would be
    // b001, so bank and index have to be checked each by itself.
    for (const auto& [bank, index] : { std::pair { 2, 0 }, std::pair { -1, 0 }, std::pair { 0, 128 }, std::pair { 1, -1 } })
        EXPECT_EQ (owner.bank.find (bank, index), nullptr) << bank << ", " << index;

    EXPECT_TRUE (owner.bank.slotMap().empty());
}

/** A hosted plug-in created here, from the installed VST3s and LV2s; null when missing. */
std::unique_ptr<juce::AudioPluginInstance> createInstalled (juce::AudioPluginFormatManager& formats, const juce::String& fileOrUri)
{
    // A leading slash means a file and so VST3; anything else is taken as an LV2 URI. The matching
    // format must already be among the given formats, or nothing is found and the answer is null.
    // A failed creation also ends as null, with its error text dropped.
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
        if (format->getName() == (fileOrUri.startsWith ("/") ? "VST3" : "LV2"))
            format->findAllTypesForFile (found, fileOrUri);

    juce::String error;
    return found.isEmpty() ? nullptr : formats.createPluginInstance (*found[0], 48000.0, 512, error);
}

/** An owner with parameters of its own besides the bank, named as Korrin Varnel's are
    and, for the case of a title made unique, as a prefixed hosted name would be. */
struct OwnParameters : varnel::test::StereoEffect
{
    // The IDs are numbered, so they stay distinct whatever names a case passes in.
    explicit OwnParameters (const juce::StringArray& names)
    {
        for (int i = 0; i < names.size(); ++i)
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "own" + juce::String (i), 1 }, names[i], 0.0f, 1.0f, 0.0f));
    }
};

struct OwnerWithOwnParameters : OwnParameters
{
    explicit OwnerWithOwnParameters (const juce::StringArray& names)
        : OwnParameters (names)
    {
    }

    const juce::String getName() const override { return "Owner"; }
    // The base class has added the owner's own parameters by the time this member is built, so
    // they come before the proxies in the list, and their names are there when the bank makes
    // titles unique.
    ProxyBank bank { *this };
};

TEST (ProxyBank, MapsTheAutomatableParametersInOrderStereoOverBothBanksWithUniqueTitles)
{
    varnel::test::Vst3Formats formats;
    formats.addFormat (new juce::LV2PluginFormat());
    // Dual mono needs an instance for each bank, hence two of each fixture. All the cases share
    // them, so a case has to unhook its bank before the next one maps the same instance.
    auto gainA = formats.create ("Fixture Gain");
    auto gainB = formats.create ("Fixture Gain");
    auto manyA = formats.create ("Fixture Many");
    auto manyB = formats.create ("Fixture Many");
    auto zam = createInstalled (formats, "/usr/lib/vst3/ZamCompX2.vst3");
    auto eq = createInstalled (formats, "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo");
    // Only the fixtures are required here. A plug-in that isn't installed stays null and fails its
    // own case below, leaving the others to run.
    ASSERT_TRUE (gainA != nullptr && gainB != nullptr && manyA != nullptr && manyB != nullptr);

    const juce::StringArray varnelNames { "Mid in", "Side in", "Mid out", "Side out", "Listen", "Bypass", "M/S" };

    struct Case
    {
        const char* what;
        juce::AudioPluginInstance* first;
        juce::AudioPluginInstance* second;
        bool msActive;
        juce::StringArray ownNames;
        // How many proxies of bank a and of bank b should end up with a target.
        int mappedA, mappedB;
        // Proxies' expected titles, by slot number.
        std::vector<std::pair<int, juce::String>> titles;
    };

    // Stereo fills bank a and goes on into bank b: Fixture Many has 201 automatable parameters,
    // giving 128 + 73. In dual mono each instance has one bank, so both stop at 128. A hosted name
    // the owner already uses gets the plug-in's name in front: "Bypass" becomes "Fixture Gain:
    // Bypass", and where that is taken too, " (2)" follows. With a Mid, Side, L or R prefix the
    // name no longer clashes, so "Mid: Bypass" needs nothing more.
    const Case cases[] = {
        { "Stereo", gainA.get(), nullptr, true, varnelNames, 11, 0, { { 1, "Gain" }, { 10, "Mix" }, { 11, "Fixture Gain: Bypass" }, { 12, "Slot 12" }, { 129, "Slot 129" } } },
        { "Stereo, matrix off", gainA.get(), nullptr, false, varnelNames, 11, 0, { { 1, "Gain" }, { 11, "Fixture Gain: Bypass" } } },
        { "Dual mono", gainA.get(), gainB.get(), true, varnelNames, 11, 11, { { 1, "Mid: Gain" }, { 11, "Mid: Bypass" }, { 129, "Side: Gain" }, { 139, "Side: Bypass" }, { 140, "Slot 140" } } },
        { "Dual mono, matrix off", gainA.get(), gainB.get(), false, varnelNames, 11, 11, { { 1, "L: Gain" }, { 129, "R: Gain" } } },
        { "Stereo, more parameters than a bank", manyA.get(), nullptr, true, varnelNames, 128, 73, { { 128, "Param 128" }, { 129, "Param 129" }, { 200, "Param 200" }, { 201, "Fixture Many: Bypass" }, { 202, "Slot 202" } } },
        { "Dual mono, more parameters than a bank", manyA.get(), manyB.get(), true, varnelNames, 128, 128, { { 128, "Mid: Param 128" }, { 129, "Side: Param 1" }, { 256, "Side: Param 128" } } },
        { "a name taken twice", gainA.get(), nullptr, true, { "Bypass", "Fixture Gain: Bypass", "Gain" }, 11, 0, { { 1, "Fixture Gain: Gain" }, { 11, "Fixture Gain: Bypass (2)" } } },
        { "DPF: sizes, rates and meters skipped", zam.get(), nullptr, true, varnelNames, 10, 0, { { 1, "Current Program" }, { 2, "Attack" }, { 10, "Sidechain" }, { 11, "Slot 11" } } },
        { "LSP: 157 inputs", eq.get(), nullptr, true, varnelNames, 128, 29, { { 1, "LSP Parametric Equalizer x16 Stereo: Bypass" }, { 2, "Input gain" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.first == nullptr)
        {
            ADD_FAILURE() << "not installed (tools/packages.sh installs it)";
            continue;
        }

        // A new owner for each case, so no title or target carries over from the one before.
        OwnerWithOwnParameters owner (c.ownNames);
        owner.bank.map (c.first, c.second, c.msActive);

        // Each slot's proxyable parameters, in order, from its first proxy on.
        for (int slot = 0; slot < (c.second != nullptr ? 2 : 1); ++slot)
        {
            auto* instance = slot == 0 ? c.first : c.second;
            const auto& params = instance->getParameters();
            // The flat number of the next proxy due. Dual mono runs from 0 to 128 for the first
            // instance and from 128 to 256 for the second; a single instance may use both banks.
            auto next = slot * ProxyBank::perBank;
            const auto end = c.second != nullptr ? next + ProxyBank::perBank : ProxyBank::numProxies;

            for (int i = 0; i < params.size(); ++i)
            {
                // Lookup goes by the parameter's index in the hosted plug-in, which runs ahead of
                // the proxy's position as soon as a parameter has been skipped.
                auto* proxy = owner.bank.forHosted (slot, i);
                const auto proxyable = params[i]->isAutomatable();

                if (! proxyable || next >= end)
                {
                    ASSERT_EQ (proxy, nullptr) << params[i]->getName (100) << " gets no proxy";
                    continue;
                }

                // The count moves on only when a parameter gets a proxy, so this also proves that
                // skipped parameters leave no gap: the tenth automatable one sits in slot 10
                // wherever the plug-in keeps it.
                ASSERT_EQ (proxy, owner.bank.all()[(size_t) next++]) << params[i]->getName (100);
                ASSERT_EQ (proxy->targetSlot(), slot);
                ASSERT_EQ (proxy->targetIndex(), i);
                ASSERT_FLOAT_EQ (proxy->getValue(), params[i]->getValue());
                ASSERT_FLOAT_EQ (proxy->getDefaultValue(), params[i]->getDefaultValue());
                ASSERT_EQ (proxy->getNumSteps(), params[i]->getNumSteps());
            }
        }

        int mapped[2] = {};
        // Titles must differ across the owner's own parameters and all proxies, mapped or not. The
        // long limit of 1024 keeps two names from looking equal just because both were cut short.
        std::set<juce::String> titles;

        for (auto* param : owner.getParameters())
        {
            if (param != &owner.bank.getMarker())
            {
                EXPECT_TRUE (titles.insert (param->getName (1024)).second) << "a second " << param->getName (1024);
            }
        }

        for (auto* proxy : owner.bank.all())
            mapped[proxy->bank] += proxy->hasTarget() ? 1 : 0;

        EXPECT_EQ (mapped[0], c.mappedA);
        EXPECT_EQ (mapped[1], c.mappedB);

        for (const auto& [slotNumber, title] : c.titles)
            EXPECT_EQ (owner.bank.all()[(size_t) slotNumber - 1]->getName (1024), title) << "slot " << slotNumber;

        // The map holds one entry for each proxy with a target and none for the others.
        const auto slots = owner.bank.slotMap();
        ASSERT_EQ ((int) slots.size(), c.mappedA + c.mappedB);

        // Unhooking clears both banks, also when only one was in use, and brings back the
        // placeholder titles. It has to happen while the instances exist.
        owner.bank.unhookAll();
        EXPECT_TRUE (owner.bank.slotMap().empty());
        EXPECT_EQ (owner.bank.forHosted (0, 0), nullptr);
        EXPECT_EQ (owner.bank.get (0, 0).getName (100), unmappedName (0, 0));
        EXPECT_EQ (owner.bank.get (1, 0).getName (100), unmappedName (1, 0));
    }
}

TEST (ProxyBank, RememberedNamesAndValuesStandInUntilAPluginIsMapped)
{
    varnel::test::Vst3Formats formats;
    auto gain = formats.create ("Fixture Gain");
    ASSERT_NE (gain, nullptr);
    BankOwner owner;
    auto& a4 = owner.bank.get (0, 3);
    auto& b1 = owner.bank.get (1, 0);

    a4.setRememberedName ("Drive");
    a4.setRememberedValue (0.7f);
    b1.setRememberedName ("Side Drive");
    b1.setRememberedValue (0.2f);
    EXPECT_EQ (a4.getName (100), "Drive");
    EXPECT_FLOAT_EQ (a4.getValue(), 0.7f);
    // With no target there is nowhere to forward to, and the remembered value isn't overwritten,
    // so the project's value survives a host that writes to the slot.
    a4.setValue (0.1f);
    EXPECT_FLOAT_EQ (a4.getValue(), 0.7f) << "a value sent to an unmapped proxy changes nothing";

    // Mapping nothing keeps them; mapping a plug-in forgets them all.
    owner.bank.map (nullptr, nullptr, true);
    EXPECT_EQ (b1.getName (100), "Side Drive");
    EXPECT_FLOAT_EQ (b1.getValue(), 0.2f);

    // Fixture Gain reaches only slots 1 to 11 in stereo, so b1 stays unmapped. It still loses its
    // remembered name and value, as they belonged to the plug-in that was expected before.
    owner.bank.map (gain.get(), nullptr, true);
    EXPECT_EQ (a4.getName (100), gain->getParameters()[3]->getName (100));
    EXPECT_EQ (b1.getName (100), unmappedName (1, 0));
    EXPECT_FLOAT_EQ (b1.getValue(), 0.0f);

    // A project's names for the mapped proxies go; those of the others stay.
    owner.bank.get (0, 0).setRememberedName ("Mapped");
    // Set after the mapping, so it isn't forgotten with the earlier names; only the clearing below
    // could remove it.
    b1.setRememberedName ("Kept");
    owner.bank.clearRememberedOfMapped();
    EXPECT_EQ (owner.bank.get (0, 0).getRememberedName(), "");
    EXPECT_EQ (b1.getRememberedName(), "Kept");

    owner.bank.unhookAll();
}

TEST (ProxyBank, ForwardsValuesBothWaysWhileMappedAndTellsListenersOnMapping)
{
    varnel::test::Vst3Formats formats;
    auto gain = formats.create ("Fixture Gain");
    ASSERT_NE (gain, nullptr);
    auto* target = gain->getParameters()[0];
    // Set before mapping, then read back, so the checks below compare with what the plug-in really
    // holds.
    target->setValue (0.25f);
    const auto targetValue = target->getValue();

    BankOwner owner;
    auto& proxy = owner.bank.get (0, 0);
    ValueLog log;
    // Added before the mapping, since the notification under test is sent from within map.
    proxy.addListener (&log);

    owner.bank.map (gain.get(), nullptr, true);
    ASSERT_EQ (log.values.size(), 1u) << "the host's copy becomes the plug-in's value";
    EXPECT_FLOAT_EQ (log.values[0], targetValue);
    EXPECT_FLOAT_EQ (proxy.getValue(), targetValue);

    for (const auto value : { 0.6f, 0.0f, 1.0f })
    {
        proxy.setValue (value);
        EXPECT_FLOAT_EQ (target->getValue(), value);
    }

    // Setting the target directly tells no listener, so the proxy can only be right by asking the
    // target for its value each time.
    target->setValue (0.1f);
    EXPECT_FLOAT_EQ (proxy.getValue(), target->getValue());

    owner.bank.unhookAll();
    proxy.setValue (0.9f);
    EXPECT_NE (target->getValue(), 0.9f) << "an unhooked proxy reaches nothing";
    // The log is declared after the owner and destroyed before it, so it must be taken off the
    // proxy first.
    proxy.removeListener (&log);
}

TEST (ProxyBank, ListingIsPublishedOnceDueAfterARestoreOnlyWithAudio)
{
    varnel::test::Vst3Formats formats;
    auto gain = formats.create ("Fixture Gain");
    ASSERT_NE (gain, nullptr);

    BankOwner owner;
    EXPECT_FALSE (owner.bank.publishListingIfDue()) << "nothing asked for";

    // This name comes before the mapping and the next one after it; that order decides which of
    // the two proxies is listed.
    owner.bank.get (1, 5).setRememberedName ("Saved");
    owner.bank.map (gain.get(), nullptr, true);
    owner.bank.get (1, 6).setRememberedName ("Remembered");
    // Each publication flips the marker, so its state means nothing alone and is compared with the
    // one before.
    const auto markerBefore = owner.bank.getMarker().isListed();
    ASSERT_TRUE (owner.bank.publishListingIfDue()) << "with no restore a mapping is published at once";
    EXPECT_NE (owner.bank.getMarker().isListed(), markerBefore);
    EXPECT_TRUE (owner.bank.get (0, 0).isListed());
    EXPECT_FALSE (owner.bank.get (1, 5).isListed()) << "mapping forgot its name";
    EXPECT_TRUE (owner.bank.get (1, 6).isListed()) << "an unmapped proxy with a name is listed";
    EXPECT_FALSE (owner.bank.get (1, 7).isListed());
    EXPECT_FALSE (owner.bank.publishListingIfDue()) << "once";

    // After a restore: not within a second, and then only once audio ran since.
    BankOwner withAudio, withoutAudio;

    for (auto* o : { &withAudio, &withoutAudio })
    {
        // Both banks have had audio before the restore, which shows that earlier audio doesn't
        // count.
        o->bank.noteAudio();
        o->bank.noteRestore();
        o->bank.requestListing();
    }

    // The pause puts the next audio at a later millisecond than the restore, so that it counts as
    // audio since.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    withAudio.bank.noteAudio();
    EXPECT_FALSE (withAudio.bank.publishListingIfDue());
    EXPECT_FALSE (withoutAudio.bank.publishListingIfDue());

    // About 1105 ms after the restore: past the one-second wait, but well short of the ten seconds
    // after which a listing goes out without audio.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    EXPECT_TRUE (withAudio.bank.publishListingIfDue());
    EXPECT_FALSE (withoutAudio.bank.publishListingIfDue());

    owner.bank.unhookAll();
}
} // namespace

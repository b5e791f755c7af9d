// The proxy bank on its own: mapping by position with the mode's prefixes, unmapping,
// the names and values a project remembered, forwarding, and the timed listing.
#include "FixtureSlots.h"
#include "processor/ProxyBank.h"
#include "support/StereoEffect.h"

#include <gtest/gtest.h>

#include <thread>

using varnel::ProxyBank;

namespace
{
/** The bank's owner: the bank's proxies and marker are its whole parameter list. */
struct BankOwner : varnel::test::StereoEffect
{
    const juce::String getName() const override { return "Bank owner"; }
    ProxyBank bank { *this };
};

// Slot numbers in names start at one and run on through both banks. With 128 proxies to a bank,
// bank 0 index 0 is slot 1 and bank 1 index 0 is 1 * 128 + 0 + 1 = slot 129.
juce::String unmappedName (int bank, int index)
{
    return "Slot " + juce::String (bank * ProxyBank::perBank + index + 1) + " (unmapped)";
}

// Keeps the reported values in order of arrival, so a test can check how often a listener was told
// as well as what it was told. Gestures are ignored.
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
    // Two banks of proxies and then the marker: 2 * 128 + 1 = 257 parameters.
    ASSERT_EQ (list.size(), 2 * ProxyBank::perBank + 1);

    // The first and last proxy of each bank. The id is the bank's letter with the position counted
    // from one in three digits, so index 127 of bank 0 is a128.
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

    // One step outside each limit. Index 128 of bank 0 must not run on into bank 1, although the
    // flat position 128 does exist in the owner's list.
    for (const auto& [bank, index] : { std::pair { 2, 0 }, std::pair { -1, 0 }, std::pair { 0, 128 }, std::pair { 1, -1 } })
        EXPECT_EQ (owner.bank.find (bank, index), nullptr) << bank << ", " << index;

    EXPECT_TRUE (owner.bank.slotMap().empty());
}

// Maps each combination of instances into a fresh bank, works out name and target for every proxy
// from the hosted parameter lists, and compares the slot map with the slots collected on the way.
TEST (ProxyBank, MapsEachBankByPositionWithTheModesPrefixesAndUnmapsAll)
{
    varnel::test::Vst3Formats formats;
    auto gainA = formats.create ("Fixture Gain");
    auto gainB = formats.create ("Fixture Gain");
    auto many = formats.create ("Fixture Many");
    ASSERT_TRUE (gainA != nullptr && gainB != nullptr && many != nullptr);

    struct Case
    {
        const char* what;
        juce::AudioPluginInstance* first;
        juce::AudioPluginInstance* second;
        bool msActive;
        const char* prefix0;
        const char* prefix1;
    };

    // Prefixes belong to the two-instance mapping only: with a single instance the matrix flag
    // changes no name. With two, the flag chooses between Mid and Side and between L and R.
    const Case cases[] = {
        { "Stereo", gainA.get(), nullptr, true, "", "" },
        { "Stereo, matrix off", gainA.get(), nullptr, false, "", "" },
        { "Dual mono", gainA.get(), gainB.get(), true, "Mid: ", "Side: " },
        { "Dual mono, matrix off", gainA.get(), gainB.get(), false, "L: ", "R: " },
        { "more parameters than a bank holds", many.get(), nullptr, true, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new owner for each case, so no name or target is carried over from the case before.
        BankOwner owner;
        owner.bank.map (c.first, c.second, c.msActive);

        std::vector<int> expectedSlots;

        for (int bank = 0; bank < 2; ++bank)
        {
            auto* instance = bank == 0 ? c.first : c.second;
            // Null stands for a bank without an instance, and all of its proxies are then expected
            // to be unmapped.
            const auto* params = instance != nullptr ? &instance->getParameters() : nullptr;

            for (int i = 0; i < ProxyBank::perBank; ++i)
            {
                auto& proxy = owner.bank.get (bank, i);
                // The null test has to come first, as it guards the size call. Proxies past the
                // end of a short parameter list stay unmapped.
                const auto mapped = params != nullptr && i < params->size();
                ASSERT_EQ (proxy.hasTarget(), mapped) << bank << ":" << i;
                ASSERT_EQ (proxy.getName (1024), mapped ? juce::String (bank == 0 ? c.prefix0 : c.prefix1) + (*params)[i]->getName (1024) : unmappedName (bank, i))
                    << bank << ":" << i;

                // Collected bank by bank in index order, which makes the comparison below check
                // the order of the slot map too.
                if (mapped)
                    expectedSlots.push_back (proxy.slotNumber());
            }
        }

        const auto slots = owner.bank.slotMap();
        ASSERT_EQ (slots.size(), expectedSlots.size());

        for (size_t i = 0; i < slots.size(); ++i)
        {
            EXPECT_EQ (slots[i].slot, expectedSlots[i]);
            // Turns a slot number back into bank and index by taking off the one it starts from:
            // slot 129 gives 128 / 128 = bank 1 and 128 % 128 = index 0.
            EXPECT_EQ (slots[i].name, owner.bank.get ((slots[i].slot - 1) / ProxyBank::perBank, (slots[i].slot - 1) % ProxyBank::perBank).getName (1024));
        }

        // The next case maps some of the same instances into another bank, so this one lets go of
        // them first.
        owner.bank.unhookAll();
        EXPECT_TRUE (owner.bank.slotMap().empty());
        EXPECT_EQ (owner.bank.get (0, 0).getName (100), unmappedName (0, 0));
        EXPECT_EQ (owner.bank.get (1, 0).getName (100), unmappedName (1, 0));
    }

    // Without this the last case could pass without ever reaching the limit of a bank.
    EXPECT_EQ (many->getParameters().size() > ProxyBank::perBank, true) << "the last case needs a plug-in with more parameters than a bank";
}

// Remembered names and values belong to proxies without a target. They survive an empty mapping,
// are dropped in both banks by a real one, and can be cleared for the mapped proxies alone.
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
    a4.setValue (0.1f);
    EXPECT_FLOAT_EQ (a4.getValue(), 0.7f) << "a value sent to an unmapped proxy changes nothing";

    // Mapping nothing keeps them; mapping a plug-in forgets them all.
    owner.bank.map (nullptr, nullptr, true);
    // A mapping with no instance at all counts as no plug-in, so what the project remembered has
    // to stay readable.
    EXPECT_EQ (b1.getName (100), "Side Drive");
    EXPECT_FLOAT_EQ (b1.getValue(), 0.2f);

    owner.bank.map (gain.get(), nullptr, true);
    EXPECT_EQ (a4.getName (100), gain->getParameters()[3]->getName (100));
    // Bank 1 received no instance here, yet its remembered name and value are gone as well:
    // forgetting covers the whole bank object, not just the proxies that gained a target.
    EXPECT_EQ (b1.getName (100), unmappedName (1, 0));
    EXPECT_FLOAT_EQ (b1.getValue(), 0.0f);

    // A project's names for the mapped proxies go; those of the others stay.
    owner.bank.get (0, 0).setRememberedName ("Mapped");
    // This name is set after the mapping, on a proxy that has no target, so the selective clearing
    // below must leave it alone.
    b1.setRememberedName ("Kept");
    owner.bank.clearRememberedOfMapped();
    EXPECT_EQ (owner.bank.get (0, 0).getRememberedName(), "");
    EXPECT_EQ (b1.getRememberedName(), "Kept");

    owner.bank.unhookAll();
}

// Follows one proxy through its life: a notification on mapping, values passed on while mapped,
// reads taken from the target, and no effect after unhooking.
TEST (ProxyBank, ForwardsValuesBothWaysWhileMappedAndTellsListenersOnMapping)
{
    varnel::test::Vst3Formats formats;
    auto gain = formats.create ("Fixture Gain");
    ASSERT_NE (gain, nullptr);
    auto* target = gain->getParameters()[0];
    target->setValue (0.25f);
    // Read back instead of assuming 0.25, so the checks hold even if the plug-in stores a slightly
    // different value.
    const auto targetValue = target->getValue();

    BankOwner owner;
    auto& proxy = owner.bank.get (0, 0);
    ValueLog log;
    // Added before the mapping, because the one notification under test is sent during it.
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

    // Changed on the plug-in's side without notifying the host, so the proxy can only agree if it
    // reads the target itself.
    target->setValue (0.1f);
    EXPECT_FLOAT_EQ (proxy.getValue(), target->getValue());

    owner.bank.unhookAll();
    // The target last held about 0.1, so a value that still got through would show up as 0.9.
    proxy.setValue (0.9f);
    EXPECT_NE (target->getValue(), 0.9f) << "an unhooked proxy reaches nothing";
    // The log is destroyed before the owner, so it must be off the proxy's listener list by then.
    proxy.removeListener (&log);
}

// A listing is published once per request. With no restore noted it goes out at once; after a
// restore it needs a second to pass and audio noted since.
TEST (ProxyBank, ListingIsPublishedOnceDueAfterARestoreOnlyWithAudio)
{
    varnel::test::Vst3Formats formats;
    auto gain = formats.create ("Fixture Gain");
    ASSERT_NE (gain, nullptr);

    BankOwner owner;
    EXPECT_FALSE (owner.bank.publishListingIfDue()) << "nothing asked for";

    // Set before the mapping, which forgets it; the name on index 6 is set afterwards and
    // survives. The two show that the listing follows the state at publication.
    owner.bank.get (1, 5).setRememberedName ("Saved");
    owner.bank.map (gain.get(), nullptr, true);
    owner.bank.get (1, 6).setRememberedName ("Remembered");
    // Each publication flips the marker, so only a comparison with its earlier state tells that
    // one took place.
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
        // Both owners note audio before the restore, which shows that earlier audio does not
        // count.
        o->bank.noteAudio();
        o->bank.noteRestore();
        o->bank.requestListing();
    }

    // A short gap puts the audio noted next clearly after the restore, while staying far inside
    // the one-second wait.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    withAudio.bank.noteAudio();
    EXPECT_FALSE (withAudio.bank.publishListingIfDue());
    EXPECT_FALSE (withoutAudio.bank.publishListingIfDue());

    // Brings the total past one second. Only the owner that noted audio after its restore may now
    // publish.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    EXPECT_TRUE (withAudio.bank.publishListingIfDue());
    EXPECT_FALSE (withoutAudio.bank.publishListingIfDue());

    owner.bank.unhookAll();
}
} // namespace

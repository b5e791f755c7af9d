/*
 * Builds and reads the state blocks exchanged with Korrin Varnel and with the framework's VST3
 * host. Both are XML in the framework's binary form, told apart by their root tag.
 * makeHostingState writes that form by hand to keep large states out of the XML writer, while the
 * smaller helpers go through the framework. Readers answer a block of the wrong kind with nullptr,
 * nullopt or an empty block and do not throw.
 */
#include "HostingState.h"

#include "processor/SavedSetup.h"
#include "processor/Base64.h"

#include <array>
#include <cstring>

namespace varnel::render
{
namespace
{
constexpr const char* kVst3StateTag = "VST3PluginState";
constexpr const char* kComponentTag = "IComponent";

juce::MemoryBlock toBinary (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

std::unique_ptr<juce::XmlElement> fromBinary (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
} // namespace

juce::MemoryBlock makeHostingState (const juce::PluginDescription& plugin, Mode mode, const juce::MemoryBlock& state0,
                                    const juce::MemoryBlock& state1, bool ownProcess)
{
    // The codec writes the document around a marker in place of each state, and each
    // state's text goes where its marker's went: the framework's XML writer takes far
    // longer over a text of many megabytes than encoding it does.
    const juce::MemoryBlock* states[] = { &state0, &state1 };
    std::array<juce::String, 2> markers;
    SavedSetup setup;
    setup.mode = mode;
    setup.ownProcess = ownProcess;
    setup.plugin = plugin;

    for (size_t slot = 0; slot < markers.size(); ++slot)
    {
        // Such a slot gets no marker, and the empty string makes the writing loop below skip it
        // too.
        if (states[slot]->isEmpty())
            continue;

        const auto marker = "varnel-render: the state of slot " + juce::String ((int) slot);
        setup.states[slot] = juce::MemoryBlock (marker.toRawUTF8(), marker.getNumBytesAsUTF8());
        // Encoded in the same way as the states, because the search below looks for the marker as
        // it appears in the finished document. The slot number keeps the two texts different.
        markers[slot] = base64::encode (setup.states[slot]);
    }

    // The framework's XML-in-binary form, as copyXmlToBinary writes it.
    const auto document = setup.toXml()->toString (juce::XmlElement::TextFormat().singleLine());
    juce::MemoryBlock block;
    {
        // The inner scope matters: the stream trims the block to what was written when it is
        // destroyed, and the length set afterwards depends on that size.
        juce::MemoryOutputStream out (block, false);
        // Base64 turns 3 bytes into 4, so 3000 bytes of state need 4000. The 64 leaves room for
        // the header, the padding and the final zero.
        out.preallocate ((size_t) document.getNumBytesAsUTF8() + (state0.getSize() + state1.getSize()) * 4 / 3 + 64);
        out.writeInt (0x21324356);
        // Holds the place of the text's length, which is known only at the end.
        out.writeInt (0);
        auto rest = document.getCharPointer();

        for (size_t slot = 0; slot < markers.size(); ++slot)
        {
            if (markers[slot].isEmpty())
                continue;

            // The search goes on from the end of the last marker, so slot 0's state has to stand
            // before slot 1's in the document.
            const auto at = juce::CharacterFunctions::find (rest, markers[slot].getCharPointer());
            out.write (rest.getAddress(), (size_t) (at.getAddress() - rest.getAddress()));
            const auto text = base64::encode (*states[slot]);
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            // Base64 is plain ASCII, so moving on by characters skips exactly the marker.
            rest = at + markers[slot].length();
        }

        out.write (rest.getAddress(), std::strlen (rest.getAddress()));
        out.writeByte (0);
    }

    // The second word of the header. The 9 are the 8 header bytes and the final zero: a block of
    // 509 bytes holds 500 of text.
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    return block;
}

juce::MemoryBlock wrapForVst3Host (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state (kVst3StateTag);
    // This is MemoryBlock's own text form, which begins with the byte count and a dot;
    // componentStateIn reads it with the matching call.
    state.createNewChildElement (kComponentTag)->addTextElement (componentState.toBase64Encoding());
    return toBinary (state);
}

std::optional<juce::MemoryBlock> componentStateIn (const juce::MemoryBlock& hostState)
{
    const auto xml = fromBinary (hostState);

    if (xml == nullptr || ! xml->hasTagName (kVst3StateTag))
        return std::nullopt;

    auto* component = xml->getChildByName (kComponentTag);
    juce::MemoryBlock block;

    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;

    return block;
}

std::unique_ptr<juce::XmlElement> readVarnelState (const juce::MemoryBlock& block)
{
    auto xml = fromBinary (block);
    return xml != nullptr && xml->getTagName() == "VARNEL" ? std::move (xml) : nullptr;
}

juce::MemoryBlock hostedStateIn (const juce::XmlElement& varnel, int slot)
{
    const auto setup = SavedSetup::fromXml (varnel, SavedSetup::parameterTreeType);
    // A slot outside 0 and 1 is tested before it is used as an index and gives an empty block, the
    // same answer as an unreadable document.
    return setup.has_value() && (slot == 0 || slot == 1) ? setup->states[(size_t) slot] : juce::MemoryBlock();
}

} // namespace varnel::render

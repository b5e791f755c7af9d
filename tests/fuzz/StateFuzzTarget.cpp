// Feeds arbitrary bytes to one long-lived processor's state restore, as a host
// restoring a damaged or foreign project would, and checks what must always hold.
#include "FuzzTarget.h"
#include "processor/StateBlock.h"
#include "processor/SavedSetup.h"
#include "processor/VarnelProcessor.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace varnel;

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "varnel_state_fuzzer: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

juce::String documentOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9) : juce::String();
}

/** Fails showing the two saved states that should have been equal. */
[[noreturn]] void failWith (const char* what, const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    std::fprintf (stderr, "expected: %s\nactual:   %s\n", documentOf (expected).toRawUTF8(), documentOf (actual).toRawUTF8());
    fail (what);
}

juce::MemoryBlock save (VarnelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

struct Harness
{
    // Declared first, destroyed last: the processor must be gone before the framework shuts down.
    juce::ScopedJuceInitialiser_GUI framework;
    VarnelProcessor processor;
    juce::MemoryBlock initialState = save (processor);
};

Harness& harness()
{
    static Harness instance;
    return instance;
}

/** Runs every queued message, then keeps pumping while a load is still being created. */
void settle (VarnelProcessor& processor)
{
    auto* messages = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    for (;;)
    {
        // Queued messages run in order, so everything posted so far runs before this one.
        bool reached = false;
        juce::MessageManager::callAsync ([&reached]
                                         { reached = true; });

        while (! reached)
            messages->runDispatchLoopUntil (0);

        if (processor.getLoadState() != VarnelProcessor::LoadState::loading)
            return;

        if (juce::Time::getMillisecondCounter() > deadline)
            fail ("a restored plug-in was still loading after 10 s");

        messages->runDispatchLoopUntil (1);
    }
}

/** Restores on the message thread (applied at once) or on another one (posted), as hosts do. */
void restore (VarnelProcessor& processor, const void* data, int size, bool fromOtherThread)
{
    if (fromOtherThread)
        std::thread ([&]
                     { processor.setStateInformation (data, size); })
            .join();
    else
        processor.setStateInformation (data, size);

    settle (processor);
}

void checkParameters (VarnelProcessor& processor)
{
    auto& tree = processor.getValueTreeState();

    for (auto* parameter : processor.getParameters())
    {
        // Written so that NaN fails too.
        if (const auto value = parameter->getValue(); ! (value >= 0.0f && value <= 1.0f))
            fail (("parameter " + juce::String (parameter->getParameterIndex()) + " left 0...1: " + juce::String (value)).toRawUTF8());

        // The raw value is what the audio path reads.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto raw = tree.getRawParameterValue (ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();

            if (! (raw >= range.start && raw <= range.end))
                fail (("raw value of \"" + ranged->getParameterID() + "\" out of range: " + juce::String (raw)).toRawUTF8());
        }
    }
}

/** A save writes one "PARAM" of each parameter, by id and value alone, and no name
    longer than the codec keeps, whatever the restore before it held. */
void checkSaved (const juce::MemoryBlock& saved, VarnelProcessor& processor)
{
    const auto xml = varnel::stateBlock::parse (saved.getData(), (int) saved.getSize());

    if (xml == nullptr)
        fail ("a save wrote a block the reader refuses");

    juce::StringArray ids;

    if (auto* params = xml->getChildByName (varnel::SavedSetup::parameterTreeType))
    {
        for (auto* param : params->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");

            if (! param->hasTagName ("PARAM") || param->getNumAttributes() != 2 || ! param->hasAttribute ("value") || processor.getValueTreeState().getParameter (id) == nullptr || ids.contains (id))
                fail (("a save wrote a parameter entry of another kind: " + param->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())).toRawUTF8());

            ids.add (id);
        }
    }

    if (auto* names = xml->getChildByName ("NAMES"))
        for (auto* n : names->getChildIterator())
            if (n->getStringAttribute ("name").length() > varnel::SavedSetup::maxNameLength)
                fail ("a save wrote a name longer than the codec keeps");
}

/** Where the XML text of a block lies, or nothing when the framework would read none. */
juce::Range<int> xmlTextOf (const std::uint8_t* data, int size)
{
    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto stored = (int) juce::ByteOrder::littleEndianInt (data + 4);
    return stored > 0 ? juce::Range<int> (8, 8 + juce::jmin (size - 8, stored)) : juce::Range<int>();
}

/** The continuation bytes a UTF-8 lead byte announces, or -1 for a byte that cannot lead. */
int continuationBytes (std::uint8_t lead)
{
    if (lead < 0x80)
        return 0;

    if (lead < 0xc2)
        return -1;

    if (lead < 0xe0)
        return 1;

    if (lead < 0xf0)
        return 2;

    return lead < 0xf5 ? 3 : -1;
}

/** True for UTF-8 in its one proper form: no overlong, surrogate or out-of-range sequence.
    The framework also accepts the improper forms, which do not survive being written again. */
bool isStrictUtf8 (const std::uint8_t* text, int length)
{
    for (int i = 0; i < length && text[i] != 0;)
    {
        const auto lead = text[i];
        const auto extra = continuationBytes (lead);

        if (extra < 0 || i + extra >= length)
            return false;

        juce::uint32 c = lead & (0x7fu >> extra);

        for (int k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

            c = (c << 6) | (text[i + k] & 0x3fu);
        }

        static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };

        if (c < smallest[extra] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
            return false;

        i += extra + 1;
    }

    return true;
}

/** False for an element that repeats an attribute: the parameter tree keeps both, its
    XML shows one, so such a restore cannot save what it holds. */
bool hasUniqueAttributes (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.addIfNotAlreadyThere (element.getAttributeName (i));

    if (names.size() != element.getNumAttributes())
        return false;

    for (auto* child : element.getChildIterator())
        if (! hasUniqueAttributes (*child))
            return false;

    return true;
}

/** True when the block would make a restore create a plug-in that really exists here. */
bool namesInstalledPlugin (const juce::XmlElement& root, VarnelProcessor& processor)
{
    auto* plugin = root.getChildByName ("PLUGIN");
    juce::PluginDescription description;

    if (plugin == nullptr || ! description.loadFromXml (*plugin))
        return false;

    // Asked of the format a restore would use.
    for (auto* format : processor.getFormatManager().getFormats())
        if (format->getName() == description.pluginFormatName && format->doesPluginStillExist (description))
            return true;

    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) INT_MAX)
        return -1;

    auto& [framework, processor, initialState] = harness();
    const auto length = (int) size;

    // Read as the restore reads it, with the same tag check: a block the reader refuses
    // must change nothing. The framework's parser alone would loop on some of them.
    const auto text = xmlTextOf (data, length);
    const auto xml = varnel::stateBlock::parse (data, length);
    const auto ours = xml != nullptr && xml->getTagName() == "VARNEL";
    const auto foreign = ! ours;

    // Only a document that the framework reads strictly has to survive a save and restore.
    const auto wellFormed = ours && isStrictUtf8 (data + text.getStart(), text.getLength()) && hasUniqueAttributes (*xml);

    // Installed plug-ins are not ours to fuzz: loading one would make the run slow,
    // depend on this machine and report their faults as ours.
    if (ours && namesInstalledPlugin (*xml, processor))
        return -1;

    for (const auto fromOtherThread : { false, true })
    {
        const auto before = save (processor);
        restore (processor, data, length, fromOtherThread);
        const auto after = save (processor);

        if (foreign && after != before)
            failWith ("a block that is not a \"VARNEL\" block changed the saved state", before, after);

        // Allows for every character of the block coming back as an XML character reference.
        if (after.getSize() > before.getSize() + 8 * size + 4096)
            fail (("a restore of " + juce::String (size) + " bytes grew the saved state from " + juce::String (before.getSize()) + " to " + juce::String (after.getSize()) + " bytes")
                      .toRawUTF8());

        checkParameters (processor);
        checkSaved (after, processor);

        if (wellFormed)
        {
            // What a restore leaves behind must restore to itself.
            restore (processor, after.getData(), (int) after.getSize(), false);

            if (const auto again = save (processor); again != after)
                failWith ("restoring a saved state did not give the same saved state back", after, again);

            checkParameters (processor);
        }
    }

    // What the framework made of a lenient reading must not stay for the next input.
    if (! foreign && ! wellFormed)
        restore (processor, initialState.getData(), (int) initialState.getSize(), false);

    return 0;
}

// Restoring a saved state: how long a hostile block of a size takes to be refused, beside
// how long a valid block of that size takes to restore. A refusal must never cost more.
#include "processor/StateBlock.h"
#include "support/FramedBlock.h"
#include "processor/VarnelProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace varnel;

namespace
{
juce::MemoryBlock framed (const std::string& text)
{
    return varnel::test::framedBlock (text);
}

std::string repeatedTo (const std::string& piece, size_t size)
{
    std::string s;
    s.reserve (size + piece.size());

    while (s.size() < size)
        s += piece;

    return s;
}

/** A project as the processor saves it: a missing plug-in whose own state fills the block. */
juce::MemoryBlock validBlock (size_t size)
{
    juce::XmlElement root ("VARNEL");
    root.setAttribute ("version", 1);
    root.setAttribute ("mode", 0);
    auto* plugin = root.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", "Gone");
    plugin->setAttribute ("format", "VST3");
    plugin->setAttribute ("file", "/nonexistent/Gone.vst3");

    juce::MemoryBlock state (size * 3 / 4);
    juce::Random random (1);
    random.fillBitsRandomly (state.getData(), state.getSize());
    root.createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

std::vector<std::pair<const char*, std::function<juce::MemoryBlock (size_t)>>> hostileBlocks()
{
    return {
        { "instruction, then text", [] (size_t n)
          { return framed ("<VARNEL version=\"1\">" + std::string (n, 'A') + "<?\?>A"); } },
        { "references in one value", [] (size_t n)
          { return framed ("<VARNEL a=\"" + repeatedTo ("&lt;", n) + "\"/>"); } },
        { "'&' without ';'", [] (size_t n)
          { return framed ("<VARNEL>" + repeatedTo ("&a", n) + "</VARNEL>"); } },
        { "elements of new names", [] (size_t n)
          {
              std::string s = "<VARNEL>";

              for (int i = 0; s.size() < n; ++i)
                  s += "<e" + std::to_string (i) + "/>";

              return framed (s + "</VARNEL>");
          } },
        { "deep nesting", [] (size_t n)
          { return framed ("<VARNEL>" + repeatedTo ("<A>", n)); } },
        { "random bytes", [] (size_t n)
          {
              juce::MemoryBlock block (n);
              juce::Random random (2);
              random.fillBitsRandomly (block.getData(), block.getSize());
              return block;
          } },
    };
}

double secondsToRestore (VarnelProcessor& processor, const juce::MemoryBlock& block)
{
    std::vector<double> times;

    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (block.getData(), (int) block.getSize());
        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (times.begin(), times.end());
    return times[1];
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    VarnelProcessor processor;

    // "hostile ms": the time to refuse the block, or, where the reader takes it (its
    // elements mean nothing to the processor), to apply it.
    std::printf ("%-26s %10s %8s %12s %12s %8s\n", "block", "bytes", "refused", "valid ms", "hostile ms", "ratio");

    for (const size_t size : { (size_t) 4 << 10, (size_t) 256 << 10, (size_t) 4 << 20, (size_t) 32 << 20 })
    {
        const auto valid = validBlock (size);
        const auto restore = secondsToRestore (processor, valid);

        for (const auto& [name, make] : hostileBlocks())
        {
            const auto block = make (valid.getSize());
            const auto refuse = secondsToRestore (processor, block);
            const auto refused = varnel::stateBlock::parse (block.getData(), (int) block.getSize()) == nullptr;
            std::printf ("%-26s %10zu %8s %12.3f %12.3f %8.2f\n", name, block.getSize(), refused ? "yes" : "no", restore * 1000.0, refuse * 1000.0, refuse / restore);
        }
    }

    return 0;
}

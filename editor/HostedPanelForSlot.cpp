#include "HostedPanel.h"

#include "VarnelEditor.h"
#include "catalogue/FormatNames.h"
#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Registry.h"
#include "processor/VarnelProcessor.h"

#include <map>

namespace varnel
{
namespace
{
/** The last plug-in's units: Dual mono asks twice in a row. Message thread. */
const std::map<juce::String, juce::String>& unitsOfPorts (const juce::String& pluginUri)
{
    static juce::String lastUri;
    static std::map<juce::String, juce::String> lastUnits;

    if (pluginUri != lastUri)
    {
        lastUnits = varnel::readLv2PortUnits (pluginUri, varnel::Lv2Registry::searchPath());
        lastUri = pluginUri;
    }

    return lastUnits;
}
} // namespace

std::unique_ptr<HostedPanel> makeHostedPanel (VarnelProcessor& processor, juce::AudioPluginInstance& instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto slot = processor.getNumInstances() > 1 && processor.getInstance (1) == &instance ? 1 : 0;
    const auto count = instance.getParameters().size();
    std::vector<ProxyParam*> proxies ((size_t) count, nullptr);

    // Parameters hosts cannot automate have no proxy, and in Stereo bank b goes on after a.
    for (int i = 0; i < count; ++i)
        proxies[(size_t) i] = processor.getProxyFor (slot, i);

    // The framework names no units for LV2 ports: their metadata does.
    std::vector<juce::String> units ((size_t) count);
    juce::PluginDescription description;
    instance.fillInPluginDescription (description);

    if (description.pluginFormatName == varnel::formatNames::lv2)
    {
        const auto& ofPorts = unitsOfPorts (description.fileOrIdentifier);

        for (int i = 0; i < count; ++i)
        {
            // The framework names a port's parameter after the port's symbol.
            const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.getParameters()[i]);
            const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();

            if (const auto found = ofPorts.find (id.fromFirstOccurrenceOf ("sym:", false, false)); id.startsWith ("sym:") && found != ofPorts.end())
                units[(size_t) i] = found->second;
        }
    }

    return std::make_unique<HostedPanel> (instance, proxies, units, slot == 1 ? VarnelEditor::sideColour : VarnelEditor::midColour);
}
} // namespace varnel

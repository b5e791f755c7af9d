#include "AudioUnitRegistry.h"

#include <AudioToolbox/AudioToolbox.h>
#import <AVFoundation/AVFoundation.h>

namespace varnel
{
namespace
{
AudioComponentDescription describe (const AudioUnitCodes& codes)
{
    AudioComponentDescription description {};
    description.componentType = codes.type;
    description.componentSubType = codes.subtype;
    description.componentManufacturer = codes.manufacturer;
    description.componentFlags = 0;
    description.componentFlagsMask = 0;
    return description;
}

class AppleAudioUnitRegistry final : public AudioUnitRegistry
{
public:
    std::optional<juce::String> findComponentName (const AudioUnitCodes& codes) override
    {
        const auto description = describe (codes);
        const auto component = AudioComponentFindNext (nullptr, &description);

        if (component == nullptr)
            return {};

        CFStringRef name = nullptr;
        const auto status = AudioComponentCopyName (component, &name);

        if (name == nullptr)
            return {};

        char buffer[512] = {};
        const auto converted = CFStringGetCString (name, buffer, sizeof (buffer), kCFStringEncodingUTF8);
        CFRelease (name);

        if (status != noErr || !converted)
            return {};

        return juce::String::fromUTF8 (buffer);
    }

    juce::StringArray tagsOfComponents (const AudioUnitCodes& codes) override
    {
        juce::StringArray tags;

        @autoreleasepool
        {
            auto* manager = [AVAudioUnitComponentManager sharedAudioUnitComponentManager];

            for (AVAudioUnitComponent* component in [manager componentsMatchingDescription: describe (codes)])
                for (NSString* tag in component.allTagNames)
                    tags.add (juce::String::fromUTF8 ([tag UTF8String]));
        }

        return tags;
    }
};
} // namespace

AudioUnitRegistry* systemAudioUnitRegistry()
{
    static AppleAudioUnitRegistry registry;
    return &registry;
}
} // namespace varnel

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace varnel::helper
{
/** A hosted instance's interface in an X11 window of the helper's own, made a child of the
    plug-in's window (its embedding area), which the plug-in's side embeds by the child's id.

    Sizes go both ways through the X server: the interface resizing itself resizes this
    window, which the plug-in's side sees as the embedded window's configure events; the
    plug-in's side resizing the embedded window reaches this one as a configure event of its
    own, and the interface is given that size (or keeps its own, when it cannot take it).

    Message thread only.
*/
class EditorWindow final : public juce::Component,
                           private juce::ComponentListener
{
public:
    /** The instance's interface in a window under `parent` (on the desktop for 0); nullptr
        when the instance gives no interface, or an empty one. */
    static std::unique_ptr<EditorWindow> open (juce::AudioPluginInstance& instance, std::uint64_t parent);

    ~EditorWindow() override;

    std::uint64_t getWindowId() const;

    void resized() override;

private:
    explicit EditorWindow (std::unique_ptr<juce::AudioProcessorEditor> interface);

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool following = false;

    JUCE_DECLARE_NON_COPYABLE (EditorWindow)
};
} // namespace varnel::helper

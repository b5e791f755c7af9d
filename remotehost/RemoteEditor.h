#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <memory>

namespace varnel::remotehost
{
class RemotePluginInstance;

/** A hosted plug-in's interface, shown by its helper in a window of the helper's own that
    this editor embeds: the helper makes its window a child of the embedding area's X11
    window, and the framework's embedding takes it in when the X server announces it.

    Sizes go both ways as the embedded window's configure events: the hosted interface
    resizing itself resizes this editor, and this editor resized resizes the helper's
    window, which hands the size on to the interface.

    A helper that dies takes its window with it: the embedding is let go at once, so that
    no X call names the dead window, and the area shows empty. Message thread only.
*/
class RemoteEditor final : public juce::AudioProcessorEditor,
                           private juce::ComponentListener,
                           private juce::Timer
{
public:
    /** The hosted interface in a new editor; nullptr if the helper shows none. */
    static RemoteEditor* open (RemotePluginInstance& instance);

    ~RemoteEditor() override;

    /** The helper's window, as the helper named it (0 once let go). */
    std::uint64_t getHelperWindow() const noexcept { return helperWindow; }

    /** Whether the helper's window is still embedded. */
    bool isEmbedding() const noexcept { return embedding != nullptr; }

    /** What the area shows where the helper's window is not. */
    static juce::Colour emptyColour() noexcept { return juce::Colour (0xff101217); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    explicit RemoteEditor (RemotePluginInstance& instance);

    bool openInHelper();
    void letGo();
    void timerCallback() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    RemotePluginInstance& remote;
    std::unique_ptr<juce::XEmbedComponent> embedding;
    // An embedding let go after a crash, deleted with the editor: by then the X server has
    // told it that the helper's window is gone.
    std::unique_ptr<juce::XEmbedComponent> letGoOf;
    std::uint64_t helperWindow = 0;
    bool following = false;

    JUCE_DECLARE_NON_COPYABLE (RemoteEditor)
};
} // namespace varnel::remotehost

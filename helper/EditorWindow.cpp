#include "helper/EditorWindow.h"

namespace varnel::helper
{
std::unique_ptr<EditorWindow> EditorWindow::open (juce::AudioPluginInstance& instance, std::uint64_t parent)
{
    if (! instance.hasEditor())
        return nullptr;

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    // Some OpenGL interfaces come back empty and fail later: no interface, then.
    if (editor == nullptr || editor->getWidth() <= 0 || editor->getHeight() <= 0)
        return nullptr;

    std::unique_ptr<EditorWindow> window (new EditorWindow (std::move (editor)));
    window->addToDesktop (0, parent != 0 ? (void*) (juce::pointer_sized_uint) parent : nullptr);
    window->setVisible (true);

    if (window->getPeer() == nullptr)
        return nullptr;

    return window;
}

EditorWindow::EditorWindow (std::unique_ptr<juce::AudioProcessorEditor> interface)
    : editor (std::move (interface))
{
    setOpaque (true);
    setSize (editor->getWidth(), editor->getHeight());
    addAndMakeVisible (*editor);
    editor->addComponentListener (this);
}

EditorWindow::~EditorWindow()
{
    editor->removeComponentListener (this);
    // The interface goes before its window, as a host's plug-in window does it.
    editor.reset();
    removeFromDesktop();
}

std::uint64_t EditorWindow::getWindowId() const
{
    auto* peer = getPeer();
    return peer != nullptr ? (std::uint64_t) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

void EditorWindow::resized()
{
    if (following)
        return;

    // The plug-in's side resized the window: the interface takes the size if it can, and
    // where it keeps another, the window follows it back.
    const juce::ScopedValueSetter<bool> guard (following, true);
    editor->setBounds (getLocalBounds());

    if (editor->getBounds() != getLocalBounds())
        setSize (editor->getWidth(), editor->getHeight());
}

void EditorWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized || following)
        return;

    // The interface resized itself.
    const juce::ScopedValueSetter<bool> guard (following, true);
    editor->setTopLeftPosition (0, 0);
    setSize (editor->getWidth(), editor->getHeight());
}
} // namespace varnel::helper

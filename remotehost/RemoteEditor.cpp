#include "remotehost/RemoteEditor.h"

#include "remotehost/DisplayFlush.h"
#include "remotehost/RemotePluginInstance.h"

namespace varnel::remotehost
{
using namespace varnel::remote;

RemoteEditor* RemoteEditor::open (RemotePluginInstance& instance)
{
    if (! instance.getHelper().isAlive())
        return nullptr;

    std::unique_ptr<RemoteEditor> editor (new RemoteEditor (instance));
    return editor->openInHelper() ? editor.release() : nullptr;
}

RemoteEditor::RemoteEditor (RemotePluginInstance& instance)
    : AudioProcessorEditor (instance)
    , remote (instance)
    , embedding (std::make_unique<juce::XEmbedComponent> (false, true))
{
    setOpaque (true);
}

RemoteEditor::~RemoteEditor()
{
    stopTimer();

    // The embedding goes first: it gives the helper's window back to the root, so that
    // the helper closes a window of its own, not one inside this process's.
    if (embedding != nullptr)
    {
        embedding->removeComponentListener (this);
        embedding.reset();

        Ack ack;
        auto& helper = remote.getHelper();

        if (helper.isAlive())
            helper.call (MessageType::closeEditor, SlotRequest { remote.getSlot() }, ack, helper.getOptions().controlTimeoutMs);
    }

    letGoOf.reset();
}

bool RemoteEditor::openInHelper()
{
    auto& helper = remote.getHelper();
    OpenEditorRequest request;
    request.slot = remote.getSlot();
    request.parent = (std::uint64_t) embedding->getHostWindowID();
    EditorReply reply;

    // The helper makes its window inside this one, which must be on the X server by then.
    flushDisplay();

    if (! helper.call (MessageType::openEditor, request, reply, helper.getOptions().controlTimeoutMs) || ! reply.ok || reply.width <= 0 || reply.height <= 0)
        return false;

    helperWindow = reply.window;
    setSize (reply.width, reply.height);
    embedding->setVisible (true);
    embedding->addComponentListener (this);
    visibilityChanged();
    startTimerHz (20);
    return true;
}

void RemoteEditor::paint (juce::Graphics& g)
{
    g.fillAll (emptyColour());
}

void RemoteEditor::resized()
{
    if (embedding == nullptr || following)
        return;

    const juce::ScopedValueSetter<bool> guard (following, true);
    embedding->setBounds (getLocalBounds());
}

void RemoteEditor::visibilityChanged()
{
    if (embedding == nullptr)
        return;

    // The framework's embedding keeps its window on screen whatever the component's
    // visibility: it is on this editor only while the editor is visible, so that a hidden
    // interface (Dual mono's other one, in the same place) is off screen.
    const auto onThis = embedding->getParentComponent() == this;

    if (isVisible() && ! onThis)
    {
        addChildComponent (*embedding);
        resized();
    }
    else if (! isVisible() && onThis)
    {
        removeChildComponent (embedding.get());
    }
}

void RemoteEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The helper's window resized itself, as its interface did.
    if (! wasResized || following || embedding == nullptr)
        return;

    const juce::ScopedValueSetter<bool> guard (following, true);
    setSize (embedding->getWidth(), embedding->getHeight());
}

void RemoteEditor::timerCallback()
{
    if (! remote.getHelper().isAlive())
        letGo();
}

void RemoteEditor::letGo()
{
    stopTimer();

    if (embedding == nullptr)
        return;

    // Taken off the window, the embedding hides its area and touches only its own window.
    embedding->removeComponentListener (this);
    removeChildComponent (embedding.get());
    letGoOf = std::move (embedding);
    helperWindow = 0;
    repaint();
}
} // namespace varnel::remotehost

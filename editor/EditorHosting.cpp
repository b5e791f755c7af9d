// The hosted plug-ins' interfaces: kept in step with the processor's instances, and
// the window sized around the one that is shown.
#include "VarnelEditor.h"

#include "HostedPanel.h"
#include "catalogue/CategoryMemory.h"
#include "processor/VarnelProcessor.h"

namespace varnel
{
void VarnelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromProcessor();
}

void VarnelEditor::visibilityChanged()
{
    buildInterfacesIfShown();
}

void VarnelEditor::parentHierarchyChanged()
{
    buildInterfacesIfShown();
}

juce::AudioPluginInstance* VarnelEditor::instanceToShow (int slot) const
{
    // A crashed plug-in's interface is gone: its area shows the crash and the restart.
    if (processor.isSwapping() || slot >= processor.getNumInstances() || (processor.hasPlugin() && processor.hasCrashed()))
        return nullptr;

    return processor.getInstance (slot);
}

bool VarnelEditor::interfacesAreBehind() const
{
    if (processor.isSwapping())
        return false;

    for (int i = 0; i < 2; ++i)
        if (instanceToShow (i) != hostedInstances[(size_t) i])
            return true;

    return false;
}

void VarnelEditor::buildInterfacesIfShown()
{
    // The cheap test first: whether the window is showing is a question to the window system.
    if (interfacesAreBehind() && isShowing())
        refreshFromProcessor();
}

std::unique_ptr<juce::AudioProcessorEditor> VarnelEditor::createInterfaceFor (juce::AudioPluginInstance& instance)
{
    // Embedded interfaces need a display; without one they crash the framework's X code.
    const auto canEmbed = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    const varnel::HostingGuard::Scoped access (processor.getHostingGuard());
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    if (canEmbed && instance.hasEditor())
    {
        editor.reset (instance.createEditorIfNeeded());

        // Some OpenGL interfaces come back empty here and fail later: show the panel instead.
        if (editor != nullptr && (editor->getWidth() <= 0 || editor->getHeight() <= 0))
            editor.reset();
    }

    if (editor == nullptr)
        editor = makeHostedPanel (processor, instance);

    return editor;
}

void VarnelEditor::followHostedPanels()
{
    for (auto& e : hostedEditors)
        if (auto* panel = dynamic_cast<HostedPanel*> (e.get()))
            panel->refreshValues();
}

void VarnelEditor::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto dual = processor.getMode() == varnel::Mode::dualMono;
    stereoTab.setToggleState (! dual, juce::dontSendNotification);
    dualMonoTab.setToggleState (dual, juce::dontSendNotification);

    const auto fieldText = processor.hasPlugin() ? processor.getChosenDescription().name : juce::String ("Choose a plugin...");

    if (pluginField.getButtonText() != fieldText)
    {
        pluginField.setButtonText (fieldText);
        pluginField.repaint();
    }

    statusText = processor.getStatusText();

    // Hosts also create editors that they never show (to ask whether there is one):
    // a hosted interface, with its windows, is made only for a window on screen.
    const auto showing = isShowing();

    for (int i = 0; i < 2; ++i)
    {
        const auto slot = (size_t) i;
        auto* inst = instanceToShow (i);

        if (inst == hostedInstances[slot])
            continue;

        // An interface never outlives the instance it was made for.
        if (hostedEditors[slot] != nullptr)
        {
            const varnel::HostingGuard::Scoped access (processor.getHostingGuard());
            hostedEditors[slot]->removeComponentListener (this);
            hostedEditors[slot].reset();
        }

        hostedInstances[slot] = showing ? inst : nullptr;

        if (hostedInstances[slot] == nullptr)
            continue;

        juce::PluginDescription description;
        inst->fillInPluginDescription (description);
        varnel::rememberCategory (description);

        hostedEditors[slot] = createInterfaceFor (*inst);
        addChildComponent (*hostedEditors[slot]);
        hostedEditors[slot]->addComponentListener (this);
    }

    const auto crashed = processor.hasPlugin() && processor.hasCrashed();

    if (crashed != restartButton.isVisible())
    {
        restartButton.setButtonText ("Restart " + processor.getChosenDescription().name);
        restartButton.setVisible (crashed);
        resized();
        repaint();
    }

    linkButton.setVisible (dual);
    linkButton.setToggleState (processor.isLinked(), juce::dontSendNotification);
    interfaceTabs[0].setVisible (dual);
    interfaceTabs[1].setVisible (dual);

    relabel();
    selectInterface (dual ? selectedInterface : 0);
}

void VarnelEditor::selectInterface (int index)
{
    selectedInterface = index;
    interfaceTabs[0].setToggleState (index == 0, juce::dontSendNotification);
    interfaceTabs[1].setToggleState (index == 1, juce::dontSendNotification);

    for (int i = 0; i < 2; ++i)
        if (auto& e = hostedEditors[(size_t) i])
            e->setVisible (index == i && shortcutsPanel == nullptr);

    {
        const juce::ScopedValueSetter<bool> guard (fittingSize, true);
        fitToInterface();
    }

    repaint();
}

void VarnelEditor::fitToInterface()
{
    auto width = kBaseWidth;
    auto height = kHeightWithoutInterface;

    if (auto* e = hostedEditors[(size_t) selectedInterface].get())
    {
        width = juce::jmax (kBaseWidth, e->getWidth());
        height = e->getHeight() + kInterfaceTop;
    }

    if (width == getWidth() && height == getHeight())
        resized();
    else
        setSize (width, height);

    repaint();
}

void VarnelEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized || fittingSize)
        return;

    const juce::ScopedValueSetter<bool> guard (fittingSize, true);
    fitToInterface();
}
} // namespace varnel

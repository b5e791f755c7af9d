// The plug-in chooser, the "..." menu and the shortcuts panel.
#include "VarnelEditor.h"

#include "catalogue/FormatNames.h"
#include "lookandfeel/FrostedBackdrop.h"
#include "processor/VarnelProcessor.h"

namespace varnel
{
VarnelEditor::Catalogue VarnelEditor::buildCatalogue()
{
    // Inside this member the plain name would find the member itself, which takes no argument, so
    // the namespace is spelt out.
    return varnel::buildCatalogue (processor.getFormatManager());
}

// Makes one sub-menu for each format group, holding its categories first and its makers second.
// The item ids are copied from the catalogue as they stand, so the ids the menu hands back have a
// meaning only together with this same catalogue.
juce::PopupMenu VarnelEditor::makePluginMenu (const Catalogue& catalogue)
{
    const auto chosen = processor.hasPlugin();
    const auto currentName = chosen ? processor.getChosenDescription().name : juce::String();

    // Exact, case-sensitive names: the format and the maker play no part.
    const auto ticks = [&] (const juce::String& name)
    { return chosen && name == currentName; };

    // One sub-menu of plug-ins, by category or by maker, ticked where the chosen one is.
    const auto addSubMenu = [&] (juce::PopupMenu& parent, const juce::String& label, const auto& entries)
    {
        juce::PopupMenu sub;
        sub.setLookAndFeel (&menuLookAndFeel);
        auto anyTicked = false;

        for (const auto& [name, itemId] : entries)
        {
            sub.addItem (itemId, name, true, ticks (name));
            // One ticked plug-in is enough to tick the sub-menu's own line, so the chosen plug-in
            // can be found from one level up.
            anyTicked = anyTicked || ticks (name);
        }

        parent.addSubMenu (label, sub, true, nullptr, anyTicked);
    };

    juce::PopupMenu root;
    root.setLookAndFeel (&menuLookAndFeel);

    for (const auto& group : catalogue.groups)
    {
        juce::PopupMenu formatMenu;
        formatMenu.setLookAndFeel (&menuLookAndFeel);
        formatMenu.addSectionHeader ("Category");

        // Walks the fixed list of names rather than the map, so that categories appear in the
        // list's order. One the group lacks is left out, and a category in the map but not in the
        // list would not be shown.
        for (const auto* categoryName : Catalogue::kCategoryNames)
            if (const auto found = group.byCategory.find (categoryName); found != group.byCategory.end())
                addSubMenu (formatMenu, categoryName, found->second);

        formatMenu.addSeparator();
        formatMenu.addSectionHeader ("Manufacturer");

        for (const auto& [maker, names] : group.byMaker)
            addSubMenu (formatMenu, maker, names);

        // The format's own line is not ticked: the tick stops at the category or the maker.
        root.addSubMenu (group.label, formatMenu, true, nullptr, false);
    }

    // A first read still under way lists nothing yet: say so rather than show no format.
    for (const auto& formatName : catalogue.formatsStillBeingRead)
        if (std::none_of (catalogue.groups.begin(), catalogue.groups.end(), [&] (const auto& group)
                          { return group.label == formatName; }))
            root.addItem (kStillReadingItemId, formatName + " plug-ins are still being read...", false, false);

    // These lines are information, added disabled so that they cannot be picked. That is why they
    // can share one id with the lines above.
    for (const auto& line : catalogue.unreadable)
        root.addItem (kStillReadingItemId, line, false, false);

    if (chosen)
    {
        // Added as an item: the framework drops a separator that would open a menu.
        juce::PopupMenu::Item separator;
        separator.isSeparator = true;
        root.addItem (std::move (separator));
        root.addItem (kTakeOutItemId, "Take the plugin out", true, false);
    }

    return root;
}

// Gives the callback for the menu made from this catalogue. The menu answers later, so the
// callback holds the editor weakly, as it may have been closed by then, and shares ownership of
// the catalogue, whose entries would otherwise go when pluginMenu() returns.
std::function<void (int)> VarnelEditor::pluginMenuHandler (std::shared_ptr<const Catalogue> catalogue)
{
    return [safeThis = juce::Component::SafePointer<VarnelEditor> (this), catalogue] (int id)
    {
        auto* self = safeThis.getComponent();

        // JUCE reports a menu dismissed without a choice as 0.
        if (self == nullptr || id <= 0)
            return;

        // Tested before the range check below, because this id is not a position in the catalogue.
        if (id == kTakeOutItemId)
        {
            self->processor.removePlugin();
            return;
        }

        // Ids count from 1 and positions from 0: with three entries, id 3 reads entries[2] and id
        // 4 is turned away here.
        if (id > (int) catalogue->entries.size())
            return;

        const auto& entry = catalogue->entries[(size_t) (id - 1)];
        self->pick (entry.formatName, entry.fileOrIdentifier, entry.name);
    };
}

void VarnelEditor::pluginMenu()
{
    // One catalogue serves both the menu and its callback. Building it again when the answer comes
    // could put another plug-in behind the same id, as formats may have finished being read
    // meanwhile.
    auto catalogue = std::make_shared<const Catalogue> (buildCatalogue());
    auto menu = makePluginMenu (*catalogue);
    menu.showMenuAsync (menuOptionsFor (menuLookAndFeel, &pluginField, runsAsAuV3), pluginMenuHandler (catalogue));
}

// The way by which each case of pick() and the bundle menu reach the processor. The mode in use is
// passed along, so that choosing another plug-in keeps it.
void VarnelEditor::loadDescription (const juce::PluginDescription& description)
{
    processor.loadPlugin (description, processor.getMode(), {}, {}, false);
}

// Answers the menu that pick() shows for a file with several plug-ins. The array owns the
// descriptions, so the callback shares it to keep them alive until the choice is made.
std::function<void (int)> VarnelEditor::bundleMenuHandler (std::shared_ptr<const juce::OwnedArray<juce::PluginDescription>> found)
{
    return [safeThis = juce::Component::SafePointer<VarnelEditor> (this), found] (int id)
    {
        if (auto* self = safeThis.getComponent(); self != nullptr && id > 0 && id <= found->size())
            self->loadDescription (*(*found)[id - 1]);
    };
}

// Turns a menu entry into a description to load. Three cases fill one in from the entry's own
// texts without asking the format here. Otherwise the format searches the file: no result sets the
// status text, one is loaded at once, and several open a second menu.
void VarnelEditor::pick (const juce::String& formatName, const juce::String& fileOrIdentifier, const juce::String& name)
{
    // An Audio Unit is named by its identifier alone; asking the format would load it.
    if (formatName == varnel::formatNames::audioUnit)
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = formatName;
        description.fileOrIdentifier = fileOrIdentifier;
        loadDescription (description);
        return;
    }

    // Nor is an LV2 plug-in, named by its URI: asking the format would build its world here.
    if (formatName == varnel::formatNames::lv2)
    {
        loadDescription (varnel::lv2Description (fileOrIdentifier, name));
        return;
    }

    // In a helper process, the helper scans a VST3 bundle for the class of that name: a
    // module that crashes as it is scanned costs the load, not the host.
    if (formatName == juce::VST3PluginFormat::getFormatName() && processor.runsInOwnProcess())
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = formatName;
        description.fileOrIdentifier = fileOrIdentifier;
        loadDescription (description);
        return;
    }

    // Shared rather than local, since the second menu's callback may need it after this method has
    // returned.
    auto found = std::make_shared<juce::OwnedArray<juce::PluginDescription>>();

    {
        // The LV2 format reads its shared world, which a host thread may be using.
        const varnel::HostingGuard::Scoped access (processor.getHostingGuard());

        // The guard covers only this search. The closing brace releases it before anything below
        // loads a plug-in or shows a menu.
        for (auto* format : processor.getFormatManager().getFormats())
            if (format->getName() == formatName)
                format->findAllTypesForFile (*found, fileOrIdentifier);
    }

    if (found->isEmpty())
    {
        statusText = name + " could not be opened";
        repaint();
        return;
    }

    if (found->size() == 1)
    {
        loadDescription (*found->getFirst());
        return;
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);

    // Numbered from 1, as 0 means dismissed; bundleMenuHandler() takes the 1 off again.
    for (int i = 0; i < found->size(); ++i)
        menu.addItem (i + 1, found->getUnchecked (i)->name, true, false);

    menu.showMenuAsync (menuOptionsFor (menuLookAndFeel, &pluginField, runsAsAuV3), bundleMenuHandler (found));
}

//==============================================================================
juce::PopupMenu VarnelEditor::buildMainMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (kShortcutsItemId, juce::String::fromUTF8 ("Shortcuts\xe2\x80\xa6"), true, false);
    menu.addItem (kOwnProcessItemId, "Run the plugin in its own process", true, processor.runsInOwnProcess());

    // Offered only after a crash, and only while a plug-in is still chosen, since the label needs
    // its name.
    if (processor.hasPlugin() && processor.hasCrashed())
        menu.addItem (kRestartItemId, "Restart " + processor.getChosenDescription().name, true, false);

    // Information only: picking an entry does nothing.
    juce::PopupMenu slots;
    const auto entries = processor.getSlotMap();

    // Slot 5 gets the id kSlotMapItems + 5. These ids must stay clear of those tested in
    // mainMenuHandler(), or picking a line here would set off an action.
    for (const auto& entry : entries)
        slots.addItem (kSlotMapItems + entry.slot, "Slot " + juce::String (entry.slot) + juce::String::fromUTF8 ("  \xc2\xb7  ") + entry.name);

    // A disabled line explains the empty list instead of leaving a sub-menu with nothing in it.
    if (entries.empty())
        slots.addItem (kSlotMapItems, "No plugin parameters mapped", false, false);

    menu.addSubMenu ("Slot map", slots);
    return menu;
}

void VarnelEditor::showMenu()
{
    auto menu = buildMainMenu();
    menu.setLookAndFeel (&menuLookAndFeel);

    menu.showMenuAsync (menuOptionsFor (menuLookAndFeel, &dotsButton, true), mainMenuHandler());
}

// Acts on three ids and lets the others fall through, among them 0 for a dismissed menu and the
// lines of the slot map. The process setting is read when the answer comes, so the switch turns
// over the state of that moment, not the one ticked when the menu opened.
std::function<void (int)> VarnelEditor::mainMenuHandler()
{
    return [safeThis = juce::Component::SafePointer<VarnelEditor> (this)] (int result)
    {
        auto* self = safeThis.getComponent();

        if (self == nullptr)
            return;

        if (result == kShortcutsItemId)
            self->showShortcuts();
        else if (result == kOwnProcessItemId)
            self->processor.setOwnProcess (! self->processor.runsInOwnProcess());
        else if (result == kRestartItemId)
            self->processor.restartPlugin();
    };
}

void VarnelEditor::showShortcuts()
{
    // The pointer doubles as the open flag: a second request leaves the panel on show as it is.
    if (shortcutsPanel != nullptr)
        return;

    shortcutsPanel = std::make_unique<ShortcutsPanel> (ShortcutsPanel::editorRows());
    // The editor as it looks before the panel covers it.
    shortcutsPanel->backdrop = makeFrostedBackdrop (createComponentSnapshot (getLocalBounds(), true, 1.0f));

    // The request comes from inside the panel's own handlers: remove it later.
    shortcutsPanel->onClose = [safeThis = juce::Component::SafePointer<VarnelEditor> (this)]
    {
        juce::MessageManager::callAsync ([safeThis]
                                         {
                                             auto* self = safeThis.getComponent();

                                             // Checked when the call runs, not when it is posted:
                                             // the editor may have gone, or an earlier of two
                                             // close requests may already have removed the panel.
                                             if (self == nullptr || self->shortcutsPanel == nullptr)
                                                 return;

                                             self->removeChildComponent (self->shortcutsPanel.get());
                                             self->shortcutsPanel.reset();
                                             self->selectInterface (self->selectedInterface); });
    };

    // addChildComponent() leaves visibility as it finds it, so the panel is made visible
    // explicitly.
    shortcutsPanel->setVisible (true);
    addChildComponent (*shortcutsPanel);
    shortcutsPanel->toFront (false);
    selectInterface (selectedInterface);
    // Called by hand, because the editor's size has not changed and JUCE would not call it.
    resized();
    // Comes last: JUCE gives the keyboard only to a component that is already showing.
    shortcutsPanel->grabKeyboardFocus();
}
} // namespace varnel

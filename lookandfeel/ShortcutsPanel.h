#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace varnel
{
/** An overlay over the whole editor with a floating glass card listing the mouse
    shortcuts. It never deletes itself: it asks its owner through onClose, which
    must defer the removal (the request comes from inside its own handlers).
*/
class ShortcutsPanel : public juce::Component
{
public:
    using Rows = std::vector<std::pair<juce::String, juce::String>>;

    explicit ShortcutsPanel (Rows rows);
    ~ShortcutsPanel() override;

    /** Called when the panel asks to be closed; empty means nothing happens. */
    std::function<void()> onClose;

    /** Blurred snapshot of what the panel covers; may be null. */
    juce::Image backdrop;

    /** Key text and description, in display order. */
    Rows rows;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The eight rows the editor shows, with this build's modifier key. */
    static Rows editorRows();

#if JUCE_MAC || JUCE_IOS
    static constexpr bool isMacBuild = true;
#else
    static constexpr bool isMacBuild = false;
#endif

    /** The key text of the row that returns a fader to 0 dB with a modifier click. */
    static juce::String modifierClickKey (bool mac);

    /** The card's bounds in a panel of the given size; it may reach outside the panel. */
    static juce::Rectangle<float> cardBounds (float width, float height, int numRows);

    enum class Hit
    {
        closeMark,
        card,
        outside
    };

    /** What a click at `position` falls on, for a card at `card`. */
    static Hit hitAt (juce::Rectangle<float> card, juce::Point<float> position);

private:
    void requestClose();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutsPanel)
};
} // namespace varnel

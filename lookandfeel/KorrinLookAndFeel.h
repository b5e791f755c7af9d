#pragma once

#include "Style.h"

namespace varnel
{
namespace korrin
{
/** The program's visual language for every framework control: glass surfaces,
    pill buttons, switch toggles, hairline sliders and dark rounded menus.
    What is not overridden here keeps the V4 dark scheme's behaviour.
*/
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    /** True when a font style name holds the whole word "Bold" ("Bold Italic", not "SemiBold"). */
    static bool styleIsBold (const juce::String& styleName);

protected:
    /** Menu rows and headers at a metric scale; the base draws them at 1, the
        glass menus larger, with a chevron on sub-menu rows. */
    void drawScaledMenuItem (juce::Graphics&, juce::Rectangle<int> area, bool isSeparator, bool isActive,
                             bool isHighlighted, bool isTicked, bool showSubMenuChevron,
                             const juce::String& text, float scale);
    void drawScaledSectionHeader (juce::Graphics&, juce::Rectangle<int> area, const juce::String& sectionName,
                                  float scale);

    const Palette* palette = &defaultPalette;

private:
    void applyPalette();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace korrin
} // namespace varnel

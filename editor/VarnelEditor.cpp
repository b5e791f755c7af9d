/*
 * Lays out, paints and updates the plug-in window around the hosted interfaces. Layout and
 * painting work in unscaled units: resized places the controls and stores text areas in drawn, and
 * paint uses those areas under the same kUiScale that the controls get as a transform. Clicks
 * change the processor or its parameters, and the view follows through attachments, change
 * messages and a 100 ms timer that polls latency, late blocks and the listen choice. The
 * destructor ends these connections before the members go, since they refer back to this object.
 */
#include "VarnelEditor.h"

#include "DesktopScale.h"
#include "HostedPanel.h"
#include "ValueText.h"

#include "lookandfeel/Icons.h"
#include "lookandfeel/Style.h"
#include "processor/VarnelProcessor.h"

#include <cmath>

namespace varnel
{
namespace
{
const juce::String msOffTooltip ("Off: no M/S matrix, the hosted plugin processes left and right as they come.");

/** A colour with red, green and blue scaled by 0.8 and truncated, alpha kept. */
juce::Colour dimmed (juce::Colour c)
{
    // The product is an int, so 255 * 8 does not wrap; 255 becomes 204.
    const auto scale = [] (juce::uint8 v)
    { return (juce::uint8) (v * 8 / 10); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

} // namespace

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

//==============================================================================
VarnelEditor::VarnelEditor (VarnelProcessor& p)
    : VarnelEditor (p, p.getStartupHooks())
{
}

VarnelEditor::VarnelEditor (VarnelProcessor& p, const varnel::StartupHooks& hooks)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , runsAsAuV3 (p.wrapperType == juce::AudioProcessor::wrapperType_AudioUnitv3)
{
    menuLookAndFeel.owner = this;
    menuLookAndFeel.scale = kUiScale;
    setLookAndFeel (&menuLookAndFeel);

    addFaders();
    addTabs();
    addListenButtons();
    addSwitches();
    addPresets();
    // setSize calls resized, which measures button texts and places the faders, so it comes after
    // the add methods. The startup hooks need the attachments made there, through which a changed
    // parameter reaches its button.
    setSize (kBaseWidth, 358);
    applyStartupHooks (hooks);

    // A plug-in's window stays at 1 on a scaled desktop unless the host scales it.
    if (const auto scale = desktopScale(); scale != 1.0)
        setScaleFactor ((float) scale);

    // The installed plug-ins' metadata is read in the background while the window
    // opens, so that the first click on the chooser does not wait for it.
    varnel::prepareCatalogue (processor.getFormatManager());
    varnel::dumpCatalogueIfRequested (hooks.catalogueDumpPath, [this]
                                      { return buildCatalogue(); });

    dotsButton.setMouseClickGrabsKeyboardFocus (false);
    dotsButton.onClick = [this]
    { showMenu(); };
    addAndMakeVisible (dotsButton);

    restartButton.setMouseClickGrabsKeyboardFocus (false);
    restartButton.onClick = [this]
    { processor.restartPlugin(); };
    addChildComponent (restartButton);

    // A broadcaster reports later changes only, so the state that already holds is fetched once by
    // hand.
    processor.addChangeListener (this);
    refreshFromProcessor();

    startTimer (100);

    if (hooks.showShortcuts)
        showShortcuts();
}

void VarnelEditor::addFaders()
{
    auto& state = processor.getValueTreeState();

    for (size_t i = 0; i < gainSliders.size(); ++i)
    {
        auto& slider = gainSliders[i];
        auto& label = valueLabels[i];

        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setColour (juce::Slider::trackColourId, i % 2 == 0 ? midColour : sideColour);
        slider.setDoubleClickReturnValue (true, 0.0);
        addAndMakeVisible (slider);

        // The attachment gives the slider its range and current value before the callback below is
        // set, so the first text has to be written by the call at the end of the loop.
        if (state.getParameter (kGainParamIds[i]) != nullptr)
            gainAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, kGainParamIds[i], slider);

        label.setFont (korrin::uiFont (26.0f, true));
        label.setJustificationType (juce::Justification::centredRight);
        label.setBorderSize (juce::BorderSize<int> (0));
        label.setMinimumHorizontalScale (0.6f);
        label.setEditable (false, true, false);
        addAndMakeVisible (label);

        slider.onValueChange = [&slider, &label]
        { label.setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification); };

        // What stays on screen is the parameter's own text for the value the fader took.
        label.onTextChange = [&slider, &label]
        {
            // setValue fits the typed value to the fader's range, so what is shown may differ from
            // what was typed. If the fader did not move it sends no notification, and the direct
            // call below then replaces the typed text.
            slider.setValue (slider.getValueFromText (label.getText()), juce::sendNotificationSync);
            slider.onValueChange();
        };

        slider.onValueChange();
    }
}

void VarnelEditor::addTabs()
{
    for (auto* b : std::initializer_list<juce::Button*> { &pluginField, &interfaceTabs[0], &interfaceTabs[1], &stereoTab, &dualMonoTab })
    {
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    pluginField.onClick = [this]
    { pluginMenu(); };

    interfaceTabs[0].litColour = dimmed (midColour);
    interfaceTabs[1].litColour = dimmed (sideColour);
    interfaceTabs[0].onClick = [this]
    { selectInterface (0); };
    interfaceTabs[1].onClick = [this]
    { selectInterface (1); };

    stereoTab.litColour = korrin::whiteAlpha (0x29);
    dualMonoTab.litColour = korrin::whiteAlpha (0x29);
    stereoTab.icon = iconStereo;
    dualMonoTab.icon = iconDualMono;
    stereoTab.setTooltip ("Stereo: one instance of the plugin, fed Mid and Side as a pair");
    dualMonoTab.setTooltip ("Dual mono: one instance for Mid, one for Side");
    stereoTab.onClick = [this]
    { processor.setMode (varnel::Mode::stereo); };
    dualMonoTab.onClick = [this]
    { processor.setMode (varnel::Mode::dualMono); };
}

void VarnelEditor::addListenButtons()
{
    listenButtons[0].litColour = midColour;
    listenButtons[1].litColour = sideColour;
    listenButtons[0].onClick = [this]
    { listenClicked (varnel::Listen::mid); };
    listenButtons[1].onClick = [this]
    { listenClicked (varnel::Listen::side); };

    for (auto& b : listenButtons)
    {
        b.setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    updateListenButtons();
}

// Bypass and M/S are parameters and hang on attachments, which listen to the button separately, so
// msButton's onClick stays free for relabel. Link has no attachment: its click hands the new state
// to the processor directly, and the button starts hidden.
void VarnelEditor::addSwitches()
{
    auto& state = processor.getValueTreeState();
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, varnel::ids::bypass, bypassButton);
    addAndMakeVisible (bypassButton);
    msAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, varnel::ids::ms, msButton);
    msButton.setTooltip (msOffTooltip);
    msButton.onClick = [this]
    { relabel(); };
    addAndMakeVisible (msButton);

    linkButton.setTooltip ("Link: an edit on one instance is applied to the other as well");
    linkButton.onClick = [this]
    { processor.setLinked (linkButton.getToggleState()); };
    addChildComponent (linkButton);
}

// An unset hook leaves its parameter alone. The listen buttons have no attachment, so they are
// updated by hand instead of at the next timer tick.
void VarnelEditor::applyStartupHooks (const varnel::StartupHooks& hooks)
{
    if (hooks.ms.has_value())
        setParameterAtStart (varnel::ids::ms, *hooks.ms, true);

    if (hooks.listen.has_value())
    {
        setParameterAtStart (varnel::ids::listen, *hooks.listen, false);
        updateListenButtons();
    }
}

VarnelEditor::~VarnelEditor()
{
    stopTimer();
    // Open menus draw with menuLookAndFeel and must not outlive it.
    juce::PopupMenu::dismissAllActiveMenus();
    shortcutsPanel.reset();
    processor.removeChangeListener (this);

    const varnel::HostingGuard::Scoped access (processor.getHostingGuard());

    for (auto& e : hostedEditors)
    {
        // Unhooked before the editor is deleted, or its deletion would call back into this
        // half-destroyed window.
        if (e != nullptr)
            e->removeComponentListener (this);

        e.reset();
    }

    // menuLookAndFeel is a member and is destroyed after this body, and JUCE requires that no
    // component still uses it by then.
    setLookAndFeel (nullptr);
}

// Sets a parameter from a plain number and tells the host. A switch takes any non-zero number as
// on. Otherwise the number is clamped first: in a range of 0 to 2, a 5 becomes 2 and is sent as
// 1.0.
void VarnelEditor::setParameterAtStart (const juce::String& parameterId, int number, bool asSwitch)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getValueTreeState().getParameter (parameterId));

    if (parameter == nullptr)
        return;

    if (asSwitch)
    {
        parameter->setValueNotifyingHost (number != 0 ? 1.0f : 0.0f);
        return;
    }

    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (juce::jlimit (range.start, range.end, (float) number)));
}

//==============================================================================
void VarnelEditor::resized()
{
    makeBackground (backgroundScale);

    const auto a = juce::roundToInt ((float) getWidth() / kUiScale);
    const auto h = juce::roundToInt ((float) getHeight() / kUiScale);
    // Four faders share what is left after two margins of 24 and three gaps of 28, 132 in all. A
    // width of 960 gives 207 each; the last starts at 729 and ends at 936, 24 from the edge.
    const auto l = (a - 132) / 4;
    const auto headerFont = korrin::uiFont (12.0f, false);
    const auto tb = (int) std::ceil (textWidth (headerFont, bypassButton.getButtonText()));
    const auto tm = (int) std::ceil (textWidth (headerFont, msButton.getButtonText()));
    const auto tl = (int) std::ceil (textWidth (headerFont, linkButton.getButtonText()));

    dotsButton.setBounds (a - 38, 6, 28, 28);
    // The header is placed from right to left, each button measured from the one before it. A
    // button is 60 wider than its text, and what the offset has beyond that is the gap: 10 before
    // the dots, 8 between the others.
    bypassButton.setBounds (dotsButton.getX() - tb - 70, 7, tb + 60, 26);
    msButton.setBounds (bypassButton.getX() - tm - 68, 7, tm + 60, 26);
    linkButton.setBounds (msButton.getX() - tl - 68, 7, tl + 60, 26);

    for (int i = 0; i < 4; ++i)
    {
        const auto x = 24 + i * (l + 28);
        // Above each fader its meter's scale, below it the meter and, for the output, the stereo field.
        valueLabels[(size_t) i].setBounds (x + l - 100, 48, 100, 30);
        gainSliders[(size_t) i].setBounds (x, 88, l, 20);
        drawn.faderCaptions[(size_t) i] = { (float) x, 48.0f, 70.0f, 30.0f };
    }

    drawn.latency = nonNegative (150.0f, 0.0f, (float) (msButton.getX() - 118) - 150.0f, 40.0f);
    // The restart button starts at 256, so with it visible the text must end above that, at 252;
    // without it the text may run down to 288.
    drawn.status = { 20, 202, juce::jmax (0, a - 40), restartButton.isVisible() ? 50 : 86 };
    restartButton.setBounds ((a - 180) / 2, 256, 180, 26);

    pluginField.setBounds (20, 162, 160, 26);
    presetsField.setBounds (184, 162, 86, 26);
    stereoTab.setBounds (280, 162, 58, 26);
    dualMonoTab.setBounds (342, 162, 58, 26);
    listenButtons[0].setBounds (410, 164, 22, 22);
    listenButtons[1].setBounds (438, 164, 22, 22);
    interfaceTabs[1].setBounds (a - 78, 162, 58, 26);
    interfaceTabs[0].setBounds (interfaceTabs[1].getX() - 62, 162, 58, 26);

    if (shortcutsPanel != nullptr)
        shortcutsPanel->setBounds (0, 0, a, h);

    // The bounds above are unscaled. JUCE applies a transform to position and size alike, so one
    // scale about the origin puts each control where paint draws its captions.
    const auto scale = juce::AffineTransform::scale (kUiScale);

    for (auto* c : std::initializer_list<juce::Component*> { &dotsButton, &restartButton, &bypassButton, &msButton, &linkButton, &pluginField, &presetsField,
                                                             &stereoTab, &dualMonoTab, &listenButtons[0], &listenButtons[1],
                                                             &interfaceTabs[0], &interfaceTabs[1] })
        c->setTransform (scale);

    for (size_t i = 0; i < 4; ++i)
    {
        valueLabels[i].setTransform (scale);
        gainSliders[i].setTransform (scale);
    }

    if (shortcutsPanel != nullptr)
        shortcutsPanel->setTransform (scale);

    meterViews.layout (scale);

    // Hosted interfaces keep their own pixel size, also on a scaled window: shrunk by
    // the window's scale about their corner, so that the screen shows them 1:1.
    for (auto& e : hostedEditors)
    {
        if (e == nullptr)
            continue;

        // With an own scale of 2 an interface 800 wide takes up 400, and in a window 1000 wide x
        // becomes 300.
        const auto shrink = 1.0f / ownPixelScale (*e);
        auto x = (getWidth() - juce::roundToInt ((float) e->getWidth() * shrink)) / 2;
        // An interface wider than the window starts at the left edge instead of being cut off on
        // both sides.
        x = x < 1 ? 0 : x;
        e->setTopLeftPosition (x, kInterfaceTop);
        e->setTransform (shrink == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (shrink, shrink, (float) x, (float) kInterfaceTop));
    }
}

//==============================================================================
void VarnelEditor::paintHeader (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (korrin::uiFont (15.0f, true));
    g.drawText ("Korrin Varnel", juce::Rectangle<float> (14.0f, 0.0f, 200.0f, 40.0f), juce::Justification::centredLeft, true);

    // Late blocks go in front, as in "3 blocks late · Latency 480 samples · 10.0 ms", and stand
    // alone without latency. With neither, the space stays empty.
    if (const auto latency = processor.getTotalLatency(); latency > 0 || shownLateBlocks > 0)
    {
        // Blocks the helper missed went out without the plug-in: said while it happens.
        auto text = latency > 0 ? latencyText (latency, processor.getSampleRate()) : juce::String();

        if (shownLateBlocks > 0)
            text = lateBlocksText (shownLateBlocks) + (text.isEmpty() ? juce::String() : juce::String::fromUTF8 (" \xc2\xb7 ") + text);

        g.setColour (shownLateBlocks > 0 ? juce::Colour (0xffe8a33a) : korrin::defaultPalette.textDim);
        g.setFont (korrin::uiFont (12.0f, false));
        g.drawText (text, drawn.latency, juce::Justification::centredRight, true);
    }
}

void VarnelEditor::paint (juce::Graphics& g)
{
    // The cache covers the whole window, the colour under the grain included.
    if (! g.getClipBounds().isEmpty())
    {
        // The cache is made for the screen's physical pixels: at a backgroundScale of 2 it is
        // drawn at half size to fit the window.
        makeBackground (g.getInternalContext().getPhysicalPixelScaleFactor());

        if (backgroundScale == 1.0f)
            g.drawImageAt (backgroundCache, 0, 0);
        else
            g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / backgroundScale));
    }

    // From here on the coordinates are those of resized; the background had to come first, in
    // window coordinates.
    g.addTransform (juce::AffineTransform::scale (kUiScale));

    paintHeader (g);

    static const std::array<const char*, 4> msLabels { "Mid in", "Side in", "Mid out", "Side out" };
    static const std::array<const char*, 4> lrLabels { "L in", "R in", "L out", "R out" };

    g.setColour (juce::Colours::white);
    g.setFont (korrin::uiFont (13.0f, true));

    for (int i = 0; i < 4; ++i)
        g.drawText (msShownOn ? msLabels[(size_t) i] : lrLabels[(size_t) i],
                    drawn.faderCaptions[(size_t) i],
                    juce::Justification::centredLeft, true);

    g.setColour (korrin::defaultPalette.textDim);
    g.setFont (korrin::uiFont (10.5f, false));
    // A preset that could not be applied or saved says so in the chooser's caption.
    if (presetStatus.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffe8a33a));
        g.drawFittedText (presetStatus, juce::Rectangle<int> (22, 145, 250, 14), juce::Justification::centredLeft, 1, 0.7f);
        g.setColour (korrin::defaultPalette.textDim);
    }
    else
    {
        g.drawText ("Plugin", juce::Rectangle<float> (22.0f, 145.0f, 120.0f, 14.0f), juce::Justification::centredLeft, true);
    }
    g.drawText ("Hosted as", juce::Rectangle<float> (282.0f, 145.0f, 120.0f, 14.0f), juce::Justification::centredLeft, true);
    g.drawText ("Listen", juce::Rectangle<float> (412.0f, 145.0f, 100.0f, 14.0f), juce::Justification::centredLeft, true);

    // Lit or not, each headphone says what it plays.
    g.setFont (korrin::uiFont (9.0f, false));

    // getBounds leaves the transform out, so it fits the coordinates here. The text box is 34 wide
    // and starts 6 to the left, which centres it on a button 22 wide: at x 410 both have their
    // middle at 421.
    for (const auto& phones : listenButtons)
        g.drawText (phones.label, phones.getBounds().toFloat().translated (-6.0f, 22.5f).withSize (34.0f, 9.0f),
                    juce::Justification::centred, false);

    if (interfaceTabs[0].isVisible())
        g.drawText ("Interface shown", juce::Rectangle<float> ((float) (interfaceTabs[0].getX() + 2), 145.0f, 130.0f, 14.0f),
                    juce::Justification::centredLeft, true);

    if (hostedEditors[(size_t) selectedInterface] == nullptr)
    {
        auto text = statusText;

        if (text.isEmpty())
            text = msShownOn ? "Choose a plugin. It processes Mid and Side in place of left and right."
                             : "Choose a plugin. M/S is off: it processes left and right as they come.";

        // Outside loading, a status text is treated as an error and drawn in the warning colour;
        // the built-in hints are not.
        const auto isError = statusText.isNotEmpty() && processor.getLoadState() != VarnelProcessor::LoadState::loading;
        g.setColour (isError ? juce::Colour (0xffe8a33a) : korrin::defaultPalette.textDim);
        g.setFont (korrin::uiFont (13.0f, false));
        g.drawFittedText (text, drawn.status, juce::Justification::centred, 3, 0.0f);
    }
}

//==============================================================================
void VarnelEditor::timerCallback()
{
    // The host can change the listen parameter by automation, and these buttons have no attachment
    // to tell them.
    updateListenButtons();
    // Showing a parent that has no window of its own tells the editor nothing.
    buildInterfacesIfShown();
    updatePluginField();
    followHostedPanels();

    // Compares with the values last shown and repaints just the header strip, and only on a
    // change, so that an idle header is not redrawn ten times a second.
    if (const auto latency = processor.getTotalLatency(); latency != shownLatency || processor.getSampleRate() != shownRate || processor.getLateBlocksShown() != shownLateBlocks)
    {
        shownLatency = latency;
        shownLateBlocks = processor.getLateBlocksShown();
        shownRate = processor.getSampleRate();
        repaint (0, 0, getWidth(), juce::jmin (getHeight(), 48));
    }

    meterViews.tick();
}

namespace
{
// The parameter holds 0 to 1; converted back it is a choice index as a float, which is rounded
// before it becomes a Listen value.
varnel::Listen listenValue (juce::RangedAudioParameter& listen)
{
    return varnel::listenFromChoice (juce::roundToInt (listen.convertFrom0to1 (listen.getValue())));
}
} // namespace

// Both buttons lit and both unlit are the same stereo value in the parameter; bothListenLit, kept
// in the window alone, tells them apart. A single choice resets it, so a later return to stereo
// from the host shows both unlit. The toggles are set without notification, so no click handler
// runs.
void VarnelEditor::updateListenButtons()
{
    auto* listen = dynamic_cast<juce::RangedAudioParameter*> (processor.getValueTreeState().getParameter (varnel::ids::listen));

    if (listen == nullptr)
        return;

    const auto v = listenValue (*listen);

    if (v != varnel::Listen::stereo)
    {
        bothListenLit = false;
        listenButtons[0].setToggleState (v == varnel::Listen::mid, juce::dontSendNotification);
        listenButtons[1].setToggleState (v == varnel::Listen::side, juce::dontSendNotification);
        return;
    }

    listenButtons[0].setToggleState (bothListenLit, juce::dontSendNotification);
    listenButtons[1].setToggleState (bothListenLit, juce::dontSendNotification);
}

// Treats the two buttons as toggles over one three-way parameter. From both unlit, a click on Mid
// plays Mid alone; a click on Side then lights both and plays stereo; another click on Mid puts
// Mid out and leaves Side alone. Clicking the only lit button puts both out, which is stereo
// again.
void VarnelEditor::listenClicked (varnel::Listen which)
{
    auto* listen = dynamic_cast<juce::RangedAudioParameter*> (processor.getValueTreeState().getParameter (varnel::ids::listen));

    if (listen == nullptr)
        return;

    const auto cur = listenValue (*listen);
    const auto other = which == varnel::Listen::mid ? varnel::Listen::side : varnel::Listen::mid;
    auto next = varnel::Listen::stereo;

    if (cur != varnel::Listen::stereo)
    {
        if (which != cur)
            bothListenLit = true;
    }
    else if (bothListenLit)
    {
        next = other;
        bothListenLit = false;
    }
    else
    {
        next = which;
    }

    listen->beginChangeGesture();
    listen->setValueNotifyingHost (listen->convertTo0to1 ((float) varnel::choiceIndex (next)));
    listen->endChangeGesture();
    updateListenButtons();
}
} // namespace varnel

/*
 * Builds the overlay's jacks from a fixed table, turns clicks and drags into matrix connections,
 * and paints the jacks, the intensity frames and the cables. The constructor makes one
 * ConnectorJack per table row and a ConnectorTargetButton above each of the 31 target jacks. Mouse
 * handlers share draggedJack, dragX/dragY and dropAllowed: mouseDown and mouseUp go through
 * connectDraggedCable, and attachCable and detachCable switch the buttons' click handling.
 * isOverJack refreshes dropAllowed, so it runs before any paint that reads it, from hitTest,
 * mouseUp and the timer. The timer repaints when the matrix reports a change or while a cable
 * follows the mouse.
 */
#include "MatrixView.h"

#include <cmath>

#include "ConnectorTargetButton.h"
#include "ConntectorIntensityDialog.h"
#include "ModMatrix.h"
#include "SynthEngine.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"
#include "VeskPlate.h"
#include "VoiceManager.h"

namespace
{
// One table row: which kind of jack it is, the source or target index it carries, and the top-left
// corner of its 24-pixel jack in overlay coordinates.
struct JackPlace
{
    bool isSource;
    int index;   // source or target index in the matrix's lists
    int x, y;
};

// Short names that keep the table readable: S marks a source row, T a target row.
constexpr bool T = false, S = true;

// Each jack sits on its socket next to the control it modulates or the module it comes from.
// The sources "P 1" to "P 4" have no jack: only a loaded state can connect them.
constexpr JackPlace jackTable[MatrixView::numJacks] = {
    { T, ModTarget::osc1Volume, 24, 388 },      { T, ModTarget::osc1Tune, 56, 388 },
    { T, ModTarget::osc1Pw, 88, 388 },          { T, ModTarget::osc1Pan, 120, 388 },
    { T, ModTarget::osc1Detune, 152, 388 },     { T, ModTarget::fm, 184, 388 },
    { T, ModTarget::osc2Volume, 252, 388 },     { T, ModTarget::osc2Tune, 284, 388 },
    { T, ModTarget::osc2Pw, 316, 388 },         { T, ModTarget::osc2Pan, 348, 388 },
    { T, ModTarget::osc2Detune, 380, 388 },     { T, ModTarget::ring, 412, 388 },
    { T, ModTarget::subOscVolume, 480, 316 },   { T, ModTarget::subOscTune, 512, 316 },
    { T, ModTarget::subOscPw, 544, 316 },       { T, ModTarget::subOscPan, 576, 316 },
    { S, ModSource::subOsc, 480, 88 },
    { T, ModTarget::filter1Cutoff, 708, 300 },  { T, ModTarget::filter1Resonance, 748, 300 },
    { T, ModTarget::filter1Envelope, 788, 300 },{ T, ModTarget::filterLink, 828, 300 },
    { T, ModTarget::filter2Cutoff, 968, 300 },  { T, ModTarget::filter2Resonance, 1008, 300 },
    { T, ModTarget::filter2Envelope, 1048, 300 },
    { T, ModTarget::noiseVolume, 576, 600 },    { T, ModTarget::noiseColor, 612, 600 },
    { T, ModTarget::noisePan, 648, 600 },
    { T, ModTarget::masterVolume, 708, 424 },   { T, ModTarget::masterTune, 708, 492 },
    { T, ModTarget::masterPan, 740, 424 },
    { S, ModSource::velocity, 24, 452 },        { S, ModSource::modWheel, 120, 452 },
    { S, ModSource::pitchWheel, 212, 452 },     { S, ModSource::random, 308, 452 },
    { S, ModSource::noise, 380, 452 },
    { S, ModSource::pressure, 24, 480 },        { S, ModSource::breath, 120, 480 },
    { S, ModSource::alternate, 212, 480 },      { S, ModSource::plusOne, 308, 480 },
    { S, ModSource::plusTwo, 380, 480 },
    { S, ModSource::keytrack, 24, 508 },
    { S, ModSource::adsrAmp, 108, 580 },        { S, ModSource::adsr1, 260, 580 },
    { S, ModSource::adsr2, 412, 580 },          { S, ModSource::lfo1, 868, 580 },
    { S, ModSource::lfo2, 1092, 580 },
    { T, ModTarget::lfo1Rate, 868, 636 },       { T, ModTarget::lfo2Rate, 1092, 636 },
    { S, ModSource::modEnv, 604, 722 },
};

// A target jack takes the mouse over its box widened by 4 pixels to each side, from 40 above
// (its button) to 40 below (its caption).
constexpr int targetAreaLeft = 4, targetAreaRight = 28, targetAreaTop = 40, targetAreaBottom = 64;

// The invisible button above a target jack.
constexpr int buttonOffsetX = -4, buttonOffsetY = -27, buttonWidth = 32, buttonHeight = 26;

// Used for both the outer ring and the inner hole of a jack, so the coloured ring between them
// reads as a socket.
const juce::Colour socketColour (0xff242322);
const juce::Colour cableShadowColour (0xff222120);
} // namespace

// The matrix pointer is fetched once here and used by every edit and paint.
MatrixView::MatrixView (VeskAudioProcessor* p, juce::Component* owner, VeskDisplayParemterChangedCallback* display)
    : processor (p),
      panel (owner),
      modMatrix (&p->getSynthEngine().getVoiceManager().getMatrix())
{
    juce::ignoreUnused (panel);
    // Created now but added as a child only by showDialog, and only when its target has a
    // connection.
    dialog = std::make_unique<ConntectorIntensityDialog> (modMatrix, display);

    // Jacks are added in table order, so jacks[i] matches jackTable[i]; the index goes to sourceId
    // or targetId by kind, and the other field keeps ConnectorJack's default.
    for (const auto& place : jackTable)
    {
        auto* jack = jacks.add (new ConnectorJack());
        jack->isSource = place.isSource;
        (place.isSource ? jack->sourceId : jack->targetId) = place.index;
        jack->x = place.x;
        jack->y = place.y;
    }

    // A second pass, so that buttons exist only for target jacks.
    for (auto* jack : jacks)
    {
        if (jack->isSource)
            continue;

        auto* button = targetButtons.add (new ConnectorTargetButton (jack->targetId, modMatrix));
        // For the jack at (24, 388) the button spans x 20..52 and y 361..387, just above the jack
        // and inside its widened mouse area.
        button->setBounds (jack->x + buttonOffsetX, jack->y + buttonOffsetY, buttonWidth, buttonHeight);
        button->addListener (this);
        addAndMakeVisible (button);
    }

    startTimer (timerIntervalMs);
}

// The timer stops first so that no callback repaints while members are being destroyed; the
// dialog, which may be a child of this view, goes before the buttons and jacks.
MatrixView::~MatrixView()
{
    stopTimer();
    dialog.reset();
    targetButtons.clear();
    jacks.clear();
}

//==============================================================================================
bool MatrixView::isOverJack (int x, int y)
{
    // Returns at the first jack that matches, in table order. Only a jack whose box holds the
    // point updates dropAllowed: true while a cable is dragged and the jack is of the other kind.
    // A target matches over its wider area; for the jack at (24, 388) that is x 21..51 and y
    // 349..451, open bounds.
    for (const auto* jack : jacks)
    {
        const bool inBox = jack->boxContains (x, y);
        if (inBox)
            dropAllowed = draggedJack != nullptr && draggedJack->isSource != jack->isSource;

        if (jack->isSource)
        {
            if (inBox)
                return true;
        }
        else if (jack->x - targetAreaLeft < x && x < jack->x + targetAreaRight
                 && jack->y - targetAreaTop < y && y < jack->y + targetAreaBottom)
        {
            return true;
        }
    }

    // Reached only when no jack matches, so a point in open space never shows a drop.
    dropAllowed = false;
    return false;
}

bool MatrixView::isDialogShowing() const noexcept
{
    // Both tests are needed: showDialog detaches an empty dialog, and rebuild sets its visibility.
    return dialog->getParentComponent() == this && dialog->isVisible();
}

bool MatrixView::hitTest (int x, int y)
{
    // Asked first so that the drop marker follows the pointer also while a cable is attached.
    const bool overJack = isOverJack (x, y);
    // While a cable is attached the overlay takes every click, so the second click of
    // click-then-click reaches mouseDown wherever it lands; otherwise clicks pass to the panel
    // except over jacks or an open dialog.
    return draggedJack != nullptr || overJack || isDialogShowing();
}

//==============================================================================================
void MatrixView::attachCable (ConnectorJack* jack, juce::Point<int> position)
{
    draggedJack = jack;
    dragX = position.x;
    dragY = position.y;

    // The next click must reach the overlay even over a target button.
    for (auto* button : targetButtons)
        button->setInterceptsMouseClicks (false, true);
}

void MatrixView::detachCable()
{
    draggedJack = nullptr;
    for (auto* button : targetButtons)
        button->setInterceptsMouseClicks (true, true);
}

// The rows are rebuilt before the count is checked, so a target with no connections closes the
// dialog instead of showing an empty one.
void MatrixView::showDialog (int targetId, juce::Point<int> anchor)
{
    dialog->setTarget (targetId, anchor.x, anchor.y);
    dialog->rebuild();
    if (dialog->getNumRows() > 0)
        addAndMakeVisible (*dialog);
    else
        removeChildComponent (dialog.get());
}

// Goes through the jacks in order and uses the first whose box holds the event and whose kind is
// not the dragged jack's; without a dragged cable every jack is skipped and the result is false.
bool MatrixView::connectDraggedCable (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();

    for (auto* jack : jacks)
    {
        if (! jack->boxContains (p.x, p.y) || draggedJack == nullptr || draggedJack->isSource == jack->isSource)
            continue;

        // The order does not matter to the caller: dragging from the osc1Tune target onto the lfo1
        // source still calls addConnection (lfo1, osc1Tune).
        const ConnectorJack* targetJack = draggedJack->isSource ? jack : draggedJack;
        const ConnectorJack* sourceJack = draggedJack->isSource ? draggedJack : jack;
        modMatrix->addConnection (sourceJack->sourceId, targetJack->targetId);

        if (event.mods.isRightButtonDown())
            showDialog (targetJack->targetId, targetJack->getCentre());

        // No repaint here: the matrix flags the change and the timer repaints.
        detachCable();
        return true;
    }

    return false;
}

void MatrixView::mouseMove (const juce::MouseEvent& event)
{
    if (draggedJack != nullptr)
    {
        dragX = event.getPosition().x;
        dragY = event.getPosition().y;
    }
}

void MatrixView::mouseDrag (const juce::MouseEvent& event)
{
    mouseMove (event);
}

// Finishing a pending cable comes first; only when that fails does the click cancel, restart or
// close anything.
void MatrixView::mouseDown (const juce::MouseEvent& event)
{
    if (connectDraggedCable (event))
        return;

    const auto p = event.getPosition();
    // Clicking the dragged jack again drops the cable without starting a new one.
    if (draggedJack != nullptr && draggedJack->boxContains (p.x, p.y))
    {
        detachCable();
        return;
    }

    // Any other click first drops the cable, so a click in open space cancels; a click on a jack
    // then starts a fresh cable from it.
    detachCable();
    for (auto* jack : jacks)
        if (jack->boxContains (p.x, p.y))
            attachCable (jack, p);

    // The dialog closes on any click outside its own controls, including a click that just started
    // a cable.
    if (dialog->isVisible() && ! dialog->containsControl (event.eventComponent))
        removeChildComponent (dialog.get());

    repaint();
}

// Releasing over a jack of the other kind completes a drag. A release anywhere else, including on
// the starting jack, keeps the cable attached so a second click can finish it. isOverJack then
// refreshes the drop colour for the last known pointer position.
void MatrixView::mouseUp (const juce::MouseEvent& event)
{
    connectDraggedCable (event);
    isOverJack (dragX, dragY);
    repaint();
}

void MatrixView::buttonClicked (juce::Button* button)
{
    // The dialog is anchored at the button's top-left corner rather than at the jack's centre.
    if (auto* targetButton = dynamic_cast<ConnectorTargetButton*> (button))
        showDialog (targetButton->getTargetId(), targetButton->getPosition());
}

void MatrixView::timerCallback()
{
    // State loads flag their change on the host's thread; the flag is read and cleared at once.
    if (modMatrix->testAndClearChanged())
        repaint();

    // mouseMove only records the position, so a cable that follows the mouse is redrawn here, once
    // per tick.
    if (draggedJack != nullptr)
    {
        isOverJack (dragX, dragY);
        repaint();
    }
}

//==============================================================================================
juce::Colour MatrixView::getCableColour (int source) noexcept
{
    // All three envelopes share one colour and the two LFOs another; the sub oscillator has its
    // own, and every other source uses the default.
    switch (source)
    {
        case ModSource::adsrAmp:
        case ModSource::adsr1:
        case ModSource::modEnv: return juce::Colour (0xffffff22);
        case ModSource::lfo1:
        case ModSource::lfo2: return juce::Colour (0x9923ff22);
        case ModSource::subOsc: return juce::Colour (0xffffffff);
        default: return juce::Colour (0xffff2322);
    }
}

float MatrixView::getEffectiveCableAlpha (float settingsAlpha) noexcept
{
    // Finite values pass unchanged, even outside 0..1; alphaToByte clamps them.
    return std::isfinite (settingsAlpha) ? settingsAlpha : UserSettings::defaultCableAlpha;
}

juce::uint8 MatrixView::alphaToByte (float alpha) noexcept
{
    // The negated test also sends NaN to 0. For example, 0.5 gives 127.998 and so 127, and 0.25
    // gives 63.
    if (! (alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) (int) (alpha * 255.996f);
}

// For a button 32 pixels wide, w is 20: intensity 1 or 0 gives d = +20 or -20 and a bar 18 pixels
// wide, while 0.5 gives 0. Slot j sits 5 pixels below slot j-1, and each bar is 2 pixels high,
// inset 1 pixel in the 4-pixel track. The bar always starts at the left; its colour, not its side,
// tells the sign.
juce::Rectangle<float> MatrixView::getIntensityBar (juce::Rectangle<int> button, int slot, float intensity) noexcept
{
    const float x = (float) button.getX() + 6.0f;
    const float y = (float) (button.getY() + 6 + 5 * slot);
    const float w = (float) button.getWidth() - 12.0f;

    // A stored intensity is only known to be finite; drawn unclamped, 40 would run far past the
    // frame.
    const float d = (juce::jlimit (0.0f, 1.0f, intensity) - 0.5f) * 2.0f * w;
    return { x + 1.0f, y + 1.0f, juce::jmax (0.0f, std::abs (d) - 2.0f), 2.0f };
}

// Linear scan; null for a source with no jack, and paint then draws no cable for that connection.
const ConnectorJack* MatrixView::findSourceJack (int source) const noexcept
{
    for (const auto* jack : jacks)
        if (jack->isSource && jack->sourceId == source)
            return jack;
    return nullptr;
}

const ConnectorJack* MatrixView::findTargetJack (int target) const noexcept
{
    for (const auto* jack : jacks)
        if (! jack->isSource && jack->targetId == target)
            return jack;
    return nullptr;
}

// Three discs inside the 24-pixel box: a 22-pixel socket ring, an 18-pixel ring coloured by kind,
// and a 12-pixel hole. All three are centred at (x + 12, y + 12).
void MatrixView::drawJack (juce::Graphics& g, const ConnectorJack& jack) const
{
    const auto x = (float) jack.x, y = (float) jack.y;
    g.setColour (socketColour);
    g.fillEllipse (x + 1.0f, y + 1.0f, 22.0f, 22.0f);
    g.setColour (juce::Colour (jack.isSource ? 0xff559955 : 0xff999999));
    g.fillEllipse (x + 3.0f, y + 3.0f, 18.0f, 18.0f);
    g.setColour (socketColour);
    g.fillEllipse (x + 6.0f, y + 6.0f, 12.0f, 12.0f);
}

// Only the first three connections, in the order the matrix lists them, get a track and a bar; the
// bar is green-toned at 0.5 or above and red-toned below.
void MatrixView::drawIntensityBars (juce::Graphics& g, const ConnectorTargetButton& button) const
{
    const auto b = button.getBounds();
    VeskPlate::draw (g, b.toFloat(), juce::Colour (0xff776666));

    juce::Array<ModConnection> list;
    modMatrix->getConnectionsForTarget (button.getTargetId(), list);

    for (int j = 0; j < juce::jmin (3, list.size()); ++j)
    {
        g.setColour (juce::Colour (0xff343434));
        g.fillRect (b.getX() + 6, b.getY() + 6 + 5 * j, b.getWidth() - 12, 4);

        const float intensity = list.getReference (j).intensity;
        g.setColour (juce::Colour (intensity >= 0.5f ? 0xff349934 : 0xff992434));
        g.fillRect (getIntensityBar (b, j, intensity));
    }
}

// The dragged cable always draws fully opaque; placed cables use the user's alpha. For ends at
// (36, 400) and (880, 592), mx is 458 and sag is 593.92, so the hanging cable's low point is
// 623.92. Both curves meet at (mx, low).
void MatrixView::drawCable (juce::Graphics& g, juce::Point<int> from, juce::Point<int> to, bool dragged,
                            juce::Colour colour) const
{
    const float alpha = dragged ? 1.0f : getEffectiveCableAlpha (processor->settings.cableAlpha);
    const int x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;

    const int mx = x1 + (x2 - x1) / 2;
    const double sag = juce::jmax (y1, y2) + std::abs (0.01 * (y2 - y1));

    const auto cable = [&] (double depth)
    {
        const auto low = (float) (sag + depth);
        juce::Path path;
        path.startNewSubPath ((float) x1, (float) y1);
        path.cubicTo ((float) x1, (float) y1, (float) x1, low, (float) mx, low);
        path.cubicTo ((float) x2, low, (float) x2, (float) y2, (float) x2, (float) y2);
        return path;
    };

    const juce::PathStrokeType wide (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType core (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // A faint shadow on a shallower curve is drawn first; the wide dark stroke and the narrow
    // coloured core then share one path, so the colour shows with a dark rim.
    g.setColour (cableShadowColour.withAlpha (alphaToByte (alpha * 0.25f)));
    g.strokePath (cable (22.0), wide);

    const auto hanging = cable (30.0);
    g.setColour (cableShadowColour.withAlpha (alphaToByte (alpha)));
    g.strokePath (hanging, wide);
    g.setColour (colour.withAlpha (alphaToByte (alpha)));
    g.strokePath (hanging, core);
}

// Draw order sets the layers: jacks, then frames, then placed cables over both, and the dragged
// cable on top.
void MatrixView::paint (juce::Graphics& g)
{
    for (const auto* jack : jacks)
        drawJack (g, *jack);

    for (const auto* button : targetButtons)
        if (modMatrix->hasConnectionForTarget (button->getTargetId()))
            drawIntensityBars (g, *button);

    juce::Array<ModConnection> all;
    modMatrix->getAllConnections (all);
    for (const auto& c : all)
    {
        const auto* source = findSourceJack (c.source);
        const auto* target = findTargetJack (c.target);
        if (source != nullptr && target != nullptr)
            drawCable (g, source->getCentre(), target->getCentre(), false, getCableColour (c.source));
    }

    // dropAllowed was set by the most recent isOverJack call, so the colour follows the last
    // pointer position checked.
    if (draggedJack != nullptr)
        drawCable (g, draggedJack->getCentre(), { dragX, dragY }, true,
                   juce::Colour (dropAllowed ? 0xffb66161 : 0xff992322));
}

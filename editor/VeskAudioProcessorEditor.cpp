#include "VeskAudioProcessorEditor.h"
#include "NativeWindow.h"
#include "SubComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskLookAndFeel.h"
#include "XErrorFilter.h"

#include <algorithm>
#include <cmath>

VeskAudioProcessorEditor::VeskAudioProcessorEditor (VeskAudioProcessor& p)
    : juce::AudioProcessorEditor (p), vProcessor (p)
{
    // Before the editor has a window: the errors of closing it come after it is gone.
    XErrorFilter::install();

    panel = std::make_unique<SubComponent> (vProcessor, *this);
    panel->setSize (editorWidth, editorHeight);

    constrainer.setFixedAspectRatio (editorAspectRatio);
    updateSizeLimits();
    setConstrainer (&constrainer);
    setResizable (true, true);

    // The remembered scale is opened at as it is, unless the display is too small for it; the
    // smaller size shown then is not remembered, so a larger display shows the full size again.
    const auto size = sizeForScale (fittingScale (vProcessor.settings.getScale(), getAvailableArea(), getHostAllowance()));
    {
        const juce::ScopedValueSetter<bool> own (settingOwnSize, true);
        setSize (size.x, size.y);
    }
    ownSizes.assign (1, size);

    addAndMakeVisible (*panel);
}

VeskAudioProcessorEditor::~VeskAudioProcessorEditor()
{
    panel.reset();
}

void VeskAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The room beside or below the panel when the window's shape is not the panel's.
    if (panel != nullptr)
        g.fillAll (panel->findColour (VeskLookAndFeel::panelBackgroundColourId, false));
}

void VeskAudioProcessorEditor::resized()
{
    const juce::Point<int> size (getWidth(), getHeight());
    const float scale = scaleForSize (size);
    if (panel != nullptr)
        panel->setTransform (panelTransform (size));

    // The editor's own requests remember the user's choice themselves.
    if (settingOwnSize)
        return;

    // Smaller than any size the user can choose: a host's window passing through a size while it
    // is laid out (Ardour gives 1 x 1 before the real size).
    if (size.x < minEditorWidth || size.y < minEditorHeight)
        return;

    // The host answering the editor's own requests, perhaps late and one after another, or setting
    // the size from before them back because it refuses them: the user's choice stays.
    if (std::find (ownSizes.begin(), ownSizes.end(), size) != ownSizes.end())
        return;

    // Any other size comes from the host's window, which the user sized.
    ownSizes.assign (1, size);
    vProcessor.settings.setScale (scale);
}

void VeskAudioProcessorEditor::parentHierarchyChanged()
{
    // Now inside the host's or the Standalone's window, or on another display.
    updateSizeLimits();

    // The Standalone's own window, which a window manager may size below the editor's smallest.
    auto* top = getTopLevelComponent();
    windowWatcher.watch (getHostAllowance().isOrigin() && top != this ? top : nullptr);

    // Once the window around the editor has its size, what it adds (the Standalone's title bar)
    // is known.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VeskAudioProcessorEditor> (this)] {
        if (safe != nullptr)
            safe->fitIntoDisplay();
    });
}

void VeskAudioProcessorEditor::fitIntoDisplay()
{
    if (getPeer() == nullptr)
        return;

    updateSizeLimits();
    const auto area = getAvailableArea();
    if (area.isEmpty() || (getWidth() <= area.getWidth() && getHeight() <= area.getHeight()))
        return;

    // Only ever smaller, to a size that fits: asked once, whatever the host answers.
    const auto size = sizeForScale (fittingScale (scaleForSize ({ getWidth(), getHeight() }), area));
    if (size.x < getWidth())
        requestBounds (getBounds().withSize (size.x, size.y));

    // The Standalone placed its window for the larger size; moved onto the display, it shows whole.
    // (A plug-in's window belongs to the host, which places it.)
    if (juce::JUCEApplicationBase::isStandaloneApp())
    {
        auto* top = getTopLevelComponent();
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds()))
            if (top != this && top->isOnDesktop())
                top->setBounds (top->getBounds().constrainedWithin (display->userArea));
    }
}

float VeskAudioProcessorEditor::scaleForSize (juce::Point<int> size) noexcept
{
    // The width's scale wherever its height rounds into the size: the sizes the editor gives itself
    // are rounded from a scale, and must give that scale back.
    const float byWidth = (float) size.x / (float) editorWidth;
    if (juce::roundToInt ((double) byWidth * editorHeight) <= size.y)
        return byWidth;

    return (float) size.y / (float) editorHeight;
}

juce::AffineTransform VeskAudioProcessorEditor::panelTransform (juce::Point<int> size) noexcept
{
    // Centred, so that the room left shows as an even frame, not as a part of the panel missing
    // on one side; whole pixels, so that the panel's edges stay sharp.
    const float scale = scaleForSize (size);
    const int x = juce::roundToInt (((float) size.x - scale * (float) editorWidth) * 0.5f);
    const int y = juce::roundToInt (((float) size.y - scale * (float) editorHeight) * 0.5f);
    return juce::AffineTransform::scale (scale).translated ((float) x, (float) y);
}

void VeskAudioProcessorEditor::WindowWatcher::watch (juce::Component* newWindow)
{
    if (window != nullptr)
        window->removeComponentListener (this);
    window = newWindow;
    if (window != nullptr)
        window->addComponentListener (this);
    else
        stopTimer();
}

juce::Point<int> VeskAudioProcessorEditor::WindowWatcher::shortfall() const
{
    // What the editor's smallest size lacks in the room its window gives it (no scale in between:
    // the Standalone's window holds the editor as it is).
    const auto* parent = editor.getParentComponent();
    if (window == nullptr || parent == nullptr)
        return {};

    const auto bounds = editor.getBoundsInParent();
    return { juce::jmax (0, bounds.getRight() - parent->getWidth()), juce::jmax (0, bounds.getBottom() - parent->getHeight()) };
}

void VeskAudioProcessorEditor::WindowWatcher::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // A window manager sized the window below what the editor's smallest size needs. While the
    // user still drags, the window manager does not hear the window asking to grow back; so the
    // window asks again until it holds the editor.
    if (wasResized && ! shortfall().isOrigin())
        startTimer (200);
}

void VeskAudioProcessorEditor::WindowWatcher::timerCallback()
{
    const auto lack = shortfall();
    if (window == nullptr || lack.isOrigin())
    {
        stopTimer();
        return;
    }

    window->setSize (window->getWidth() + lack.x, window->getHeight() + lack.y);
}

juce::Point<int> VeskAudioProcessorEditor::sizeForScale (float scale) noexcept
{
    // Rounded, not truncated: the scale stored by a resize must give back the same width, or
    // the window would shrink by a pixel each time it is opened again.
    return { juce::roundToInt ((double) scale * editorWidth), juce::roundToInt ((double) scale * editorHeight) };
}

float VeskAudioProcessorEditor::fittingScale (float scale, juce::Rectangle<int> area, juce::Point<int> allowance) noexcept
{
    if (area.isEmpty())
        return scale;

    area = area.withZeroOrigin().withSize (juce::jmax (0, area.getWidth() - allowance.x),
                                           juce::jmax (0, area.getHeight() - allowance.y));

    float fit = juce::jmin ((float) area.getWidth() / (float) editorWidth, (float) area.getHeight() / (float) editorHeight);

    // The rounded size of the scale must not pass the area by a pixel either.
    for (auto size = sizeForScale (fit); size.x > area.getWidth() || size.y > area.getHeight(); size = sizeForScale (fit))
        fit = std::nextafter (fit, 0.0f);

    const float smallest = (float) minEditorWidth / (float) editorWidth;
    return juce::jmax (smallest, juce::jmin (scale, fit));
}

juce::Rectangle<int> VeskAudioProcessorEditor::getAvailableArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = getPeer() != nullptr ? displays.getDisplayForRect (getScreenBounds()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr || display->userArea.isEmpty())
        return {};

    auto area = display->userArea;

    if (auto* peer = getTopLevelComponent()->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            frame->subtractFrom (area);

    return areaForEditor (area);
}

juce::Rectangle<int> VeskAudioProcessorEditor::getGrowthArea() const
{
    auto area = getAvailableArea();
    auto* peer = getTopLevelComponent()->getPeer();
    if (getHostAllowance().isOrigin() || peer == nullptr || area.isEmpty())
        return area;

    // The host grows its window to the right and down around the editor's window, which keeps its
    // place; the host's whole window (the window manager's frame, the host's toolbar) must stay
    // on the display. In physical pixels, as the window system counts them.
    const auto windows = NativeWindow::boundsOf (*peer);
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (getScreenBounds());
    if (windows.outer.isEmpty() || windows.own.isEmpty() || display == nullptr)
        return area;

    // What the host's window adds to the right of and below the editor's; none while the host has
    // not yet grown its window around a larger editor (a corner drag runs ahead of the host).
    const int right = juce::jmax (0, windows.outer.getRight() - windows.own.getRight());
    const int below = juce::jmax (0, windows.outer.getBottom() - windows.own.getBottom());
    const auto screen = displays.logicalToPhysical (display->userArea);
    const int width = screen.getRight() - windows.own.getX() - right;
    const int height = screen.getBottom() - windows.own.getY() - below;
    const double scale = peer->getPlatformScaleFactor();
    const auto room = areaForEditor ({ juce::jmax (0, (int) (width / scale)), juce::jmax (0, (int) (height / scale)) });

    // Where even the smallest size would not fit, the smallest size is the limit.
    return { juce::jmax (1, juce::jmin (area.getWidth(), room.getWidth())),
             juce::jmax (1, juce::jmin (area.getHeight(), room.getHeight())) };
}

juce::Rectangle<int> VeskAudioProcessorEditor::areaForEditor (juce::Rectangle<int> area) const
{
    // The window around the editor (a title bar, a host's parts) takes the rest of the top-level
    // component; the editor's size counts in its own units, which a host's scale factor may change.
    const auto* top = getTopLevelComponent();
    const auto ownArea = top->getLocalArea (this, getLocalBounds());
    if (ownArea.isEmpty())
        return area.withZeroOrigin();

    const double kx = ownArea.getWidth() / (double) getWidth(), ky = ownArea.getHeight() / (double) getHeight();
    const int width = area.getWidth() - (top->getWidth() - ownArea.getWidth());
    const int height = area.getHeight() - (top->getHeight() - ownArea.getHeight());
    return { juce::jmax (0, (int) (width / kx)), juce::jmax (0, (int) (height / ky)) };
}

juce::Point<int> VeskAudioProcessorEditor::largestSize (juce::Rectangle<int> area) noexcept
{
    if (area.isEmpty())
        return { maxEditorSize, maxEditorSize };

    const auto size = sizeForScale (fittingScale ((float) maxEditorSize / (float) editorWidth, area));
    return { juce::jmin (maxEditorSize, size.x), juce::jmin (maxEditorSize, size.y) };
}

void VeskAudioProcessorEditor::updateSizeLimits()
{
    const auto largest = largestSize (getGrowthArea());
    constrainer.setSizeLimits (minEditorWidth, minEditorHeight, largest.x, largest.y);
}

float VeskAudioProcessorEditor::getShownScale()
{
    return juce::jmin (vProcessor.settings.getScale(), scaleForSize ({ getWidth(), getHeight() }));
}

juce::Point<int> VeskAudioProcessorEditor::getHostAllowance() const
{
    // A host's window grows around the size the editor asks for and adds its own parts, which the
    // editor learns of too late (Ardour then keeps that size and never lets its window become
    // smaller), so room is left for them. The Standalone's own window is fitted once it is on
    // screen and its frame is known.
    const bool inHost = vProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone
                        && ! juce::JUCEApplicationBase::isStandaloneApp();
    return inHost ? hostAllowance : juce::Point<int>();
}

void VeskAudioProcessorEditor::chooseSize (juce::Point<int> size)
{
    const float scale = (float) size.x / (float) editorWidth;
    vProcessor.settings.setScale (scale);

    const auto area = getAvailableArea();
    const auto fitted = sizeForScale (fittingScale (scale, area, getHostAllowance()));
    if (fitted.x < size.x)
        size = fitted;

    requestBounds (getBounds().withSize (size.x, size.y));
}

void VeskAudioProcessorEditor::requestBounds (juce::Rectangle<int> bounds)
{
    rememberOwnSize ({ getWidth(), getHeight() });
    rememberOwnSize ({ bounds.getWidth(), bounds.getHeight() });

    const juce::ScopedValueSetter<bool> own (settingOwnSize, true);
    setBounds (bounds);
}

void VeskAudioProcessorEditor::rememberOwnSize (juce::Point<int> size)
{
    // Enough for the answers a host still owes to a drag of the resize corner.
    constexpr size_t kept = 32;

    ownSizes.erase (std::remove (ownSizes.begin(), ownSizes.end(), size), ownSizes.end());
    ownSizes.push_back (size);
    if (ownSizes.size() > kept)
        ownSizes.erase (ownSizes.begin());
}

void VeskAudioProcessorEditor::Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                         const juce::Rectangle<int>& limits, bool stretchingTop,
                                                         bool stretchingLeft, bool stretchingBottom, bool stretchingRight)
{
    // The display the window is on now decides how large it may grow.
    editor.updateSizeLimits();

    // The editor's own bounds changed, but not by a drag of its corner: the window around the
    // editor fits it into the size the window was given, as the Standalone does when a window
    // manager sizes its window. (A drag of the window's own border asks with the window's bounds.)
    // That shape is kept as it is (the panel shows whole in any shape; the window manager keeps
    // the window on the display), only never below the smallest size: a shape of the editor's own
    // would make the window answer with another size, and the window manager with another again.
    if (! dragging && previous == editor.getBounds())
    {
        bounds.setSize (juce::jlimit (minEditorWidth, maxEditorSize, bounds.getWidth()),
                        juce::jlimit (minEditorHeight, maxEditorSize, bounds.getHeight()));
        return;
    }

    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft,
                                                   stretchingBottom, stretchingRight);
}

void VeskAudioProcessorEditor::Constrainer::applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds)
{
    if (&component != &editor)
    {
        juce::ComponentBoundsConstrainer::applyBoundsToComponent (component, bounds);
        return;
    }

    // The user's choice: a drag of the resize corner, or of the Standalone's window border (which
    // passes the editor's new size through here with the button held). The Standalone also
    // passes sizes through here when it fits its window around the editor; those are not.
    const bool dragged = dragging || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    if (dragged && bounds.getWidth() != editor.getWidth())
        editor.vProcessor.settings.setScale (scaleForSize ({ bounds.getWidth(), bounds.getHeight() }));

    editor.requestBounds (bounds);
}

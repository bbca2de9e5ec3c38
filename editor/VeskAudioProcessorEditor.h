#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

#include "ClickFocusKeeper.h"
#include "EditorSizing.h"

class VeskAudioProcessor;
class SubComponent;

/** The editor window content: one fixed-size main panel, scaled as a whole with the window.

    Whatever shape the window has, the whole panel shows: it is scaled to the window's width or
    height, whichever leaves it smaller, centred, and the room beside or below it is filled with
    the panel's background colour.

    The scale the user chose (the resize corner, the preset menu's size items, or dragging a
    window the host or the Standalone lets the user size) is remembered in the user settings. The
    editor never opens or grows larger than the display it is on: a remembered scale that would
    not fit shows at the largest size that does, and stays remembered as it was.

    A host may refuse a size the editor asks for and set the old size back; that size is not the
    user's choice, so it is not remembered, and the editor does not ask again. */
class VeskAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public EditorSizing
{
public:
    static constexpr int maxEditorSize = 8000;
    static constexpr double editorAspectRatio = (double) (1136.0f / 896.0f);

    explicit VeskAudioProcessorEditor (VeskAudioProcessor& processor);
    ~VeskAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    SubComponent* getMainPanel() const noexcept { return panel.get(); }
    ClickFocusKeeper& getClickFocusKeeper() noexcept { return focusKeeper; }

    /** The editor's size at a scale: the products rounded, so that the scale of a width gives the
        same width back. */
    static juce::Point<int> sizeForScale (float scale) noexcept;

    /** The scale at which the whole panel fits into an editor of this size: that of the width, or
        of the height where the width's would make the panel taller than the size. */
    static float scaleForSize (juce::Point<int> size) noexcept;

    /** The panel's transform in an editor of this size: scaled to fit, centred on whole pixels. */
    static juce::AffineTransform panelTransform (juce::Point<int> size) noexcept;

    /** Room left on the display for what a plug-in host puts around the editor, which the editor
        cannot see before it is in the host's window: a window manager's title bar (about 20 to
        30 pixels) and frame, and a host's own toolbar above the editor (Ardour's is 34 pixels).
        The size a host's window opens at is the one it keeps (Ardour does not let its window
        become smaller than that later), so a fresh editor opens this much smaller than the
        display. Small enough that a 1920 x 1080 display still opens the full size. */
    static constexpr juce::Point<int> hostAllowance { 16, 64 };

    /** The largest scale, up to the one given, at which the editor fits into the area (a display's
        usable area less the window's frame) less the allowance; never below the editor's
        smallest size. An empty area (no display known) limits nothing. */
    static float fittingScale (float scale, juce::Rectangle<int> area, juce::Point<int> allowance = {}) noexcept;

    /** The largest size the resize corner and the hosts may give the editor in the area: the
        fixed limit, or less where the area is smaller. */
    static juce::Point<int> largestSize (juce::Rectangle<int> area) noexcept;

    /** The user chose a size (the preset menu's size items): its scale is remembered at once, and
        the editor takes that size, or the largest that fits the display (in a plug-in host's
        window, with room left for the host's parts). */
    void chooseSize (juce::Point<int> size) override;

    /** The scale the user sees: the remembered one, or less where the display or the host holds the
        editor smaller. */
    float getShownScale() override;

    /** Where the editor may extend to: the usable area of its display (the main display before it
        is on screen), less what the window around the editor takes. Empty when no display is known. */
    juce::Rectangle<int> getAvailableArea() const;

    /** Where the resize corner and the hosts that ask may extend the editor to: the available
        area, and in a plug-in host's window no further than keeps the host's whole window (the
        window manager's frame and title bar, the host's toolbar), where it is now, on the display. */
    juce::Rectangle<int> getGrowthArea() const;

private:
    // Keeps the resize corner and the hosts that ask it within the display, and treats what the
    // corner or the Standalone's window sets as the user's choice.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Constrainer (VeskAudioProcessorEditor& e) : editor (e) {}

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                          bool stretchingBottom, bool stretchingRight) override;
        void applyBoundsToComponent (juce::Component&, juce::Rectangle<int> bounds) override;
        void resizeStart() override { dragging = true; }
        void resizeEnd() override { dragging = false; }

    private:
        VeskAudioProcessorEditor& editor;
        bool dragging = false;
    };

    // Brings the Standalone's window back to hold the editor's smallest size when a window
    // manager has sized it smaller.
    class WindowWatcher : private juce::ComponentListener,
                          private juce::Timer
    {
    public:
        explicit WindowWatcher (VeskAudioProcessorEditor& e) : editor (e) {}
        ~WindowWatcher() override { watch (nullptr); }

        void watch (juce::Component* newWindow);

    private:
        juce::Point<int> shortfall() const;
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;
        void timerCallback() override;

        VeskAudioProcessorEditor& editor;
        juce::Component::SafePointer<juce::Component> window;
    };

    juce::Point<int> getHostAllowance() const;
    // The room for the editor in an area given for the top-level component around it.
    juce::Rectangle<int> areaForEditor (juce::Rectangle<int> area) const;
    void updateSizeLimits();
    void fitIntoDisplay();
    void requestBounds (juce::Rectangle<int> bounds);
    void rememberOwnSize (juce::Point<int> size);

    VeskAudioProcessor& vProcessor;
    std::unique_ptr<SubComponent> panel;
    ClickFocusKeeper focusKeeper { *this };   // typing in a host's window on Linux
    Constrainer constrainer { *this };
    WindowWatcher windowWatcher { *this };

    // While the editor sets its own size, resized() leaves the remembered scale alone.
    bool settingOwnSize = false;
    // The sizes the editor gave itself, and had before, since the host last chose a size of its
    // own: a host reporting one of them answers the editor (or refuses it), the user chose nothing.
    std::vector<juce::Point<int>> ownSizes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskAudioProcessorEditor)
};

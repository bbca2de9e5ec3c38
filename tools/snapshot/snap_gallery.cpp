// One of each editor widget in each of its states, on the panel background, with a caption
// over every group: the first picture to look at after a change to a widget.
#include "PanelColourScheme.h"
#include "SnapshotRegistration.h"
#include "VeskArrowButtonComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskComboBox.h"
#include "VeskDisplay.h"
#include "VeskKnob.h"
#include "VeskLockButton.h"
#include "VeskLookAndFeel.h"
#include "VeskSimpleTextButtonComponent.h"
#include "VeskSliderComponent.h"
#include "VeskTextButton.h"

namespace
{
/** A popup menu's items drawn by the look-and-feel, as an open menu shows them. */
class MenuSample : public juce::Component
{
public:
    // The size assumes seven rows of itemHeight plus a 4 px margin above and below, 7 × 20 + 8 =
    // 148 px. paint() takes each row's height from the look-and-feel instead, so the two agree
    // only while that height is 20.
    MenuSample() { setSize (220, 7 * itemHeight + 8); }

    void paint (juce::Graphics& g) override
    {
        auto& lnf = getLookAndFeel();
        // The background covers the whole component first, and each item is painted over it.
        lnf.drawPopupMenuBackground (g, getWidth(), getHeight());

        struct Item
        {
            const char* text;
            bool separator, active, highlighted, ticked, subMenu;
            const char* shortcut;
        };
        // Each row turns on one drawPopupMenuItem flag, so every item state appears once. The
        // separator row has empty text because the look-and-feel draws a line for it.
        const Item items[] = {
            { "Plain item", false, true, false, false, false, "" },
            { "Highlighted item", false, true, true, false, false, "" },
            { "Ticked item", false, true, false, true, false, "" },
            { "", true, true, false, false, false, "" },
            { "Sub-menu", false, true, false, false, true, "" },
            { "Inactive item", false, false, false, false, false, "" },
            { "With shortcut", false, true, false, false, false, "Ctrl+S" },
        };

        // Starts at 4 to match the top margin counted into the size.
        int y = 4;
        for (const auto& item : items)
        {
            int w = 0, h = 0;
            // Passing -1 as the standard menu height lets the look-and-feel use its own default.
            // Only h is used: it sets this row's height and how far y moves on, and w is ignored
            // because each row spans the full width.
            lnf.getIdealPopupMenuItemSize (item.text, item.separator, -1, w, h);
            // The two nullptr arguments mean no icon and the look-and-feel's own text colour.
            lnf.drawPopupMenuItem (g, { 0, y, getWidth(), h }, item.separator, item.active, item.highlighted,
                                   item.ticked, item.subMenu, item.text, item.shortcut, nullptr, nullptr);
            y += h;
        }
    }

private:
    static constexpr int itemHeight = 20;
};

class WidgetGallery : public juce::Component
{
public:
    explicit WidgetGallery (VeskAudioProcessor& processor)
        : display (&processor)
    {
        // This must come before setLookAndFeel and before the first caption() call. caption()
        // reads panelBorderColourId through findColour when the label is made, so publishing later
        // would leave the labels in the old colours.
        applyUserColours (processor.settings);
        setLookAndFeel (VeskLookAndFeel::getShared());

        int x = 20;
        caption ("KNOB", x, 10, 640);
        struct KnobCase
        {
            const char* text;
            bool bipolar, arc, step, enabled;
            double value;
        };
        // No row sets step, so every knob here is in arc mode; step mode has its own group below.
        // Each knob is 64 px wide and spaced 70 apart, so the eighth starts at 20 + 7 × 70 = 510
        // and ends at 574, inside the 640-wide caption.
        const KnobCase knobCases[] = {
            { "arc 0", false, true, false, true, 0.0 },     { "arc 0.3", false, true, false, true, 0.3 },
            { "arc 1", false, true, false, true, 1.0 },     { "bipolar 0.2", true, true, false, true, 0.2 },
            { "bipolar 0.5", true, true, false, true, 0.5 }, { "bipolar 0.85", true, true, false, true, 0.85 },
            { "no arc 0.7", true, false, false, true, 0.7 }, { "disabled", false, true, false, false, 0.6 },
        };
        for (const auto& c : knobCases)
        {
            auto& knob = addKnob (c.bipolar, c.arc, c.value, x, 40);
            knob.stepMode = c.step;
            knob.setEnabled (c.enabled);
            // Each note sits at y 104, just under its knob, which spans y 40 to 104.
            note (c.text, x, 104, 64);
            x += 70;
        }

        x = 20;
        caption ("STEP MODE", x, 130, 360);
        // Five values, n / 4.0 = 0, 0.25, 0.5, 0.75 and 1.0, are labelled "step 1" to "step 5".
        for (int n = 0; n < 5; ++n)
        {
            auto& knob = addKnob (false, true, n / 4.0, x, 160);
            knob.stepMode = true;
            note ("step " + juce::String (n + 1), x, 224, 64);
            x += 70;
        }
        // This knob is set up by hand with setBounds rather than through addKnob's
        // setBoundsAndCacheBackground, so it is the one knob drawn without a cached background.
        // After the loop, x is 20 + 5 × 70 = 370.
        auto& unplaced = *knobs.add (std::make_unique<VeskKnob> (false, true));
        addAndMakeVisible (unplaced);
        unplaced.setValue (0.5);
        unplaced.setBounds (x, 160, 64, 64);
        note ("not cached", x, 224, 64);

        // This starts the second column; its groups sit at x 700.
        x = 700;
        caption ("SLIDER", x, 10, 240);
        // setBoundsAndSensitivity places each 22-px slider 10 px inside its 50-px slot. The note
        // prints the value to two places, for example "0.35".
        for (const double value : { 0.0, 0.35, 1.0 })
        {
            auto& s = *sliders.add (std::make_unique<VeskSliderComponent>());
            addAndMakeVisible (s);
            s.setValue (value);
            s.setBoundsAndSensitivity (x + 10, 40, 22, 100);
            note (juce::String (value, 2), x, 144, 44);
            x += 50;
        }
        // After the loop x is 700 + 3 × 50 = 850, so the disabled slider takes a fourth slot.
        auto& disabledSlider = *sliders.add (std::make_unique<VeskSliderComponent>());
        addAndMakeVisible (disabledSlider);
        disabledSlider.setValue (0.6);
        disabledSlider.setEnabled (false);
        disabledSlider.setBoundsAndSensitivity (x + 10, 40, 22, 100);
        note ("disabled", x, 144, 50);

        x = 20;
        caption ("TEXT BUTTON", x, 250, 560);
        struct ButtonCase
        {
            const char* text;
            bool on, enabled, square;
        };
        // The seven cases at 78-px spacing end at 20 + 6 × 78 + 70 = 558, inside the 560-wide
        // caption. The last case puts a long text into the same 70-px width as the others.
        const ButtonCase buttonCases[] = {
            { "OFF", false, true, false }, { "ON", true, true, false },        { "ON", true, false, false },
            { "OFF", false, false, false }, { "SQUARE", true, true, true },    { "SQUARE", false, true, true },
            { "A VERY LONG BUTTON TEXT", true, true, false },
        };
        for (const auto& c : buttonCases)
        {
            auto& b = *textButtons.add (std::make_unique<VeskTextButton> (c.text));
            addAndMakeVisible (b);
            b.setToggleState (c.on, juce::dontSendNotification);
            b.setEnabled (c.enabled);
            b.squareCorners = c.square;
            b.setBounds (x, 280, 70, 24);
            // Gives notes such as "on", "off" or "on, disabled".
            note (juce::String (c.on ? "on" : "off") + (c.enabled ? "" : ", disabled"), x, 306, 70);
            x += 78;
        }

        x = 20;
        caption ("SIMPLE BUTTON, ARROWS, LOCKS", x, 340, 560);
        struct SimpleCase
        {
            const char* text;
            bool on, enabled;
        };
        for (const auto& c : { SimpleCase { "LOAD", false, true }, SimpleCase { "MIDI LEARN", true, true },
                               SimpleCase { "SAVE", false, false } })
        {
            // Three buttons 108 apart leave x at 20 + 3 × 108 = 344 for the arrows that follow.
            auto& b = *simpleButtons.add (std::make_unique<VeskSimpleTextButtonComponent>());
            addAndMakeVisible (b);
            b.setTextAndFlash (c.text, true);
            b.setToggleState (c.on, juce::dontSendNotification);
            b.setEnabled (c.enabled);
            b.setBounds (x, 370, 100, 26);
            note (juce::String (c.on ? "on" : "off") + (c.enabled ? "" : ", disabled"), x, 398, 100);
            x += 108;
        }
        // Four arrows, left off, left on, right off and right on, 32 px apart, leave x at 344 + 4
        // × 32 = 472 for the locks.
        for (const bool left : { true, false })
            for (const bool on : { false, true })
            {
                auto& a = *arrows.add (std::make_unique<VeskArrowButtonComponent>());
                addAndMakeVisible (a);
                a.pointsLeft = left;
                a.setToggleState (on, juce::dontSendNotification);
                a.setBounds (x, 370, 26, 26);
                note (on ? "on" : "off", x, 398, 30);
                x += 32;
            }
        for (const auto& c : { SimpleCase { "off", false, true }, SimpleCase { "on", true, true },
                               SimpleCase { "on, disabled", true, false } })
        {
            auto& l = *locks.add (std::make_unique<VeskLockButton>());
            addAndMakeVisible (l);
            l.setToggleState (c.on, juce::dontSendNotification);
            l.setEnabled (c.enabled);
            // The 24-px lock is shifted 10 px into its 64-px slot.
            l.setBounds (x + 10, 368, 24, 28);
            note (c.text, x, 398, 60);
            x += 64;
        }

        x = 20;
        caption ("COMBO BOX", x, 430, 560);
        for (const int selected : { 1, 3, 0 })
        {
            auto& box = *combos.add (std::make_unique<VeskComboBox>());
            addAndMakeVisible (box);
            // Item IDs are 1, 2 and 3 in insertion order, because getNumItems() + 1 gives the next
            // position.
            for (const auto* item : { "LP 24", "HP 12", "Bandpass Wide Long Name" })
                box.addItem (item, box.getNumItems() + 1);
            // An ID of 0 selects nothing, so the third box shows the empty state.
            box.setSelectedId (selected, juce::dontSendNotification);
            box.setBounds (x, 460, 100, 20);
            note (selected == 0 ? "no selection" : "item " + juce::String (selected), x, 482, 100);
            x += 110;
        }

        caption ("DISPLAY", 700, 170, 240);
        addAndMakeVisible (display);
        display.setBounds (700, 200, 208, 100);
        display.displayParameterValue ("filter1Cutoff", 0.42f);
        // This is called by hand because no dispatch loop runs for this view before it is drawn.
        // The "editor" view, by contrast, waits for its timers to fire.
        display.timerCallback();

        caption ("TABS", 700, 320, 480);
        tabs.setTabBarDepth (29);
        tabs.setOutline (0);
        for (const auto* name : { "MOD ENV", "SEQUENCER", "FX" })
            tabs.addTab (name, juce::Colour (0x00d3d3d3), new juce::Component(), true);
        // Index 2 is the third tab, "FX", which shows the disabled tab state.
        tabs.getTabbedButtonBar().getTabButton (2)->setEnabled (false);
        addAndMakeVisible (tabs);
        tabs.setBounds (700, 350, 480, 60);

        caption ("POPUP MENU", 700, 430, 240);
        addAndMakeVisible (menu);
        // MenuSample sets its own size, so only its position is given here.
        menu.setTopLeftPosition (700, 460);

        caption ("CAPTION FONTS", 20, 520, 560);
        addAndMakeVisible (arialBlack);
        arialBlack.setText ("Arial Black 23.7", juce::dontSendNotification);
        // Shows the caption face at 23.7 next to the 18-point size that caption() uses.
        arialBlack.setFont (juce::Font ("Arial Black", 23.7f, juce::Font::bold));
        arialBlack.setColour (juce::Label::textColourId, findColour (VeskLookAndFeel::panelBorderColourId));
        arialBlack.setBounds (20, 550, 300, 30);
        addAndMakeVisible (verdana);
        verdana.setText ("Verdana Bold 12, scale 0.9", juce::dontSendNotification);
        verdana.setFont (juce::Font ("Verdana", 12.0f, juce::Font::plain).withTypefaceStyle ("Bold").withHorizontalScale (0.9f));
        verdana.setBounds (330, 550, 250, 30);

        setSize (1200, 640);
    }

    ~WidgetGallery() override
    {
        // The children inherit the shared look-and-feel through this component. It is detached
        // here, before the members are destroyed, so nothing is left pointing at it.
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (VeskLookAndFeel::panelBackgroundColourId));
    }

private:
    void applyUserColours (const UserSettings& settings)
    {
        // This writes into the shared instance, so the colours change for every component that
        // uses it, not only the gallery.
        PanelColourScheme::publish (*VeskLookAndFeel::getShared(), settings);
    }

    VeskKnob& addKnob (bool bipolar, bool arc, double value, int x, int y)
    {
        auto& knob = *knobs.add (std::make_unique<VeskKnob> (bipolar, arc));
        addAndMakeVisible (knob);
        knob.setValue (value);
        // Unlike the "not cached" knob, this call also builds the knob's cached background.
        knob.setBoundsAndCacheBackground (x, y, 64, 64);
        return knob;
    }

    void caption (const juce::String& text, int x, int y, int w)
    {
        // The text colour is copied into the label when it is made. Publishing new colours
        // afterwards does not change existing captions.
        auto& label = *labels.add (std::make_unique<juce::Label> (juce::String(), text));
        addAndMakeVisible (label);
        label.setFont (juce::Font ("Arial Black", 18.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, findColour (VeskLookAndFeel::panelBorderColourId));
        label.setBounds (x, y, w, 26);
    }

    void note (const juce::String& text, int x, int y, int w)
    {
        auto& label = *labels.add (std::make_unique<juce::Label> (juce::String(), text));
        addAndMakeVisible (label);
        label.setFont (juce::Font ("Verdana", 10.0f, juce::Font::plain).withTypefaceStyle ("Bold"));
        label.setJustificationType (juce::Justification::centred);
        // An empty border lets the centred text use the full given width on its 16-px line.
        label.setBorderSize ({});
        label.setBounds (x, y, w, 16);
    }

    // Each array owns the children created at run time and deletes them with the gallery.
    juce::OwnedArray<VeskKnob> knobs;
    juce::OwnedArray<VeskSliderComponent> sliders;
    juce::OwnedArray<VeskTextButton> textButtons;
    juce::OwnedArray<VeskSimpleTextButtonComponent> simpleButtons;
    juce::OwnedArray<VeskArrowButtonComponent> arrows;
    juce::OwnedArray<VeskLockButton> locks;
    juce::OwnedArray<VeskComboBox> combos;
    juce::OwnedArray<juce::Label> labels;
    VeskDisplay display;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    MenuSample menu;
    juce::Label arialBlack, verdana;
};
} // namespace

// Each call builds a new gallery on the processor it is given.
static const SnapshotRegistration reg { "gallery", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    return std::make_unique<WidgetGallery> (p);
} };

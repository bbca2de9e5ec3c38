#pragma once

#include <juce_graphics/juce_graphics.h>

/** What the options menu needs of the editor window it sits in: the editor's fixed sizes, the
    scale the user sees, and a way to take a size the user chose. The window implements it, so the
    toolbar below it does not depend on the window. */
class EditorSizing
{
public:
    static constexpr int editorWidth = 1136;
    static constexpr int editorHeight = 896;
    static constexpr int minEditorWidth = 227;
    static constexpr int minEditorHeight = 179;

    virtual ~EditorSizing() = default;

    /** The scale the user sees: the remembered one, or less where the display or the host holds the
        editor smaller. */
    virtual float getShownScale() = 0;

    /** The user chose a size: its scale is remembered at once, and the editor takes that size, or
        the largest that fits the display. */
    virtual void chooseSize (juce::Point<int> size) = 0;
};

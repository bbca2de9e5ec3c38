#pragma once

#include <juce_core/juce_core.h>

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of the object, so
// that settings files and presets folders never touch the real home folder; restores both and
// deletes the folder afterwards.
class ScopedTempHome
{
public:
    ScopedTempHome();
    ~ScopedTempHome();

    const juce::File& getHome() const noexcept { return home; }

    // $HOME/.config, the value given to XDG_CONFIG_HOME.
    juce::File getConfigHome() const { return home.getChildFile (".config"); }

    // Removes XDG_CONFIG_HOME, leaving HOME set (restored on destruction like the rest).
    void unsetXdgConfigHome();

private:
    struct SavedVariable
    {
        juce::String name;
        bool wasSet = false;
        juce::String value;
    };

    static SavedVariable save (const char* name);
    static void restore (const SavedVariable& saved);

    SavedVariable savedHome, savedXdg;
    juce::File home;

    JUCE_DECLARE_NON_COPYABLE (ScopedTempHome)
};

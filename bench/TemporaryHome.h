#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

// The instance unpacks its factory bank into the user's presets folder and keeps settings there:
// a benchmark gives it a temporary home instead of the real one (HOME and XDG_CONFIG_HOME point
// into a fresh temporary folder while the object lives).
class TemporaryHome
{
public:
    TemporaryHome()
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vesk-bench-home-", "", false))
    {
        save ("HOME", savedHome);
        save ("XDG_CONFIG_HOME", savedConfig);
        home.getChildFile (".config").createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    const juce::File& getHome() const noexcept { return home; }

    ~TemporaryHome()
    {
        restore ("HOME", savedHome);
        restore ("XDG_CONFIG_HOME", savedConfig);
        home.deleteRecursively();
    }

private:
    static void save (const char* name, std::optional<juce::String>& into)
    {
        if (const char* value = std::getenv (name))
            into = juce::String::fromUTF8 (value);
    }

    static void restore (const char* name, const std::optional<juce::String>& value)
    {
        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    juce::File home;
    std::optional<juce::String> savedHome, savedConfig;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VeskAudioProcessor;

/** One view that vesk-snapshot can render. A view's file holds one static object:

        static const SnapshotRegistration reg { "matrix", [] (VeskAudioProcessor& p)
            -> std::unique_ptr<juce::Component> { ... } };

    The factory builds the component at its natural size, with the real processor it is given. */
class SnapshotRegistration
{
public:
    using Factory = std::function<std::unique_ptr<juce::Component> (VeskAudioProcessor&)>;

    SnapshotRegistration (const char* name, Factory factory);

    struct Entry
    {
        juce::String name;
        Factory factory;
    };

    /** Every registered view, sorted by name. */
    static std::vector<Entry> getAll();

private:
    static std::vector<Entry>& registry();
};

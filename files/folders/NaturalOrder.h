#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The order names and paths are listed in everywhere: juce::String::compareNatural without regard
// to case ("Bass 9" before "bass 10"), made fast by sort keys. A key is bytes that compare (as
// unsigned bytes, the shorter first when one starts the other) as the text compares, ties
// included: made once per text, so that a sort compares plain bytes instead of decoding and
// classifying the texts again in every comparison. Sorting by keys gives exactly the order
// sorting by the comparison itself gives.
class NaturalOrder
{
public:
    // The key of a text.
    static std::string key (const juce::String& text);

    // The key of a name as it compares inside a full path, after the separator in front of it:
    // white space at its start counts there, where the start of a text skips it. Names of one
    // folder sorted by these keys are in the order of their full paths.
    static std::string keyAfterSeparator (const juce::String& name);

    // The sign of a.compareNatural (b) without regard to case: the comparison of the two keys.
    static int compare (const juce::String& a, const juce::String& b);

    // Sorts by full path. All files must lie in base or below it: the common start of their
    // paths is skipped, which gives the same order faster.
    static void sortByPath (juce::Array<juce::File>& files, const juce::File& base);

    // Sorts the items by the key keyOf (item) gives each. Items whose keys tie keep the places
    // std::sort gives them, as a sort by the comparison itself would.
    template <typename Item, typename KeyOf>
    static void sortBy (juce::Array<Item>& items, KeyOf keyOf)
    {
        std::vector<std::pair<std::string, Item>> keyed;
        keyed.reserve ((size_t) items.size());

        for (const auto& item : items)
            keyed.emplace_back (keyOf (item), item);

        std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        items.clearQuick();
        for (auto& entry : keyed)
            items.add (std::move (entry.second));
    }
};

#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

#include "PageTestSupport.h"
#include "ParamRegistry.h"
#include "ScopedTempHome.h"
#include "VeskAudioProcessor.h"
#include "VeskDisplay.h"

/** One editor page on a real instance, headless: a fresh home folder, the GUI runtime, the
    processor, the panel's display and the page built with both, as the tab area builds it. */
template <typename Page>
struct PageFixture : ::testing::Test
{
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> instance { createPluginFilter() };
    VeskAudioProcessor& processor { static_cast<VeskAudioProcessor&> (*instance) };
    VeskDisplay display { &processor };
    std::unique_ptr<Page> page = std::make_unique<Page> (&processor, &display);

    ParamRegistry& registry() { return processor.getParamRegistry(); }

    /** The parameter moves this control and no other on the page, and the control moves the
        parameter. */
    void expectTheOneControlOf (const juce::String& id, juce::Component& control)
    {
        const auto moved = PageTest::controlsFollowing (*page, registry(), id);
        ASSERT_EQ (moved.size(), 1u) << id;
        EXPECT_EQ (moved.front(), &control) << id;
        const auto [before, after] = PageTest::moveControl (control, registry(), id);
        EXPECT_NE (before, after) << id;
    }

    /** A new page of the same instance in place of the old one. */
    void reopen()
    {
        page.reset();
        page = std::make_unique<Page> (&processor, &display);
    }
};

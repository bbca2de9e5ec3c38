#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <variant>
#include <vector>

class VeskDisplay;
class VeskSliderAttachment;

/** The parameter attachments of one page, kept in the order they were made.

    A page makes this after its controls and must release it before them: `release` (or the
    destructor) deletes the attachments in creation order, so none outlives the control it
    drives. Knobs and sliders get a `VeskSliderAttachment`, which also lets them report to the
    page's display. */
class PageAttachments
{
public:
    PageAttachments (juce::AudioProcessorValueTreeState& state, VeskDisplay* display);
    ~PageAttachments();

    void attach (const juce::String& parameterId, juce::Slider& slider);
    void attach (const juce::String& parameterId, juce::Button& button);
    /** The box must hold its items already, so that it shows the current value at once. */
    void attach (const juce::String& parameterId, juce::ComboBox& box);

    /** Deletes every attachment, first made first. */
    void release();

    int size() const noexcept { return (int) attachments.size(); }

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using Attachment = std::variant<std::unique_ptr<VeskSliderAttachment>,
                                    std::unique_ptr<ButtonAttachment>,
                                    std::unique_ptr<ComboBoxAttachment>>;

    juce::AudioProcessorValueTreeState& state;
    VeskDisplay* display;
    std::vector<Attachment> attachments;

    JUCE_DECLARE_NON_COPYABLE (PageAttachments)
};

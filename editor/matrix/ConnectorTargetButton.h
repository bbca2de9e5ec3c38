#pragma once

#include "VeskTextButton.h"

class ModMatrix;

/** The invisible click target above a target jack of the matrix overlay: a click opens the
    connection dialog of its target. It draws nothing. */
class ConnectorTargetButton : public VeskTextButton
{
public:
    ConnectorTargetButton (int targetId, ModMatrix* modMatrix);
    ~ConnectorTargetButton() override;

    int getTargetId() const noexcept { return targetId; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    ModMatrix* modMatrix;   // kept for the owner; the button itself does not use it
    int targetId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectorTargetButton)
};

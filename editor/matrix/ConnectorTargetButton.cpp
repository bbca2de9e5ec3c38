#include "ConnectorTargetButton.h"

ConnectorTargetButton::ConnectorTargetButton (int target, ModMatrix* matrix)
    : VeskTextButton ("O"), modMatrix (matrix), targetId (target)
{
    juce::ignoreUnused (modMatrix);
}

ConnectorTargetButton::~ConnectorTargetButton() = default;

void ConnectorTargetButton::paintButton (juce::Graphics&, bool, bool)
{
    // Only catches clicks: the overlay draws the target's intensity bars in its place.
}

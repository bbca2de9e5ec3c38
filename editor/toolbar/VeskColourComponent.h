#pragma once

/** Told when the user changed the interface colours. */
class VeskColourComponent
{
public:
    virtual ~VeskColourComponent() = default;

    virtual void colourChanged() = 0;
};

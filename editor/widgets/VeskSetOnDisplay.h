#pragma once

class VeskShowOnDisplayCallback;

/** A control that reports its value to the display through a callback it is handed. */
class VeskSetOnDisplay
{
public:
    virtual ~VeskSetOnDisplay() = default;

    /** Remembers the callback (not owned); null stops the reports. */
    virtual void setShowOnDisplayCallback (VeskShowOnDisplayCallback* callback) = 0;
};

#pragma once

#include <juce_core/juce_core.h>

// Holds the lock beside the settings file that every process writing the file takes, for as long
// as it lives. An flock: it is the open file's, so that two instances of one process exclude each
// other too, and closing another descriptor of the file does not let it go. The lock file is never
// removed (a removed one would let two processes lock two files).
class SettingsFileLock
{
public:
    enum class State
    {
        held,       // the file may be read and written as one step
        busy,       // another process holds it (or a signal cut the attempt short): try again later
        unavailable // no lock file (read-only folder, no descriptor left, no locks on this file system)
    };

    // One attempt, which never waits.
    explicit SettingsFileLock (const juce::File& lockFile);
    ~SettingsFileLock();

    State getState() const noexcept { return state; }

private:
    State state = State::unavailable;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};

#pragma once

#include "FileIdentity.h"

#include <juce_core/juce_core.h>

// Reads whole files that come from outside (presets, host-named files, the settings file, tuning
// files, MIDI files). Only a regular file is read: a FIFO, a device (a link to /dev/zero), a
// folder or a socket is refused without being read, and opening never waits for a writer. The
// read stops at the caller's limit, counted in the bytes actually read: the size the file system
// reports may be 0 (/dev/zero, /proc) or grow while the file is read.
class FileReader
{
public:
    enum class Status
    {
        read,       // bytes holds the whole file
        missing,    // nothing at the path
        notRegular, // a folder, FIFO, device or socket: not opened for reading at all
        unreadable, // a regular file that could not be opened or read (permissions, I/O error);
                    // error tells whether it may pass
        tooLarge    // more than the limit; refused before reading when its size says so
    };

    struct Contents
    {
        Status status = Status::missing;
        juce::MemoryBlock bytes;
        // What was opened (or what the path named, when nothing was opened).
        FileIdentity identity;
        // The errno that made the file unreadable; 0 otherwise.
        int error = 0;

        // Unreadable for a reason that may pass (no descriptor or memory left, an I/O error, a
        // busy or interrupted call, a network file system that timed out): reading again later
        // may succeed. Every other error lasts: a refusal (EACCES, EPERM), a link that leads
        // round in a circle (ELOOP), a name too long (ENAMETOOLONG) and whatever else the system
        // may say.
        bool failedForNow() const noexcept;

        // Nothing could be read of it: it went away, was refused (EACCES) or failed (EIO).
        // Anything else was looked at and found to be no document: another kind of file, or
        // larger than the limit.
        bool couldNotBeRead() const noexcept { return status == Status::missing || status == Status::unreadable; }
    };

    // The file's bytes when it is a regular file of at most maxBytes bytes.
    static Contents read (const juce::File& file, juce::int64 maxBytes);

    // Files opened and bytes read by every read so far in this process: what looking at files
    // costs a caller (a bench, a test). Any thread.
    static long long getNumOpened() noexcept;
    static long long getNumBytesRead() noexcept;

    // Tests: each later read of the file at this path fails with this errno once the file is
    // open, as a failing disk's (EIO) would; 0 lets it be read again. Any thread.
    static void failReadsForTests (const juce::File& file, int error);
};

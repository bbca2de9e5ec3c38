#pragma once

#include <juce_core/juce_core.h>

#include "RegularFile.h"

// Replaces a file so that it holds either its old bytes or the whole new ones, never a part:
// every file the program writes (presets, the settings file, the unpacked factory programs, the
// exported bank, rendered WAV files) goes through here.
//
// The bytes go to a hidden temporary file beside the target (".veskkel-save-*.tmp": never listed
// or loaded as a preset). Every write is checked to its last byte (a short write is continued, an
// interrupted one repeated, any other error remembered); commit() then flushes the file to the
// disk, renames it over the target and flushes the folder. When anything failed, the temporary
// file is removed, the target keeps every byte it had, and commit() says false.
//
// The path given is replaced: a symbolic link there is replaced by the new file, its target never
// written. An existing regular file keeps its permission bits, and one whose mode lacks the
// owner's write bit (or that we may not write) is not replaced, even by root; a new file gets
// 0666 less the umask. A folder, FIFO, device or socket in the way is never replaced.
//
// An output stream, so that JUCE's writers (XML, audio formats) can write into it: writes go
// straight to the file at the stream's position, unbuffered. One thread at a time.
class AtomicFileWriter final : public juce::OutputStream
{
public:
    explicit AtomicFileWriter (const juce::File& target);

    // Removes the temporary file unless commit() moved it over the target.
    ~AtomicFileWriter() override;

    // False when the target may not be replaced or the temporary file could not be made; every
    // write then fails, and so does commit().
    bool openedOk() const noexcept { return descriptor >= 0; }

    // Moves the temporary file over the target when every write so far succeeded and it is on the
    // disk; false otherwise (the target then is as it was). Once only. When given, written
    // receives what the new file is known by (see RegularFile::identify).
    bool commit (RegularFile::Identity* written = nullptr);

    // The whole job for bytes already in memory.
    static bool replace (const juce::File& target, const void* data, size_t size,
                         RegularFile::Identity* written = nullptr);

    // The text as UTF-8 without a byte-order mark.
    static bool replaceWithText (const juce::File& target, const juce::String& text);

    //==============================================================================
    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t size) override;

private:
    void discard();

    juce::String targetPath, temporaryPath;
    int descriptor = -1;
    juce::int64 position = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};

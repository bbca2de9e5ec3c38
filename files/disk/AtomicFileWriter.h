#pragma once

#include <juce_core/juce_core.h>

#include "FileIdentity.h"

// Replaces a file so that it holds either its old bytes or the whole new ones, never a part:
// every file the program writes (presets, the settings file, the unpacked factory programs, the
// exported bank, rendered WAV files) goes through here.
//
// The bytes go to a hidden temporary file beside the target (".veskkel-save-", one to eight
// lowercase hexadecimal digits, ".tmp": never listed or loaded as a preset). Every write is
// checked to its last byte (a short write is continued, an interrupted one repeated, any other
// error remembered); commit() then flushes the file to the disk, renames it over the target and
// flushes the folder. When anything failed, the temporary file is removed, the target keeps
// every byte it had, and commit() says false. A writer holds an exclusive flock on its temporary
// file while the file is open; one that was killed leaves its file behind, and the next writer
// into the same folder removes it once it is stale (see removeStaleTemporaryFiles).
//
// The path given is replaced: a symbolic link there is replaced by the new file, its target never
// written. An existing regular file keeps its permission bits, and one whose mode lacks the
// owner's write bit (or that we may not write) is not replaced, even by root; a new file gets
// 0666 less the umask. Where the file system keeps no modes (fchmod refused with ENOSYS or ENOTSUP,
// or with EPERM while the new file has the mode already) the file is replaced all the same, with
// the mode that file system gives. A folder, FIFO, device or socket in the way is never replaced.
//
// An output stream, so that JUCE's writers (XML, audio formats) can write into it. Those write a
// few bytes at a time: the bytes are gathered in memory (bufferBytes) and written at the stream's
// position a buffer at a time, each write checked as above. One thread at a time.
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
    // receives what the new file is known by (FileIdentity).
    bool commit (FileIdentity* written = nullptr);

    // Many files written to the disk at once, each still whole or not at all: finish() writes
    // what is gathered, starts writing the file to the disk and closes it without waiting (false
    // when a write failed: the file is then removed); once every file is finished, so that all
    // of them are on their way to the disk together, commitFinished() flushes each and gives it
    // the target's name, and the caller flushes the folders (DiskSync::syncFolder). Until it is
    // committed a finished file holds no descriptor and no buffer.
    bool finish();

    // What commitFinished() did.
    enum class Commit
    {
        made,          // the file has the target's name
        failed,        // not finished, or its flush or rename failed
        targetChanged  // the target is no longer what the caller found there: left as it is
    };

    // Flushes a finished file (its fsync, which mostly finds the data written since finish()) and
    // gives it the target's name only while the target is what the caller found there (found):
    // where nothing was found, the name is taken only while it is free (renameat2 with
    // RENAME_NOREPLACE, or where the file system lacks it a hard link made and the temporary name
    // removed, which refuses a taken name as well), so that a file saved there meanwhile is never
    // replaced; where it lacks both, and for a file found there, the name is taken by a rename
    // only while it is still what was found (FileIdentity), looked at just before the rename.
    // The folder is left to the caller. Unless made, the file is removed. Once only.
    Commit commitFinished (const FileIdentity& found);

    // The whole job for bytes already in memory.
    static bool replace (const juce::File& target, const void* data, size_t size,
                         FileIdentity* written = nullptr);

    // The text as UTF-8 without a byte-order mark.
    static bool replaceWithText (const juce::File& target, const juce::String& text);

    // Removes from the folder the temporary files of writers that were cut off (killed, or their
    // machine stopped): of exactly the names a writer makes (a user's ".veskkel-save-notes.tmp"
    // stays), regular files unchanged for staleSeconds, and locked by no live writer. Each writer
    // calls it for its target's folder before it makes its own file. Returns how many it removed.
    static int removeStaleTemporaryFiles (const juce::File& folder);

    // How long a temporary file must have been left unchanged before it counts as a dead
    // writer's, in seconds: far longer than any write takes, even on a slow disk.
    static constexpr int staleSeconds = 5 * 60;

    // The permission rule above, for callers that must know before writing: true when the path
    // is free, a link, or a regular file whose mode has the owner's write bit and that we may
    // write; false for everything the writer refuses.
    static bool mayReplace (const juce::File& target);

    // Makes every later change of a temporary file's mode fail with this errno instead of being
    // made, as on a file system that keeps no modes; 0 (none) unless a test sets it. Any thread.
    static void setModeChangeErrorForTest (int error) noexcept;

    //==============================================================================
    // Writes what is gathered; a failure is remembered, and commit() then says false.
    void flush() override;
    juce::int64 getPosition() override { return position + (juce::int64) buffered; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t size) override;

private:
    void discard();
    bool renameOverTarget (FileIdentity* written);
    Commit takeTargetName (const FileIdentity& found);
    bool writeBuffer();
    bool writeAtPosition (const void* data, size_t size);

    // Bytes gathered before they are written: few system calls, even for a 60 MB settings file.
    static constexpr size_t bufferBytes = 64 * 1024;

    juce::String targetPath, temporaryPath;
    int descriptor = -1;
    juce::int64 position = 0; // where the gathered bytes go in the file
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    bool failed = false;
    bool finished = false; // closed by finish(), not yet renamed

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};

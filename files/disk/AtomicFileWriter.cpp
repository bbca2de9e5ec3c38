#include "AtomicFileWriter.h"

#include "DiskSync.h"
#include "Utf8Bytes.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How often a name for the temporary file is drawn before giving up (each is taken only when no
// file has it, so another writer in the same folder never shares one).
constexpr int maxNameTries = 64;

// The temporary files' names: the prefix, the lowercase hexadecimal digits of a random 32-bit
// number (one to eight: juce::String::toHexString drops leading zeros), the suffix.
constexpr const char* temporaryPrefix = ".veskkel-save-";
constexpr const char* temporarySuffix = ".tmp";
constexpr size_t maxNameDigits = 8;

juce::String temporaryName (juce::uint32 number)
{
    return temporaryPrefix + juce::String::toHexString (number) + temporarySuffix;
}

// Only a name this writer makes: a user's ".veskkel-save-notes.tmp" is not ours to remove.
bool isTemporaryName (const char* name)
{
    const auto length = std::strlen (name), prefixLength = std::strlen (temporaryPrefix),
               suffixLength = std::strlen (temporarySuffix);

    if (length <= prefixLength + suffixLength || length > prefixLength + maxNameDigits + suffixLength
        || std::strncmp (name, temporaryPrefix, prefixLength) != 0
        || std::strcmp (name + length - suffixLength, temporarySuffix) != 0)
        return false;

    for (auto i = prefixLength; i < length - suffixLength; ++i)
        if (std::strchr ("0123456789abcdef", name[i]) == nullptr)
            return false;

    return true;
}

// The errno every fchmod fails with instead of being made; 0 (none) unless a test sets it.
std::atomic<int> modeChangeError { 0 };

int changeMode (int descriptor, mode_t mode)
{
    if (const int error = modeChangeError.load (std::memory_order_relaxed); error != 0)
    {
        errno = error;
        return -1;
    }

    return ::fchmod (descriptor, mode);
}

// A file system that keeps no modes (FAT through FUSE, some shares) refuses every change of mode,
// with one of these errors or, where the mode asked for is the one every file has there, EPERM.
// The new file then has the mode all its files have, as the old one had.
bool keepsNoModes (int error, int descriptor, mode_t wanted)
{
    if (error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP)
        return true;

    struct stat info {};
    return error == EPERM && ::fstat (descriptor, &info) == 0 && (info.st_mode & 0777) == wanted;
}

// What an existing target asks of the new file: whether it may be replaced, and with which mode,
// owner and group; a missing target asks for nothing.
struct TargetRules
{
    bool mayReplace = false;
    bool keepsMode = false;
    struct stat info {};
};

TargetRules rulesFor (const char* path)
{
    TargetRules rules;

    if (::lstat (path, &rules.info) != 0)
    {
        rules.mayReplace = errno == ENOENT;
        return rules;
    }

    // A link is replaced as a file would be created: its target is not ours to change.
    if (S_ISLNK (rules.info.st_mode))
    {
        rules.mayReplace = true;
        return rules;
    }

    // Root may write anything: the mode says what the user meant.
    rules.mayReplace = S_ISREG (rules.info.st_mode) && (rules.info.st_mode & S_IWUSR) != 0 && ::access (path, W_OK) == 0;
    rules.keepsMode = true;
    return rules;
}
} // namespace

AtomicFileWriter::AtomicFileWriter (const juce::File& target)
    : targetPath (target.getFullPathName())
{
    if (target == juce::File())
        return;

    const auto rules = rulesFor (Utf8Bytes::toBytes (targetPath).c_str());

    if (! rules.mayReplace)
        return;

    // A short name whatever the target's, so that every name the file system takes for the
    // target can be written; hidden and not ending in the preset extension, so that one left by
    // a write that was cut off is never listed or loaded as a preset.
    const auto folder = target.getParentDirectory().getFullPathName();
    juce::Random random;

    // A killed writer's file is as large as what it wrote: on a full disk it may be what leaves
    // no room for this one.
    removeStaleTemporaryFiles (target.getParentDirectory());

    for (int i = 0; i < maxNameTries && descriptor < 0; ++i)
    {
        const auto name = temporaryName ((juce::uint32) random.nextInt());
        temporaryPath = juce::File::addTrailingSeparator (folder) + name;
        descriptor = ::open (Utf8Bytes::toBytes (temporaryPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor < 0 && errno != EEXIST)
            break;
    }

    if (descriptor < 0)
    {
        temporaryPath.clear();
        return;
    }

    // Tells removeStaleTemporaryFiles that the file's writer lives, however long it takes. Best
    // effort: where flock is not kept, the file's age alone protects it.
    [[maybe_unused]] const int locked = ::flock (descriptor, LOCK_EX | LOCK_NB);

    if (rules.keepsMode)
    {
        // Owner and group as well where the system lets us (root rewriting a user's file must
        // not take it from the user); the mode after them, as a change of owner may clear bits.
        if (rules.info.st_uid != ::geteuid() || rules.info.st_gid != ::getegid())
        {
            [[maybe_unused]] const int changed = ::fchown (descriptor, rules.info.st_uid, rules.info.st_gid);
        }

        const mode_t mode = rules.info.st_mode & 0777;

        if (changeMode (descriptor, mode) != 0 && ! keepsNoModes (errno, descriptor, mode))
            discard();
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (temporaryPath.isNotEmpty())
        ::unlink (Utf8Bytes::toBytes (temporaryPath).c_str());

    descriptor = -1;
    temporaryPath.clear();
    buffered = 0;
    failed = true;
    finished = false;
}

bool AtomicFileWriter::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;

    // A failed write of what was gathered is remembered: the later commit says false.
    writeBuffer();
    position = newPosition;
    return true;
}

void AtomicFileWriter::flush()
{
    writeBuffer();
}

bool AtomicFileWriter::write (const void* data, size_t size)
{
    if (descriptor < 0 || failed)
        return false;

    if (buffered + size > bufferBytes && ! writeBuffer())
        return false;

    if (size >= bufferBytes)
        return writeAtPosition (data, size);

    if (buffer == nullptr)
        buffer.malloc (bufferBytes);

    std::memcpy (buffer.get() + buffered, data, size);
    buffered += size;
    return true;
}

bool AtomicFileWriter::writeBuffer()
{
    const auto size = buffered;
    buffered = 0;
    return size == 0 ? ! failed : writeAtPosition (buffer.get(), size);
}

bool AtomicFileWriter::writeAtPosition (const void* data, size_t size)
{
    if (descriptor < 0 || failed)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto done = ::pwrite (descriptor, bytes, size, (off_t) position);

        if (done < 0 && errno == EINTR)
            continue;

        // A write of nothing would repeat for ever: the disk is full as surely as with ENOSPC.
        if (done <= 0)
        {
            failed = true;
            return false;
        }

        bytes += done;
        size -= (size_t) done;
        position += done;
    }

    return true;
}

bool AtomicFileWriter::commit (FileIdentity* written)
{
    if (descriptor < 0 || ! writeBuffer())
    {
        discard();
        return false;
    }

    // On the disk before it replaces anything; a close can still report a write lost on the way.
    const int synced = DiskSync::syncDescriptor (descriptor);
    const bool closed = ::close (descriptor) == 0;
    descriptor = -1;

    if (synced != 0 || ! closed || ! renameOverTarget (written))
    {
        discard();
        return false;
    }

    // Makes the rename itself last. The target already holds the whole new file, so a folder
    // that cannot be flushed (some file systems do not flush folders) does not undo the write.
    DiskSync::syncFolder (juce::File (targetPath).getParentDirectory());

    return true;
}

bool AtomicFileWriter::finish()
{
    if (descriptor < 0 || ! writeBuffer())
    {
        discard();
        return false;
    }

    buffer.free();
    DiskSync::startWriting (descriptor);
    const bool closed = ::close (descriptor) == 0;
    descriptor = -1;

    if (! closed)
    {
        discard();
        return false;
    }

    finished = true;
    return true;
}

AtomicFileWriter::Commit AtomicFileWriter::commitFinished (const FileIdentity& found)
{
    if (! finished)
    {
        discard();
        return Commit::failed;
    }

    finished = false;
    const juce::File target (targetPath);

    // Opened for writing, which its mode allows as the target's did; fsync needs no more.
    const int reopened = ::open (Utf8Bytes::toBytes (temporaryPath).c_str(), O_WRONLY | O_CLOEXEC);
    const int injected = reopened < 0 ? 0 : DiskSync::beforeStep (DiskSync::Step::flushFile, target);
    const int synced = reopened < 0 ? errno : injected != 0 ? injected : DiskSync::syncDescriptor (reopened);
    const bool closed = reopened >= 0 && ::close (reopened) == 0;

    const auto commit = synced != 0 || ! closed ? Commit::failed : takeTargetName (found);

    if (commit != Commit::made)
        discard();

    return commit;
}

AtomicFileWriter::Commit AtomicFileWriter::takeTargetName (const FileIdentity& found)
{
    const juce::File target (targetPath);
    const auto from = Utf8Bytes::toBytes (temporaryPath), to = Utf8Bytes::toBytes (targetPath);

    // A test's hook may fail the rename as a file system would.
    const int injected = DiskSync::beforeStep (DiskSync::Step::rename, target);

    if (found.exists)
    {
        // Between this look and the rename lie a few microseconds: a save of the user's that
        // lands in them is replaced, one made before is kept.
        if (FileIdentity::of (target) != found)
            return Commit::targetChanged;

        if (injected != 0 || ::rename (from.c_str(), to.c_str()) != 0)
            return Commit::failed;
    }
    else if (injected != 0 ? (errno = injected) != 0
                           : ::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    {
        if (errno == EEXIST)
            return Commit::targetChanged;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return Commit::failed;

        // A file system without the flag: a second name refuses a taken one as well. Once the
        // new name is there, the temporary one is only a second name for the same file: one
        // left by a failed unlink is removed as stale (removeStaleTemporaryFiles) and never
        // listed.
        const int linkInjected = DiskSync::beforeStep (DiskSync::Step::link, target);

        if (linkInjected == 0 && ::link (from.c_str(), to.c_str()) == 0)
        {
            ::unlink (from.c_str());
        }
        else
        {
            const int linkError = linkInjected != 0 ? linkInjected : errno;
            if (linkError == EEXIST)
                return Commit::targetChanged;
            if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP && linkError != ENOSYS)
                return Commit::failed;

            // Nor second names (FAT, some shares): the plain rename, looked at just before, as a
            // found file is; a save landing in the microseconds between is replaced, as it was
            // before the name was guarded at all, and the bank still gets written there.
            if (FileIdentity::of (target).exists)
                return Commit::targetChanged;
            if (::rename (from.c_str(), to.c_str()) != 0)
                return Commit::failed;
        }
    }

    temporaryPath.clear();
    return Commit::made;
}

bool AtomicFileWriter::renameOverTarget (FileIdentity* written)
{
    // Taken before the rename, which keeps inode, size and modification time: what the new file
    // is known by even if another writer replaces it at once.
    if (written != nullptr)
        *written = FileIdentity::of (juce::File (temporaryPath));

    if (::rename (Utf8Bytes::toBytes (temporaryPath).c_str(), Utf8Bytes::toBytes (targetPath).c_str()) != 0)
        return false;

    temporaryPath.clear();
    return true;
}

int AtomicFileWriter::removeStaleTemporaryFiles (const juce::File& folder)
{
    auto* listing = ::opendir (Utf8Bytes::pathOf (folder).c_str());

    if (listing == nullptr)
        return 0;

    const int folderDescriptor = ::dirfd (listing);
    const auto now = std::time (nullptr);
    int removed = 0;

    while (const auto* entry = ::readdir (listing))
    {
        if (! isTemporaryName (entry->d_name))
            continue;

        // Opened without following a link, and without waiting on a FIFO; a file whose mode
        // lets nobody read it is not opened and stays.
        const int file = ::openat (folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (file < 0)
            continue;

        struct stat info {};

        // A live writer holds its lock until it closes the file, and one that finished without
        // a flush renames it within seconds: the age guards the moment before the lock, and
        // file systems that keep no flock.
        if (::fstat (file, &info) == 0 && S_ISREG (info.st_mode) && now - info.st_mtime >= staleSeconds
            && ::flock (file, LOCK_EX | LOCK_NB) == 0 && ::unlinkat (folderDescriptor, entry->d_name, 0) == 0)
            ++removed;

        ::close (file);
    }

    ::closedir (listing);
    return removed;
}

bool AtomicFileWriter::replace (const juce::File& target, const void* data, size_t size, FileIdentity* written)
{
    AtomicFileWriter writer (target);
    return writer.write (data, size) && writer.commit (written);
}

void AtomicFileWriter::setModeChangeErrorForTest (int error) noexcept
{
    modeChangeError.store (error, std::memory_order_relaxed);
}

bool AtomicFileWriter::mayReplace (const juce::File& target)
{
    return target != juce::File() && rulesFor (Utf8Bytes::pathOf (target).c_str()).mayReplace;
}

bool AtomicFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return replace (target, utf8, std::strlen (utf8));
}

#include "AtomicFileWriter.h"

#include "DiskSync.h"
#include "Utf8Bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How often a name for the temporary file is drawn before giving up (each is taken only when no
// file has it, so another writer in the same folder never shares one).
constexpr int maxNameTries = 64;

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

    for (int i = 0; i < maxNameTries && descriptor < 0; ++i)
    {
        const auto name = ".veskkel-save-" + juce::String::toHexString (random.nextInt()) + ".tmp";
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

    if (rules.keepsMode)
    {
        // Owner and group as well where the system lets us (root rewriting a user's file must
        // not take it from the user); the mode after them, as a change of owner may clear bits.
        if (rules.info.st_uid != ::geteuid() || rules.info.st_gid != ::getegid())
        {
            [[maybe_unused]] const int changed = ::fchown (descriptor, rules.info.st_uid, rules.info.st_gid);
        }

        if (::fchmod (descriptor, rules.info.st_mode & 0777) != 0)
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

bool AtomicFileWriter::commit (RegularFile::Identity* written)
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

    if (synced != 0 || ! closed)
    {
        discard();
        return false;
    }

    // Taken before the rename, which keeps inode, size and modification time: what the new file
    // is known by even if another writer replaces it at once.
    if (written != nullptr)
        *written = RegularFile::identify (juce::File (temporaryPath));

    if (::rename (Utf8Bytes::toBytes (temporaryPath).c_str(), Utf8Bytes::toBytes (targetPath).c_str()) != 0)
    {
        discard();
        return false;
    }

    temporaryPath.clear();

    // Makes the rename itself last. The target already holds the whole new file, so a folder
    // that cannot be flushed (some file systems do not flush folders) does not undo the write.
    DiskSync::syncFolder (juce::File (targetPath).getParentDirectory());

    return true;
}

bool AtomicFileWriter::replace (const juce::File& target, const void* data, size_t size, RegularFile::Identity* written)
{
    AtomicFileWriter writer (target);
    return writer.write (data, size) && writer.commit (written);
}

bool AtomicFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return replace (target, utf8, std::strlen (utf8));
}

#include "PresetFolderListing.h"

#include "FolderEntries.h"
#include "FolderLookups.h"
#include "FolderPath.h"
#include "NaturalOrder.h"
#include "PresetFiles.h"
#include "Utf8Bytes.h"
#include "VisitedFolders.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace
{
// File systems the kernel makes up as they are read. (devtmpfs reports itself as tmpfs, which
// holds real files, so it cannot be told apart; it holds device nodes and folders only.)
bool isPseudoFileSystemType (long type)
{
    constexpr long configFsMagic = 0x62656570, fuseControlMagic = 0x65735543, mqueueMagic = 0x19800202;

    switch (type)
    {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case SELINUX_MAGIC:
        case SMACK_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case BINFMTFS_MAGIC:
        case NSFS_MAGIC:
        case configFsMagic:
        case fuseControlMagic:
        case mqueueMagic:
            return true;
        default:
            return false;
    }
}

bool liesOnPseudoFileSystem (int handle)
{
    FolderLookups::lookUp();
    struct statfs info;
    return ::fstatfs (handle, &info) == 0 && isPseudoFileSystemType ((long) info.f_type);
}
} // namespace

bool PresetFolderListing::isOnPseudoFileSystem (const juce::File& folderToCheck)
{
    const auto existing = FolderPath::nearestExisting (folderToCheck);
    struct statfs info;
    return ::statfs (Utf8Bytes::pathOf (existing).c_str(), &info) == 0 && isPseudoFileSystemType ((long) info.f_type);
}

PresetFolderListing::PresetFolderListing (const juce::File& folderToRead, const PresetFolderListing* parent, const juce::String& name,
                                          FileOrder fileOrder, VisitedFolders* visits)
    : folder (folderToRead)
{
    const bool relative = parent != nullptr && parent->handle >= 0;
    handle = FolderLookups::open (relative ? parent->handle : -1, relative && name.isEmpty() ? folder.getFileName() : name, folder);

    if (handle < 0)
        return;

    const auto identity = FolderLookups::identify (handle);

    if (! identity.exists)
        return;

    device = identity.device;
    inode = identity.inode;
    modifiedNs = identity.modifiedNs;

    // A folder on the device of the folder that holds it lies on the same file system.
    const bool sameFileSystem = relative && parent->device == device;

    if ((! sameFileSystem && liesOnPseudoFileSystem (handle)) || (visits != nullptr && ! visits->enter (device, inode)))
        return;

    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());

    listed = FolderLookups::readNames (handle, [this, &prefix] (const FolderEntries& entry)
    {
        // A name that is not UTF-8 is kept as Utf8Bytes keeps it, so that its path opens the file.
        const auto& name = entry.getName();
        const auto kind = entry.getKind();
        bool isFolder = kind == FolderEntries::Kind::folder, isRegular = kind == FolderEntries::Kind::regularFile, isLink = false;

        // The kind the folder gives spares a look at the file, but it names the entry itself: a
        // link, or a file system that gives none, is looked at.
        if (kind == FolderEntries::Kind::other)
            return;

        if (kind == FolderEntries::Kind::unknown)
        {
            struct stat target;

            if (! entry.lookAt (target))
                return; // a dangling link, or gone already: neither a preset nor a folder

            isFolder = S_ISDIR (target.st_mode);
            isRegular = S_ISREG (target.st_mode);
            isLink = entry.isLink();
        }

        if (isFolder)
            folders.add ({ name, prefix + name, isLink });
        else if (isRegular && PresetFiles::hasPresetExtension (name))
            presetFiles.add ({ name, prefix + name, isLink });
    });

    if (! listed)
        return;

    // All lie in one folder: comparing the separator and the name gives the comparison of the
    // full paths, without walking the folder's path again and again.
    const auto byName = [] (const Entry& entry) { return NaturalOrder::keyAfterSeparator (entry.name); };

    if (fileOrder == FileOrder::sorted)
        NaturalOrder::sortBy (presetFiles, byName);

    NaturalOrder::sortBy (folders, byName);
}

juce::String PresetFolderListing::Entry::getNameWithoutExtension() const
{
    const int lastDot = name.lastIndexOfChar ('.');
    return lastDot > 0 ? name.substring (0, lastDot) : name;
}

PresetFolderListing::~PresetFolderListing()
{
    if (handle >= 0)
        ::close (handle);
}

bool PresetFolderListing::getIdentity (dev_t& deviceOut, ino_t& inodeOut, long long& modifiedNsOut) const noexcept
{
    if (handle < 0)
        return false;

    deviceOut = device;
    inodeOut = inode;
    modifiedNsOut = modifiedNs;
    return true;
}

#include "SettingsFileSave.h"

#include "AtomicFileWriter.h"
#include "FolderPath.h"
#include "Utf8Bytes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

SettingsFileSave::Result SettingsFileSave::save (const juce::File& settingsFile, const SettingsValues& toWrite, bool setAsideFirst,
                                                 FileIdentity& written)
{
    // A settings file kept elsewhere behind a link (in a folder of dotfiles, say) is written where
    // the link leads, so that the link stays; every rule below is about that file.
    const auto target = followLinks (settingsFile);

    // A file we may not write holds settings its owner keeps: it is left as it is, and this
    // instance keeps its values in memory. So is a link that leads nowhere. The link's target may
    // name bytes that are not UTF-8: it is looked at by its own bytes.
    if (target == juce::File() || ! AtomicFileWriter::mayReplace (target))
        return Result::refused;

    if (! FolderPath::create (target.getParentDirectory()))
        return Result::failed;

    // A file that is not a settings document of ours (another program's, or one cut short) is
    // moved aside under a name of its own before ours takes its place.
    if (setAsideFirst && FileIdentity::of (target).exists)
    {
        const auto aside = getSetAsideFile (target);

        if (aside == juce::File() || ::rename (Utf8Bytes::pathOf (target).c_str(), Utf8Bytes::pathOf (aside).c_str()) != 0)
            return Result::failed;
    }

    // Written beside the file and moved over it when complete, with the file's mode. The moved
    // file keeps its inode, size and modification time: what it is known by, so that this write
    // is not read back.
    AtomicFileWriter out (target);
    toWrite.makeDocument().writeTo (out, {});
    return out.commit (&written) ? Result::written : Result::failed;
}

juce::File SettingsFileSave::getSetAsideFile (const juce::File& settingsFile)
{
    // The path may carry bytes that are not UTF-8: each name is looked at by its own bytes, and a
    // link that leads nowhere names something too.
    const auto folder = settingsFile.getParentDirectory();
    const auto stem = settingsFile.getFileNameWithoutExtension() + "-unread", extension = settingsFile.getFileExtension();

    for (int number = 1; number <= maxSetAsideNumber; ++number)
    {
        const auto candidate = folder.getChildFile (stem + (number > 1 ? juce::String (number) : juce::String()) + extension);
        struct stat info {};

        if (::lstat (Utf8Bytes::pathOf (candidate).c_str(), &info) != 0 && errno == ENOENT)
            return candidate;
    }

    return {};
}

juce::File SettingsFileSave::followLinks (const juce::File& file)
{
    constexpr int maxLinks = 40;
    auto path = Utf8Bytes::pathOf (file);

    for (int hops = 0; hops <= maxLinks; ++hops)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
        {
            if (hops == 0)
                return file;

            const auto missing = errno == ENOENT;
            const auto slash = path.rfind ('/');
            const auto name = path.substr (slash + 1);

            if (! missing)
            {
                std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.c_str(), nullptr), &std::free);
                return resolved != nullptr ? juce::File (Utf8Bytes::fromName (resolved.get())) : juce::File();
            }

            const auto folderPath = slash == 0 ? std::string ("/") : path.substr (0, slash);
            std::unique_ptr<char, decltype (&std::free)> folder (::realpath (folderPath.c_str(), nullptr), &std::free);

            if (folder == nullptr || name.empty() || name == "." || name == "..")
                return {};

            // A canonical path (no "." or "..", no doubled or trailing slash) is kept by
            // juce::File as it is, so this looks at realpath's own bytes.
            const auto folderName = Utf8Bytes::fromName (folder.get());

            if (! FileIdentity::of (juce::File (folderName)).isFolder())
                return {};

            return juce::File (juce::File::addTrailingSeparator (folderName) + Utf8Bytes::fromName (name.c_str()));
        }

        std::vector<char> target ((size_t) PATH_MAX + 1);
        const auto length = ::readlink (path.c_str(), target.data(), target.size());

        if (length <= 0 || (size_t) length >= target.size())
            return {};

        const std::string to (target.data(), (size_t) length);
        path = to[0] == '/' ? to : path.substr (0, path.rfind ('/') + 1) + to;
    }

    return {};
}

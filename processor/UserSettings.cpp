#include "UserSettings.h"

#include "AtomicFileWriter.h"
#include "FactoryBank.h"
#include "FactoryPresetExport.h"
#include "FolderListing.h"
#include "NumberText.h"
#include "ParamIds.h"
#include "PresetFiles.h"
#include "PresetFormat.h"
#include "RegularFile.h"
#include "Utf8Bytes.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The file's format is JUCE's XML properties file, which every earlier version and every other
// deliverable writes and reads.
const juce::String fileTag { "PROPERTIES" }, valueTag { "VALUE" }, nameAttribute { "name" }, valueAttribute { "val" };

// A colour entry: decimal (as written), or hexadecimal with "0x" for hand-edited files.
std::optional<juce::int64> parseColour (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.startsWithIgnoreCase ("0x"))
    {
        const auto digits = trimmed.substring (2);

        if (digits.isEmpty() || digits.length() > 16 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        return digits.getHexValue64();
    }

    std::int64_t value = 0;

    if (! NumberText::parseLeadingInt64 (trimmed, value))
        return std::nullopt;

    return (juce::int64) value;
}

// A file whose mode allows nobody to write it is left alone even by root, whom the system lets
// write it anyway.
bool mayReplace (const juce::File& file)
{
    struct stat info {};
    const auto* path = file.getFullPathName().toRawUTF8();
    return ::stat (path, &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access (path, W_OK) == 0;
}

// Holds the lock beside the settings file that every process writing the file takes, for as long
// as it lives. An flock: it is the open file's, so that two instances of one process exclude each
// other too, and closing another descriptor of the file does not let it go. Waits at most
// timeoutMs; the lock file is never removed (a removed one would let two processes lock two files).
class SettingsFileLock
{
public:
    enum class State
    {
        held,       // the file may be read and written as one step
        busy,       // another process held it for the whole wait
        unavailable // no lock file (read-only folder, no descriptor left, no locks on this file system)
    };

    SettingsFileLock (const juce::File& lockFile, int timeoutMs)
    {
        // Read-only is enough for flock, so a lock file someone made read-only still serves;
        // only a regular file is used, and a link is not followed.
        fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
        struct stat info {};
        if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            return;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                state = State::held;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline)
            {
                state = State::busy;
                return;
            }
            juce::Thread::sleep (2);
        }
    }

    ~SettingsFileLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    State state = State::unavailable;

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};
// The file a path leads to through any symbolic links, or File() when they lead nowhere or
// round in a circle; a path that is no link is itself.
juce::File followLinks (const juce::File& file)
{
    struct stat info {};
    const auto pathBytes = Utf8Bytes::pathOf (file);
    const auto* path = pathBytes.c_str();

    if (::lstat (path, &info) != 0 || ! S_ISLNK (info.st_mode))
        return file;

    std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path, nullptr), &std::free);
    return resolved != nullptr ? juce::File (Utf8Bytes::fromName (resolved.get())) : juce::File();
}

float limitScale (double scale)
{
    return (float) juce::jlimit ((double) UserSettings::minScale, (double) UserSettings::maxScale, scale);
}
} // namespace

//==============================================================================
UserSettings::UserSettings()
    : UserSettings (&FactoryBank::getXml,
                    juce::File::getSpecialLocation (juce::File::currentExecutableFile))
{
}

UserSettings::UserSettings (BankSource factoryBank, const juce::File& binary)
    : settingsFile (getDefaultSettingsFile()),
      pluginBinary (binary)
{
    {
        const juce::ScopedLock lock (valuesLock);
        reload();
        takeFileValues();

        if (pending.size() > 0)
            writePending();

        // A file not read yet may name the presets folder elsewhere: nothing is unpacked.
        if (fileKind == FileKind::unread)
            return;
    }

    numUnpackedPrograms = unpackFactoryPresets (juce::File (getPresetsDirectory()), factoryBank);
}

UserSettings::~UserSettings()
{
    const juce::ScopedLock lock (valuesLock);
    if (pending.size() > 0)
        writePending();
}

//==============================================================================
void UserSettings::refreshFromDisk()
{
    // Other instances and other deliverables write the same file. Reading it again whenever it
    // changed makes their changes visible here; a file that did not change is not read again,
    // unless its last read failed for a reason that may pass (the same file may read now). Every
    // write reads it again anyway, under the lock.
    if (numFileReads > 0 && fileKind != FileKind::unread && RegularFile::identify (settingsFile) == fileSeen)
        return;

    // Changes made while the file could not be read are written once it was.
    if (readAgain() && pending.size() > 0)
        writePending();
}

bool UserSettings::readAgain()
{
    const auto wasUnread = numFileReads > 0 && fileKind == FileKind::unread;
    reload();

    if (! wasUnread || fileKind == FileKind::unread)
        return false;

    takeFileValues();
    return true;
}

void UserSettings::takeFileValues()
{
    checkSpecialPresetsDirectory();
    loadColours();
    loadCableAlpha();
}

bool UserSettings::writePending()
{
    // Other processes write the same file: it is read as it is now and written as one step
    // under the lock beside it, which they take too. When another process keeps the lock past
    // the wait, the changes stay pending and go with the next one. A folder where no lock file
    // can be made is written as it would be without one (mostly it cannot be written at all).
    settingsFile.getParentDirectory().createDirectory();
    const SettingsFileLock fileLock (getLockFile (settingsFile), lockTimeoutMs);

    if (fileLock.state == SettingsFileLock::State::busy)
        return false;

    readAgain();

    // Nothing is written over a file that has not been read.
    if (fileKind == FileKind::unread)
        return false;

    return save();
}

void UserSettings::reload()
{
    // The file is outside input: it is read as presets and states are, so that no document can
    // make the parser recurse without end or take time beyond its size, and nothing but a
    // regular file is opened. One it may not read leaves no values, as a file that is not XML
    // does; a read that failed for a reason that may pass leaves those of the last read. Values
    // set here that the file does not hold yet stay on top of what it holds.
    ++numFileReads;
    auto contents = RegularFile::read (settingsFile, PresetFormat::maxDocumentBytes);

    if (contents.failedForNow())
    {
        fileKind = FileKind::unread;
        return;
    }

    values.clear();
    valueIndex.clear();
    fileSeen = contents.identity;
    fileKind = readValues (contents);

    for (int i = 0; i < pending.size(); ++i)
        setValue (pending.getAllKeys()[i], pending.getAllValues()[i]);
}

UserSettings::FileKind UserSettings::readValues (RegularFile::Contents& contents)
{
    switch (contents.status)
    {
        case RegularFile::Status::missing:    return FileKind::absent;
        case RegularFile::Status::notRegular:
        case RegularFile::Status::unreadable: return FileKind::untouchable;
        case RegularFile::Status::tooLarge:   return FileKind::foreign;
        case RegularFile::Status::read:       break;
    }

    if (contents.bytes.isEmpty())
        return FileKind::absent;

    const auto doc = PresetFormat::readDocument (contents.bytes);

    if (doc == nullptr || doc->getTagName() != fileTag)
        return FileKind::foreign;

    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);

        if (name.isNotEmpty())
            setValue (name, e->getFirstChildElement() != nullptr
                                ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                : e->getStringAttribute (valueAttribute));
    }

    return FileKind::ours;
}

bool UserSettings::save()
{
    // A settings file kept elsewhere behind a link (in a folder of dotfiles, say) is written where
    // the link leads, so that the link stays; every rule below is about that file.
    const auto target = followLinks (settingsFile);

    // A file that could not be read, or one we may not write, holds settings we do not know:
    // it is left as it is, and this instance keeps its values in memory. So is a link that
    // leads nowhere.
    if (target == juce::File() || fileKind == FileKind::untouchable
        || (target.exists() && ! mayReplace (target))
        || ! target.getParentDirectory().createDirectory())
        return false;

    // A file that is not a settings document of ours (another program's, or one cut short) is
    // moved aside under a name of its own before ours takes its place.
    if (fileKind == FileKind::foreign)
    {
        if (! target.moveFileTo (getSetAsideFile (target)))
            return false;

        fileKind = FileKind::absent;
    }

    juce::XmlElement doc (fileTag);

    // Built from the last value back: JUCE appends a child by walking past all the others.
    for (auto value = values.rbegin(); value != values.rend(); ++value)
    {
        auto* e = new juce::XmlElement (valueTag);
        doc.prependChildElement (e);
        e->setAttribute (nameAttribute, value->first);

        // A value that is an XML element is kept as one, as the format has it; values come from
        // the file, so they are read as the file is.
        if (auto child = PresetFormat::parseDocument (value->second))
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, value->second);
    }

    // Written beside the file and moved over it when complete, with the file's mode. The moved
    // file keeps its inode, size and modification time: what it is known by, so that this write
    // is not read back.
    AtomicFileWriter out (target);
    doc.writeTo (out, {});
    RegularFile::Identity written;

    if (! out.commit (&written))
        return false;

    fileSeen = written;
    fileKind = FileKind::ours;
    pending.clear();
    return true;
}

const juce::String* UserSettings::findValue (const juce::String& key) const
{
    const auto found = valueIndex.find (key.toLowerCase());
    return found != valueIndex.end() ? &values[found->second].second : nullptr;
}

void UserSettings::setValue (const juce::String& key, const juce::String& text)
{
    // A key met again in any case keeps its first spelling and takes the later value.
    const auto [found, isNew] = valueIndex.emplace (key.toLowerCase(), values.size());

    if (isNew)
        values.emplace_back (key, text);
    else
        values[found->second].second = text;
}

std::optional<juce::String> UserSettings::readValue (const juce::String& key)
{
    const juce::ScopedLock lock (valuesLock);
    refreshFromDisk();

    if (const auto* value = findValue (key))
        return *value;

    return std::nullopt;
}

void UserSettings::writeValue (const juce::String& key, const juce::var& value)
{
    const juce::ScopedLock lock (valuesLock);
    refreshFromDisk();
    changeValue (key, value.toString());

    // Written at once: a value whose save failed stays in memory and is written with the next.
    if (pending.size() > 0)
        writePending();
}

void UserSettings::changeValue (const juce::String& key, const juce::String& text)
{
    if (const auto* stored = findValue (key); stored == nullptr || *stored != text)
    {
        setValue (key, text);
        pending.set (key, text);
    }
}

//==============================================================================
void UserSettings::checkSpecialPresetsDirectory()
{
    // Repaired only in a file that was read: an entry not known yet may name a usable folder.
    if (fileKind == FileKind::unread)
        return;

    const auto* value = findValue (ParamIds::specialPresetsDirectory);

    if (! isUsableSpecialFolder (value != nullptr ? *value : specialFolderMissingText))
        changeValue (ParamIds::specialPresetsDirectory, specialFolderHintText);
}

juce::int64 UserSettings::loadColour (const juce::String& key, juce::int64 fallback)
{
    const auto* text = findValue (key);

    if (text == nullptr || text->isEmpty())
        return fallback;

    // Text that holds no number keeps the default rather than turning the colour transparent.
    return parseColour (*text).value_or (fallback);
}

void UserSettings::reloadColours()
{
    const juce::ScopedLock lock (valuesLock);
    refreshFromDisk();
    loadColours();
}

void UserSettings::loadColours()
{
    backgroundColour = loadColour (ParamIds::backgroundColour, defaultBackgroundColour);
    textColour = loadColour (ParamIds::textColour, defaultTextColour);
    borderColour = loadColour (ParamIds::borderColour, defaultBorderColour);
}

juce::int64 UserSettings::storeColour (const juce::String& key, juce::Colour colour)
{
    const juce::uint32 pixel = colour.getPixelARGB().getInARGBMaskOrder();
    writeValue (key, juce::String (pixel));
    return (juce::int64) pixel;
}

void UserSettings::loadCableAlpha()
{
    double alpha = -1.0;
    const auto* text = findValue (ParamIds::cableAlpha);

    if (text == nullptr || ! NumberText::parseLeadingFiniteDouble (*text, alpha) || alpha == -1.0)
        cableAlpha = defaultCableAlpha;
    else
        cableAlpha = (float) juce::jlimit (0.0, 1.0, alpha);
}

//==============================================================================
juce::String UserSettings::getPresetsDirectory()
{
    const auto special = readValue (ParamIds::specialPresetsDirectory).value_or (juce::String());
    const auto folder = choosePresetsDirectory (pluginBinary, special, settingsFile);
    return juce::File::addTrailingSeparator (folder.getFullPathName());
}

bool UserSettings::exportFactoryPresets (const juce::File& outputFile)
{
    return ::exportFactoryPresets (juce::File (getPresetsDirectory()), outputFile);
}

juce::String UserSettings::getDirectorySetting (const juce::String& key)
{
    if (const auto value = readValue (key))
    {
        if (juce::File::isAbsolutePath (*value))
        {
            const juce::File stored (*value);

            if (stored.exists())
                return juce::File::addTrailingSeparator (stored.getFullPathName());
        }
    }

    return getPresetsDirectory();
}

juce::String UserSettings::getTuningDirectory()
{
    return getDirectorySetting (ParamIds::tuningDirectory);
}

void UserSettings::setTuningDirectory (const juce::File& tuningFile)
{
    writeValue (ParamIds::tuningDirectory, juce::File::addTrailingSeparator (tuningFile.getFullPathName()));
}

float UserSettings::getScale()
{
    double scale = defaultScale;
    const auto text = readValue (ParamIds::scale);

    if (! text.has_value() || ! NumberText::parseLeadingFiniteDouble (*text, scale))
        return defaultScale;

    return limitScale (scale);
}

void UserSettings::setScale (float scale)
{
    if (! std::isfinite (scale))
        return;

    writeValue (ParamIds::scale, (double) limitScale (scale));
}

void UserSettings::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = storeColour (ParamIds::backgroundColour, colour);
}

void UserSettings::setTextColour (juce::Colour colour)
{
    textColour = storeColour (ParamIds::textColour, colour);
}

void UserSettings::setBorderColour (juce::Colour colour)
{
    borderColour = storeColour (ParamIds::borderColour, colour);
}

void UserSettings::setCableAlpha (float alpha)
{
    if (std::isnan (alpha))
        return;

    alpha = juce::jlimit (0.0f, 1.0f, alpha);

    // Fully opaque cables hide the panel: that choice lasts only while the instance is open.
    if (alpha < 1.0f)
        writeValue (ParamIds::cableAlpha, (double) alpha);

    cableAlpha = alpha;
}

//==============================================================================
juce::File UserSettings::getDefaultSettingsFile()
{
    const auto xdgConfigHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const auto configRoot = xdgConfigHome.startsWithChar ('/')
                                ? juce::File (xdgConfigHome)
                                : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    return configRoot.getChildFile (folderName).getChildFile (applicationName + ".xml");
}

juce::File UserSettings::getSetAsideFile (const juce::File& settingsFile)
{
    return settingsFile.getParentDirectory().getNonexistentChildFile (settingsFile.getFileNameWithoutExtension() + "-unread",
                                                                      settingsFile.getFileExtension(), false);
}

juce::File UserSettings::getLockFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

juce::File UserSettings::getPluginFolder (const juce::File& pluginBinary)
{
    if (pluginBinary == juce::File())
        return {};

    const auto binaryFolder = pluginBinary.getParentDirectory();
    const auto contents = binaryFolder.getParentDirectory();
    const auto bundle = contents.getParentDirectory();

    if (contents.getFileName() == "Contents" && bundle.hasFileExtension ("vst3"))
        return bundle.getParentDirectory();

    return binaryFolder;
}

bool UserSettings::isUsableSpecialFolder (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File folder (path);
    return folder.isDirectory() && folder.hasWriteAccess() && ! FolderListing::isOnPseudoFileSystem (folder);
}

juce::File UserSettings::choosePresetsDirectory (const juce::File& pluginBinary,
                                                 const juce::String& specialFolder,
                                                 const juce::File& settingsFile)
{
    // Beside the plug-in: only ever made by an installer or the user, never created here.
    const auto pluginFolder = getPluginFolder (pluginBinary);

    if (pluginFolder != juce::File())
    {
        const auto beside = pluginFolder.getChildFile (applicationName).getChildFile (presetsFolderName);

        if (beside.isDirectory())
            return beside;
    }

    if (isUsableSpecialFolder (specialFolder))
        return juce::File (specialFolder);

    const auto fallback = settingsFile.getParentDirectory().getChildFile (applicationName).getChildFile (presetsFolderName);
    fallback.createDirectory();
    return fallback;
}

juce::File UserSettings::resolveBankPath (const juce::File& presetsFolder, const juce::String& relativePath)
{
    if (presetsFolder == juce::File() || relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath))
        return {};

    juce::StringArray parts;
    parts.addTokens (relativePath, "/\\", "");

    // Joined as text: File::getChildFile would resolve ".." and take a part beginning with '~'
    // for a home folder.
    auto path = presetsFolder.getFullPathName();

    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == "." || part == "..")
            return {};

        path << juce::File::getSeparatorString() << part;
    }

    const juce::File target (path);
    return target.isAChildOf (presetsFolder) ? target : juce::File();
}

int UserSettings::unpackFactoryPresets (const juce::File& presetsFolder, const BankSource& factoryBank)
{
    if (PresetFiles::hasTopLevelPresetFile (presetsFolder) || factoryBank == nullptr)
        return 0;

    const auto bank = juce::parseXML (factoryBank());

    if (bank == nullptr || ! bank->getTagName().equalsIgnoreCase ("programs"))
        return 0;

    int written = 0;

    for (auto* program : bank->getChildIterator())
    {
        const auto target = resolveBankPath (presetsFolder, program->getStringAttribute ("path", unnamedProgramPath));

        if (target == juce::File())
            continue;

        target.getParentDirectory().createDirectory();

        // Existing files are the user's: never replaced, whatever they hold.
        if (target.exists())
            continue;

        // Whole or not at all: a program cut short by a full disk would be listed as a preset.
        AtomicFileWriter out (target);
        program->writeTo (out, juce::XmlElement::TextFormat());

        if (out.commit())
            ++written;
    }

    return written;
}

#include "UserSettings.h"

#include "AtomicFileWriter.h"
#include "FactoryBank.h"
#include "FactoryPresetExport.h"
#include "FactoryPresetUnpack.h"
#include "FileIdentity.h"
#include "FileReader.h"
#include "FolderEntries.h"
#include "FolderPath.h"
#include "NumberText.h"
#include "ParamIds.h"
#include "PresetFolderListing.h"
#include "PresetFormat.h"
#include "SettingsFileLock.h"
#include "Utf8Bytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The file's format is JUCE's XML properties file, which every earlier version and every other
// deliverable writes and reads.
const juce::String fileTag { "PROPERTIES" }, valueTag { "VALUE" }, nameAttribute { "name" }, valueAttribute { "val" };
const juce::String leftChangesExtension { ".unwritten" };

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

// The file a path leads to through any symbolic links (the path itself when it is no link), or
// File() when they lead round in a circle or into a folder that does not exist. A link to a file
// not made yet (a folder of dotfiles set up before the first run) leads to that file when its
// folder exists, so that the file is made there.
juce::File followLinks (const juce::File& file)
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
    readFile (true);
    // Changes a closed instance left are written by this one when no other writer took them in.
    const auto leftChanges = ! findLeftChanges().isEmpty();
    bool unread = false, wants = false;

    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        takeFileValues();
        valuesToTake = false;
        unread = fileKind == FileKind::unread;
        wants = unread || wantsWrite() || leftChanges;
    }

    if (wants)
        writer.request (unread ? SettingsWriter::readRetryMs : 0);

    // A file not read yet may name the presets folder elsewhere: nothing is unpacked.
    if (! unread)
        numUnpackedPrograms = FactoryPresetUnpack::unpack (juce::File (getPresetsDirectory()), factoryBank);
}

UserSettings::~UserSettings()
{
    close();
}

void UserSettings::close()
{
    writer.stop();

    bool keep = false, unread = false, repair = false;
    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        keep = hasChangesToKeep();
        unread = fileKind == FileKind::unread;
        repair = wantsWrite();
    }

    // A repair gets a try that never waits for the lock; so does the writer of the lock's last
    // holder, which let it go as another instance left its changes and relies on this one.
    if (! keep)
    {
        if (repair || writer.wantsAnotherTry())
            writer.finish (false);
        return;
    }

    // Nothing may be written over a file not read yet: the changes are left at once, for the
    // writer that reads it.
    if (unread)
    {
        leaveChanges();
        return;
    }

    const auto outcome = writer.finish (true);

    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        if (! hasChangesToKeep())
            return;
    }

    // A holder that let the lock go before the file was left found nothing: one more try, which
    // never waits, takes it in when the lock is free now.
    if (leaveChanges() && outcome == SettingsWriter::Outcome::lockBusy)
        writer.finish (false);
}

//==============================================================================
const UserSettings::Entry* UserSettings::Values::find (const juce::String& key) const
{
    const auto found = index.find (key.toLowerCase());
    return found != index.end() ? &entries[found->second] : nullptr;
}

void UserSettings::Values::set (const Entry& entry)
{
    const auto [found, isNew] = index.emplace (entry.key.toLowerCase(), entries.size());

    if (isNew)
        entries.push_back (entry);
    else
    {
        entries[found->second].text = entry.text;
        entries[found->second].changed = entry.changed;
    }
}

void UserSettings::Values::remove (const juce::String& key)
{
    const auto found = index.find (key.toLowerCase());

    if (found == index.end())
        return;

    entries.erase (entries.begin() + (std::ptrdiff_t) found->second);
    index.clear();

    for (size_t i = 0; i < entries.size(); ++i)
        index.emplace (entries[i].key.toLowerCase(), i);
}

//==============================================================================
void UserSettings::refreshFromDisk()
{
    // Other instances and other deliverables write the same file. Reading it again whenever it
    // changed makes their changes visible here; a file that did not change is not read again.
    // One whose last read failed for a reason that may pass is read again by the writer, not at
    // each use: each failing read may take long (a dying disk).
    bool changed = false;
    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        changed = fileKind != FileKind::unread && FileIdentity::of (settingsFile) != fileSeen;
    }

    if (changed)
        readFile (false);

    bool unread = false;
    {
        const std::lock_guard<std::mutex> lock (valuesLock);

        if (valuesToTake)
        {
            valuesToTake = false;
            takeFileValues();
        }

        unread = changed && fileKind == FileKind::unread;
    }

    if (unread)
        writer.request (SettingsWriter::readRetryMs);
}

void UserSettings::readFile (bool latest)
{
    // The file is outside input: it is read as presets and states are, so that no document can
    // make the parser recurse without end or take time beyond its size, and nothing but a
    // regular file is opened. One it may not read leaves no values, as a file that is not XML
    // does; a read that failed for a reason that may pass leaves those of the last read. Changes
    // made here that the file does not hold yet stay on top of what it holds, unless it holds a
    // later change of the key.
    std::uint64_t startedAt = 0;
    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        startedAt = generation;
    }

    ++numFileReads;
    auto contents = FileReader::read (settingsFile, PresetFormat::maxDocumentBytes);
    Values read;
    const auto kind = contents.failedForNow() ? FileKind::unread : parseFile (contents, read);

    const std::lock_guard<std::mutex> lock (valuesLock);

    if (kind == FileKind::unread)
    {
        fileKind = FileKind::unread;
        return;
    }

    if (! latest && generation != startedAt)
        return;

    const auto wasUnread = fileKind == FileKind::unread;
    ++generation;
    values = std::move (read);
    fileSeen = contents.identity;
    fileKind = kind;
    fileMayHaveChanged = false;

    for (const auto& change : std::vector<Entry> (pending.entries))
    {
        if (const auto* held = values.find (change.key); held != nullptr && held->changed > change.changed)
            pending.remove (change.key);
        else
            values.set (change);
    }

    // What the constructor takes from the file is taken again by the thread that uses the values.
    if (wasUnread)
        valuesToTake = true;
}

UserSettings::FileKind UserSettings::parseFile (FileReader::Contents& contents, Values& into)
{
    switch (contents.status)
    {
        case FileReader::Status::missing:    return FileKind::absent;
        case FileReader::Status::notRegular:
        case FileReader::Status::unreadable: return FileKind::untouchable;
        case FileReader::Status::tooLarge:   return FileKind::foreign;
        case FileReader::Status::read:       break;
    }

    if (contents.bytes.isEmpty())
        return FileKind::absent;

    const auto doc = PresetFormat::readDocument (contents.bytes);

    if (doc == nullptr || doc->getTagName() != fileTag)
        return FileKind::foreign;

    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        std::int64_t changed = 0;

        // A time that is no number, or not after 1970, counts as none.
        if (! NumberText::parseLeadingInt64 (e->getStringAttribute (changedAttribute), changed) || changed < 0)
            changed = 0;

        if (name.isNotEmpty())
            into.set ({ name,
                        e->getFirstChildElement() != nullptr
                            ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                            : e->getStringAttribute (valueAttribute),
                        changed });
    }

    return FileKind::ours;
}

void UserSettings::takeFileValues()
{
    checkSpecialPresetsDirectory();
    loadColours();
    loadCableAlpha();
}

//==============================================================================
bool UserSettings::wantsWrite() const
{
    // A file we may not touch is looked at again only once it changed (a new mode, say).
    return ! pending.empty()
           && (fileKind == FileKind::absent || fileKind == FileKind::ours || fileKind == FileKind::foreign
               || (fileKind == FileKind::untouchable && fileMayHaveChanged));
}

bool UserSettings::hasChangesToKeep() const
{
    // A repair is made again by the next instance; a file we may not touch keeps its own values.
    return (fileKind != FileKind::untouchable || fileMayHaveChanged)
           && std::any_of (pending.entries.begin(), pending.entries.end(), [] (const Entry& e) { return e.changed != 0; });
}

bool UserSettings::waitUntilWritten (int timeoutMs)
{
    return writer.waitUntilSettled (timeoutMs);
}

SettingsWriter::Outcome UserSettings::writePending()
{
    using Outcome = SettingsWriter::Outcome;

    // A file that could not be read is read again first, without the lock: reads take none.
    {
        std::unique_lock<std::mutex> lock (valuesLock);

        if (fileKind == FileKind::unread)
        {
            lock.unlock();
            readFile (false);
            lock.lock();

            if (fileKind == FileKind::unread)
                return Outcome::unread;
        }
    }

    juce::Array<juce::File> listed, taken;
    auto result = WriteResult::nothingToWrite;
    {
        // Other processes write the same file: it is read as it is now and written as one step
        // under the lock beside it, which they take too. A folder where no lock file can be made
        // is written as it would be without one (mostly it cannot be written at all).
        settingsFile.getParentDirectory().createDirectory();
        const SettingsFileLock fileLock (getLockFile (settingsFile));

        if (fileLock.getState() == SettingsFileLock::State::busy)
            return Outcome::lockBusy;

        // Read again only when it changed since it was last read or written here: a large file
        // (another deliverable's values) costs seconds to read and parse.
        bool changed = false;
        {
            const std::lock_guard<std::mutex> lock (valuesLock);
            changed = fileKind == FileKind::unread || FileIdentity::of (settingsFile) != fileSeen;
        }

        if (changed)
            readFile (true);

        listed = findLeftChanges();
        taken = takeLeftChanges (listed);

        Values toWrite, written;
        FileKind kind;
        {
            const std::lock_guard<std::mutex> lock (valuesLock);

            // Nothing is written over a file that has not been read, nor over one we may not touch.
            if (fileKind == FileKind::unread)
                return Outcome::unread;
            if (fileKind == FileKind::untouchable)
            {
                fileMayHaveChanged = false;
                return Outcome::settled;
            }

            if (wantsWrite())
            {
                toWrite = values;
                written = pending;
            }
            kind = fileKind;
        }

        FileIdentity identity;

        if (! written.empty())
            result = save (toWrite, kind, identity);

        const std::lock_guard<std::mutex> lock (valuesLock);

        if (result == WriteResult::refused)
        {
            // Found once: the file stays as the user left it, and no write is tried until it changes.
            fileKind = FileKind::untouchable;
            fileMayHaveChanged = false;
        }
        else if (result == WriteResult::written)
        {
            ++generation;
            ++numFileWrites;
            fileSeen = identity;
            fileKind = FileKind::ours;

            // Values changed again while the file was written stay pending for the next write.
            for (const auto& change : written.entries)
                if (const auto* now = pending.find (change.key); now != nullptr && now->text == change.text && now->changed == change.changed)
                    pending.remove (change.key);
        }
        else if (result == WriteResult::failed && kind == FileKind::foreign && ! settingsFile.exists())
        {
            // Moved aside, but ours could not take its place yet.
            fileKind = FileKind::absent;
        }

        // The file holds every change the left files held: they go.
        if (result == WriteResult::written || result == WriteResult::nothingToWrite)
            for (const auto& file : taken)
                ::unlink (Utf8Bytes::pathOf (file).c_str());
    }

    if (result == WriteResult::failed)
        return Outcome::failed;

    // A closing instance that found the lock held, and left its changes before it was let go,
    // relies on the writer that held it.
    for (const auto& file : findLeftChanges())
        if (! listed.contains (file))
            return Outcome::again;

    return Outcome::settled;
}

juce::Array<juce::File> UserSettings::findLeftChanges() const
{
    juce::Array<juce::File> found;
    const auto folder = settingsFile.getParentDirectory();
    FolderEntries reader (folder);

    while (reader.next())
        if (isLeftChangesName (settingsFile, reader.getName()))
            found.add (FolderEntries::childOf (folder, reader.getName()));

    return found;
}

juce::Array<juce::File> UserSettings::takeLeftChanges (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> read;

    for (const auto& file : files)
    {
        auto contents = FileReader::read (file, PresetFormat::maxDocumentBytes);

        // One that could not be read stays for a later writer.
        if (contents.status != FileReader::Status::read)
            continue;

        read.add (file);
        Values left;

        if (parseFile (contents, left) != FileKind::ours)
            continue;

        const std::lock_guard<std::mutex> lock (valuesLock);

        for (const auto& change : left.entries)
        {
            const auto* held = values.find (change.key);

            if (change.changed != 0 && (held == nullptr || change.changed > held->changed))
            {
                values.set (change);
                pending.set (change);
            }
        }
    }

    return read;
}

juce::XmlElement UserSettings::makeDocument (const Values& entries)
{
    juce::XmlElement doc (fileTag);

    // Built from the last value back: JUCE appends a child by walking past all the others.
    for (auto value = entries.entries.rbegin(); value != entries.entries.rend(); ++value)
    {
        auto* e = new juce::XmlElement (valueTag);
        doc.prependChildElement (e);
        e->setAttribute (nameAttribute, value->key);

        // A value that is an XML element is kept as one, as the format has it; values come from
        // the file, so they are read as the file is.
        if (auto child = PresetFormat::parseDocument (value->text))
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, value->text);

        if (value->changed != 0)
            e->setAttribute (changedAttribute, juce::String (value->changed));
    }

    return doc;
}

UserSettings::WriteResult UserSettings::save (const Values& toWrite, FileKind kind, FileIdentity& written)
{
    // A settings file kept elsewhere behind a link (in a folder of dotfiles, say) is written where
    // the link leads, so that the link stays; every rule below is about that file.
    const auto target = followLinks (settingsFile);

    // A file we may not write holds settings its owner keeps: it is left as it is, and this
    // instance keeps its values in memory. So is a link that leads nowhere. The link's target may
    // name bytes that are not UTF-8: it is looked at by its own bytes.
    if (target == juce::File() || ! AtomicFileWriter::mayReplace (target))
        return WriteResult::refused;

    if (! FolderPath::create (target.getParentDirectory()))
        return WriteResult::failed;

    // A file that is not a settings document of ours (another program's, or one cut short) is
    // moved aside under a name of its own before ours takes its place.
    if (kind == FileKind::foreign && FileIdentity::of (target).exists && ! target.moveFileTo (getSetAsideFile (target)))
        return WriteResult::failed;

    // Written beside the file and moved over it when complete, with the file's mode. The moved
    // file keeps its inode, size and modification time: what it is known by, so that this write
    // is not read back.
    AtomicFileWriter out (target);
    makeDocument (toWrite).writeTo (out, {});
    return out.commit (&written) ? WriteResult::written : WriteResult::failed;
}

bool UserSettings::leaveChanges()
{
    Values changes;
    {
        const std::lock_guard<std::mutex> lock (valuesLock);

        for (const auto& change : pending.entries)
            if (change.changed != 0)
                changes.set (change);
    }

    settingsFile.getParentDirectory().createDirectory();
    AtomicFileWriter out (getLeftChangesFile (settingsFile));
    makeDocument (changes).writeTo (out, {});
    return out.commit();
}

//==============================================================================
std::optional<juce::String> UserSettings::readValue (const juce::String& key)
{
    refreshFromDisk();
    const std::lock_guard<std::mutex> lock (valuesLock);

    if (const auto* value = values.find (key))
        return value->text;

    return std::nullopt;
}

void UserSettings::writeValue (const juce::String& key, const juce::var& value)
{
    // The file is not read here: the writer reads it, under its lock, when it changed.
    const auto identity = FileIdentity::of (settingsFile);
    bool wants = false;
    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        fileMayHaveChanged = fileMayHaveChanged || identity != fileSeen;
        changeValue (key, value.toString(), false);
        wants = wantsWrite() || fileKind == FileKind::unread;
    }

    if (wants)
        writer.request();
}

void UserSettings::changeValue (const juce::String& key, const juce::String& text, bool isRepair)
{
    // Later than the change of the key seen here, whatever the clock says (set back, say), and
    // than every change made before in this process.
    static std::atomic<std::int64_t> lastChange { 0 };
    std::int64_t changed = 0;
    const auto* held = values.find (key);

    // A repair the file holds already is made.
    if (isRepair && held != nullptr && held->text == text)
        return;

    if (! isRepair)
    {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
        const auto earliest = std::max<std::int64_t> (now, held != nullptr ? held->changed + 1 : 0);
        auto last = lastChange.load();

        do
            changed = std::max (earliest, last + 1);
        while (! lastChange.compare_exchange_weak (last, changed));
    }

    values.set ({ key, text, changed });
    pending.set ({ key, text, changed });
}

//==============================================================================
void UserSettings::checkSpecialPresetsDirectory()
{
    // Repaired only in a file that was read: an entry not known yet may name a usable folder.
    // A path is the user's, kept when its folder is absent for now (a USB stick, a network
    // mount): getPresetsDirectory uses the fallback folder meanwhile. Only an empty entry or one
    // that names no absolute path takes the hint.
    if (fileKind == FileKind::unread)
        return;

    const auto* value = values.find (ParamIds::specialPresetsDirectory);

    if (value == nullptr || value->text.trim().isEmpty() || ! juce::File::isAbsolutePath (value->text))
        changeValue (ParamIds::specialPresetsDirectory, specialFolderHintText, true);
}

juce::int64 UserSettings::loadColour (const juce::String& key, juce::int64 fallback)
{
    const auto* value = values.find (key);

    if (value == nullptr || value->text.isEmpty())
        return fallback;

    // Text that holds no number keeps the default rather than turning the colour transparent.
    return parseColour (value->text).value_or (fallback);
}

void UserSettings::reloadColours()
{
    refreshFromDisk();
    const std::lock_guard<std::mutex> lock (valuesLock);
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
    const auto* value = values.find (ParamIds::cableAlpha);

    if (value == nullptr || ! NumberText::parseLeadingFiniteDouble (value->text, alpha) || alpha == -1.0)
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
            // Looked at by its own bytes: a path under a name that is not UTF-8 is stored as
            // Utf8Bytes carries it.
            const juce::File stored (*value);

            if (FileIdentity::of (stored).exists)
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

juce::File UserSettings::getLeftChangesFile (const juce::File& settingsFile)
{
    // juce::Random rather than std::random_device, which throws where the system gives it no
    // source, and this runs in a close. Seeded from the clock's ticks; the process id keeps two
    // processes closing in the same tick apart.
    juce::Random random;
    const auto drawn = (std::uint64_t) random.nextInt64() ^ ((std::uint64_t) ::getpid() << 32);
    return settingsFile.getSiblingFile (settingsFile.getFileName() + "." + juce::String::toHexString ((juce::int64) drawn).paddedLeft ('0', 16)
                                        + leftChangesExtension);
}

bool UserSettings::isLeftChangesName (const juce::File& settingsFile, const juce::String& name)
{
    const auto prefix = settingsFile.getFileName() + ".";
    const auto digits = name.substring (prefix.length(), name.length() - leftChangesExtension.length());

    return name.length() == prefix.length() + 16 + leftChangesExtension.length()
           && name.startsWith (prefix) && name.endsWith (leftChangesExtension)
           && digits.containsOnly ("0123456789abcdef");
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
    return folder.isDirectory() && folder.hasWriteAccess() && ! PresetFolderListing::isOnPseudoFileSystem (folder);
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

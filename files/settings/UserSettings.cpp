#include "UserSettings.h"

#include "FactoryBank.h"
#include "FactoryPresetExport.h"
#include "FactoryPresetUnpack.h"
#include "FileIdentity.h"
#include "FileReader.h"
#include "NumberText.h"
#include "ParamIds.h"
#include "PresetFormat.h"
#include "PresetsFolderChoice.h"
#include "SettingsFileLock.h"
#include "SettingsFileSave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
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
    const auto changesLeft = ! leftChanges.find().isEmpty();
    bool unread = false, wants = false;

    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        takeFileValues();
        valuesToTake = false;
        unread = fileKind == FileKind::unread;
        wants = unread || wantsWrite() || changesLeft;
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
    const auto kind = contents.failedForNow() ? FileKind::unread : Values::parse (contents, read);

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

    const auto now = Values::timeNow();

    for (const auto& change : std::vector<Entry> (pending.entries))
    {
        if (const auto* kept = values.merge (change, now))
            pending.set (*kept);
        else
            pending.remove (change.key);
    }

    // What the constructor takes from the file is taken again by the thread that uses the values.
    if (wasUnread)
        valuesToTake = true;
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
    // None when there was nothing to write.
    std::optional<SettingsFileSave::Result> result;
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

        listed = leftChanges.find();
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
            result = SettingsFileSave::save (settingsFile, toWrite, kind == FileKind::foreign, identity);

        const std::lock_guard<std::mutex> lock (valuesLock);

        if (result == SettingsFileSave::Result::refused)
        {
            // Found once: the file stays as the user left it, and no write is tried until it changes.
            fileKind = FileKind::untouchable;
            fileMayHaveChanged = false;
        }
        else if (result == SettingsFileSave::Result::written)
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
        else if (result == SettingsFileSave::Result::failed && kind == FileKind::foreign && ! FileIdentity::of (settingsFile).exists)
        {
            // Moved aside, but ours could not take its place yet.
            fileKind = FileKind::absent;
        }

        // The file holds every change the left files held: they go.
        if (result != SettingsFileSave::Result::refused && result != SettingsFileSave::Result::failed)
            leftChanges.removeTakenIn();
    }

    if (result == SettingsFileSave::Result::failed)
        return Outcome::failed;

    // A closing instance that found the lock held, and left its changes before it was let go,
    // relies on the writer that held it.
    for (const auto& file : leftChanges.find())
        if (! listed.contains (file))
            return Outcome::again;

    return Outcome::settled;
}

juce::Array<juce::File> UserSettings::takeLeftChanges (const juce::Array<juce::File>& files)
{
    return leftChanges.takeIn (files, [this] (const Values& left)
    {
        const std::lock_guard<std::mutex> lock (valuesLock);
        const auto now = Values::timeNow();

        for (const auto& change : left.entries)
            if (const auto* kept = values.merge (change, now))
                pending.set (*kept);
    });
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

    return leftChanges.leave (changes);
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
    // A repair the file holds already is made.
    if (isRepair)
    {
        if (const auto* held = values.find (key); held == nullptr || held->text != text)
        {
            values.set ({ key, text });
            pending.set ({ key, text });
        }
        return;
    }

    // A change made now outranks the held one, whatever its time: its merge places it.
    const auto now = Values::timeNow();

    if (const auto* made = values.merge ({ key, text, Values::changeTime (now), true }, now))
        pending.set (*made);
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
    return Values::parseColour (value->text).value_or (fallback);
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
    const auto folder = PresetsFolderChoice::choose (pluginBinary, special, settingsFile);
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


juce::File UserSettings::getLockFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "FileIdentity.h"
#include "FileReader.h"
#include "LeftChangeFiles.h"
#include "SettingsValues.h"
#include "SettingsWriter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The per-user configuration shared by every instance and every deliverable of one user: the
// settings file ($XDG_CONFIG_HOME or ~/.config, then YornAudioLine/Vesk-Kel.xml), the presets
// folder (PresetsFolderChoice), the remembered tuning file, the user-interface colours,
// the cable opacity and the editor scale; and (through FactoryPresetUnpack) the unpack of the
// factory bank into a presets folder with no whole preset at its top.
//
// The file is read when the instance is made, and again when it changed (another instance,
// process or deliverable wrote it, or its permissions changed). A file that exists but that we
// may not read (any error that does not pass, EACCES, ELOOP or ENAMETOOLONG among them), that is
// not a regular file, or that the file writer's permission rule lets nobody replace (see
// AtomicFileWriter::mayReplace: a mode without the owner's write bit, 0060 or 0444) is never
// written over: the instance runs on what it has in memory, keeps its changes there and tries no
// write until the file changes. One that could not be read for a reason that may pass (no
// descriptor or memory left, an I/O error) is read again by the writer, at most once per
// SettingsWriter::readRetryMs, and nothing is written over it until it was read: meanwhile the
// values of the last read stay, and changes are kept and written once it was. One that is read
// but is not a settings document of ours is moved aside before the first write; one that is a
// symbolic link is written where the link leads (SettingsFileSave).
//
// Setters change the values in memory and return: the instance's writer (SettingsWriter) writes
// the file. A write is one step under an exclusive lock on a file beside the settings file
// (getLockFile, SettingsFileLock) that every process takes: the file is read again when it changed
// since this instance last read or wrote it, the changes are set in it, and it is written. Changes
// made while a write is under way, or while another process holds the lock, are written together
// by the next write. Reads take no lock: a write replaces the file whole, so a read sees either the
// old file or the new. Nothing is ever written without the lock (where no lock file can be made at
// all, the file is written as it would be without one).
//
// Each change is a change, even to the value the file holds already, and carries the time it was
// made beside its value in the file. A write keeps, for each key, the value of its latest change:
// the file's, this instance's or one another instance left; so no writer undoes a later change it
// did not see. Which change is the latest, and the time a change made now takes, SettingsValues
// says in one place: a change that a clock that was ahead stamped outranks older ones, yet never a
// change the user makes now; values without a time (written by other programs) count as older than
// any change. A repair of the file (the presets-folder hint) is no change, and carries no time.
//
// When the instance closes with changes not written yet (another process holds the lock: stopped
// in a debugger, say), the closing thread tries for what is left of the process's close bound
// (SettingsWriter::closeWaitMs, for all its closes together), then leaves the changes in a file of
// their own beside the settings file (LeftChangeFiles) that the next write of any process takes
// in under the lock; a writer that lets the lock go looks for such files again, so that one left
// meanwhile is not kept waiting for another write. One that took such files in and could not write
// them leaves them, with its own changes, as one file. A repair is not waited for or left: the next
// instance makes it again. Changes to a file that cannot be read for now are left without waiting;
// changes to one that cannot be read or written for good stay in memory only, as they always did.
//
// The public functions are for the message thread (the processor's constructor and the editor);
// the writer thread never touches the public fields. Nothing here may be called from the audio
// thread.
class UserSettings
{
public:
    // Supplies the factory bank's text; called only when the presets folder needs unpacking.
    using BankSource = std::function<juce::String()>;

    // Opens the settings file, repairs its "specialPresetsDirectory" entry, loads the colours
    // and the cable opacity, then completes the factory bank when it is unfinished: no preset lies
    // directly in the presets folder but its default preset, missing, empty or cut as a write cut
    // off leaves it (FactoryPresetUnpack); not while the file could not be read: it may name
    // another folder.
    UserSettings();

    // The same with a given bank and plug-in binary (the file whose folder counts as "beside
    // the plug-in"); the default constructor passes the compiled-in bank and this library.
    UserSettings (BankSource factoryBank, const juce::File& pluginBinary);

    ~UserSettings();

    // The presets folder as a full path ending with a separator, as PresetsFolderChoice chooses
    // it with the folder "specialPresetsDirectory" names.
    juce::String getPresetsDirectory();

    // The file or folder stored under the key (with a separator added) while it still exists,
    // else the presets folder.
    juce::String getDirectorySetting (const juce::String& key);

    // The last loaded tuning file (as a path ending with a separator) while it exists, else the
    // presets folder.
    juce::String getTuningDirectory();
    void setTuningDirectory (const juce::File& tuningFile);

    // The editor scale, 1.0 when unset; limited to what the editor's size limits allow.
    float getScale();
    void setScale (float scale);

    // Store the colour's premultiplied ARGB pixel and keep it in the matching field.
    void setBackgroundColour (juce::Colour colour);
    void setTextColour (juce::Colour colour);
    void setBorderColour (juce::Colour colour);

    // Reads the three colours from the file again: another instance may have changed them since
    // this one was created, and an editor opening now must not show or push back older ones.
    void reloadColours();

    // Sets the cable opacity (limited to 0..1); only values below 1 are stored in the file.
    void setCableAlpha (float alpha);

    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    // Writes every preset file under the presets folder into one factory-bank document at
    // outputFile (the developer's "Export Factory presets" menu item). False when the file could
    // not be written.
    bool exportFactoryPresets (const juce::File& outputFile);

    // How many programs this instance's constructor wrote into the presets folder.
    int getNumUnpackedPrograms() const noexcept { return numUnpackedPrograms; }

    // How many times this instance has opened and read the settings file (or tried to).
    int getNumFileReads() const noexcept { return numFileReads.load(); }

    // How many times this instance has replaced the settings file.
    int getNumFileWrites() const noexcept { return numFileWrites.load(); }

    // Waits at most timeoutMs until the file was read and every change made so far is written,
    // or can never be (a file we may not read or replace), or until a write failed (a full
    // disk: tried again later). True when nothing is left to do. Tries on the calling thread
    // when the system gave the writer no thread.
    bool waitUntilWritten (int timeoutMs);

    //==============================================================================
    // The steps above as plain functions of their inputs.

    // $XDG_CONFIG_HOME (when absolute) or ~/.config, then YornAudioLine/Vesk-Kel.xml.
    static juce::File getDefaultSettingsFile();

    // The file that writers lock: beside the settings file, its name with ".lock" added. Never
    // read, and never removed.
    static juce::File getLockFile (const juce::File& settingsFile);

    //==============================================================================
    inline static const juce::String applicationName { "Vesk-Kel" };
    inline static const juce::String folderName { "YornAudioLine" };
    inline static const juce::String presetsFolderName { "presets" };
    inline static const juce::String specialFolderMissingText { "enter presets directory path here!" };
    inline static const juce::String specialFolderHintText { "enter presets directory path here (needs write permissions)!" };

    static constexpr juce::int64 defaultBackgroundColour = 0xffa4adb0;
    static constexpr juce::int64 defaultTextColour = 0xff373131;
    static constexpr juce::int64 defaultBorderColour = 0xff096192;
    static constexpr float defaultCableAlpha = 0.3f;
    static constexpr float defaultScale = 1.0f;
    // The editor's smallest and largest widths (227 and 8000 pixels) over its design width.
    static constexpr float minScale = 227.0f / 1136.0f;
    static constexpr float maxScale = 8000.0f / 1136.0f;

    //==============================================================================
    // ARGB colours (low 32 bits) and the cable opacity: read by the editor on the message
    // thread, written by the setters above; an open editor also sets the colours (not the file)
    // to those another instance's editor chose.
    juce::int64 backgroundColour = defaultBackgroundColour;
    juce::int64 textColour = defaultTextColour;
    juce::int64 borderColour = defaultBorderColour;
    float cableAlpha = defaultCableAlpha;

private:
    using FileKind = SettingsValues::FileKind;
    using Entry = SettingsValues::Entry;
    using Values = SettingsValues;

    std::optional<juce::String> readValue (const juce::String& key);
    void writeValue (const juce::String& key, const juce::var& value);
    // Sets a value and makes it pending; a repair carries no time. valuesLock held.
    void changeValue (const juce::String& key, const juce::String& text, bool isRepair);
    // The using thread's look at the file: reads it when it changed, and takes the values of a
    // read that the writer made after one that failed.
    void refreshFromDisk();
    // Reads the file and puts its values in place under valuesLock, unless another read or a
    // write put newer ones there meanwhile (always when latest: the file's lock is held). No
    // lock of ours held by the caller.
    void readFile (bool latest);
    void takeFileValues();

    // What the writer asks for, and the one try it makes.
    bool wantsWrite() const;
    bool hasChangesToKeep() const;
    SettingsWriter::Outcome writePending();
    // Takes in the changes left in these files under the file's lock; the ones it read.
    juce::Array<juce::File> takeLeftChanges (const juce::Array<juce::File>& files);
    // Writes this instance's changes (with those it took in) into a left-changes file; false when
    // that failed.
    bool leaveChanges();
    void close();

    void checkSpecialPresetsDirectory();
    juce::int64 loadColour (const juce::String& key, juce::int64 fallback);
    void loadColours();
    juce::int64 storeColour (const juce::String& key, juce::Colour colour);
    void loadCableAlpha();

    const juce::File settingsFile;
    const juce::File pluginBinary;
    // Used by the thread making the writer's tries, and by the close once it stopped.
    LeftChangeFiles leftChanges { settingsFile };

    // Everything below up to the writer is guarded by valuesLock, which no one holds while a file
    // is read or written or a lock waited for. values: the file's values as last read, with the
    // pending ones on top; pending: changes the file does not hold yet.
    std::mutex valuesLock;
    Values values, pending;
    FileIdentity fileSeen;
    FileKind fileKind = FileKind::absent;
    // Counts the values put in place from a read or by a write: a read that saw it change
    // meanwhile is older than what is there.
    std::uint64_t generation = 0;
    // The writer read the file after a read that failed: the using thread takes its values.
    bool valuesToTake = false;
    // A setter saw the file change since it was read: one we may not touch is looked at again.
    bool fileMayHaveChanged = false;

    std::atomic<int> numFileReads { 0 }, numFileWrites { 0 };
    int numUnpackedPrograms = 0;

    // Last: made when everything its tries use is, and stopped before any of it goes.
    SettingsWriter writer { [this] { return writePending(); } };

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};

#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "RegularFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The per-user configuration shared by every instance and every deliverable of one user: the
// settings file ($XDG_CONFIG_HOME or ~/.config, then YornAudioLine/Vesk-Kel.xml), the rules that
// decide where the presets folder is, the remembered tuning file, the user-interface colours,
// the cable opacity and the editor scale; and (through FactoryPresetUnpack) the unpack of the
// factory bank into an empty presets folder.
//
// The file is read when the instance is made, and again when it changed (another instance,
// process or deliverable wrote it). A file that exists but that we may not read (EACCES, EPERM),
// that is not a regular file, or that we may not write is never written over: the instance runs
// on what it has in memory. One that could not be read for a reason that may pass (no descriptor
// or memory left, an I/O error) is read again at the next use, and nothing is written over it
// until it was read: meanwhile the values of the last read stay, and changes are kept and
// written once it was. One that is read but is not a settings document of ours is moved aside
// (see getSetAsideFile) before the first write. A settings file that is a symbolic link is
// written where the link leads (the link stays), with the mode that file has.
//
// A change is written as one step under an exclusive lock on a file beside the settings file
// (getLockFile) that every process takes: the file is read as it is now, the changed keys are
// set in it, and it is written. A process that cannot get the lock within lockTimeoutMs keeps
// its changes in memory (pending) and writes them with its next change or when it closes. Reads
// take no lock: a write replaces the file whole, so a read sees either the old file or the new.
//
// Message thread only (the processor's constructor and the editor); nothing here may be called
// from the audio thread, which must never wait for the lock. Every read and write of the file
// holds the instance's own lock as well.
class UserSettings
{
public:
    // Supplies the factory bank's text; called only when the presets folder needs unpacking.
    using BankSource = std::function<juce::String()>;

    // Opens the settings file, repairs its "specialPresetsDirectory" entry, loads the colours
    // and the cable opacity, then unpacks the factory bank when no preset file lies directly in
    // the presets folder (not while the file could not be read: it may name another folder).
    UserSettings();

    // The same with a given bank and plug-in binary (the file whose folder counts as "beside
    // the plug-in"); the default constructor passes the compiled-in bank and this library.
    UserSettings (BankSource factoryBank, const juce::File& pluginBinary);

    ~UserSettings();

    // The presets folder as a full path ending with a separator: the folder
    // "Vesk-Kel/presets" beside the plug-in when it exists; else the folder named by
    // "specialPresetsDirectory" when it is an absolute path of an existing, writable folder;
    // else "Vesk-Kel/presets" beside the settings file, created when missing.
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
    int getNumFileReads() const noexcept { return numFileReads; }

    //==============================================================================
    // The steps above as plain functions of their inputs.

    // $XDG_CONFIG_HOME (when absolute) or ~/.config, then YornAudioLine/Vesk-Kel.xml.
    static juce::File getDefaultSettingsFile();

    // Where a settings file that is not our document goes before ours is written: beside it,
    // "Vesk-Kel-unread.xml" (a number added when that exists).
    static juce::File getSetAsideFile (const juce::File& settingsFile);

    // The file that writers lock: beside the settings file, its name with ".lock" added. Never
    // read, and never removed.
    static juce::File getLockFile (const juce::File& settingsFile);

    // The folder an installer puts the plug-in in: for a VST3 the folder that holds the bundle
    // (Name.vst3/Contents/<arch>/Name.so), else the folder of the binary itself.
    static juce::File getPluginFolder (const juce::File& pluginBinary);

    // An absolute path (as JUCE on Linux counts it) of an existing folder that we may write to,
    // not on a pseudo file system (/proc, /sys and the like hold no presets, only endless trees).
    static bool isUsableSpecialFolder (const juce::String& path);

    // The three presets-folder rules; creates the last one when it is the one chosen.
    static juce::File choosePresetsDirectory (const juce::File& pluginBinary,
                                              const juce::String& specialFolder,
                                              const juce::File& settingsFile);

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
    // How long a write waits for another process to let the settings file's lock go.
    static constexpr int lockTimeoutMs = 300;
    // The editor's smallest and largest widths (227 and 8000 pixels) over its design width.
    static constexpr float minScale = 227.0f / 1136.0f;
    static constexpr float maxScale = 8000.0f / 1136.0f;

    //==============================================================================
    // ARGB colours (low 32 bits) and the cable opacity: read by the editor on the message
    // thread, written only by the setters above.
    juce::int64 backgroundColour = defaultBackgroundColour;
    juce::int64 textColour = defaultTextColour;
    juce::int64 borderColour = defaultBorderColour;
    float cableAlpha = defaultCableAlpha;

private:
    // What the file was when last read or written.
    enum class FileKind
    {
        absent,      // missing or empty: written freely
        ours,        // a settings document: replaced by each write
        foreign,     // read, but not our document: moved aside before the first write
        unread,      // not read for a reason that may pass: read again at each use, never written
                     // before; the values of the last read stay meanwhile
        untouchable  // may not be read (permissions, a FIFO, a device, a folder): never written
    };

    std::optional<juce::String> readValue (const juce::String& key);
    void writeValue (const juce::String& key, const juce::var& value);
    void changeValue (const juce::String& key, const juce::String& text);
    void refreshFromDisk();
    // Reads the file; true when it was read after a read that failed for a reason that may
    // pass, and what the constructor takes from the file was taken again.
    bool readAgain();
    void takeFileValues();
    // Reads the file and writes the pending values into it under the lock beside it.
    bool writePending();
    void reload();
    FileKind readValues (RegularFile::Contents& contents);
    const juce::String* findValue (const juce::String& key) const;
    void setValue (const juce::String& key, const juce::String& text);
    bool save();

    void checkSpecialPresetsDirectory();
    juce::int64 loadColour (const juce::String& key, juce::int64 fallback);
    void loadColours();
    juce::int64 storeColour (const juce::String& key, juce::Colour colour);
    void loadCableAlpha();

    juce::File settingsFile;
    juce::File pluginBinary;

    // The file's values as last read, in its order, with the pending ones on top: each key once,
    // found in any case through valueIndex (its lower-case form to its place). All below is
    // guarded by valuesLock.
    juce::CriticalSection valuesLock;
    std::vector<std::pair<juce::String, juce::String>> values;
    std::unordered_map<juce::String, size_t> valueIndex;
    // Values set here that the file does not hold yet (their save failed or waits for a read).
    juce::StringPairArray pending { true };
    RegularFile::Identity fileSeen;
    FileKind fileKind = FileKind::absent;
    int numFileReads = 0;
    int numUnpackedPrograms = 0;

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};

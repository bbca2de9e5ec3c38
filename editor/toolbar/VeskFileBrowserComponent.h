#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "VeskFileListComponent.h"
#include "VeskSimpleTextButtonComponent.h"

class VeskAudioProcessor;

// The editor's file dialog for presets and tuning files. It is not a window: it covers its owner
// (the toolbar overlay, as large as the main panel) with a file list, with OK and CANCEL in a
// strip at the bottom. Each instance is created once per editor and reused; closing only removes
// it from its owner, so the folder shown and the name typed stay for the next showing.
//
// OK acts only on a file that can be acted on: in an open browser an existing regular file that
// the filter accepts, in the save browser a typed name that is neither empty nor a folder. The
// check is made again when OK is pressed, because files come and go while the browser is open.
//
// A save or a preset load is never reported as done when it was not: a name too long for the file
// system keeps OK disabled with a message in the button strip, and a save that fails, or a preset
// file that holds no program, keeps the browser open with a message until the name or the folder
// changes; a preset file that could not be read at all says that instead.
//
// The folder's list is this component's own (VeskFileListComponent), shown where JUCE's list
// would be, read on a thread of its own whenever the browser is shown or enters a folder, and
// when the application comes back to the front if the folder changed since; emptied while the
// browser is hidden. JUCE's own list of the browser is kept empty: its thread is stopped, as it
// would sort its whole list again after every name it reads.
//
// JUCE's browser never reads a folder either: its directory iteration makes a juce::String of
// every name it meets, and a name with an overlong UTF-8 form overruns that string's buffer (a
// crash of the host). So its root is never a folder: it is given a path under the folder shown
// that names none (juceRootFor), and the folder shown is this component's (getRoot, setRoot). Its
// path box and go-up button lead here; the path box shows the folders' own paths.
//
// A name that is not UTF-8 is listed and opened by its own bytes (the file's path keeps them as
// Utf8Bytes keeps them) and shown readably (Utf8Bytes::shown); typed as shown into the name box,
// with or without the extension SAVE adds, it names the listed file, unless a file has the typed
// name's own bytes. A path typed into the path box is read the same way name by name, from the
// folder shown when it is relative; the box shows the folder listed.
//
// Message thread only. The filter is not owned and must outlive this object (the folder's read
// uses a copy of it).
class VeskFileBrowserComponent : public juce::Component,
                                 public juce::FileBrowserListener,
                                 public juce::Button::Listener,
                                 private juce::ComponentListener,
                                 private juce::KeyListener,
                                 private juce::Timer
{
public:
    enum Kind
    {
        presetKind = 0, // OK loads or saves a preset
        tuningKind = 1  // OK loads a tuning file
    };

    static constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    static constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

    VeskFileBrowserComponent (int flags, const juce::File& initialFileOrFolder, const juce::WildcardFileFilter* filter,
                              juce::Component* owner, VeskAudioProcessor* processor, int kind);
    ~VeskFileBrowserComponent() override;

    // Own bounds (0, 0, width, height); the list above a 50-pixel strip that holds the buttons.
    void setSizeAndLayout (int width, int height);

    // Opens the folder of an existing file or folder with its name typed in; anything else
    // (empty, relative, missing) leaves the browser as it is.
    void setRootIfExists (const juce::String& path);

    // The folder shown, and entering one (the list is read again when it is another).
    const juce::File& getRoot() const noexcept { return root; }
    void setRoot (const juce::File& folder);

    // Sized to the owner, the folder scanned again, then shown in front of the owner's children.
    void showInOwner();

    // Removes this component from its owner; nothing when it is not shown.
    void close();

    // The application came back to the front: while shown, the folder is read again if it changed
    // since it was read, and OK is checked again.
    void cameToFront();

    // Closes and acts on the file OK would act on, when there is one; otherwise stays open.
    void confirm();

    // The file OK acts on, or File() when OK is disabled.
    juce::File getTargetFile() const;

    bool isSaveMode() const;

    // The text shown in the button strip beside CANCEL; empty when there is nothing to say.
    const juce::String& getMessage() const noexcept { return message; }

    static constexpr const char* nameTooLongMessage = "NAME TOO LONG TO SAVE";
    static constexpr const char* saveFailedMessage = "SAVE FAILED";
    static constexpr const char* notLoadedMessage = "NO PRESET IN THIS FILE: NOT LOADED";
    static constexpr const char* notReadMessage = "FILE COULD NOT BE READ: NOT LOADED";

    // The path with ".veskkel" appended unless it already ends so, in any case:
    // Bass -> Bass.veskkel, Bass.VESKKEL stays, Bass.txt -> Bass.txt.veskkel.
    static juce::File withPresetExtension (const juce::File& file);

    juce::FileBrowserComponent& getBrowser() noexcept { return *browser; }
    VeskFileListComponent& getFileList() noexcept { return *fileList; }
    VeskSimpleTextButtonComponent& getOkButton() noexcept { return okButton; }
    VeskSimpleTextButtonComponent& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics& g) override;

    // juce::FileBrowserListener
    void selectionChanged() override;
    void fileClicked (const juce::File& file, const juce::MouseEvent& event) override;
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File& newRoot) override;

    // juce::Button::Listener
    void buttonClicked (juce::Button* button) override;

    static constexpr juce::uint32 backgroundColour = 0xff971b1b;
    static constexpr juce::uint32 messageColour = 0xffc8c8c8;
    static constexpr int buttonStripHeight = 50;

private:
    // Hears the file list, as JUCE's browser hears its own.
    struct ListListener : juce::FileBrowserListener
    {
        explicit ListListener (VeskFileBrowserComponent& b) : owner (b) {}
        void selectionChanged() override { owner.listSelectionChanged(); }
        void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
        void fileDoubleClicked (const juce::File& file) override { owner.listDoubleClicked (file); }
        void browserRootChanged (const juce::File&) override {}
        VeskFileBrowserComponent& owner;
    };

    // Lists the browser's folder afresh while it is shown; empties the list while it is hidden.
    void listFolder();
    bool isShown() const;
    void listSelectionChanged();
    void listDoubleClicked (const juce::File& file);

    // JUCE's list of the browser: its place is the file list's place.
    juce::Component& juceList() const;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    // Ctrl+H shows or hides the hidden files, as in JUCE's browser.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    // While shown: lists the folder again when the application comes back to the front.
    void timerCallback() override;

    // The root JUCE's browser is given for a folder: a path that names no folder, so that JUCE reads
    // none, one level below another such path (where its go-up button leads).
    static juce::File juceRootFor (const juce::File& folder);
    // A folder chosen or typed in the path box.
    void pathChosen();
    // The folder a path typed in the path box leads to (the nearest on the way when it leads to none).
    juce::File folderOfTypedPath (const juce::String& typed) const;
    // The folder in parent whose name holds bytes that are not UTF-8 and is shown as shownName, or File().
    static juce::File folderShownAs (const juce::File& parent, const juce::String& shownName);

    bool isAcceptableToOpen (const juce::File& file) const;
    // Looked at by the path's own bytes (a name that is not UTF-8 is kept as Utf8Bytes keeps it,
    // which juce::File's own checks do not open); each one look-up (FolderLookups).
    static bool exists (const juce::File& file);
    static bool isFolder (const juce::File& file);
    // A name without a separator that is not made of dots only: a file of the folder shown.
    static bool isPlainName (const juce::String& text);
    // The file the name box names (JUCE's browser reads a leading '~' of a name as a home folder).
    juce::File getNamedFile() const;
    // The return key in the name box with a plain name in it.
    void nameEntered();
    juce::File getSaveCandidate() const;
    juce::Rectangle<int> getMessageArea() const;
    void setMessage (const juce::String& newMessage);
    void closeAndAct (const juce::File& file);

    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<VeskFileListComponent> fileList;
    juce::TextEditor* nameBox = nullptr; // JUCE's, inside the browser
    juce::ComboBox* pathBox = nullptr;   // JUCE's, inside the browser
    juce::File root;                     // the folder shown
    juce::Array<juce::File> visitedRoots; // the path box's items after JUCE's own places
    static constexpr int firstVisitedId = 1000;
    bool settingRoot = false;
    ListListener listListener { *this };
    juce::Component* owner;
    VeskSimpleTextButtonComponent okButton;
    VeskSimpleTextButtonComponent cancelButton;
    VeskAudioProcessor* processor;
    int kind;
    bool selectsFiles;
    std::shared_ptr<const juce::WildcardFileFilter> readerFilter; // a copy for the reading thread
    juce::File failedFile;   // the target of the last save or preset load that failed, while the browser stays open
    bool failedUnread = false; // that preset load found a file that could not be read at all
    juce::String message;
    bool includeHidden = false;
    bool wasForeground = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskFileBrowserComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
// A save is never reported as done when it was not: a name too long for the file system keeps OK
// disabled with a message in the button strip, and a save that fails keeps the browser open with
// a message until the name or the folder changes.
//
// Message thread only. The browser lists folders on its own thread, which calls the filter: the
// filter is not owned and must outlive this object. The folder is listed only while the browser
// is shown: JUCE starts listing as soon as a browser is made, its root set or its application
// activated, and sorts its whole list again after every name it adds, which on a folder of many
// thousand files kept cores busy for minutes behind an editor that showed no browser at all.
class VeskFileBrowserComponent : public juce::Component,
                                 public juce::FileBrowserListener,
                                 public juce::Button::Listener,
                                 private juce::ChangeListener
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

    // Sized to the owner, the folder scanned again, then shown in front of the owner's children.
    void showInOwner();

    // Removes this component from its owner; nothing when it is not shown.
    void close();

    // Closes and acts on the file OK would act on, when there is one; otherwise stays open.
    void confirm();

    // The file OK acts on, or File() when OK is disabled.
    juce::File getTargetFile() const;

    bool isSaveMode() const;

    // The text shown in the button strip beside CANCEL; empty when there is nothing to say.
    const juce::String& getMessage() const noexcept { return message; }

    static constexpr const char* nameTooLongMessage = "NAME TOO LONG TO SAVE";
    static constexpr const char* saveFailedMessage = "SAVE FAILED";

    // The path with ".veskkel" appended unless it already ends so, in any case:
    // Bass -> Bass.veskkel, Bass.VESKKEL stays, Bass.txt -> Bass.txt.veskkel.
    static juce::File withPresetExtension (const juce::File& file);

    juce::FileBrowserComponent& getBrowser() noexcept { return *browser; }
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
    // Empties the folder list and stops its listing when the browser is not shown.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void stopListingWhileHidden();
    juce::DirectoryContentsList& folderList() const;

    bool isAcceptableToOpen (const juce::File& file) const;
    juce::File getSaveCandidate() const;
    juce::Rectangle<int> getMessageArea() const;
    void setMessage (const juce::String& newMessage);
    void closeAndAct (const juce::File& file);

    std::unique_ptr<juce::FileBrowserComponent> browser;
    juce::Component* owner;
    VeskSimpleTextButtonComponent okButton;
    VeskSimpleTextButtonComponent cancelButton;
    VeskAudioProcessor* processor;
    int kind;
    juce::File failedSave;   // the target of the last save that failed, while the browser stays open
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskFileBrowserComponent)
};

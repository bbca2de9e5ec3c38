#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "FolderContents.h"

#include <functional>

// The file browser's list of one folder. It stands where JUCE's file list stands and draws its
// rows as that one does (the look-and-feel's file-browser row, from the same name, size, date and
// kind), but it is filled from one reading of the folder (FolderContents), all at once. JUCE's list
// reads a folder a hundred names at a time on a thread, looks for each name among all it holds and
// sorts its whole list again after each one: a folder of 20,000 presets took minutes.
//
// Selection, clicks, double-clicks and the return key reach the listeners as JUCE's list sends
// them; a file asked for with setSelectedFile before its folder is listed is selected once it is.
//
// Message thread only.
class VeskFileListComponent : public juce::ListBox,
                              public juce::DirectoryContentsDisplayComponent,
                              private juce::ListBoxModel
{
public:
    // The display base class holds a JUCE directory list: this list never reads it.
    explicit VeskFileListComponent (juce::DirectoryContentsList& unusedList);
    ~VeskFileListComponent() override;

    // Reads the folder and shows it. Another folder than the one shown starts at the top with
    // nothing selected; the same folder keeps its scroll position and its selected file, when that
    // is still there.
    void showFolder (const juce::File& folder, const std::function<bool (const juce::File&)>& acceptFile,
                     bool includeHidden);

    // Empties the list; the next showFolder counts as another folder.
    void clear();

    const juce::File& getFolder() const noexcept { return folder; }
    int getNumFiles() const noexcept { return entries.size(); }
    juce::File getFile (int row) const;
    // What the row shows; row must be below getNumFiles().
    const FolderContents::Entry& getEntry (int row) const { return entries.getReference (row); }

    // The listed entry whose name reads as shownName (Utf8Bytes::shown), or File(): the name a user
    // types for a name that is not UTF-8.
    juce::File findShown (const juce::String& shownName) const;
    // Whether the file is listed here as a folder.
    bool isListedFolder (const juce::File& file) const;

    // Tell the listeners of a double-click or a click, while a folder is shown. (JUCE's own send
    // only while JUCE's list names a folder, which it never does here.)
    void sendDoubleClickMessage (const juce::File& file);
    void sendMouseClickMessage (const juce::File& file, const juce::MouseEvent& event);

    // juce::DirectoryContentsDisplayComponent
    int getNumSelectedFiles() const override;
    juce::File getSelectedFile (int index = 0) const override;
    void deselectAllFiles() override;
    void scrollToTop() override;
    void setSelectedFile (const juce::File& file) override;

private:
    class Row;

    int findRow (const juce::File& file) const;

    // juce::ListBoxModel
    int getNumRows() override;
    juce::String getNameForRow (int row) override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override;
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int row) override;

    juce::File folder;
    juce::Array<FolderContents::Entry> entries;
    juce::File fileWaitingToBeSelected;
    bool keepingSelection = false; // while the same folder is listed again

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskFileListComponent)
};

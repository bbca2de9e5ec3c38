#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BrowserFolderListing.h"
#include "BrowserFolderReader.h"

#include <functional>

// The file browser's list of one folder. It stands where JUCE's file list stands and draws its
// rows as that one does (the look-and-feel's file-browser row, from the same name, size, date and
// kind). Its folder is read on a thread of its own (BrowserFolderReader), whose pieces it takes
// every 20 ms while the read goes on: each the whole sorted list so far, every row in its place
// from the first piece on, sizes and dates filled in by the later ones. JUCE's list reads a folder
// a hundred names at a time on a thread, looks for each name among all it holds and sorts its
// whole list again after each one: a folder of 20,000 presets took minutes.
//
// Selection, clicks, double-clicks and the return key reach the listeners as JUCE's list sends
// them; a file asked for with setSelectedFile before its folder is listed is selected once it is.
// The selected file stays selected while the pieces come.
//
// Message thread only.
class VeskFileListComponent : public juce::ListBox,
                              public juce::DirectoryContentsDisplayComponent,
                              private juce::ListBoxModel,
                              private juce::Timer
{
public:
    // The display base class holds a JUCE directory list: this list never reads it.
    explicit VeskFileListComponent (juce::DirectoryContentsList& unusedList);
    ~VeskFileListComponent() override;

    // Starts reading the folder and shows it as it comes. Another folder than the one shown starts
    // empty, at the top, with nothing selected; the same folder keeps its rows until the new ones
    // come, its scroll position and its selected file, when that is still there. acceptFile is
    // called on the reading thread, and on this one for the names an earlier read of the folder
    // read: it must hold what it needs and decide by the name alone.
    void showFolder (const juce::File& folder, const BrowserFolderListing::Accept& acceptFile, bool includeHidden);

    // Reads the folder shown again when it changed since it was read (looked at on the thread).
    void showFolderAgainIfChanged();

    // Whether the folder shown is still being read.
    bool isReading() const { return reader.isReading(); }

    // Empties the list and abandons its read; the next showFolder counts as another folder.
    void clear();

    // Called after a piece of the read changed the rows' names.
    std::function<void()> onRowsChanged;

    const juce::File& getFolder() const noexcept { return folder; }
    int getNumFiles() const noexcept { return entries.size(); }
    juce::File getFile (int row) const;
    // What the row shows; row must be below getNumFiles().
    const BrowserFolderListing::Entry& getEntry (int row) const { return entries.getReference (row); }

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
    // Shows the rows read since the last time, if any.
    void takeRows();
    void timerCallback() override;

    // juce::ListBoxModel
    int getNumRows() override;
    juce::String getNameForRow (int row) override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override;
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int row) override;

    juce::File folder;
    juce::Array<BrowserFolderListing::Entry> entries;
    BrowserFolderReader reader;
    juce::File fileWaitingToBeSelected;
    bool keepingSelection = false; // while rows come: no listener hears of the selection

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskFileListComponent)
};

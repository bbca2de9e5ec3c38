#include "VeskFileListComponent.h"

#include "FolderEntries.h"
#include "Utf8Bytes.h"

// One row: what JUCE's own row draws, from the entry the list read. A row past the list's end
// shows nothing and is kept for later, as JUCE keeps its rows: a row is never deleted while the
// list updates, which may happen from within the row's own click.
class VeskFileListComponent::Row : public juce::Component
{
public:
    explicit Row (VeskFileListComponent& listToUse) : list (listToUse) {}

    void update (int newIndex, bool nowSelected)
    {
        const bool listed = juce::isPositiveAndBelow (newIndex, list.entries.size());
        const BrowserFolderListing::Entry entry = listed ? list.entries.getReference (newIndex) : BrowserFolderListing::Entry();
        const auto file = list.getFile (newIndex);
        // Size and date once the entry was looked at (on a share they come after the names).
        const bool known = listed && entry.lookedAt;
        const auto size = known ? juce::File::descriptionOfSizeInBytes (entry.size) : juce::String();
        const auto date = known ? entry.modified.formatted ("%d %b '%y %H:%M") : juce::String();

        if (newIndex == index && nowSelected == selected && file == shownFile && size == sizeText && date == dateText
            && entry.isDirectory == directory)
            return;

        index = newIndex;
        selected = nowSelected;
        shownFile = file;
        sizeText = size;
        dateText = date;
        directory = entry.isDirectory;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        if (shownFile == juce::File())
            return;

        // No icon: JUCE has none for a file on Linux and draws its own folder and document.
        getLookAndFeel().drawFileBrowserRow (g, getWidth(), getHeight(), shownFile, Utf8Bytes::shown (shownFile.getFileName()), &icon,
                                             sizeText, dateText, directory, selected, index, list);
    }

    // The listeners may close the browser, which empties the list: they get a copy of the file,
    // and nothing of this row is used after them.
    void mouseDown (const juce::MouseEvent& e) override
    {
        const auto file = shownFile;
        auto& owner = list;
        owner.selectRowsBasedOnModifierKeys (index, e.mods, true);
        owner.sendMouseClickMessage (file, e);
    }

    void mouseDoubleClick (const juce::MouseEvent&) override
    {
        const auto file = shownFile;
        list.sendDoubleClickMessage (file);
    }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }

    VeskFileListComponent& list;
    juce::File shownFile;
    juce::String sizeText, dateText;
    juce::Image icon;
    int index = -1;
    bool selected = false, directory = false;
};

VeskFileListComponent::VeskFileListComponent (juce::DirectoryContentsList& unusedList)
    : ListBox ({}, nullptr), DirectoryContentsDisplayComponent (unusedList)
{
    setModel (this);
    setTitle ("Files");
    setOutlineThickness (1);
}

VeskFileListComponent::~VeskFileListComponent()
{
    setModel (nullptr);
}

void VeskFileListComponent::showFolder (const juce::File& newFolder, const BrowserFolderListing::Accept& acceptFile,
                                        bool includeHidden)
{
    // Another folder: nothing selected first, so that no listener hears of a row that holds a
    // file of the folder left.
    if (newFolder != folder)
    {
        folder = newFolder;
        entries.clear();
        deselectAllRows();
        updateContent();
        scrollToTop();
    }

    reader.read (folder, acceptFile, includeHidden);
    takeRows();
    startTimer (20);
}

void VeskFileListComponent::showFolderAgainIfChanged()
{
    if (folder == juce::File())
        return;

    reader.readIfChanged();
    startTimer (20);
}

void VeskFileListComponent::timerCallback()
{
    takeRows();

    if (! reader.isReading())
        stopTimer();
}

void VeskFileListComponent::takeRows()
{
    juce::Array<BrowserFolderListing::Entry> newEntries;
    const bool changed = reader.take (newEntries);
    bool namesChanged = false;

    if (changed)
    {
        namesChanged = newEntries.size() != entries.size();
        for (int i = 0; ! namesChanged && i < entries.size(); ++i)
            namesChanged = newEntries.getReference (i).name != entries.getReference (i).name;

        // Rows are shown again for the new entries, whatever their number; the selected file
        // stays selected without a word to the listeners: a name typed since stays.
        const auto selectedBefore = getSelectedFile (0);
        const juce::ScopedValueSetter<bool> quiet (keepingSelection, true);
        entries.swapWith (newEntries);
        deselectAllRows();
        updateContent();

        if (const int row = findRow (selectedBefore); row >= 0)
            selectRow (row, true);
    }

    if (fileWaitingToBeSelected != juce::File() && (findRow (fileWaitingToBeSelected) >= 0 || ! reader.isReading()))
    {
        // Its name went into the name box when it was asked for: selected quietly, the row does
        // not put that name back over one typed while the rows were coming.
        const auto waiting = fileWaitingToBeSelected;
        fileWaitingToBeSelected = juce::File();
        const juce::ScopedValueSetter<bool> quiet (keepingSelection, true);
        setSelectedFile (waiting);
    }

    if (namesChanged && onRowsChanged != nullptr)
        onRowsChanged();
}

void VeskFileListComponent::clear()
{
    reader.abandon();
    stopTimer();
    folder = juce::File();
    entries.clear();
    deselectAllRows();
    updateContent();
}

juce::File VeskFileListComponent::getFile (int row) const
{
    if (! juce::isPositiveAndBelow (row, entries.size()))
        return {};

    return FolderEntries::childOf (folder, entries.getReference (row).name);
}

int VeskFileListComponent::findRow (const juce::File& file) const
{
    if (file == juce::File() || file.getParentDirectory() != folder)
        return -1;

    const auto name = file.getFileName();

    for (int row = 0; row < entries.size(); ++row)
        if (entries.getReference (row).name == name)
            return row;

    return -1;
}

juce::File VeskFileListComponent::findShown (const juce::String& shownName) const
{
    for (const auto& entry : entries)
        if (Utf8Bytes::shown (entry.name) == shownName)
            return FolderEntries::childOf (folder, entry.name);

    return {};
}

bool VeskFileListComponent::isListedFolder (const juce::File& file) const
{
    const int row = findRow (file);
    return row >= 0 && entries.getReference (row).isDirectory;
}

void VeskFileListComponent::sendDoubleClickMessage (const juce::File& file)
{
    if (folder == juce::File())
        return;

    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&] (juce::FileBrowserListener& l) { l.fileDoubleClicked (file); });
}

void VeskFileListComponent::sendMouseClickMessage (const juce::File& file, const juce::MouseEvent& event)
{
    if (folder == juce::File())
        return;

    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&] (juce::FileBrowserListener& l) { l.fileClicked (file, event); });
}

int VeskFileListComponent::getNumSelectedFiles() const
{
    return getNumSelectedRows();
}

juce::File VeskFileListComponent::getSelectedFile (int index) const
{
    return getFile (getSelectedRow (index));
}

void VeskFileListComponent::deselectAllFiles()
{
    deselectAllRows();
}

void VeskFileListComponent::scrollToTop()
{
    getVerticalScrollBar().setCurrentRangeStart (0);
}

void VeskFileListComponent::setSelectedFile (const juce::File& file)
{
    // Not listed yet (a hidden browser lists nothing): selected when its folder is.
    if (const int row = findRow (file); row >= 0)
    {
        fileWaitingToBeSelected = juce::File();
        selectRow (row);
        return;
    }

    deselectAllRows();
    fileWaitingToBeSelected = entries.isEmpty() || reader.isReading() ? file : juce::File();
}

int VeskFileListComponent::getNumRows()
{
    return entries.size();
}

juce::String VeskFileListComponent::getNameForRow (int row)
{
    return juce::isPositiveAndBelow (row, entries.size()) ? Utf8Bytes::shown (entries.getReference (row).name) : juce::String();
}

void VeskFileListComponent::paintListBoxItem (int, juce::Graphics&, int, int, bool) {}

juce::Component* VeskFileListComponent::refreshComponentForRow (int row, bool isSelected, juce::Component* existing)
{
    auto* rowComponent = static_cast<Row*> (existing);

    if (rowComponent == nullptr)
        rowComponent = new Row (*this);

    rowComponent->update (row, isSelected);
    return rowComponent;
}

void VeskFileListComponent::selectedRowsChanged (int)
{
    if (keepingSelection)
        return;

    // A row the user chose wins over one still waiting for its folder's rows.
    fileWaitingToBeSelected = juce::File();
    sendSelectionChangeMessage();
}

void VeskFileListComponent::returnKeyPressed (int row)
{
    sendDoubleClickMessage (getFile (row));
}

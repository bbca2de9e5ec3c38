#include "VeskFileBrowserComponent.h"

#include "FileIdentity.h"
#include "FolderEntries.h"
#include "FolderLookups.h"
#include "PresetFiles.h"
#include "Utf8Bytes.h"
#include "VeskAudioProcessor.h"

#include <sys/stat.h>
#include <unistd.h>

VeskFileBrowserComponent::VeskFileBrowserComponent (int flags, const juce::File& initialFileOrFolder,
                                                    const juce::WildcardFileFilter* filter, juce::Component* ownerToUse,
                                                    VeskAudioProcessor* processorToUse, int kindToUse)
    : owner (ownerToUse), processor (processorToUse), kind (kindToUse),
      selectsFiles ((flags & juce::FileBrowserComponent::canSelectFiles) != 0),
      readerFilter (filter != nullptr ? std::make_shared<const juce::WildcardFileFilter> (*filter) : nullptr)
{
    // JUCE's browser is given a root that names no folder (see juceRootFor): it then reads none.
    const auto initialFolder = initialFileOrFolder == juce::File() ? juce::File::getCurrentWorkingDirectory()
                                                                   : isFolder (initialFileOrFolder) ? initialFileOrFolder
                                                                                                    : initialFileOrFolder.getParentDirectory();
    browser = std::make_unique<juce::FileBrowserComponent> (flags, juceRootFor (initialFolder), filter, nullptr);
    addAndMakeVisible (*browser);
    browser->addListener (this);
    browser->addKeyListener (this);

    // JUCE's browser keeps its name box to itself: it is the one text editor among its children.
    // Its return key is answered here for a plain name, which JUCE would read as a path.
    for (auto* child : browser->getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*> (child))
            nameBox = box;

    if (nameBox != nullptr)
        nameBox->onReturnKey = [this] { nameEntered(); };

    // The path box: a folder chosen or typed is entered here, never by JUCE.
    for (auto* child : browser->getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            pathBox = box;

    if (pathBox != nullptr)
        pathBox->onChange = [this] { pathChosen(); };

    // JUCE's list stops for good, with its thread, and stays empty: a root set, a refresh or the
    // application coming to the front only mark it as listing again. Its place shows the file list.
    auto& juceContents = browser->getDisplayComponent()->directoryContentsList;
    juceContents.getTimeSliceThread().stopThread (10000);
    juceContents.clear();

    fileList = std::make_unique<VeskFileListComponent> (juceContents);
    fileList->addListener (&listListener);
    // A name typed as it is shown names a listed file once it is listed: OK is checked again.
    fileList->onRowsChanged = [this] { selectionChanged(); };
    juceList().setVisible (false);
    juceList().addComponentListener (this);
    browser->addAndMakeVisible (*fileList);
    fileList->setBounds (juceList().getBounds());

    for (auto* button : { &okButton, &cancelButton })
    {
        button->setTextAndFlash (button == &okButton ? "OK" : "CANCEL", true);
        button->setToggleState (false, juce::dontSendNotification);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    setRoot (initialFolder);
    browser->setFileName (initialFolder == initialFileOrFolder || initialFileOrFolder == juce::File()
                              ? juce::String() : Utf8Bytes::shown (initialFileOrFolder.getFileName()));

    // The OK caption reads LOAD, SAVE or OVERWRITE from the start, never "OK".
    selectionChanged();
}

VeskFileBrowserComponent::~VeskFileBrowserComponent()
{
    stopTimer();
    juceList().removeComponentListener (this);
    fileList->removeListener (&listListener);
    browser->removeKeyListener (this);
    browser->removeListener (this);
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

juce::File VeskFileBrowserComponent::juceRootFor (const juce::File& folder)
{
    // Two levels of a name longer than any file system takes: no folder has that path, and the
    // one above it (where JUCE's go-up button leads) names none either.
    const juce::String tooLong = juce::String::repeatedString (".", 300);
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName())
                                                      + tooLong + "/" + tooLong);
}

void VeskFileBrowserComponent::setRoot (const juce::File& folder)
{
    {
        const juce::ScopedValueSetter<bool> ours (settingRoot, true);
        const bool changed = folder != root;
        root = folder;
        browser->setRoot (juceRootFor (folder));

        if (changed)
        {
            listFolder();
            selectionChanged();
        }
    }

    if (! visitedRoots.contains (folder))
        visitedRoots.add (folder);

    // The path box as JUCE's shows it, with the folders' own paths.
    if (pathBox != nullptr)
    {
        juce::StringArray names, paths;
        juce::FileBrowserComponent::getDefaultRoots (names, paths);
        pathBox->clear (juce::dontSendNotification);

        for (int i = 0; i < names.size(); ++i)
        {
            if (names[i].isEmpty())
                pathBox->addSeparator();
            else
                pathBox->addItem (names[i], i + 1);
        }

        pathBox->addSeparator();

        for (int i = 0; i < visitedRoots.size(); ++i)
            if (! paths.contains (visitedRoots[i].getFullPathName()))
                pathBox->addItem (Utf8Bytes::shown (visitedRoots[i].getFullPathName()), firstVisitedId + i);

        pathBox->setText (Utf8Bytes::shown (root.getFullPathName()), juce::dontSendNotification);
    }

    const auto parent = root.getParentDirectory();

    for (auto* child : browser->getChildren())
        if (auto* upButton = dynamic_cast<juce::Button*> (child))
            upButton->setEnabled (parent != root && isFolder (parent));
}

void VeskFileBrowserComponent::pathChosen()
{
    const int id = pathBox->getSelectedId();
    juce::StringArray names, paths;
    juce::FileBrowserComponent::getDefaultRoots (names, paths);

    if (id >= firstVisitedId && id - firstVisitedId < visitedRoots.size())
    {
        setRoot (visitedRoots[id - firstVisitedId]);
        return;
    }

    if (id > 0 && paths[id - 1].isNotEmpty())
    {
        setRoot (juce::File (paths[id - 1]));
        return;
    }

    // A typed path: the folder it leads to, or the nearest one on the way there; the box then
    // shows the folder listed, whatever was typed.
    const auto typed = pathBox->getText().trim().unquoted();
    setRoot (typed.isEmpty() ? root : folderOfTypedPath (typed));
}

juce::File VeskFileBrowserComponent::folderOfTypedPath (const juce::String& typed) const
{
    // From the top, from a home folder ("~", "~user", as JUCE's box reads them) or from the folder
    // shown; then name by name, each a folder's own name or the name a listed folder is shown by.
    auto folder = root;
    auto rest = typed;

    if (typed.startsWithChar ('/'))
    {
        folder = juce::File ("/");
    }
    else if (typed.startsWithChar ('~'))
    {
        folder = juce::File (typed.upToFirstOccurrenceOf ("/", false, false));
        rest = typed.fromFirstOccurrenceOf ("/", false, false);

        if (! isFolder (folder))
            return root;
    }

    for (const auto& name : juce::StringArray::fromTokens (rest, "/", ""))
    {
        if (name.isEmpty() || name == ".")
            continue;

        if (name == "..")
        {
            folder = folder.getParentDirectory();
            continue;
        }

        auto next = FolderEntries::childOf (folder, name);

        if (! isFolder (next))
            next = folderShownAs (folder, name);

        if (next == juce::File())
            break;

        folder = next;
    }

    return folder;
}

juce::File VeskFileBrowserComponent::folderShownAs (const juce::File& parent, const juce::String& shownName)
{
    // One read of the folder's names, and a look at each name that reads so. Of several, the one
    // first by its bytes, so that the same name always leads to the same folder.
    const int handle = FolderLookups::open (-1, {}, parent);

    if (handle < 0)
        return {};

    juce::String found;
    FolderLookups::readNames (handle, [&] (const FolderEntries& entry)
    {
        const auto& name = entry.getName();
        struct stat info;

        if (Utf8Bytes::holdsRawBytes (name) && Utf8Bytes::shown (name) == shownName
            && (found.isEmpty() || name.compare (found) < 0)
            && FolderLookups::lookAt (handle, name, info) && S_ISDIR (info.st_mode))
            found = name;
    });

    ::close (handle);
    return found.isEmpty() ? juce::File() : FolderEntries::childOf (parent, found);
}

void VeskFileBrowserComponent::setSizeAndLayout (int width, int height)
{
    setBounds (0, 0, width, height);
    browser->setBounds (0, 0, width, height - buttonStripHeight);
    okButton.setBounds ((int) ((float) (width / 2) + 5.0f), height - 40, 120, 26);
    cancelButton.setBounds ((int) ((float) (width / 2) - 120.0f - 5.0f), height - 40, 120, 26);
}

void VeskFileBrowserComponent::setRootIfExists (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File item (path);

    if (! exists (item))
        return;

    setRoot (item.getParentDirectory());
    browser->setFileName (Utf8Bytes::shown (item.getFileName()));
    fileList->setSelectedFile (item);
    selectionChanged();
}

void VeskFileBrowserComponent::showInOwner()
{
    if (owner == nullptr)
        return;

    setSizeAndLayout (owner->getWidth(), owner->getHeight());
    owner->addAndMakeVisible (this);
    listFolder();
    selectionChanged();

    wasForeground = juce::Process::isForegroundProcess();
    startTimer (2000);
}

void VeskFileBrowserComponent::close()
{
    failedFile = juce::File();
    setMessage ({});

    if (owner != nullptr)
        owner->removeChildComponent (this);

    stopTimer();
    listFolder();
}

bool VeskFileBrowserComponent::isShown() const
{
    return getParentComponent() != nullptr;
}

void VeskFileBrowserComponent::listFolder()
{
    if (! isShown())
    {
        fileList->clear();
        return;
    }

    // As JUCE's browser decides (FileBrowserComponent::isFileSuitable), on the reading thread: with
    // a filter of its own, which the browser's caller may delete while a read goes on.
    fileList->showFolder (root, [filter = readerFilter, selects = selectsFiles] (const juce::File& file)
                          { return selects && (filter == nullptr || filter->isFileSuitable (file)); },
                          includeHidden);
}

juce::Component& VeskFileBrowserComponent::juceList() const
{
    return *dynamic_cast<juce::Component*> (browser->getDisplayComponent());
}

void VeskFileBrowserComponent::componentMovedOrResized (juce::Component& component, bool, bool)
{
    fileList->setBounds (component.getBounds());
}

bool VeskFileBrowserComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! key.getModifiers().isCommandDown() || (key.getKeyCode() != 'H' && key.getKeyCode() != 'h'))
        return false;

    includeHidden = ! includeHidden;
    listFolder();
    selectionChanged();
    return true;
}

void VeskFileBrowserComponent::timerCallback()
{
    const bool foreground = juce::Process::isForegroundProcess();

    if (foreground && ! wasForeground)
        cameToFront();

    wasForeground = foreground;
}

void VeskFileBrowserComponent::cameToFront()
{
    // The files may have changed meanwhile: OK is checked again too.
    if (! isShown())
        return;

    fileList->showFolderAgainIfChanged();
    selectionChanged();
}

void VeskFileBrowserComponent::listSelectionChanged()
{
    // As JUCE's browser takes a row: a file it accepts names itself in the name box; a folder
    // leaves the name as it is.
    const auto file = fileList->getSelectedFile (0);

    if (file != juce::File() && ! isFolder (file) && exists (file) && browser->isFileSuitable (file))
        browser->setFileName (Utf8Bytes::shown (file.getRelativePathFrom (root)));

    selectionChanged();
}

void VeskFileBrowserComponent::listDoubleClicked (const juce::File& file)
{
    if (isFolder (file))
        setRoot (file);
    else
        fileDoubleClicked (file);
}

bool VeskFileBrowserComponent::isSaveMode() const
{
    return browser->isSaveMode();
}

juce::File VeskFileBrowserComponent::withPresetExtension (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (PresetFiles::hasPresetExtension (path))
        return file;

    return juce::File (path + PresetFiles::dottedExtension());
}

bool VeskFileBrowserComponent::isPlainName (const juce::String& text)
{
    return text.isNotEmpty() && ! text.containsChar ('/') && ! text.containsOnly (".");
}

juce::File VeskFileBrowserComponent::getNamedFile() const
{
    // A plain name is a file of the folder shown, a leading '~' included; anything else is read
    // as JUCE's browser reads it (a path from the folder shown, or from the top).
    // A name that is not UTF-8 is typed as it is shown: the listed file that reads so is meant,
    // unless a file has the typed name's own bytes.
    if (nameBox != nullptr && isPlainName (nameBox->getText()))
    {
        const auto typed = FolderEntries::childOf (root, nameBox->getText());
        const auto shown = exists (typed) ? juce::File() : fileList->findShown (nameBox->getText());
        return shown != juce::File() ? shown : typed;
    }

    // As JUCE's browser reads the name box: from the folder shown (empty: the folder itself).
    return nameBox != nullptr ? root.getChildFile (nameBox->getText()) : root;
}

void VeskFileBrowserComponent::nameEntered()
{
    // As JUCE's browser answers the return key: a folder is entered, a file double-clicked.
    if (nameBox == nullptr || nameBox->getText().isEmpty())
        return;

    const auto file = getNamedFile();

    if (isFolder (file))
        setRoot (file);
    else
        fileDoubleClicked (file);
}

bool VeskFileBrowserComponent::exists (const juce::File& file)
{
    FolderLookups::lookUp();
    return FileIdentity::of (file).exists;
}

bool VeskFileBrowserComponent::isFolder (const juce::File& file)
{
    FolderLookups::lookUp();
    return FileIdentity::of (file).isFolder();
}

bool VeskFileBrowserComponent::isAcceptableToOpen (const juce::File& file) const
{
    FolderLookups::lookUp();
    return FileIdentity::of (file).isRegularFile() && browser->isFileSuitable (file);
}

juce::File VeskFileBrowserComponent::getTargetFile() const
{
    // The name box is hidden in an open browser, and JUCE keeps its text when the user moves to
    // another folder: the selection is then a file of that name in the new folder, which need not
    // exist. So the file itself is checked, not the name.
    if (! isSaveMode())
    {
        const auto selected = getNamedFile();
        return isAcceptableToOpen (selected) ? selected : juce::File();
    }

    const auto target = getSaveCandidate();

    // No file of a name that long can be made: the save would only fail.
    if (target == juce::File() || PresetFiles::isNameTooLong (target))
        return {};

    return target;
}

juce::File VeskFileBrowserComponent::getSaveCandidate() const
{
    const auto selected = getNamedFile();

    // An empty name selects the folder shown, "." and ".." select folders too: appending the
    // extension would then write "<folder>.veskkel" beside the folder, over whatever lies there.
    if (selected.getFileName().trim().isEmpty() || selected == root || isFolder (selected))
        return {};

    auto target = withPresetExtension (selected);

    // "Bäss" typed beside a listed "B\xe4ss.veskkel" (shown "Bäss.veskkel"): the name with the
    // extension SAVE adds names that file, as "Bäss.veskkel" typed does, unless a file has the
    // typed name's own bytes.
    if (target != selected && ! exists (target))
        if (const auto listed = fileList->findShown (Utf8Bytes::shown (target.getFileName()));
            listed != juce::File() && listed.getParentDirectory() == target.getParentDirectory())
            target = listed;

    if (isFolder (target) || ! browser->isFileSuitable (target))
        return {};

    return target;
}

void VeskFileBrowserComponent::selectionChanged()
{
    const auto target = getTargetFile();

    if (isSaveMode())
        okButton.setText (exists (target) && ! isFolder (target) ? "OVERWRITE" : "SAVE");
    else
        okButton.setText ("LOAD");

    okButton.setEnabled (target != juce::File());

    // A failed save or load is spoken of only while its file is still the one OK would act on.
    if (failedFile != juce::File() && target != failedFile)
        failedFile = juce::File();

    if (! isSaveMode())
    {
        setMessage (failedFile == juce::File() ? "" : failedUnread ? notReadMessage : notLoadedMessage);
        return;
    }

    if (target == juce::File() && PresetFiles::isNameTooLong (getSaveCandidate()))
        setMessage (nameTooLongMessage);
    else
        setMessage (failedFile != juce::File() ? saveFailedMessage : "");
}

juce::Rectangle<int> VeskFileBrowserComponent::getMessageArea() const
{
    // The strip left of CANCEL, the text ending beside the button.
    const int right = cancelButton.getX() - 10;
    return { 8, cancelButton.getY(), juce::jmax (0, right - 8), cancelButton.getHeight() };
}

void VeskFileBrowserComponent::setMessage (const juce::String& newMessage)
{
    if (newMessage == message)
        return;

    message = newMessage;
    repaint (getMessageArea());
}

void VeskFileBrowserComponent::fileClicked (const juce::File&, const juce::MouseEvent&) {}

void VeskFileBrowserComponent::fileDoubleClicked (const juce::File& file)
{
    // In the save browser a double-click only selects: saving needs the explicit OK.
    if (isSaveMode())
        return;

    if (isAcceptableToOpen (file))
        closeAndAct (file);
}

void VeskFileBrowserComponent::browserRootChanged (const juce::File& newRoot)
{
    if (settingRoot)
        return;

    // JUCE's go-up button leads one level up from the root it was given; anything else names
    // the folder meant.
    if (newRoot == juceRootFor (root).getParentDirectory())
        setRoot (root.getParentDirectory());
    else
        setRoot (newRoot);
}

void VeskFileBrowserComponent::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
        confirm();
    else if (button == &cancelButton)
        close();
}

void VeskFileBrowserComponent::confirm()
{
    const auto target = getTargetFile();

    if (target == juce::File())
    {
        // The file went away since OK was enabled: stay open and show it.
        selectionChanged();
        return;
    }

    closeAndAct (target);
}

void VeskFileBrowserComponent::closeAndAct (const juce::File& file)
{
    if (isSaveMode())
    {
        // The browser closes only on a save that happened; otherwise it stays open and says so,
        // so that the user can change the name or the folder, or cancel knowingly.
        if (processor != nullptr && ! processor->savePreset (file))
        {
            failedFile = file;
            selectionChanged();
            return;
        }

        close();
        return;
    }

    // A tuning file that cannot be read is the processor's to handle (it leaves equal
    // temperament) and shows nothing here.
    if (processor != nullptr && kind == tuningKind)
    {
        close();
        processor->loadTuning (file);
        return;
    }

    // A file that holds no program, or could not be read, loads nothing: the browser stays open
    // and says which, as after a failed save.
    const auto load = processor != nullptr ? processor->loadPreset (file)
                                           : VeskAudioProcessor::PresetLoad { VeskAudioProcessor::PresetLoad::loaded };

    if (! load)
    {
        failedFile = file;
        failedUnread = load.outcome == VeskAudioProcessor::PresetLoad::notRead;
        selectionChanged();
        return;
    }

    close();
}

void VeskFileBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    if (message.isNotEmpty())
    {
        g.setColour (juce::Colour (messageColour));
        g.setFont (juce::Font (14.0f));
        g.drawText (message, getMessageArea(), juce::Justification::centredRight, true);
    }
}

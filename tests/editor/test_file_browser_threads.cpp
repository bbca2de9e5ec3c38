// The LOAD browser reads its folder on a thread of its own while the message thread goes on, on a
// folder whose every look-up waits as on a network share (FolderLookups' delay): what the window's
// thread looks up itself stays a few look-ups however large the folder, the rows come sorted while
// the read goes on, a read abandoned (browser closed or deleted, another folder entered) never
// shows and ends on its own, a thread refused still lists the names, coming back to the front
// reads the folder again only when it changed, and a folder on a share that never answers keeps
// one reader however often the browser opens there, where it lists the names that reader read.
// Built with ThreadSanitizer, these find what the reading thread and the message thread share
// unguarded.

#include <gtest/gtest.h>

#include "BrowserFolderListing.h"
#include "BrowserFolderReader.h"
#include "FolderLookups.h"
#include "StuckShare.h"
#include "ToolbarRig.h"
#include "VeskFileBrowserComponent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Browser = VeskFileBrowserComponent;

// Every look-up waits so long while it lives.
struct ShareDelay
{
    explicit ShareDelay (int ms) { FolderLookups::setExtraDelayForBench (ms); }
    ~ShareDelay() { FolderLookups::setExtraDelayForBench (0); }
};

class FileBrowserThreadsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        BrowserFolderReader::refuseThreadsForTest (false);
        FolderLookups::setExtraDelayForBench (0);
        EXPECT_TRUE (threadsEnd());
    }

    // A browser that opens at a folder, or at a file (named and selected in it).
    std::unique_ptr<Browser> make (const juce::File& folderOrFile, int flags = Browser::openFlags)
    {
        auto browser = std::make_unique<Browser> (flags, folderOrFile, &filter, rig.panel.get(), &rig.vesk(),
                                                  Browser::presetKind);
        browser->setSizeAndLayout (rig.panel->getWidth(), rig.panel->getHeight());
        return browser;
    }

    // A folder of count presets ("<prefix> <n>.veskkel", made out of order), a folder and a text
    // file, its time long back (so that it counts as unchanged since).
    juce::File share (const juce::String& name, int count, const juce::String& prefix = "Preset")
    {
        const auto folder = rig.presetsFolder.getChildFile (name);
        folder.createDirectory();
        for (int i = 0; i < count; ++i)
            folder.getChildFile (prefix + " " + juce::String ((i * 37) % count) + ".veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>");
        folder.getChildFile ("Pads").createDirectory();
        folder.getChildFile ("notes.txt").replaceWithText ("x");
        setBack (folder);
        return folder;
    }

    // The folder's time set to t (by default one in 2020, the same for every folder so set).
    static void setBack (const juce::File& folder, timespec t = { 1600000000, 0 })
    {
        const timespec times[2] = { t, t };
        ASSERT_EQ (::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), times, 0), 0);
    }

    static timespec timeOf (const juce::File& folder)
    {
        struct stat info {};
        EXPECT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        return info.st_mtim;
    }

    // The rows the folder gives, read whole on this thread (before the share's delay is set).
    juce::Array<BrowserFolderListing::Entry> expectedRows (const juce::File& folder) const
    {
        return expectedRows (folder, filter);
    }

    static juce::Array<BrowserFolderListing::Entry> expectedRows (const juce::File& folder, const juce::WildcardFileFilter& f)
    {
        return BrowserFolderListing::read (folder, [&f] (const juce::File& file) { return f.isFileSuitable (file); }, false);
    }

    static juce::StringArray names (const juce::Array<BrowserFolderListing::Entry>& entries)
    {
        juce::StringArray result;
        for (const auto& entry : entries)
            result.add (entry.name);
        return result;
    }

    static juce::StringArray rows (VeskFileListComponent& list)
    {
        juce::StringArray result;
        for (int row = 0; row < list.getNumFiles(); ++row)
            result.add (list.getEntry (row).name);
        return result;
    }

    // Runs the message loop until so many look-ups are held (StuckShare); false after a minute.
    static bool held (int count)
    {
        for (int i = 0; i < 12000 && StuckShare::held() < count; ++i)
            ToolbarRig::pump (5);
        return StuckShare::held() == count;
    }

    // Runs the message loop until the reader threads have ended.
    static bool threadsEnd()
    {
        for (int i = 0; i < 12000 && BrowserFolderReader::threadsRunning() > 0; ++i)
            ToolbarRig::pump (5);
        return BrowserFolderReader::threadsRunning() == 0;
    }

    // The look-ups the message thread (this one) makes in f.
    template <typename Function>
    static long long lookUpsHere (Function&& f)
    {
        const auto before = FolderLookups::countOnThisThread();
        f();
        return FolderLookups::countOnThisThread() - before;
    }

    ToolbarRig rig;
    const juce::WildcardFileFilter filter { "*.veskkel", {}, "Vesk-Kel Presets" };

    // A handful of look-ups a click makes itself (the folder entered, the file named, OK's
    // checks), however large the folder; a folder read here would make one per entry.
    static constexpr long long fewLookUps = 12;
};
} // namespace

// On a share, the message thread makes a few look-ups per step (showing, entering a folder, going
// up, coming to the front) and the rows come while it goes on: each piece the folder's rows in
// their order, all of them from the first on (the names come first), sizes and dates filled in as
// the thread looks at each entry, the whole list once it ends.
TEST_F (FileBrowserThreadsTest, OnASlowShareTheWindowThreadLooksUpAFewTimesAndTheRowsComeInOrder)
{
    constexpr int presets = 150;
    const auto big = share ("Big", presets);
    const auto small = share ("Small", 3);
    const auto expected = expectedRows (big);
    ASSERT_EQ (expected.size(), presets + 1);

    const ShareDelay delay (10); // 1.5 s of looks at the entries
    auto browser = make (small);
    auto& list = browser->getFileList();

    EXPECT_LE (lookUpsHere ([&] { browser->showInOwner(); }), fewLookUps);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (rows (list), names (expectedRows (small)));

    // Entered by a double-click on its row.
    EXPECT_LE (lookUpsHere ([&] { list.sendDoubleClickMessage (big); }), fewLookUps);
    EXPECT_EQ (browser->getRoot(), big);
    EXPECT_TRUE (list.isReading());

    int piecesWithRowsStillComing = 0;
    long long lookUpsWhileReading = 0;
    while (list.isReading())
    {
        lookUpsWhileReading += lookUpsHere ([] { ToolbarRig::pump (5); });
        const auto shown = rows (list);
        if (shown.isEmpty())
            continue;

        ASSERT_EQ (shown, names (expected));
        if (list.isReading())
            ++piecesWithRowsStillComing;
    }
    EXPECT_GT (piecesWithRowsStillComing, 0);
    EXPECT_LE (lookUpsWhileReading, fewLookUps); // OK checked again as the rows came

    ASSERT_EQ (list.getNumFiles(), expected.size());
    for (int row = 0; row < expected.size(); ++row)
    {
        const auto& entry = list.getEntry (row);
        const auto& want = expected.getReference (row);
        EXPECT_TRUE (entry.lookedAt && entry.isDirectory == want.isDirectory && entry.size == want.size
                     && entry.modified == want.modified) << entry.name;
    }

    // Up and back; and the application back in front.
    EXPECT_LE (lookUpsHere ([&] { browser->getBrowser().goUp(); }), fewLookUps);
    EXPECT_LE (lookUpsHere ([&] { browser->setRoot (big); }), fewLookUps);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_LE (lookUpsHere ([&] { browser->cameToFront(); }), fewLookUps);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (rows (list), names (expected));
}

// A browser closed or deleted while its folder is read: the list is empty at once, nothing of the
// read shows later, the message thread waits for none of it, and the thread ends on its own after
// the look-up it waits for (the filter the browser was given may go with the browser).
TEST_F (FileBrowserThreadsTest, ABrowserClosedOrDeletedWhileReadingAbandonsTheRead)
{
    const auto big = share ("Big", 100);
    const ShareDelay delay (20); // 2 s of looks at the entries

    auto browser = make (big);
    auto& list = browser->getFileList();
    browser->showInOwner();
    while (list.getNumFiles() == 0 && list.isReading())
        ToolbarRig::pump (5);
    ASSERT_TRUE (list.isReading());

    const auto readersLookUps = [] { return FolderLookups::count() - FolderLookups::countOnThisThread(); };
    auto before = readersLookUps();
    EXPECT_EQ (lookUpsHere ([&] { browser->close(); }), 0);
    EXPECT_EQ (list.getNumFiles(), 0);
    EXPECT_FALSE (list.isReading());
    ToolbarRig::pump (200);
    EXPECT_EQ (list.getNumFiles(), 0);
    EXPECT_TRUE (threadsEnd());
    EXPECT_LE (readersLookUps() - before, 1); // the one it waited for, at most: not the 100 entries

    // Shown again, it reads again.
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    EXPECT_EQ (list.getNumFiles(), 101);

    // Deleted while reading, with its filter.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto ownFilter = std::make_unique<juce::WildcardFileFilter> ("*.veskkel", juce::String(), "Vesk-Kel Presets");
        auto doomed = std::make_unique<Browser> (Browser::openFlags, big, ownFilter.get(), rig.panel.get(), &rig.vesk(),
                                                 Browser::presetKind);
        // The thread held in a look-up meanwhile (its first, or one among the looks), so that it
        // cannot end before it is counted.
        std::unique_ptr<StuckShare> stuck;
        if (round == 0)
            stuck = std::make_unique<StuckShare>();
        doomed->showInOwner();
        if (round == 1)
        {
            while (doomed->getFileList().getNumFiles() == 0)
                ToolbarRig::pump (5); // after the names, among the looks
            stuck = std::make_unique<StuckShare>();
        }

        while (StuckShare::held() == 0)
            ToolbarRig::pump (5);
        EXPECT_TRUE (doomed->getFileList().isReading());
        before = readersLookUps();
        EXPECT_EQ (lookUpsHere ([&] { doomed.reset(); ownFilter.reset(); }), 0);
        EXPECT_GE (BrowserFolderReader::threadsRunning(), 1); // not waited for
        stuck.reset();
        EXPECT_TRUE (threadsEnd());
        EXPECT_LE (readersLookUps() - before, 3); // opening it and its names, at most
    }
}

// Another folder entered while one is read: only the newer folder's rows ever show. A folder
// changed while it is read (a file saved by another instance meanwhile) shows the change once the
// application comes back to the front, however close in time the change came.
TEST_F (FileBrowserThreadsTest, ANewerReadSupersedesAnOlderOneAndAChangeWhileReadingIsReadAgain)
{
    const auto a = share ("A", 100, "A");
    const auto b = share ("B", 5, "B");
    const auto bRows = names (expectedRows (b));
    const ShareDelay delay (10);

    auto browser = make (a);
    auto& list = browser->getFileList();
    browser->showInOwner();
    ToolbarRig::pump (50);

    for (const auto& folder : { b, a, b })
        browser->setRoot (folder);

    while (list.isReading())
    {
        ToolbarRig::pump (5);
        for (const auto& name : rows (list))
            ASSERT_TRUE (bRows.contains (name)) << name;
    }
    EXPECT_EQ (rows (list), bRows);
    EXPECT_EQ (list.getFolder(), b);

    // A file saved into the folder while it is read.
    browser->setRoot (a);
    while (list.getNumFiles() == 0)
        ToolbarRig::pump (5);
    ASSERT_TRUE (list.isReading());
    ASSERT_TRUE (a.getChildFile ("A new.veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>"));
    ASSERT_TRUE (ToolbarRig::waitForList (list));

    browser->cameToFront();
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_TRUE (rows (list).contains ("A new.veskkel"));
    EXPECT_EQ (rows (list), names (expectedRows (a)));

    // A folder read within the same step of the file system's clock as a change to it: the change
    // leaves its time as the read found it (here set back to that time), yet it is read again.
    const auto c = rig.presetsFolder.getChildFile ("C");
    ASSERT_TRUE (c.createDirectory());
    browser->setRoot (c);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (list.getNumFiles(), 0);
    const auto readAt = timeOf (c);
    ASSERT_TRUE (c.getChildFile ("C new.veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>"));
    setBack (c, readAt);
    browser->cameToFront();
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (rows (list), juce::StringArray ({ "C new.veskkel" }));
}

// Coming back to the front looks at the folder on the thread (two look-ups) and reads it again only
// when it changed: a file added or removed, or another folder of the same name and time put in
// its place.
TEST_F (FileBrowserThreadsTest, ComingToTheFrontReadsAgainOnlyWhenTheFolderChanged)
{
    const auto folder = share ("Folder", 40);
    const ShareDelay delay (2);
    auto browser = make (folder);
    auto& list = browser->getFileList();
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));

    // The reading thread's look-ups for one coming to the front.
    const auto lookUpsOfTheRead = [&]
    {
        const auto before = FolderLookups::count() - FolderLookups::countOnThisThread();
        browser->cameToFront();
        EXPECT_TRUE (ToolbarRig::waitForList (list));
        return FolderLookups::count() - FolderLookups::countOnThisThread() - before;
    };

    EXPECT_EQ (lookUpsOfTheRead(), 2);
    EXPECT_EQ (lookUpsOfTheRead(), 2);
    EXPECT_EQ (list.getNumFiles(), 41);

    ASSERT_TRUE (folder.getChildFile ("Preset 0.veskkel").deleteFile());
    EXPECT_GT (lookUpsOfTheRead(), 40);
    EXPECT_EQ (list.getNumFiles(), 40);
    setBack (folder);
    EXPECT_GT (lookUpsOfTheRead(), 40); // its time changed again
    EXPECT_EQ (lookUpsOfTheRead(), 2);

    // Another folder in its place, with the same time.
    const auto old = rig.presetsFolder.getChildFile ("Old");
    ASSERT_TRUE (folder.moveFileTo (old));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Other.veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>"));
    setBack (folder);
    setBack (old);
    EXPECT_GT (lookUpsOfTheRead(), 2);
    EXPECT_EQ (rows (list), juce::StringArray ({ "Other.veskkel" }));

    // Hidden, the browser reads nothing.
    browser->close();
    EXPECT_EQ (lookUpsOfTheRead(), 0);
}

// A process out of threads: showing the browser lists the folder's names on the message thread
// (a few look-ups, no look at each entry), throws nothing, and reads the folder whole on a thread
// once threads start again.
TEST_F (FileBrowserThreadsTest, AThreadRefusedListsTheNamesOnTheWindowThread)
{
    const auto folder = share ("Folder", 60);
    const auto expected = expectedRows (folder);
    const ShareDelay delay (2);
    auto browser = make (folder);
    auto& list = browser->getFileList();

    BrowserFolderReader::refuseThreadsForTest (true);
    EXPECT_LE (lookUpsHere ([&] { EXPECT_NO_THROW (browser->showInOwner()); }), fewLookUps);
    EXPECT_FALSE (list.isReading());
    EXPECT_EQ (rows (list), names (expected));
    EXPECT_FALSE (list.getEntry (0).lookedAt);
    EXPECT_EQ (BrowserFolderReader::threadsRunning(), 0);

    // Entering a folder too.
    EXPECT_NO_THROW (list.sendDoubleClickMessage (folder.getChildFile ("Pads")));
    EXPECT_EQ (list.getFolder(), folder.getChildFile ("Pads"));
    EXPECT_NO_THROW (browser->getBrowser().goUp());
    EXPECT_EQ (rows (list), names (expected));

    // Threads again: the folder, whose entries were not looked at, is read whole.
    BrowserFolderReader::refuseThreadsForTest (false);
    EXPECT_LE (lookUpsHere ([&] { browser->cameToFront(); }), fewLookUps);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    ASSERT_EQ (list.getNumFiles(), expected.size());
    for (int row = 0; row < expected.size(); ++row)
        EXPECT_TRUE (list.getEntry (row).lookedAt && list.getEntry (row).size == expected.getReference (row).size) << row;
}

// SAVE opened at a preset on a share: a name typed before the rows come stays what OK saves to.
// The preset's row is selected as the rows come, without putting its name back in the name box.
TEST_F (FileBrowserThreadsTest, ANameTypedBeforeTheRowsComeStays)
{
    const auto folder = share ("Folder", 5);
    const auto opened = folder.getChildFile ("Preset 3.veskkel");
    const auto typed = folder.getChildFile ("Preset 4.veskkel");
    const ShareDelay delay (20);

    // As the toolbar opens it: at the current preset, named and waiting to be selected.
    auto browser = make (folder, Browser::saveFlags);
    auto& list = browser->getFileList();
    browser->setRootIfExists (opened.getFullPathName());
    browser->showInOwner();
    ASSERT_EQ (list.getNumFiles(), 0); // the names take the thread three look-ups

    browser->getBrowser().setFileName ("Preset 4");
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (list.getSelectedFile (0).getFullPathName(), opened.getFullPathName());
    EXPECT_EQ (browser->getTargetFile().getFullPathName(), typed.getFullPathName());
}

// A share whose server is gone: the browser opened and closed there 50 times (a new one each
// time, as the toolbar makes it) leaves one reader waiting on the folder, not 50; the browser left
// open shows no rows and does not fail. Another folder gets a reader of its own. Once the share
// answers again, the reader waiting ends and the open browser lists the folder.
TEST_F (FileBrowserThreadsTest, AFolderOnAShareThatNeverAnswersKeepsOneReaderHoweverOftenTheBrowserOpens)
{
    const auto folder = share ("Folder", 20);
    const auto other = share ("Other", 5);
    const auto expected = expectedRows (folder);

    StuckShare stuck;
    std::unique_ptr<Browser> browser;
    for (int round = 0; round < 50; ++round)
    {
        browser = make (folder);
        EXPECT_LE (lookUpsHere ([&] { browser->showInOwner(); }), fewLookUps);
        ASSERT_TRUE (held (1));
        ToolbarRig::pump (5);
    }
    EXPECT_EQ (BrowserFolderReader::threadsRunning(), 1);
    EXPECT_EQ (StuckShare::held(), 1);
    auto& list = browser->getFileList();
    EXPECT_TRUE (list.isReading());
    EXPECT_EQ (list.getNumFiles(), 0);

    auto second = make (other);
    second->showInOwner();
    ASSERT_TRUE (held (2));
    EXPECT_EQ (BrowserFolderReader::threadsRunning(), 2);
    second.reset();

    StuckShare::letGo();
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (rows (list), names (expected));
    EXPECT_TRUE (list.getEntry (0).lookedAt);
}

// The names a read of a folder read, listed for a browser with another filter that shows hidden
// names, without a look-up: the rows a read of its own gives, in their order, with the kind, size
// and date of each entry the earlier read looked at (a link found to lead to a folder there is a
// folder's row) and none for the others.
TEST_F (FileBrowserThreadsTest, TheNamesAnEarlierReadReadAreListedThroughAnotherFilter)
{
    const auto folder = share ("Folder", 3);
    ASSERT_TRUE (folder.getChildFile (".hidden.txt").replaceWithText ("x"));
    ASSERT_EQ (::symlink ("Pads", folder.getChildFile ("Link").getFullPathName().toRawUTF8()), 0);
    const juce::WildcardFileFilter textFilter ("*.txt", {}, "Text");
    const auto acceptText = [&textFilter] (const juce::File& f) { return textFilter.isFileSuitable (f); };

    BrowserFolderListing earlier (folder, [this] (const juce::File& f) { return filter.isFileSuitable (f); }, false);
    const std::atomic<bool> never { false };
    ASSERT_TRUE (earlier.open() && earlier.readNames (never));
    while (earlier.lookAtNext())
    {
    }

    BrowserFolderListing later (folder, acceptText, true);
    EXPECT_EQ (lookUpsHere ([&] { later.listNamesRead (earlier.getNames(), earlier.getEntries()); }), 0);
    const auto listed = later.getEntries();
    const auto want = BrowserFolderListing::read (folder, acceptText, true);
    ASSERT_EQ (names (listed), juce::StringArray ({ ".hidden.txt", "Link", "notes.txt", "Pads" }));
    ASSERT_EQ (names (listed), names (want));

    for (int row = 0; row < listed.size(); ++row)
    {
        const auto& entry = listed.getReference (row);
        const auto& read = want.getReference (row);
        EXPECT_EQ (entry.isDirectory, read.isDirectory) << entry.name;
        EXPECT_EQ (entry.lookedAt, read.isDirectory) << entry.name; // the earlier read's rows: its folders
        if (entry.lookedAt)
            EXPECT_TRUE (entry.size == read.size && entry.modified == read.modified) << entry.name;
    }
}

// A folder one of whose entries never answers (the mount point of a share that stopped answering,
// or a link to one): every read that looks at it waits there. The browser opened and closed there
// 50 times, closed or deleted, lists every row within two seconds each time, with what the first
// read looked at before it waited, while that read alone waits on the entry; the window's thread
// looks up a few times only. A browser with another filter, open beside it (another instance's),
// lists its own rows from the same names. Once the entry answers, the open browsers read the
// folder anew, with what changed meanwhile.
TEST_F (FileBrowserThreadsTest, AFolderWithAnEntryThatNeverAnswersListsItsRowsEachTime)
{
    const auto folder = share ("Folder", 30);
    const auto expected = expectedRows (folder);
    ASSERT_EQ (expected.size(), 31);
    const juce::WildcardFileFilter textFilter ("*.txt", {}, "Text");
    const auto expectedText = expectedRows (folder, textFilter);
    ASSERT_EQ (expectedText.size(), 2); // the folder and the text file

    // Runs the message loop until the list shows the rows, at most two seconds.
    const auto lists = [] (VeskFileListComponent& list, const juce::Array<BrowserFolderListing::Entry>& want)
    {
        for (int i = 0; i < 400 && rows (list) != names (want); ++i)
            ToolbarRig::pump (5);
        return rows (list) == names (want);
    };

    // Each reader's look at the eleventh row: after opening the folder, its identity and its names.
    StuckShare stuck (3 + 11);
    std::unique_ptr<Browser> browser;
    {
        // The look-ups before it slow enough that the first read hands over the rows it looked at.
        const ShareDelay delay (20);
        browser = make (folder);
        browser->showInOwner();
        ASSERT_TRUE (held (1));
    }
    ASSERT_TRUE (lists (browser->getFileList(), expected));
    browser->close();

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE (round);
        browser = make (folder);
        auto& list = browser->getFileList();
        EXPECT_LE (lookUpsHere ([&] { browser->showInOwner(); }), fewLookUps);
        bool listed = false;
        EXPECT_LE (lookUpsHere ([&] { listed = lists (list, expected); }), fewLookUps);
        ASSERT_TRUE (listed);
        EXPECT_TRUE (list.getEntry (0).lookedAt && list.getEntry (0).size == expected.getReference (0).size);
        EXPECT_FALSE (list.getEntry (10).lookedAt);
        EXPECT_TRUE (list.isReading());
        if (round % 2 == 0)
            browser->close(); // else deleted by the next round
    }
    EXPECT_EQ (BrowserFolderReader::threadsRunning(), 1);
    EXPECT_EQ (StuckShare::held(), 1);

    auto other = std::make_unique<Browser> (Browser::openFlags, folder, &textFilter, rig.panel.get(), &rig.vesk(),
                                            Browser::presetKind);
    other->showInOwner();
    ASSERT_TRUE (lists (other->getFileList(), expectedText));
    EXPECT_EQ (BrowserFolderReader::threadsRunning(), 1);

    ASSERT_TRUE (folder.getChildFile ("Preset new.veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>"));
    StuckShare::letGo();
    for (auto* list : { &browser->getFileList(), &other->getFileList() })
    {
        ASSERT_TRUE (ToolbarRig::waitForList (*list));
        for (int row = 0; row < list->getNumFiles(); ++row)
            EXPECT_TRUE (list->getEntry (row).lookedAt) << row;
    }
    EXPECT_EQ (rows (browser->getFileList()), names (expectedRows (folder)));
    EXPECT_EQ (browser->getFileList().getNumFiles(), 32);
    EXPECT_EQ (rows (other->getFileList()), names (expectedText));
}

// A shared object holding the file browser's reader, as the plug-in holds it, for the test that
// unloads it while a read waits on a share that never answers (test_file_browser_exit).

#include "BrowserFolderReader.h"
#include "FolderLookups.h"

// Reads the folder on a reader thread, every look-up of this object's FolderLookups calling hook
// first, and abandons the read at once, as a browser closed.
extern "C" __attribute__ ((visibility ("default"))) void vesk_read_and_abandon (const char* folder, void (*hook)())
{
    FolderLookups::setHookForTest (hook);
    BrowserFolderReader reader;
    reader.read (juce::File (juce::CharPointer_UTF8 (folder)), [] (const juce::File&) { return true; }, false);
}

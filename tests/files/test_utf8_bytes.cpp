// Names and documents from outside: the strict UTF-8 check against a table of sequences JUCE's
// own check lets pass, the text a name that is not UTF-8 is carried in (it gives its bytes back
// and shows readably), and folders holding such names, made from raw bytes, read and opened by
// every reader of the presets tree.

#include "FactoryPresetUnpack.h"
#include "FakeFileManager.h"
#include "FileReader.h"
#include "FolderEntries.h"
#include "PresetFiles.h"
#include "PresetFolderListing.h"
#include "PresetFormat.h"
#include "PresetListCache.h"
#include "ScopedTempHome.h"
#include "Utf8Bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Sequence
{
    const char* what;
    std::string bytes;
    bool strict;
};

const Sequence sequences[] = {
    { "ASCII", "abc", true },
    { "two bytes", "\xc3\xa9", true },
    { "three bytes", "\xe2\x82\xac", true },
    { "four bytes", "\xf0\x9f\x8e\xb9", true },
    { "highest", "\xf4\x8f\xbf\xbf", true },
    { "last before surrogates", "\xed\x9f\xbf", true },
    { "first after surrogates", "\xee\x80\x80", true },
    { "overlong NUL", "A\xc0\x80" "B", false },
    { "overlong A", "\xc1\x81", false },
    { "overlong three", "\xe0\x80\xaf", false },
    { "overlong four", "\xf0\x80\x80\xaf", false },
    { "surrogate", "\xed\xa0\x80", false },
    { "low surrogate", "\xed\xb2\x80", false },
    { "above U+10FFFF", "\xf4\x90\x80\x80", false },
    { "lead F5", "\xf5\x80\x80\x80", false },
    { "lead FF", "\xff", false },
    { "lone continuation", "\x80", false },
    { "cut off at the end", "ab\xe2\x82", false },
    { "cut off inside", "\xe2\x82" "a", false },
    { "Latin-1", "Fl\xf6te", false },
};

std::string bytesOf (const juce::String& text)
{
    return Utf8Bytes::toBytes (text);
}
} // namespace

TEST (Utf8Bytes, StrictCheckAndNamesThatGiveTheirBytesBack)
{
    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.what);
        EXPECT_EQ (Utf8Bytes::isStrict (sequence.bytes.data(), sequence.bytes.size()), sequence.strict);

        const auto name = Utf8Bytes::fromName (sequence.bytes.data(), sequence.bytes.size());
        EXPECT_EQ (bytesOf (name), sequence.bytes);
        EXPECT_EQ (Utf8Bytes::holdsRawBytes (name), ! sequence.strict);

        // What is shown is text a document holds: strict UTF-8 once more.
        const auto shown = Utf8Bytes::shown (name);
        EXPECT_TRUE (Utf8Bytes::isStrict (shown.toRawUTF8(), shown.getNumBytesAsUTF8()));

        if (sequence.strict)
            EXPECT_EQ (name, juce::String::fromUTF8 (sequence.bytes.data(), (int) sequence.bytes.size()));
    }

    EXPECT_EQ (Utf8Bytes::shown (Utf8Bytes::fromName ("Fl\xf6te")), juce::String::fromUTF8 ("Fl\xc3\xb6te"));
    EXPECT_EQ (Utf8Bytes::shown (Utf8Bytes::fromName ("Fl\x94te")), juce::String::fromUTF8 ("Fl\xe2\x80\x9dte"));
    EXPECT_EQ (Utf8Bytes::shown (Utf8Bytes::fromName ("A\xc0\x80" "B")), juce::String::fromUTF8 ("A\xc3\x80\xe2\x82\xac" "B"));
    EXPECT_EQ (Utf8Bytes::shown (Utf8Bytes::fromName ("\x81")), juce::String::charToString (0x81));
}

TEST (Utf8Bytes, RandomBytesComeBackWhole)
{
    // Short runs from a small alphabet meet every kind of sequence, cut off ones too.
    const unsigned char alphabet[] = { 'a', 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0,
                                       0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff };
    std::mt19937 random (37);

    for (int round = 0; round < 20000; ++round)
    {
        std::string bytes;
        for (int i = (int) (random() % 9); i > 0; --i)
            bytes.push_back ((char) alphabet[random() % sizeof (alphabet)]);

        const auto name = Utf8Bytes::fromName (bytes.data(), bytes.size());
        ASSERT_EQ (bytesOf (name), bytes);
        ASSERT_EQ (Utf8Bytes::holdsRawBytes (name), ! Utf8Bytes::isStrict (bytes.data(), bytes.size()));
    }
}

namespace
{
// A folder of names made from raw bytes, each file a preset that loads.
class RawNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (root().createDirectory());
        top = ::open (root().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE (top, 0);
    }

    void TearDown() override { ::close (top); }

    juce::File root() const { return home.getHome().getChildFile ("presets"); }

    void file (int folder, const std::string& name, const std::string& text = "<VESK-Sola presetName=\"x\"/>")
    {
        const int handle = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE (handle, 0);
        ASSERT_EQ (::write (handle, text.data(), text.size()), (ssize_t) text.size());
        ::close (handle);
    }

    int folder (const std::string& name)
    {
        EXPECT_EQ (::mkdirat (top, name.c_str(), 0700), 0);
        return ::openat (top, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    ScopedTempHome home;
    int top = -1;
};
} // namespace

// The names of the packs: overlong forms (which made JUCE's strings overrun their buffers)
// and Latin-1 and code page names from an archive made on Windows. Every reader lists each one,
// each listed path opens the file by its own bytes, and the default-preset search and the check
// for presets at the top read the folder without crashing.
TEST_F (RawNamesTest, EveryReaderListsAndOpensNamesThatAreNotUtf8)
{
    const std::string overlong = "A\xc0\x80" + std::string (200, 'B') + ".veskkel";
    std::string overlongOnly;
    for (int i = 0; i < 100; ++i)
        overlongOnly += "\xc1\x81";
    overlongOnly += ".veskkel";

    const std::string names[] = { overlong, overlongOnly, "Fl\xf6te.veskkel", "Fl\x94te CP437.veskkel" };
    for (const auto& name : names)
        file (top, name);

    const int basses = folder ("B\xe4sse");
    file (basses, "Sub.veskkel");
    ::close (basses);

    const std::string expected[] = { "B\xe4sse/Sub.veskkel", overlong, overlongOnly, "Fl\xf6te.veskkel", "Fl\x94te CP437.veskkel" };
    PresetListCache list;

    for (const auto& found : { PresetFiles::findPresetFiles (root(), true), list.get (root()) })
    {
        ASSERT_EQ (found.size(), (int) std::size (expected));

        for (const auto& want : expected)
        {
            const auto at = std::find_if (found.begin(), found.end(), [&] (const juce::File& f)
                                          { return bytesOf (f.getFullPathName()) == bytesOf (root().getFullPathName()) + "/" + want; });
            ASSERT_NE (at, found.end()) << want;

            const auto contents = FileReader::read (*at, 1 << 20);
            EXPECT_EQ (contents.status, FileReader::Status::read) << want;
            EXPECT_TRUE (PresetFiles::isPresetFile (*at)) << want;
            EXPECT_TRUE (PresetFormat::isProgram (PresetFormat::readDocumentFile (*at).get())) << want;
        }
    }

    const auto folders = PresetFiles::findPresetFolders (root(), true);
    ASSERT_EQ (folders.size(), 1);
    EXPECT_EQ (bytesOf (folders[0].getFileName()), "B\xe4sse");
    EXPECT_EQ (Utf8Bytes::shown (folders[0].getFileName()), juce::String::fromUTF8 ("B\xc3\xa4sse"));

    EXPECT_TRUE (PresetFiles::hasTopLevelPresetFile (root()));
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), juce::File());
}

// A default preset beside such names, and one in a folder whose name is not UTF-8, is found.
TEST_F (RawNamesTest, DefaultPresetIsFoundBesideAndBelowSuchNames)
{
    file (top, "\xc1\x81\xc1\x81.veskkel");
    const int sub = folder ("\xc0\x80 Pack");
    file (sub, "Default.veskkel");
    ::close (sub);

    EXPECT_EQ (bytesOf (PresetFiles::findDefaultPreset (root()).getFullPathName()),
               bytesOf (root().getFullPathName()) + "/\xc0\x80 Pack/Default.veskkel");

    file (top, "default.veskkel");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), root().getChildFile ("default.veskkel"));
}

// A preset file whose text holds an overlong form is read as Windows-1252 text (as any text
// that is not UTF-8), never as UTF-8.
TEST_F (RawNamesTest, DocumentWithOverlongFormsIsNotReadAsUtf8)
{
    std::string text = "<VESK-Sola presetName=\"A";
    for (int i = 0; i < 100; ++i)
        text += "\xc1\x81";
    text += "\"/>";
    file (top, "odd.veskkel", text);

    const auto element = PresetFormat::readDocumentFile (root().getChildFile ("odd.veskkel"));
    ASSERT_TRUE (PresetFormat::isProgram (element.get()));
    const auto name = element->getStringAttribute ("presetName");
    EXPECT_EQ (name.length(), 201);
    EXPECT_TRUE (Utf8Bytes::isStrict (name.toRawUTF8(), name.getNumBytesAsUTF8()));
}

// A folder whose own name is not UTF-8 (a presets folder unzipped as it came) is looked at and
// made by its own bytes, never by the UTF-8 look-alike juce::File would re-encode it to: its
// presets and its default preset are found; the factory bank's unpack sees the user's presets at
// its top and leaves them, and fills an empty such folder, sub-folders included, without making a
// look-alike; the file manager is handed its bytes.
TEST_F (RawNamesTest, AFolderWhoseNameIsNotUtf8IsLookedAtAndMadeByItsOwnBytes)
{
    const std::string usersText = "<VESK-Sola presetName=\"the user's\"/>";
    const int users = folder ("Pr\xe9sets");
    file (users, "default.veskkel", usersText);
    ::close (users);
    const int empty = folder ("Empty \xff");
    ::close (empty);

    const auto named = [this] (const std::string& name)
    { return juce::File (Utf8Bytes::fromName ((bytesOf (root().getFullPathName()) + "/" + name).c_str())); };
    const auto usersFolder = named ("Pr\xe9sets"), emptyFolder = named ("Empty \xff");
    const auto bytesIn = [] (const juce::File& file)
    {
        const auto contents = FileReader::read (file, 1 << 20);
        return std::string (static_cast<const char*> (contents.bytes.getData()), contents.bytes.getSize());
    };

    ASSERT_EQ (PresetFiles::findPresetFiles (usersFolder, true).size(), 1);
    EXPECT_EQ (bytesOf (PresetFiles::findDefaultPreset (usersFolder).getFullPathName()),
               bytesOf (usersFolder.getFullPathName()) + "/default.veskkel");
    EXPECT_TRUE (PresetFiles::hasTopLevelPresetFile (usersFolder));

    const juce::String bank ("<programs><VESK-Sola path=\"default.veskkel\"/><VESK-Sola path=\"Bass/Sub.veskkel\"/></programs>");
    EXPECT_EQ (FactoryPresetUnpack::unpack (usersFolder, [&bank] { return bank; }), 0);
    EXPECT_EQ (bytesIn (usersFolder.getChildFile ("default.veskkel")), usersText);

    EXPECT_EQ (FactoryPresetUnpack::unpack (emptyFolder, [&bank] { return bank; }), 2);
    EXPECT_TRUE (PresetFormat::isProgram (PresetFormat::readDocumentFile (emptyFolder.getChildFile ("Bass/Sub.veskkel")).get()));
    EXPECT_EQ (PresetFiles::findPresetFiles (emptyFolder, true).size(), 2);

    juce::StringArray inRoot;
    for (FolderEntries entries (root()); entries.next();)
        inRoot.add (entries.getName());
    inRoot.sort (false);
    juce::StringArray expected;
    expected.add (Utf8Bytes::fromName ("Empty \xff"));
    expected.add (Utf8Bytes::fromName ("Pr\xe9sets"));
    EXPECT_EQ (inRoot, expected);

    const FakeFileManager fileManager (home.getHome());
    ASSERT_TRUE (fileManager.isInstalled());
    ASSERT_TRUE (PresetFiles::showInFileManager (usersFolder));
    ASSERT_NE (fileManager.waitForArguments(), "");
    EXPECT_EQ (bytesIn (home.getHome().getChildFile ("args.txt")), "1|" + bytesOf (usersFolder.getFullPathName()));
}

/*
 * Tests TuningFile's three ways of filling a table with one pitch per note number: parsing tuning
 * text, loading a tuning file from disk, and reading or writing the table inside a program's XML
 * element. A pitch is cents over 100, and a note no line sets keeps its own number (the identity
 * table), which expectTable checks entry by entry. Parse results are checked against a table of
 * cases, and random token soup is run through the parser to keep every entry finite and
 * non-negative. The load tests work in a fresh temporary folder per test. The XML tests fill the
 * table with a value no read would produce, so any entry readXml did not write stays visible.
 */
#include "TuningFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

namespace
{
using Overrides = std::map<int, float>;

// Every entry equals its note number except the listed ones.
void expectTable (const TuningFile::Table& table, const Overrides& overrides, const std::string& context)
{
    // Every note is compared, not just the overridden ones, so a stray write to a neighbour fails
    // too; with overrides {60: 60.5}, note 59 must still read 59.0f.
    for (int n = 0; n < TuningFile::numNotes; ++n)
    {
        const auto it = overrides.find (n);
        const float expected = it != overrides.end() ? it->second : (float) n;
        // EXPECT_FLOAT_EQ allows a few units in the last place, since a value like 12700.5 / 100
        // may not land on the same bits as the literal 127.005f.
        EXPECT_FLOAT_EQ (table[(size_t) n], expected) << context << ", note " << n;
    }
}

// ok is the expected result.ok, and overrides are the only entries that may differ from identity;
// a case with ok true and no overrides has its lines rejected while its section is still found.
struct ParseCase
{
    const char* name;
    const char* text;
    bool ok;
    Overrides overrides;
};

// Only texts with no [Tuning] or [Exact Tuning] header give ok false. When both headers are
// present, the plain section is ignored entirely, so its note 61 is dropped. Any '[' ends the
// section, even one inside a comment, which is why note 2 is lost in that case.
const ParseCase parseCases[] = {
    { "exact section", "[Exact Tuning]\nnote 60 = 6050\n", true, { { 60, 60.5f } } },
    { "plain section", "[Tuning]\nnote 60 = 6050\n", true, { { 60, 60.5f } } },
    { "exact section wins over plain", "[Tuning]\nnote 61 = 100\n[Exact Tuning]\nnote 60 = 6050\n", true, { { 60, 60.5f } } },
    { "header in capitals", "[EXACT TUNING]\nnote 60=6050", true, { { 60, 60.5f } } },
    { "header without case", "[tuning]\nnote 2=250", true, { { 2, 2.5f } } },
    { "no section", "note 60 = 6050\n", false, {} },
    { "empty text", "", false, {} },
    { "comment", "[Exact Tuning]\n; note 60=6050\n  ;note 61=6150\n", true, {} },
    { "capital key", "[Exact Tuning]\nNote 60=6050\n", true, {} },
    { "no equals sign", "[Exact Tuning]\nnote 60\nnote 61 6150\n", true, {} },
    { "note above range", "[Exact Tuning]\nnote 128=12800\n", true, {} },
    { "note below range", "[Exact Tuning]\nnote -1=0\n", true, {} },
    { "huge note number", "[Exact Tuning]\nnote 99999999999999999999999=100\nnote -99999999999999999999999=100\n", true, {} },
    { "negative pitch", "[Exact Tuning]\nnote 60=-100\n", true, {} },
    { "zero pitch", "[Exact Tuning]\nnote 60=0\n", true, { { 60, 0.0f } } },
    { "not a number", "[Exact Tuning]\nnote 60=abc\nnote 61=\nnote 62= ;\n", true, {} },
    { "no note number", "[Exact Tuning]\nnote =6050\nnote x=6050\nnote=100\n", true, {} },
    { "nan and inf", "[Exact Tuning]\nnote 60=nan\nnote 61=inf\nnote 62=-inf\nnote 63=NaN\nnote 64=Infinity\n", true, {} },
    { "overflowing pitch", "[Exact Tuning]\nnote 60=1e999\nnote 61=1e39\n", true, {} },
    { "blank lines and indentation", "[Exact Tuning]\n\n   \n\t note 3 =\t310 \n\n", true, { { 3, 3.1f } } },
    { "CR LF line ends", "[Exact Tuning]\r\nnote 60=6050\r\nnote 61=6150\r\n\r\n", true, { { 60, 60.5f }, { 61, 61.5f } } },
    { "CR LF without final line end", "[Tuning]\r\nnote 127=12700.5", true, { { 127, 127.005f } } },
    { "section ends at the next bracket", "[Exact Tuning]\nnote 1=150\n; a [ in a comment\nnote 2=250\n", true, { { 1, 1.5f } } },
    { "signed note number", "[Exact Tuning]\nnote +5=510\n", true, { { 5, 5.1f } } },
    { "text after the pitch", "[Exact Tuning]\nnote 60 = 6050.0 ; quarter tone up\n", true, { { 60, 60.5f } } },
    { "later line wins", "[Exact Tuning]\nnote 60=6050\nnote 60=6025\n", true, { { 60, 60.25f } } },
    { "extra equals signs", "[Exact Tuning]\nnote 60=6050=7000\n", true, { { 60, 60.5f } } },
    { "fraction only", "[Exact Tuning]\nnote 0=.5\n", true, { { 0, 0.005f } } },
    // The key is taken out wherever it stands on the line, left to right, before the line is read.
    { "key repeated", "[Exact Tuning]\nnotenote 60 = 6050\n", true, { { 60, 60.5f } } },
    { "key inside the number and the pitch", "[Exact Tuning]\nnote 6note1 = 61note50\n", true, { { 61, 61.5f } } },
    { "key that forms again once taken out", "[Exact Tuning]\nnote nonotete 62 = 6250\n", true, {} },
    { "key alone many times", "[Tuning]\nnote 1 = 150\nnotenotenotenote\n", true, { { 1, 1.5f } } },
    { "other sections around",
      "[Scale Begin]\nFormat = \"AnaMark-TUN\"\n[Info]\nName = \"Test\"\nnote 5=100\n[Exact Tuning]\nbasefreq = 8.1757989156\n"
      "note 0 = 0\nnote 69 = 6900.5\n[Functional Tuning]\nnote 1=\"#=0 % 100\"\n[Scale End]\n",
      true, { { 0, 0.0f }, { 69, 69.005f } } },
};
} // namespace

// Even a failed parse must hand back the identity table, because the table is checked for every
// case, not only the successful ones.
TEST (TuningFileParse, TableOfFiles)
{
    for (const auto& c : parseCases)
    {
        const auto result = TuningFile::parse (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (result.ok, c.ok) << c.name;
        expectTable (result.table, c.overrides, c.name);
    }
}

TEST (TuningFileParse, PitchIsCentsOverHundredInSinglePrecision)
{
    // The second line, 0.1 cents, checks that the value is converted to float before it is
    // divided, not just that small values parse.
    const auto result = TuningFile::parse ("[Exact Tuning]\nnote 60 = 6050\nnote 1 = 0.1\n");
    EXPECT_EQ (result.table[60], 60.5f);
    // An exact comparison, not FLOAT_EQ: the pitch must be the cents value as a float divided by
    // 100.0f in float arithmetic.
    EXPECT_EQ (result.table[1], (float) 0.1 / 100.0f);
}

// Whatever the text, the table holds only finite, non-negative pitches: it goes straight to the
// voices' pitch computation on the audio thread.
TEST (TuningFileParse, RandomTextNeverGivesUnusablePitches)
{
    // The tokens mix headers, stray brackets, the key in both cases, whitespace with a lone CR,
    // signs and exponents, 1e38 (which fits a float) and 1e39 (which does not), nan and inf, hex,
    // an over-long digit run, and a non-ASCII byte pair.
    const char* const tokens[] = { "[Exact Tuning]", "[Tuning]", "[", "]", "note", "Note", " ", "\t", "\r", "\n", "=", ";",
                                   "-", "+", ".", "e", "60", "127", "128", "6050", "1e38", "1e39", "nan", "inf", "0x10",
                                   "99999999999999999999", "\xc3\xa9" };
    // The fixed seed makes the 3000 texts the same on every run, so a failure printed with its
    // text can be reproduced.
    std::mt19937 random (1234);
    std::uniform_int_distribution<size_t> pick (0, std::size (tokens) - 1);

    for (int i = 0; i < 3000; ++i)
    {
        // Every text starts inside an Exact Tuning section, so the random tokens are read as note
        // lines rather than skipped as text outside any section.
        juce::String text ("[Exact Tuning]\n");

        for (int t = 0; t < 40; ++t)
            text << juce::String::fromUTF8 (tokens[pick (random)]);

        const auto result = TuningFile::parse (text);

        // ASSERT stops at the first bad entry, so the failure output shows a single offending
        // text.
        for (const float pitch : result.table)
        {
            ASSERT_TRUE (std::isfinite (pitch)) << text;
            ASSERT_GE (pitch, 0.0f) << text;
        }
    }
}

//==============================================================================
class TuningFileLoad : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    // The folder is only named here, not made; tests that write call createDirectory, and
    // getNonexistentChildFile keeps each test's folder apart from the others.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vesk-tun-", "", false) };
};

TEST_F (TuningFileLoad, ReadsFileFromDisk)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("quarter.tun");
    // The file is written as plain 8-bit text with CR LF line ends and no byte-order header, and a
    // comment line comes before the section.
    ASSERT_TRUE (file.replaceWithText ("; quarter tone\r\n[Exact Tuning]\r\nnote 60 = 6050\r\n", false, false, "\r\n"));

    const auto result = TuningFile::load (file);
    EXPECT_TRUE (result.ok);
    expectTable (result.table, { { 60, 60.5f } }, "file");
}

// A file whose text holds overlong UTF-8 forms is read as Windows-1252 text, as every document
// from outside that is not strict UTF-8: the overlong digits of "note 60" read as no digits, and
// the text JUCE's own decoder would overrun is never made.
TEST_F (TuningFileLoad, TextWithOverlongFormsIsNotReadAsUtf8)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("overlong.tun");
    std::string text = "[Exact Tuning]\nnote \xc0\xb6\xc0\xb0 = 6050\nnote 61 = 6150\n; ";
    // The repeated pairs sit in a ';' comment after the last note line, so they change no entry
    // and only lengthen the text.
    for (int i = 0; i < 5000; ++i)
        text += "\xc1\x81";
    text += "\n";
    // replaceWithData writes the bytes unchanged, so the overlong forms reach the disk as they
    // are.
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    const auto result = TuningFile::load (file);
    EXPECT_TRUE (result.ok);
    expectTable (result.table, { { 61, 61.5f } }, "overlong");
}

TEST_F (TuningFileLoad, MissingFolderOrOversizedFileGivesIdentity)
{
    folder.createDirectory();

    const auto big = folder.getChildFile ("big.tun");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        out << "[Exact Tuning]\nnote 60 = 6050\n";
        const juce::String padding = juce::String::repeatedString ("; padding\n", 1000);

        // Padding is added in 10000-byte blocks until the size passes maxFileSize, so the file
        // starts with a valid note 60 line and must still be rejected whole.
        while (out.getPosition() <= TuningFile::maxFileSize)
            out << padding;
    }

    // The three cases are a file that does not exist, a directory, and the oversized file; each
    // must give ok false and the identity table.
    for (const auto& file : { folder.getChildFile ("missing.tun"), folder, big })
    {
        const auto result = TuningFile::load (file);
        EXPECT_FALSE (result.ok) << file.getFullPathName();
        expectTable (result.table, {}, file.getFullPathName().toStdString());
    }
}

//==============================================================================
namespace
{
std::unique_ptr<juce::XmlElement> programWithEntries (const juce::StringArray& tuningTexts, const juce::String& tag = "tuningtable")
{
    auto program = std::make_unique<juce::XmlElement> ("VESK-Sola");
    program->createNewChildElement ("midimap");
    auto* table = program->createNewChildElement (tag);

    for (const auto& text : tuningTexts)
    {
        auto* entry = table->createNewChildElement ("entry");

        if (text != "<none>")
            entry->setAttribute ("tuning", text);
    }

    return program;
}

// A table with every entry set to one value, used as a marker that shows which entries a read left
// untouched.
TuningFile::Table filled (float value)
{
    TuningFile::Table table;
    table.fill (value);
    return table;
}
} // namespace

TEST (TuningFileXml, WriteThenReadGivesTheSameTable)
{
    auto table = TuningFile::identity();
    // These values have no short exact decimal form, and 1234.5678 lies far above any note number,
    // so the written text must carry enough digits to come back as the same float bits.
    table[0] = 0.1f;
    table[60] = 60.5f;
    table[127] = 1234.5678f;
    table[64] = 63.99999f;

    juce::XmlElement program ("VESK-Sola");
    program.createNewChildElement ("midimap");
    TuningFile::writeXml (program, table);

    // writeXml is expected to append the table as the last child, after the midimap that is
    // already there.
    auto* written = program.getChildElement (program.getNumChildElements() - 1);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "tuningtable");
    ASSERT_EQ (written->getNumChildElements(), 128);

    for (auto* entry : written->getChildIterator())
    {
        EXPECT_EQ (entry->getTagName(), "entry");
        EXPECT_EQ (entry->getNumAttributes(), 1);
        EXPECT_TRUE (entry->hasAttribute ("tuning"));
    }

    // Through text as a preset file or host state would carry it.
    const auto reparsed = juce::parseXML (program.toString());
    ASSERT_NE (reparsed, nullptr);

    // Starting from -7 means an entry that readXml skipped would show up as a mismatch.
    auto readBack = filled (-7.0f);
    EXPECT_TRUE (TuningFile::readXml (*reparsed, readBack));

    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (readBack[(size_t) n], table[(size_t) n]) << n;
}

TEST (TuningFileXml, ReadCases)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<juce::XmlElement> program;
        bool found;
        std::map<int, float> expected; // all other entries keep their previous value 500
    };

    juce::StringArray twelve;
    for (int i = 0; i < 12; ++i)
        twelve.add (juce::String (i + 0.5));

    juce::StringArray many;
    // There are 140 entries but the table holds 128, so only the first 128 are read and the extra
    // entries are dropped.
    for (int i = 0; i < 140; ++i)
        many.add (juce::String (1000 + i));

    std::map<int, float> firstTwelve;
    for (int i = 0; i < 12; ++i)
        firstTwelve[i] = (float) i + 0.5f;

    std::map<int, float> first128;
    for (int i = 0; i < 128; ++i)
        first128[i] = (float) (1000 + i);

    // An entry with no attribute, or one that is not a finite float, becomes its own index rather
    // than keeping 500; "1e300" is finite as a double but overflows a float. The table tag is
    // matched regardless of case.
    Case cases[] = {
        { "no tuningtable", std::make_unique<juce::XmlElement> ("VESK-Sola"), false, {} },
        { "twelve entries", programWithEntries (twelve), true, firstTwelve },
        { "more than 128 entries", programWithEntries (many), true, first128 },
        { "tag in other case", programWithEntries ({ "7.25" }, "TuningTable"), true, { { 0, 7.25f } } },
        { "entry without tuning is its index", programWithEntries ({ "3", "<none>", "9" }), true, { { 0, 3.0f }, { 1, 1.0f }, { 2, 9.0f } } },
        { "twenty decimals", programWithEntries ({ "60.50000000000000000000" }), true, { { 0, 60.5f } } },
        { "not finite or not a number is its index",
          programWithEntries ({ "nan", "inf", "-inf", "abc", "", "1e300" }),
          true,
          { { 0, 0.0f }, { 1, 1.0f }, { 2, 2.0f }, { 3, 3.0f }, { 4, 4.0f }, { 5, 5.0f } } },
    };

    for (auto& c : cases)
    {
        auto table = filled (500.0f);
        // readXml reports whether a tuning table was found; when none is, every entry keeps 500.
        EXPECT_EQ (TuningFile::readXml (*c.program, table), c.found) << c.name;

        for (int n = 0; n < 128; ++n)
        {
            const auto it = c.expected.find (n);
            EXPECT_EQ (table[(size_t) n], it != c.expected.end() ? it->second : 500.0f) << c.name << ", entry " << n;
        }
    }
}

TEST (TuningFileXml, ChildTagsAreNotLookedAtButAttributeNameIsExact)
{
    auto program = std::make_unique<juce::XmlElement> ("VESK-Sola");
    auto* table = program->createNewChildElement ("tuningtable");
    // Entry 0 is read despite its tag, entry 1's attribute is "Tuning" rather than "tuning" so it
    // becomes its index 1, and entry 2 does not exist, so it stays at 500.
    table->createNewChildElement ("whatever")->setAttribute ("tuning", 12.5);
    table->createNewChildElement ("entry")->setAttribute ("Tuning", 99.0);

    auto result = filled (500.0f);
    ASSERT_TRUE (TuningFile::readXml (*program, result));
    EXPECT_EQ (result[0], 12.5f);
    EXPECT_EQ (result[1], 1.0f);
    EXPECT_EQ (result[2], 500.0f);
}

TEST (TuningFileXml, OnlyTheFirstTuningTableIsRead)
{
    auto program = programWithEntries ({ "1.5" });
    // A second table is appended after the first; its 77 must not replace the first table's 1.5.
    program->createNewChildElement ("tuningtable")->createNewChildElement ("entry")->setAttribute ("tuning", 77.0);

    auto table = filled (500.0f);
    ASSERT_TRUE (TuningFile::readXml (*program, table));
    EXPECT_EQ (table[0], 1.5f);
}

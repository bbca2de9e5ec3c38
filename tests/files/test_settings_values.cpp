#include "ScopedTempHome.h"
#include "SettingsValues.h"
#include "StrictXml.h"
#include "Utf8Bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace
{
constexpr std::int64_t second = 1000 * 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
// The present of the table below: a day in 2027.
constexpr std::int64_t now = 1800000000 * second;
constexpr auto largest = std::numeric_limits<std::int64_t>::max();

// A key's value held with one time, merged with a change of another.
struct MergeCase
{
    const char* name;
    std::int64_t held;     // -1: no value held
    std::int64_t incoming;
    bool fresh;            // made in this process, not stored yet
    bool incomingKept;
    std::int64_t keptTime; // the time in place afterwards
};

// The one rule of the newest change of a key, for the file's values under pending changes and
// under left ones alike: stored against stored by their times, a time up to a day ahead counting
// as itself, one further ahead or past the year 9999 as none; a tie goes to the one laid on top;
// a change made here outranks a stored one from the future and takes a time after it, never one
// that a far-off clock stamped.
TEST (SettingsValuesMerge, NewestPerKeyTable)
{
    const MergeCase cases[] = {
        { "stored newer over older", now - day, now - minute, false, true, now - minute },
        { "stored older under newer", now - minute, now - day, false, false, now - minute },
        { "an hour ahead over a day old", now - day, now + hour, false, true, now + hour },
        { "a day old under an hour ahead", now + hour, now - day, false, false, now + hour },
        { "a day ahead still counts", now - day, now + day, false, true, now + day },
        { "past a day ahead counts as none", now - day, now + day + 1, false, false, now - day },
        { "under one past a day ahead", now + day + 1, now - day, false, true, now - day },
        { "the largest time counts as none", now - day, largest, false, false, now - day },
        { "under the largest time", largest, now - day, false, true, now - day },
        { "the year 9999 counts as none", now - day, SettingsValues::latestTime, false, false, now - day },
        { "past the year 9999 counts as none", now - day, SettingsValues::latestTime + 1, false, false, now - day },
        { "equal times: the one on top", now - minute, now - minute, false, true, now - minute },
        { "equal futures: the one on top", now + hour, now + hour, false, true, now + hour },
        { "no time and none tie", 0, 0, false, true, 0 },
        { "nothing held", -1, now - day, false, true, now - day },
        { "made here over an older one", now - day, now, true, true, now },
        { "made here over one an hour ahead, after it", now + hour, now, true, true, now + hour + 1 },
        { "made here over one a day ahead, after it", now + day, now, true, true, now + day + 1 },
        { "made here over the largest time, not after it", largest, now, true, true, now },
        { "made here over the year 9999, not after it", SettingsValues::latestTime, now, true, true, now },
        { "made here under a later real change", now - second, now - minute, true, false, now - second },
        { "made here and a real change at one time: the one on top", now - second, now - second, true, true, now - second },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsValues values;
        if (c.held != -1)
            values.set ({ "Scale", "held", c.held });

        const auto* kept = values.merge ({ "scale", "incoming", c.incoming, c.fresh }, now);
        EXPECT_EQ (kept != nullptr, c.incomingKept);
        ASSERT_EQ (values.entries.size(), 1u);
        EXPECT_EQ (values.entries[0].key, c.held != -1 ? "Scale" : "scale");
        EXPECT_EQ (values.entries[0].text, c.incomingKept ? "incoming" : "held");
        EXPECT_EQ (values.entries[0].changed, c.keptTime);
        if (kept != nullptr)
            EXPECT_EQ (kept, &values.entries[0]);
    }
}

// A change made here over one a clock an hour ahead stamped keeps outranking it once stored (in the
// settings file or in a file of changes left), and a real change made after that clock's time
// outranks both; no time is carried on from a stamp more than a day ahead.
TEST (SettingsValuesMerge, AChangeMadeHereOutranksAFutureOneOnceStoredToo)
{
    SettingsValues file;
    file.set ({ "scale", "ahead", now + hour });
    SettingsValues made = file;
    const auto* placed = made.merge ({ "scale", "made", SettingsValues::changeTime (now), true }, now);
    ASSERT_NE (placed, nullptr);
    const auto stored = SettingsValues::Entry { placed->key, placed->text, placed->changed };

    for (const auto later : { now + minute, now + hour, now + 2 * hour })
    {
        SettingsValues again = file;
        EXPECT_NE (again.merge (stored, later), nullptr) << (later - now) / minute << " minutes later";
        EXPECT_EQ (again.entries[0].text, "made");
    }

    SettingsValues real = made;
    EXPECT_NE (real.merge ({ "scale", "real", now + 2 * hour }, now + 2 * hour), nullptr);

    for (const auto far : { now + day + 1, SettingsValues::latestTime, largest })
    {
        SettingsValues odd;
        odd.set ({ "scale", "odd", far });
        EXPECT_LE (odd.merge ({ "scale", "made", SettingsValues::changeTime (now), true }, now)->changed, now + day);
    }
}

// A change made at any time, by any clock, is later than the ones made before in this process and
// is never a time that counts as none; times at the ends of what a time can hold weigh without an
// overflow (UBSan).
TEST (SettingsValuesMerge, ChangeTimesAndOddTimesNeverOverflow)
{
    const auto first = SettingsValues::changeTime (now);
    const auto second = SettingsValues::changeTime (now);
    EXPECT_GT (second, first);
    EXPECT_EQ (SettingsValues::weigh (second, now), second);

    // The clock set back an hour, then a day and more.
    const auto setBack = SettingsValues::changeTime (now - hour);
    EXPECT_GT (setBack, second);
    EXPECT_EQ (SettingsValues::weigh (setBack, now - hour), setBack);
    EXPECT_GE (SettingsValues::changeTime (now - 2 * day), now - 2 * day);

    const auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const auto at : { lowest, std::int64_t { -1 }, std::int64_t { 0 }, now, SettingsValues::latestTime, largest })
        for (const auto time : { lowest, std::int64_t { -1 }, std::int64_t { 0 }, now, SettingsValues::latestTime, largest })
        {
            const auto weighed = SettingsValues::weigh (time, at);
            EXPECT_TRUE (weighed == time || weighed == 0);
            EXPECT_LE (weighed, SettingsValues::latestTime);

            SettingsValues values;
            values.set ({ "k", "held", time });
            values.merge ({ "k", "made", time, true }, at);
        }
}

//==============================================================================
// The text of a settings document as written, and the values it reads back as.
struct Written
{
    juce::String text;
    SettingsValues read;
};

Written writeAndRead (const SettingsValues& values, const juce::File& file)
{
    Written written;
    EXPECT_TRUE (values.makeDocument().writeTo (file));
    written.text = file.loadFileAsString();

    FileReader::Contents contents = FileReader::read (file, 1 << 20);
    EXPECT_EQ (SettingsValues::parse (contents, written.read), SettingsValues::FileKind::ours);
    return written;
}

// Whatever a value holds (any byte of a path, control characters, '%', lone surrogates and the
// characters U+FFFE and U+FFFF), the document is well-formed XML 1.0 that a strict parser reads,
// and it reads back as the same bytes. Values that are plain text, and XML elements, are written as
// JUCE writes them; an element JUCE's parser took but XML does not (a name that starts with a
// digit or has a prefix, an attribute twice) as its text; a key XML cannot carry is not written.
TEST (SettingsValuesFormat, AnyValueIsWellFormedXmlAndReadsBackAsItsBytes)
{
    ScopedTempHome home;
    const auto file = home.getHome().getChildFile ("settings.xml");

    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += (char) byte;
    const std::string latin1Folder = "/home/u/Stimmungen \xe4lt/\x0c\x01%e4/";
    const juce::String plain = juce::String::fromUTF8 ("/home/u/Gr\xc3\xb6\xc3\x9f" "e 100% <&> \"'\t\n/");

    SettingsValues values;
    values.set ({ "everyByte", Utf8Bytes::fromName (everyByte.data(), everyByte.size()), now });
    values.set ({ "tuningDirectory", Utf8Bytes::fromName (latin1Folder.c_str()), now });
    values.set ({ "surrogate", juce::String::charToString ((juce::juce_wchar) 0xd800) + "x", 0 });
    values.set ({ "nonCharacters", juce::String::charToString ((juce::juce_wchar) 0xfffe) + juce::String::charToString ((juce::juce_wchar) 0xffff), 0 });
    values.set ({ "plain", plain, now });
    values.set ({ "scale", "1.5", now });
    values.set ({ "element", "<audio rate=\"48000\">text</audio>", 0 });
    values.set ({ "elementWithAControl", "<audio name=\"&#1;\"/>", 0 });
    values.set ({ "elementNamedByADigit", "<audio><1st/></audio>", 0 });
    values.set ({ "elementWithAPrefix", "<audio><x:rate/></audio>", 0 });
    values.set ({ "elementWithAnAttributeTwice", "<audio rate=\"1\" rate=\"2\"/>", 0 });
    values.set ({ juce::String ("bad") + juce::String::charToString ((juce::juce_wchar) 1) + "key", "x", 0 });

    const auto written = writeAndRead (values, file);
    EXPECT_EQ (strictXmlComplaint (file), juce::String()) << written.text;

    for (const auto& value : values.entries)
    {
        const auto* read = written.read.find (value.key);
        if (value.key.startsWith ("bad"))
        {
            EXPECT_EQ (read, nullptr);
            continue;
        }
        ASSERT_NE (read, nullptr) << value.key;
        EXPECT_EQ (Utf8Bytes::toBytes (read->text), Utf8Bytes::toBytes (value.text)) << value.key;
        EXPECT_EQ (read->changed, value.changed) << value.key;
    }

    // Each value's element, as written.
    const auto element = [&written] (const juce::String& key)
    {
        return written.text.fromFirstOccurrenceOf ("name=\"" + key + "\"", false, false).upToFirstOccurrenceOf ("<VALUE", false, false);
    };
    EXPECT_TRUE (element ("scale").startsWith (" val=\"1.5\" changed=\"" + juce::String (now) + "\"/>"));
    EXPECT_TRUE (element ("plain").startsWith (" val=\"/home/u/Gr&#246;&#223;e 100% &lt;&amp;&gt; &quot;'&#9;&#10;/\""));
    EXPECT_TRUE (element ("element").contains ("<audio rate=\"48000\">text</audio>"));
    for (const auto* key : { "scale", "plain", "element", "elementWithAControl", "elementNamedByADigit", "elementWithAPrefix",
                             "elementWithAnAttributeTwice" })
        EXPECT_FALSE (element (key).contains ("escaped")) << key;
    EXPECT_TRUE (element ("tuningDirectory").startsWith (" val=\"/home/u/Stimmungen %E4lt/%0C%01%25e4/\""));
    EXPECT_TRUE (element ("tuningDirectory").contains ("escaped=\"percent\"")) << written.text;
}

// Files written before hold such characters as references (the byte 0xe4 as &#56548;, a form feed
// as &#12;): they still read as the same bytes. A hand-made escaped value reads as far as it is
// one: '%' with two hexadecimal digits in either case is a byte, any other '%' itself.
TEST (SettingsValuesFormat, EarlierFilesAndOddEscapesRead)
{
    ScopedTempHome home;
    const auto file = home.getHome().getChildFile ("settings.xml");
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"tuningDirectory\" val=\"/home/u/Stimmungen &#56548;lt/&#12;/\" changed=\"5\"/>\n"
                                       "  <VALUE name=\"odd\" val=\"a%zz%4%e9%C3%A4%\" escaped=\"percent\"/>\n"
                                       "  <VALUE name=\"notEscaped\" val=\"a%e9\" escaped=\"other\"/>\n"
                                       "</PROPERTIES>\n"));
    FileReader::Contents contents = FileReader::read (file, 1 << 20);
    SettingsValues read;
    ASSERT_EQ (SettingsValues::parse (contents, read), SettingsValues::FileKind::ours);

    EXPECT_EQ (Utf8Bytes::toBytes (read.find ("tuningDirectory")->text), "/home/u/Stimmungen \xe4lt/\x0c/");
    EXPECT_EQ (Utf8Bytes::toBytes (read.find ("odd")->text), "a%zz%4\xe9\xc3\xa4%");
    EXPECT_EQ (read.find ("odd")->text.length(), 9);
    EXPECT_EQ (read.find ("notEscaped")->text, "a%e9");

    // Written again, the file is XML, and the same bytes again.
    const auto written = writeAndRead (read, file);
    EXPECT_EQ (strictXmlComplaint (file), juce::String()) << written.text;
    EXPECT_EQ (Utf8Bytes::toBytes (written.read.find ("tuningDirectory")->text), "/home/u/Stimmungen \xe4lt/\x0c/");
    EXPECT_EQ (Utf8Bytes::toBytes (written.read.find ("odd")->text), "a%zz%4\xe9\xc3\xa4%");
}
} // namespace

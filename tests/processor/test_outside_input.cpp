// XML from outside the program (host state chunks, preset files) reaches JUCE's parser only in a
// form it handles safely: chunk text decoded as JUCE decodes files, and no document that could
// exhaust the parser's recursion. Also replays every input under fuzz/regressions/ through the
// reader that once failed on it (run by the sanitizer build, these catch the fault itself).

#include <gtest/gtest.h>

#include "FactoryBank.h"
#include "PresetFormat.h"
#include "RenderHarness.h"
#include "ScopedTempHome.h"
#include "StateDocuments.h"
#include "TuningFile.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Wraps the text in a host chunk through StateDocuments::hostChunk, taking its byte count from
// strlen, so the text must end in a zero byte and may hold none of its own. declaredLength is
// passed on unchanged, so a test can make the header claim a length other than the text's.
juce::MemoryBlock chunkWithText (const char* text, int declaredLength = -1)
{
    return StateDocuments::hostChunk (text, std::strlen (text), declaredLength);
}

// The chunk's size is cast to int, as readHostState takes it. A null result is how every test here
// sees a refusal.
std::unique_ptr<juce::XmlElement> readChunk (const juce::MemoryBlock& chunk)
{
    return PresetFormat::readHostState (chunk.getData(), (int) chunk.getSize());
}

// Builds depth elements named e0, e1, and so on, each inside the one before, with innermost at the
// centre: nested (2, "x") gives "<e0><e1>x</e1></e0>". close grows by prepending, so the last tag
// opened is the first closed. Depth 0 returns innermost alone.
juce::String nested (int depth, const juce::String& innermost = {})
{
    juce::String open, close;
    for (int i = 0; i < depth; ++i)
    {
        open << "<e" << i << ">";
        close = "</e" + juce::String (i) + ">" + close;
    }
    return open + innermost + close;
}

// What a read document holds, as the guard's limits count it.
struct DocumentCounts
{
    // Elements, text elements and attributes, each counted once.
    juce::int64 nodes = 0;
    // The deepest level reached, with the document element at level 1.
    int depth = 0;
    // Distinct tag and attribute names. It is a set, so a name used many times counts once.
    std::set<juce::String> names;
};

// Walks the tree recursively through a std::function so that the lambda can call itself. For <r
// a="1"><b/></r> it gives nodes 3 (r, its attribute and b), depth 2 and names {r, a, b}.
DocumentCounts countsOf (const juce::XmlElement& document)
{
    DocumentCounts counts;
    std::function<void (const juce::XmlElement&, int)> count = [&] (const juce::XmlElement& e, int depth)
    {
        ++counts.nodes;
        counts.depth = std::max (counts.depth, depth);
        // A text element adds a node and may raise the depth, but it has no name, attributes or
        // children, so the walk stops there.
        if (e.isTextElement())
            return;
        counts.names.insert (e.getTagName());
        // The loop's increment adds one node for each attribute, and the body puts its name in the
        // set.
        for (int i = 0; i < e.getNumAttributes(); ++i, ++counts.nodes)
            counts.names.insert (e.getAttributeName (i));
        for (auto* child : e.getChildIterator())
            count (*child, depth + 1);
    };
    // Starting at 1 makes nested (maxNesting), which parseDocument accepts, count as exactly
    // maxNesting, the bound expectWithinLimits compares against.
    count (document, 1);
    return counts;
}

// Goes two folders up from VESK_TEST_DATA_DIR, then down into fuzz/regressions/<target>. A target
// folder that does not exist lists no files, so its test reads nothing.
juce::File regressionsFolder (const char* target)
{
    return juce::File (VESK_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("fuzz/regressions").getChildFile (target);
}
} // namespace

//==============================================================================
TEST (HostStateChunk, RoundTripsWhatTheWriterMakesIncludingNonAsciiText)
{
    // One program element covers attributes, a nested child and multi-byte text in a single round
    // trip.
    juce::XmlElement program (PresetFormat::programTag);
    program.setAttribute ("presetName", juce::String::fromUTF8 ("B\xc3\xa4ss \xe2\x9c\x93 \xf0\x9f\x8e\xb9"));
    program.setAttribute ("volume", 0.25);
    program.createNewChildElement ("midimap")->createNewChildElement ("map")->setAttribute ("param", "volume");

    juce::MemoryBlock chunk;
    // JUCE's own writer makes the chunk, so this checks that readHostState accepts exactly what
    // copyXmlToBinary writes.
    juce::AudioProcessor::copyXmlToBinary (program, chunk);

    const auto read = PresetFormat::readHostState (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (read, nullptr);
    // With false, isEquivalentTo also compares the order of the attributes, so the round trip must
    // keep that order.
    EXPECT_TRUE (read->isEquivalentTo (&program, false));
}

TEST (HostStateChunk, RejectsWhatIsNotJucesContainer)
{
    // A null pointer with a non-zero size is refused, not read.
    EXPECT_EQ (PresetFormat::readHostState (nullptr, 100), nullptr);

    // Eight bytes: a header whose length field, the last four bytes read little-endian, says 1,
    // with no text byte after it.
    const char shortChunk[] = { 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 };
    EXPECT_EQ (PresetFormat::readHostState (shortChunk, (int) sizeof (shortChunk)), nullptr);

    auto wrongMagic = chunkWithText ("<a/>");
    // Spoiling the first header byte leaves well-formed text behind a header that readHostState
    // refuses.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    EXPECT_EQ (readChunk (wrongMagic), nullptr);

    // A declared length of 0 leaves no text to parse, even though the chunk holds the text.
    EXPECT_EQ (readChunk (chunkWithText ("<a/>", 0)), nullptr);
    // Text that yields no element is refused just as a bad header is.
    EXPECT_EQ (readChunk (chunkWithText ("not xml at all")), nullptr);
}

TEST (HostStateChunk, LengthIsCutToTheBytesThereAre)
{
    // A declared length beyond the chunk reads the text that is there, as JUCE's reader does.
    const auto read = readChunk (chunkWithText ("<a b=\"1\"/>", 1 << 20));
    // The value 1 in the attribute shows that the whole text was read, cut only at the chunk's
    // real end.
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getIntAttribute ("b"), 1);

    // A declared length inside the text cuts it: here inside the attribute value.
    EXPECT_EQ (readChunk (chunkWithText ("<a b=\"12\"/>", 7)), nullptr);

    // A negative length (a corrupt high bit) reads nothing.
    auto negative = chunkWithText ("<a b=\"1\"/>");
    // The header stores the length little-endian in bytes 4 to 7, as the header built in
    // LargerDocumentsAreRefusedBeforeTheyAreRead shows. Byte 7 is its most significant byte, and
    // 0x80 there sets the sign bit of a 32-bit length.
    static_cast<unsigned char*> (negative.getData())[7] = 0x80;
    EXPECT_EQ (readChunk (negative), nullptr);
}

TEST (HostStateChunk, TextThatIsNotUtf8IsReadAsWindows1252)
{
    // 0xd7 alone is the start of a two-byte UTF-8 sequence without its second byte. JUCE's
    // getXmlFromBinary keeps the raw byte, and its parser then steps over the quote (or, at the
    // end of the text, past the end of the buffer). Read as Windows-1252 it is the sign U+00D7.
    const auto read = readChunk (chunkWithText ("<a b=\"\xd7\"/>"));
    ASSERT_NE (read, nullptr);
    // charToString of 0xd7 gives the one-character string expected. A decoder that kept the raw
    // byte, or dropped it, fails here.
    EXPECT_EQ (read->getStringAttribute ("b"), juce::String::charToString ((juce::juce_wchar) 0xd7));

    // The same byte as the last of the text: an unterminated attribute, so no element.
    EXPECT_EQ (readChunk (chunkWithText ("<a b=\"\xd7")), nullptr);
}

//==============================================================================
TEST (DocumentGuard, ReadsWhatOurWriterMakes)
{
    ScopedTempHome home;
    VeskAudioProcessor processor;
    // The mapping gives the state something beyond the default parameters to carry through text
    // and back.
    processor.setMidiMapping (3, "volume");
    const auto program = processor.createStateXml();
    const auto text = PresetFormat::toPresetText (*program);

    // parseDocument must accept whatever toPresetText makes from a state, attribute for attribute.
    const auto read = PresetFormat::parseDocument (text);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (program.get(), false));
}

TEST (DocumentGuard, RefusesDocumentsNestedDeeperThanTheLimit)
{
    // The limit is inclusive: nested (maxNesting) elements pass, and one level more is refused.
    EXPECT_NE (PresetFormat::parseDocument (nested (PresetFormat::maxNesting)), nullptr);
    EXPECT_EQ (PresetFormat::parseDocument (nested (PresetFormat::maxNesting + 1)), nullptr);

    // Deep enough to exhaust the stack of a host's thread if it were parsed.
    EXPECT_EQ (PresetFormat::parseDocument (juce::String::repeatedString ("<a>", 100000)), nullptr);
}

TEST (DocumentGuard, CountsOnlyRealNesting)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };

    // 2000 siblings, each with an attribute and a child: many elements, but a depth of only 3 (r,
    // s, t).
    const auto wide = "<r>" + juce::String::repeatedString ("<s a=\"1\"><t/></s>", 2000) + "</r>";

    // Each case pairs a text with whether the scan must let it through. Comments, CDATA, quoted
    // text and document-type subsets must not count as nesting. For "'/>' inside quotes", r plus
    // nested (maxNesting) makes maxNesting + 1 levels, so the text is refused only if the quoted
    // "/>" is not taken as closing r. Declared or undeclared entities, and some placements of
    // processing instructions, are refused whatever their depth.
    const Case cases[] = {
        { "many siblings are not depth", wide, true },
        { "self-closing tags open no level", "<r>" + juce::String::repeatedString ("<a/>", 1000) + "</r>", true },
        { "tags inside a comment", "<r><!-- " + nested (100) + " --></r>", true },
        { "tags inside CDATA", "<r><![CDATA[" + nested (100) + "]]></r>", true },
        { "'>' inside quotes does not end a tag", "<r>" + juce::String::repeatedString ("<s c='>'/>", 100) + "</r>", true },
        { "'/>' inside quotes does not close a tag", "<r b=\"/>\">" + nested (PresetFormat::maxNesting) + "</r>", false },
        { "a processing instruction and the header", "<?xml version=\"1.0\"?><?pi x?>" + nested (3), true },
        { "depth counted past a '/' inside quotes", "<r a='/'>" + nested (PresetFormat::maxNesting) + "</r>", false },
        { "'<' inside an attribute value", "<r a=\"" + nested (5) + "\"/>", true },
        { "'<' inside a start tag", "<r <!-- x --> a=\"1\"/>", false },
        { "a document type", "<!DOCTYPE r><r>" + nested (3) + "</r>", true },
        { "a document type's nesting is not the document's", "<!DOCTYPE r [" + nested (300) + "]><r/>", true },
        { "a second document type inside the root", "<r><!DOCTYPE r></r>", false },
        { "an entity that refers to itself", "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r>&a;</r>", false },
        { "an entity that refers to itself, used in an attribute", "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r v='&a;'/>", false },
        { "a parameter entity", "<!DOCTYPE r [<!ENTITY % p \"x\"> %p;<!ENTITY a \"1\">]><r>&a;</r>", false },
        { "an entity whose value is markup", "<!DOCTYPE r [<!ENTITY a \"" + nested (3) + "\">]><r>&a;</r>", false },
        { "an entity expanded too often",
          "<!DOCTYPE r [<!ENTITY a \"" + juce::String::repeatedString ("x", 4096) + "\">]><r>"
              + juce::String::repeatedString ("&a;", 2048) + "</r>", false },
        { "entities declared but not used", "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r a=\"&amp;&lt;&#65;\"/>", false },
        { "an entity declared in another case", "<!DOCTYPE r [<!eNtItY a \"1\">]><r/>", false },
        { "other declarations", "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA \"1\">]><r a=\"&amp;\">&lt;</r>", true },
        { "an undeclared entity", "<r>&a;</r>", false },
        { "an undeclared entity in a value", "<!DOCTYPE r [<!ELEMENT r ANY>]><r v='&a;'/>", false },
        { "a name like a predefined one", "<r>&ampx;</r>", false },
        { "a processing instruction inside an element", "<r><?p?>x</r>", false },
        { "a processing instruction and a comment before text", "<r><?p?><!-- c --> x</r>", false },
        { "a processing instruction before an element", "<r><?p?> <a/></r>", true },
        { "an attribute without a value ends the tag where the parser stops",
          "<r><a b=\"1\" c d=\"<?p?>x\"/></r>", false },
        { "an attribute value without quotes", "<r><a b=1 c=\"<?p?>x\"/></r>", false },
        { "a character reference that swallows the closing quote", "<r><a b=\"&#x\" c=\"<?p?>x\"/></r>", false },
        { "a named reference without its ';'", "<r>&a <b c=\"x;<?p?>x\"/></r>", false },
        { "well-formed references in text and values", "<r a=\"&#x41;&#65;&AMP;\">&lt;&#x1F600;&gt;</r>", true },
        { "attributes apart by any white space", "<r\ta = 'x'\r\n\tb\n=\"y\" />", true },
    };

    // Only acceptance is compared here. The tree that parseDocument returns is not examined.
    for (const auto& c : cases)
        EXPECT_EQ (PresetFormat::parseDocument (c.text) != nullptr, c.accepted) << c.what;
}

TEST (DocumentGuard, ReadsWhatJucesParserReadsWhereTheScanStopsEarly)
{
    // Where the scan cuts the text short or refuses it before the parser sees it, the result is
    // what JUCE's parser makes of the whole text (on these small texts it is safe to ask it).
    const juce::String cases[] = {
        "<r a=\"1\"><b c=\"2\"></",
        "<r a=\"1\"><b c=\"2\"></b",
        nested (200, "<x y=\"3\"/>") .upToLastOccurrenceOf ("</e1>", false, false) + "</",
        "<r a=\"1\"><b></" + juce::String::repeatedString ("<!-- x <?p ", 100),
        "<r a=\"1\"/><s><!-- no end",
        "<r><!-- no end",
        "<r><a>x<!-- no end",
        "<r><a><![CDATA[ no end",
        "<r><a>x<?p no end",
        "<r><?p?><?q?><!-- no end",
        "<r>" + juce::String::repeatedString ("<?p?> <!-- c -->", 500) + "<a b=\"1\"/></r>",
        "<r>" + juce::String::repeatedString ("<?p?>", 500),
    };

    for (const auto& text : cases)
    {
        // juce::parseXML on the same string is the reference. Both must agree on whether a tree
        // results and, when one does, on its content.
        const auto expected = juce::parseXML (text);
        const auto read = PresetFormat::parseDocument (text);
        // ASSERT rather than EXPECT, because the dereference of read below is valid only once a
        // non-null expected has been matched by a non-null read.
        ASSERT_EQ (read != nullptr, expected != nullptr) << text.substring (0, 80);
        if (expected != nullptr)
            EXPECT_TRUE (read->isEquivalentTo (expected.get(), false)) << text.substring (0, 80);
    }
}

TEST (DocumentGuard, RefusesDocumentsThatWouldCostTheParserFarMoreThanTheirSize)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };

    // n empty elements inside r make n + 1 elements, so elements (maxNodes - 1) reaches exactly
    // maxNodes nodes and elements (maxNodes) goes one past.
    auto elements = [] (juce::int64 n) { return "<r>" + juce::String::repeatedString ("<a/>", (int) n) + "</r>"; };
    // n attributes, all named a, on one element: n + 1 nodes but only two names, so only the node
    // limit can refuse it.
    auto attributes = [] (juce::int64 n) { return "<r" + juce::String::repeatedString (" a=\"\"", (int) n) + "/>"; };
    // n - 1 attributes named n1 to n(n-1), plus the tag r, make exactly n distinct names, so names
    // (maxNames) sits at the limit.
    auto names = [] (juce::int64 n)
    {
        juce::String text = "<r";
        for (int i = 1; i < n; ++i)
            text << " n" << i << "=\"\"";
        return text + "/>";
    };
    // Every reference costs the parser a copy of the value read so far: k references in a value
    // of 4 k bytes cost 4 k^2.
    auto references = [] (int k) { return "a=\"" + juce::String::repeatedString ("&lt;", k) + "\""; };

    // references (4096) is a value of 16,384 bytes holding 4096 references, costing 4 × 4096² =
    // 67,108,864. Two values of 2900 references cost 2 × 4 × 2900² = 67,280,000, just above that,
    // so the cost adds up over the document. Replacing one of them with 11,600 plain characters,
    // the same length, keeps the document accepted. maxNodes / 2 repeats of "x<a/>" make maxNodes
    // nodes from text and elements together.
    const Case cases[] = {
        { "elements up to the limit", elements (PresetFormat::maxNodes - 1), true },
        { "elements beyond the limit", elements (PresetFormat::maxNodes), false },
        { "attributes beyond the limit", attributes (PresetFormat::maxNodes), false },
        { "text sections beyond the limit", "<r>" + juce::String::repeatedString ("x<a/>", (int) PresetFormat::maxNodes / 2) + "</r>", false },
        { "CDATA sections beyond the limit", "<r>" + juce::String::repeatedString ("<![CDATA[x]]>", (int) PresetFormat::maxNodes) + "</r>", false },
        { "names up to the limit", names (PresetFormat::maxNames), true },
        { "names beyond the limit", names (PresetFormat::maxNames + 1), false },
        { "references up to the limit", "<r " + references (4096) + "/>", true },
        { "references beyond the limit", "<r " + references (4097) + "/>", false },
        { "references beyond the limit over two values", "<r " + references (2900) + "><s " + references (2900) + "/></r>", false },
        { "references in one of the two values", "<r " + references (2900) + "><s a=\"" + juce::String::repeatedString ("x", 11600) + "\"/></r>", true },
        { "references up to the limit in text", "<r>" + juce::String::repeatedString ("&lt;", (int) PresetFormat::maxReferences) + "</r>", true },
        { "references beyond the limit in text", "<r>" + juce::String::repeatedString ("&lt;", (int) PresetFormat::maxReferences + 1) + "</r>", false },
        { "nothing is counted after the document element", elements (10) + juce::String::repeatedString ("<a/>", (int) PresetFormat::maxNodes), true },
        { "entities expanding without bound in a document that ends inside a tag",
          "<!DOCTYPE r [<!ENTITY a \"x&a;\">]><r>&a;<x", false },
        { "a long run of instructions before text", "<r>" + juce::String::repeatedString ("<?p?>", 2000) + "x</r>", false },
        { "a long run of instructions before an element", "<r>" + juce::String::repeatedString ("<?p?>", 2000) + "<a/></r>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFormat::parseDocument (c.text) != nullptr, c.accepted) << c.what;
}

TEST (DocumentGuard, OurLargestDocumentIsReadAndStaysFarWithinEveryLimit)
{
    ScopedTempHome home;
    VeskAudioProcessor processor;
    // The state from StateDocuments::largestState is the yardstick. Every limit must exceed its
    // measure at least tenfold, and the byte limit a hundredfold.
    const auto program = StateDocuments::largestState (processor);

    const auto text = PresetFormat::toPresetText (*program);
    const auto read = PresetFormat::parseDocument (text);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (program.get(), false));

    const auto counts = countsOf (*read);

    // Estimates the reference cost as the test above counts it: for each quoted stretch, its
    // number of '&' times its length, summed over the whole text.
    juce::int64 referenceWork = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '"')
            continue;
        // p steps past the opening quote, and start marks the first byte of the value.
        const auto start = ++p;
        juce::int64 references = 0;
        // Counts the '&' up to the next quote. The outer loop's increment then moves past that
        // closing quote, so it is not taken for another opening one.
        for (; *p != '"'; ++p)
            references += *p == '&' ? 1 : 0;
        // The length is the byte distance between the two pointers. A value of 4 k bytes with k
        // references adds 4 k², the same measure as in
        // RefusesDocumentsThatWouldCostTheParserFarMoreThanTheirSize.
        referenceWork += references * (juce::int64) (p.getAddress() - start.getAddress());
    }

    EXPECT_LT (text.getNumBytesAsUTF8() * 100, (size_t) PresetFormat::maxDocumentBytes);
    EXPECT_LT (counts.nodes * 10, PresetFormat::maxNodes);
    EXPECT_LT ((juce::int64) counts.names.size() * 10, PresetFormat::maxNames);
    EXPECT_LT (referenceWork * 10, PresetFormat::maxReferenceWork);
}

TEST (DocumentGuard, EveryFactoryPresetIsReadAsJucesParserReadsIt)
{
    // Each as the preset file the bank unpacks it to.
    ScopedTempHome home;
    const auto presets = home.getHome().getChildFile ("presets");
    // unpackFactoryPresets writes the bank out as .veskkel files under presets. A result above
    // zero is required before any file is compared.
    ASSERT_GT (UserSettings::unpackFactoryPresets (presets, [] { return FactoryBank::getXml(); }), 0);

    int files = 0;
    for (const auto& file : presets.findChildFiles (juce::File::findFiles, true, "*.veskkel"))
    {
        // JUCE's parser, reading the file's text, is the reference that each preset read through
        // readDocumentFile must match.
        const auto expected = juce::parseXML (file.loadFileAsString());
        ASSERT_NE (expected, nullptr) << file.getFullPathName();
        const auto read = PresetFormat::readDocumentFile (file);
        ASSERT_NE (read, nullptr) << file.getFullPathName();
        EXPECT_TRUE (read->isEquivalentTo (expected.get(), false)) << file.getFullPathName();
        ++files;
    }
    // More than 100 files ensures that the search found the bank, rather than passing on a handful
    // of files or none.
    EXPECT_GT (files, 100);
}

TEST (DocumentSize, LargerDocumentsAreRefusedBeforeTheyAreRead)
{
    // A valid document padded with white space to exactly the limit, and one byte more.
    const juce::String document = "<VESK-Sola version=\"6\" volume=\"0.9\"/>";
    for (const auto extra : { 0, 1 })
    {
        // size is the text length written into the header. An extra of 0 is exactly
        // maxDocumentBytes, and 1 is one byte over.
        const auto size = (size_t) PresetFormat::maxDocumentBytes + (size_t) extra;
        // Eight header bytes, then the text.
        juce::MemoryBlock chunk (8 + size);
        auto* bytes = static_cast<char*> (chunk.getData());
        // Two 32-bit words, stored little-endian whatever the machine's order: the value
        // readHostState checks first, then the length of the text.
        const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                        juce::ByteOrder::swapIfBigEndian ((juce::uint32) size) };
        std::memcpy (bytes, header, 8);
        std::memcpy (bytes + 8, document.toRawUTF8(), document.getNumBytesAsUTF8());
        // Spaces after the element fill the text out to size, so the document stays valid and only
        // its length differs between the two passes.
        std::memset (bytes + 8 + document.getNumBytesAsUTF8(), ' ', size - document.getNumBytesAsUTF8());

        const auto read = PresetFormat::readHostState (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (read != nullptr, extra == 0) << size << " bytes";

        ScopedTempHome home;
        const auto file = home.getHome().getChildFile ("Large.veskkel");
        // The file holds the text alone, without the header, so readDocumentFile's size limit is
        // checked apart from the chunk's.
        ASSERT_TRUE (file.replaceWithData (bytes + 8, size));
        EXPECT_EQ (PresetFormat::readDocumentFile (file) != nullptr, extra == 0) << size << " bytes";
    }
}

TEST (DocumentText, DecodedAsJucesFileReaderDecodesIt)
{
    // Each text as bytes of a file: UTF-8 with and without its mark, UTF-16 both ways, text that
    // is not UTF-8 (read as Windows-1252, up to the first zero byte).
    auto bytes = [] (std::initializer_list<int> values)
    {
        // Turns a list of byte values into a block, one appended byte per value.
        juce::MemoryBlock block;
        for (int v : values)
            block.append (&v, 1);
        return block;
    };
    // Joins plain text, raw bytes and plain text, so that raw bytes can sit inside a quoted value.
    auto withText = [] (const char* before, juce::MemoryBlock middle, const char* after)
    {
        juce::MemoryBlock block (before, std::strlen (before));
        block.append (middle.getData(), middle.getSize());
        block.append (after, std::strlen (after));
        return block;
    };

    // Every byte value from 1 to 255 except the quote, '&' and '<', which would end or change the
    // attribute value. Zero is left out because the text is read only up to the first zero byte.
    juce::MemoryBlock everyByte;
    for (int b = 1; b < 256; ++b)
        if (b != '"' && b != '&' && b != '<')
            everyByte.append (&b, 1);

    // The cases, in order: every byte in one value; the lone bytes 0x80, 0x9f and 0xe9, which are
    // not UTF-8; valid two- and three-byte UTF-8 sequences; a UTF-8 mark; a zero byte after the
    // element, with 0x80 before it and after it; UTF-16 little-endian and big-endian, each with
    // its mark.
    const juce::MemoryBlock cases[] = {
        withText ("<a b=\"", everyByte, "\"/>"),
        withText ("<a b=\"x", bytes ({ 0x80, 0x9f, 0xe9 }), "\"/>"),
        withText ("<a b=\"x", bytes ({ 0xc3, 0xa9, 0xe2, 0x82, 0xac }), "\"/>"),
        withText ("", bytes ({ 0xef, 0xbb, 0xbf }), "<a b=\"\xc3\xa9\"/>"),
        withText ("<a b=\"\x80\"/>", bytes ({ 0 }), "<c/>"),
        withText ("<a b=\"x\"/>", bytes ({ 0 }), "\x80"),
        withText ("", bytes ({ 0xff, 0xfe, '<', 0, 'a', 0, ' ', 0, 'b', 0, '=', 0, '"', 0, 0xac, 0x20, '"', 0, '/', 0, '>', 0 }), ""),
        withText ("", bytes ({ 0xfe, 0xff, 0, '<', 0, 'a', 0, '/', 0, '>' }), ""),
    };

    ScopedTempHome home;
    const auto file = home.getHome().getChildFile ("Text.veskkel");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.getData(), c.getSize()));
        // loadFileAsString is JUCE's own decoding of the file, and it is the reference for both
        // readers.
        const auto expected = juce::parseXML (file.loadFileAsString());
        // toBase64Encoding names the case in a failure, since its raw bytes may not print.
        ASSERT_NE (expected, nullptr) << c.toBase64Encoding();

        const auto fromFile = PresetFormat::readDocumentFile (file);
        ASSERT_NE (fromFile, nullptr) << c.toBase64Encoding();
        EXPECT_TRUE (fromFile->isEquivalentTo (expected.get(), false)) << c.toBase64Encoding();

        // The same bytes as a host chunk must decode the same way, so a preset file and a host
        // state holding one text read alike.
        const auto chunk = StateDocuments::hostChunk (c.getData(), c.getSize());
        const auto fromChunk = PresetFormat::readHostState (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (fromChunk, nullptr) << c.toBase64Encoding();
        EXPECT_TRUE (fromChunk->isEquivalentTo (expected.get(), false)) << c.toBase64Encoding();
    }
}

//==============================================================================
class RefusedDocuments : public ::testing::Test
{
protected:
    ScopedTempHome home;
    VeskAudioProcessor processor;

    // Looks the volume parameter up through the registry, so tests can set it and read it back on
    // the fixture's processor.
    juce::RangedAudioParameter& volume() { return *processor.getParamRegistry().getParameter ("volume"); }
};

TEST_F (RefusedDocuments, ADeepPresetFileLoadsNothingLikeOneThatIsNotXml)
{
    // The value and name set before the load show afterwards whether the refused file changed
    // anything.
    volume().setValueNotifyingHost (0.123f);
    processor.setPresetName ("before");
    const auto file = home.getHome().getChildFile ("Deep.veskkel");
    // A valid root with a volume of its own, followed by 50,000 unclosed levels. Neither its 0.9
    // nor any preset name may come through.
    const auto text = "<VESK-Sola version=\"6\" volume=\"0.9\">" + juce::String::repeatedString ("<a>", 50000);
    ASSERT_TRUE (file.replaceWithText (text));

    EXPECT_FALSE (processor.loadPreset (file));

    EXPECT_FLOAT_EQ (volume().getValue(), 0.123f);
    EXPECT_EQ (processor.getPresetName(), "before");
}

TEST_F (RefusedDocuments, ADeepHostStateChangesNothing)
{
    volume().setValueNotifyingHost (0.123f);
    // Exact equality after the load shows that the refused chunk left the parameter untouched.
    const float before = volume().getValue();

    const auto text = "<VESK-Sola version=\"6\" volume=\"0.9\">" + juce::String::repeatedString ("<a>", 50000);
    // The text holds no zero byte, so the strlen inside chunkWithText covers all of it.
    const auto chunk = chunkWithText (text.toRawUTF8());
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (volume().getValue(), before);
}

//==============================================================================
// Well-formed documents as other tools and hand editors write them load with their values, as a
// preset file and as a host state alike.
struct WellFormedCase
{
    const char* name;
    juce::String text;
};

// Combines the fixture's processor and volume accessor with one parameter per case.
class AcceptedDocuments : public RefusedDocuments, public ::testing::WithParamInterface<WellFormedCase> {};

TEST_P (AcceptedDocuments, LoadWithTheirValues)
{
    const auto& c = GetParam();
    // Each case goes through both readers on one processor. Volume, name and map are reset before
    // each pass, so the second pass cannot succeed on what the first left behind.
    for (const bool asHostState : { false, true })
    {
        SCOPED_TRACE (asHostState ? "host state" : "preset file");
        volume().setValueNotifyingHost (0.123f);
        processor.setPresetName ("before");
        processor.clearMidiMap();

        if (asHostState)
        {
            const auto chunk = chunkWithText (c.text.toRawUTF8());
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
            // From a host state the name comes from the presetName attribute, with its references
            // decoded. From a file, the expectation below is the file's name without its
            // extension.
            EXPECT_EQ (processor.getPresetName(), "Pad <b> & \"c\"");
        }
        else
        {
            const auto file = home.getHome().getChildFile ("Outside.veskkel");
            ASSERT_TRUE (file.replaceWithText (c.text));
            // The result of loadPreset is not checked. The name, volume and mapping below show
            // whether the file was read.
            processor.loadPreset (file);
            EXPECT_EQ (processor.getPresetName(), "Outside");
        }
        EXPECT_FLOAT_EQ (volume().getValue(), 0.9f);
        // The midimap child maps controller 7 to pan, so this shows that children were read as
        // well as the root's attributes.
        EXPECT_EQ (processor.getMidiMapping (7), "pan");
    }
}

const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// The name uses four different references. Decoded, it is the string checked after a host state
// loads.
const juce::String root = "<VESK-Sola version=\"6\" presetName=\"Pad &lt;b&gt; &amp; &quot;c&quot;\" volume=\"0.9\">";
const juce::String midimap = "<midimap><map param=\"pan\" controllernumber=\"7\"/></midimap>";
const juce::String program = root + midimap + "</VESK-Sola>";

// Each case wraps the same program in something a hand-written file may carry.
// DocumentTypeWithDeclarations gives volume a default of 0.5, and CommentBeforeTheRoot hides an
// element with volume 0.1 inside a comment, so 0.9 after loading shows that neither was taken.
const WellFormedCase wellFormedCases[] = {
    { "DocumentType", declaration + "<!DOCTYPE VESK-Sola>" + program },
    { "DocumentTypeWithSystemId", declaration + "<!DOCTYPE VESK-Sola SYSTEM \"vesk-sola.dtd\">\r\n" + program },
    { "DocumentTypeWithDeclarations",
      declaration + "<!DOCTYPE VESK-Sola [\r\n  <!ELEMENT VESK-Sola ANY>\r\n  <!ATTLIST VESK-Sola volume CDATA \"0.5\">\r\n]>\r\n"
          + program },
    { "CommentBeforeTheRoot", declaration + "<!-- written by hand, <VESK-Sola volume=\"0.1\"/> -->\r\n" + program },
    { "MarkupCharactersInAQuotedName",
      declaration + program.replace ("Pad &lt;b&gt; &amp; &quot;c&quot;", "Pad <b> &amp; &quot;c&quot;") },
    { "CData", declaration + root + "<![CDATA[ <notes> & </notes> ]]>" + midimap + "</VESK-Sola>" },
    { "ProcessingInstructionBeforeAChild", declaration + root + "<?editor saved?>\r\n" + midimap + "</VESK-Sola>" },
    { "DeepButSaneNesting", declaration + root + nested (200) + midimap + "</VESK-Sola>" },
};

INSTANTIATE_TEST_SUITE_P (WellFormed, AcceptedDocuments, ::testing::ValuesIn (wellFormedCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Entities through every reader of an instance made as a host makes it: a preset file, a host
// state, the settings file. A document that declares entities, or refers to any but the
// predefined ones, is refused whatever its entities would make: elements nested far past the
// stack, more elements or names than the limits allow, values thousands of times their text.
// References to the predefined entities and to characters are read. The instance plays after
// each, and what is read stays within the limits.
namespace
{
struct EntityCase
{
    const char* what;
    juce::String prolog;       // before the document element
    juce::String attributes;   // of the document element
    juce::String content;      // of the document element
    // Whether the reader must take the document's values.
    bool read;
};

// Each of the three tests calls this afresh. Some texts repeat a tag hundreds of thousands of
// times.
std::vector<EntityCase> entityCases()
{
    auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };
    // Declares one general entity named e, holding value, in the internal subset of a document
    // type named r.
    auto declaring = [] (const juce::String& value) { return "<!DOCTYPE r [<!ENTITY e " + value + ">]>"; };
    auto nestedMarkup = [&] (int levels) { return declaring (repeated ("<a>", levels)); };

    // 100,000 distinct element names, n0 to n99999, for the case that expects more names than the
    // limit.
    juce::MemoryOutputStream distinctNames;
    for (int i = 0; i < 100000; ++i)
        distinctNames << "<n" << i << "/>";

    // Every case that declares an entity, or refers to one other than the predefined ones, expects
    // no read, whatever the entity would expand to. Only the last three, which use predefined and
    // character references or merely resemble references, expect the document to be read.
    return {
        { "markup nested 20k levels", nestedMarkup (20000), "", "&e;", false },
        { "markup nested 30k levels", nestedMarkup (30000), "", "&e;", false },
        { "markup nested 200k levels", nestedMarkup (200000), "", "&e;", false },
        { "markup nested 30k levels and closed", declaring (repeated ("<a>", 30000) + repeated ("</a>", 30000)), "", "&e;", false },
        { "markup nested 30k levels, quoted", declaring ("\"" + repeated ("<a>", 30000) + "\""), "", "&e;", false },
        { "markup of more elements than the limit", declaring (repeated ("<a/>", 100001)), "", "&e;&e;&e;", false },
        { "markup of more names than the limit", declaring (distinctNames.toString()), "", "&e;", false },
        { "markup from a parameter entity", "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e <a><a>>\"> %p;]>", "", "&e;", false },
        { "a text entity in a value", declaring ("\"0.5\""), " presetName=\"&e;\"", "", false },
        { "a text entity in text", declaring ("\"words\""), "", "<notes>&e;</notes>", false },
        { "4,600 references to 880 characters in one value", declaring ("\"" + repeated ("x", 880) + "\""),
          " presetName=\"" + repeated ("&e;", 4600) + "\"", "", false },
        { "entities declared, none used", declaring ("\"0.5\""), "", "", false },
        { "an undeclared entity in a value", "", " presetName=\"&e;\"", "", false },
        { "an undeclared entity in text", "", "", "<notes>&e;</notes>", false },
        { "undeclared entities after a long document type",
          "<!DOCTYPE r [" + repeated (" <!ELEMENT a ANY>", 20000) + "]>", "", "<notes>" + repeated ("&e;", 20000) + "</notes>", false },
        { "markup as a reference's name", "", "", "&" + repeated ("<a>", 30000) + ";", false },
        { "predefined entities and characters in a value", "<!DOCTYPE r [<!ELEMENT r ANY>]>",
          " presetName=\"" + repeated ("&lt;&#x41;&amp;", 1000) + "\"", "", true },
        { "predefined entities and characters in text", "", "", "<notes>" + repeated ("&lt;a&gt;&#65;", 10000) + "</notes>", true },
        { "percent signs and semicolons in text", "<!DOCTYPE r>", "", "<notes>%e; 100%;</notes>", true },
    };
}

// The document element as a reader's root: its tag, and what shows that the document was read.
struct ReaderRoot
{
    // tag names the document element, attributes always appear on it, and child comes before the
    // case's own content.
    juce::String tag, attributes, child;

    // Assembles the prolog, then the element with the root's attributes followed by the case's,
    // then the child and the case's content inside. For programRoot and an empty case this gives
    // the program tag with version 6 and volume 0.37, and no content.
    juce::String document (const EntityCase& c) const
    {
        return c.prolog + "<" + tag + attributes + c.attributes + ">" + child + c.content + "</" + tag + ">";
    }
};

// Volume 0.37 differs from the 0.6 that each test sets first, so reaching 0.37 shows that the
// document was read.
const ReaderRoot programRoot { PresetFormat::programTag, " version=\"6\" volume=\"0.37\"", "" };
// cablealpha 0.1 in a VALUE child is what SettingsFiles looks for to see that the file was read.
const ReaderRoot settingsRoot { "PROPERTIES", "", "<VALUE name=\"cablealpha\" val=\"0.1\"/>" };

void expectPlays (render::RenderHarness& host)
{
    host.noteOn (host.getSamplePosition(), 60);
    const auto out = host.render (4096);
    EXPECT_TRUE (render::isClean (out));
    EXPECT_GT (render::rms (out), 0.01);
}

// Only documents that parseDocument accepts are measured. A refused one yields no tree to count.
void expectWithinLimits (const juce::String& document)
{
    if (const auto read = PresetFormat::parseDocument (document))
    {
        const auto counts = countsOf (*read);
        EXPECT_LE (counts.nodes, PresetFormat::maxNodes);
        EXPECT_LE ((juce::int64) counts.names.size(), PresetFormat::maxNames);
        EXPECT_LE (counts.depth, PresetFormat::maxNesting);
    }
}
} // namespace

class EntityDocuments : public ::testing::Test
{
protected:
    ScopedTempHome home;
    // SettingsFiles builds each of its instances from this harness's config().
    render::RenderHarness host { render::PlayConfig { 44100.0, 512, 2, 2 } };

    float volume() { return host.getParameter ("volume"); }
};

TEST_F (EntityDocuments, PresetFiles)
{
    const auto file = home.getHome().getChildFile ("Outside.veskkel");
    for (const auto& c : entityCases())
    {
        SCOPED_TRACE (c.what);
        const auto text = programRoot.document (c);
        ASSERT_TRUE (file.replaceWithText (text));
        // Set to 0.6 before each load, so a value left by an earlier case cannot pass for this
        // one.
        host.setParameter ("volume", 0.6f);

        host.vesk().loadPreset (file);

        // Compared within 1e-6 and matched against c.read both ways: a case meant to be read must
        // reach 0.37, and one meant to be refused must not.
        EXPECT_EQ (std::abs (volume() - 0.37f) < 1.0e-6f, c.read);
        expectWithinLimits (text);
        expectPlays (host);
    }
}

TEST_F (EntityDocuments, HostStates)
{
    for (const auto& c : entityCases())
    {
        SCOPED_TRACE (c.what);
        const auto text = programRoot.document (c);
        const auto chunk = chunkWithText (text.toRawUTF8());
        host.setParameter ("volume", 0.6f);

        host.vesk().setStateInformation (chunk.getData(), (int) chunk.getSize());

        // A refused chunk must leave exactly the 0.6 set above.
        EXPECT_FLOAT_EQ (volume(), c.read ? 0.37f : 0.6f);
        expectPlays (host);
    }
}

TEST_F (EntityDocuments, SettingsFiles)
{
    const auto file = UserSettings::getDefaultSettingsFile();
    // The settings file must lie inside the temporary home, because the loop below writes over it
    // once for each case.
    ASSERT_TRUE (file.isAChildOf (home.getHome()));
    for (const auto& c : entityCases())
    {
        SCOPED_TRACE (c.what);
        const auto text = settingsRoot.document (c);
        // The file is read when the instance below is built, not through any load call, so it must
        // be written first.
        ASSERT_TRUE (file.replaceWithText (text));

        render::RenderHarness instance { host.config() };

        // Only a settings file that was read yields a cableAlpha of exactly 0.1.
        EXPECT_EQ (instance.vesk().settings.cableAlpha == 0.1f, c.read);
        expectWithinLimits (text);
        expectPlays (instance);
    }
}

//==============================================================================
// Inputs the fuzz targets once failed on, each through the same reader as its target.
class FuzzRegressions : public ::testing::Test
{
protected:
    ScopedTempHome home;
    render::RenderHarness host { render::PlayConfig { 44100.0, 64, 2, 2 } };

    // One note rendered for 256 samples after each input. The output must be finite, whatever the
    // input did to the state.
    void playAndExpectFinite (const juce::File& input)
    {
        host.noteOn (host.getSamplePosition(), 60);
        const auto out = host.render (256);
        EXPECT_TRUE (render::isClean (out)) << input.getFileName();
    }

    // The listing is not recursive, and it is sorted so that inputs replay in the same order each
    // run. One input's state carries into the next on the shared host.
    static juce::Array<juce::File> inputs (const char* target)
    {
        auto files = regressionsFolder (target).findChildFiles (juce::File::findFiles, false);
        files.sort();
        return files;
    }
};

TEST_F (FuzzRegressions, HostStates)
{
    for (const auto& file : inputs ("state"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Each input goes in twice: as raw chunk bytes through setStateInformation, then as text
        // through parseDocument and setStateFromXml, which receives null when the text is refused.
        host.vesk().setStateInformation (bytes.getData(), (int) bytes.getSize());
        playAndExpectFinite (file);
        host.vesk().setStateFromXml (PresetFormat::parseDocument (file.loadFileAsString()).get());
        playAndExpectFinite (file);
    }
}

TEST_F (FuzzRegressions, PresetFiles)
{
    for (const auto& file : inputs ("preset"))
    {
        // The result of loadPreset is ignored. Only the sound afterwards is checked.
        host.vesk().loadPreset (file);
        playAndExpectFinite (file);
    }
}

TEST_F (FuzzRegressions, TuningFiles)
{
    for (const auto& file : inputs ("tuning"))
    {
        // As the fuzzer reads its text, and as an instance reads the file.
        for (const auto& result : { TuningFile::parse (file.loadFileAsString()), TuningFile::load (file) })
            for (int n = 0; n < TuningFile::numNotes; ++n)
            {
                // Every one of the numNotes entries must be finite and not negative, whether or
                // not the file was accepted.
                const float pitch = result.table[(size_t) n];
                EXPECT_TRUE (std::isfinite (pitch) && pitch >= 0.0f) << file.getFileName() << " entry " << n << " = " << pitch;
            }
    }
}

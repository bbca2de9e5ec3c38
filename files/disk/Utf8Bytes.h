#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

// Bytes from outside (names the file system gives, documents) and the juce::String made of them.
// JUCE's own check of UTF-8 lets overlong forms pass, and a juce::String made from such bytes
// sizes its buffer from the decoded text, then copies the longer bytes past its end: so no
// juce::String is made from bytes from outside before isStrict has passed them.
//
// A file name need not be UTF-8 (an archive made on Windows gives Latin-1 or code page names), yet
// such a file opens and must be listed and loaded. Its name is carried in a juce::String (and so in
// a juce::File) with each byte that is not part of strict UTF-8 kept as one of the 128 code points
// U+DC80..U+DCFF (byte 0x80 + n as U+DC80 + n): strict UTF-8 never decodes to these, so the text
// gives back the name's own bytes exactly (toBytes), and a name that is UTF-8 is its plain text.
// Whoever hands such a path to the system converts it with toBytes / pathOf; whoever shows it to
// the user shows shown(), which reads those bytes as Windows-1252 (the code page those archives
// mostly use; Latin-1 where it leaves a byte undefined).
class Utf8Bytes
{
public:
    // Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, no sequence cut off.
    static bool isStrict (const char* bytes, size_t size) noexcept;

    // A file name (or path) as a text that gives its bytes back: see above.
    static juce::String fromName (const char* bytes, size_t size);
    static juce::String fromName (const char* nulTerminated);

    // The bytes a text made by fromName came from (any other text as its UTF-8).
    static std::string toBytes (const juce::String& text);

    // The bytes of the file's full path, to hand to the system.
    static std::string pathOf (const juce::File& file);

    // The text to show for a name made by fromName: each byte that was not UTF-8 as a character
    // one can read.
    static juce::String shown (const juce::String& text);

    // Whether the text holds a byte that was not UTF-8.
    static bool holdsRawBytes (const juce::String& text) noexcept;
};

// Raw file names: each input is a list of names (split at '/' and zero bytes), made as files and
// folders from their bytes in a scratch folder, then read by every reader of a folder the user
// controls (the folder reader, a folder's listing, the walk of the presets tree, the searches
// at an instance's start). Every name and every listed path must give its bytes back, show as
// strict UTF-8, and open the file it was listed for; the strict check is held to a plain decoder.

#include "FileReader.h"
#include "FolderEntries.h"
#include "PresetFiles.h"
#include "PresetFolderListing.h"
#include "Utf8Bytes.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Strict UTF-8 by its definition: each code point decoded, then refused when its form is longer
// than it needs, it is a surrogate or it lies above U+10FFFF.
bool isStrictByDefinition (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = (unsigned char) bytes[i];
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;

        if (length == 0 || i + length > bytes.size())
            return false;

        uint32_t code = length == 1 ? lead : (uint32_t) (lead & (0x7f >> length));

        for (size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }

        const uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;

        i += length;
    }

    return true;
}

bool isStrict (const juce::String& text)
{
    return Utf8Bytes::isStrict (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void check (const std::string& name)
{
    const bool strict = Utf8Bytes::isStrict (name.data(), name.size());

    if (strict != isStrictByDefinition (name))
        std::abort();

    const auto text = Utf8Bytes::fromName (name.data(), name.size());

    if (Utf8Bytes::toBytes (text) != name || Utf8Bytes::holdsRawBytes (text) == strict || ! isStrict (Utf8Bytes::shown (text)))
        std::abort();
}

const juce::File& scratch()
{
    static const juce::File folder = []
    {
        char pattern[] = "/tmp/vesk-fuzz-names-XXXXXX";
        return juce::File (juce::String (::mkdtemp (pattern)));
    }();
    return folder;
}

void empty (const juce::File& folder)
{
    nftw (folder.getFullPathName().toRawUTF8(),
          [] (const char* path, const struct stat*, int, FTW* at) { if (at->level > 0) ::remove (path); return 0; },
          16, FTW_DEPTH | FTW_PHYS);
}

void expectOpens (const juce::File& file)
{
    if (FileReader::read (file, 1 << 16).status != FileReader::Status::read)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<std::string> names (1);

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '/' || data[i] == 0)
            names.emplace_back();
        else
            names.back().push_back ((char) data[i]);
    }

    for (const auto& name : names)
        check (name);

    // Made in the folder: the first name a folder holding the rest as well, each a preset file
    // (with the extension appended when the name has none).
    const auto& top = scratch();
    empty (top);
    const int topHandle = ::open (top.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool withFolder = names.size() > 1 && ! names[0].empty() && names[0].size() < 200
                            && names[0].find_first_not_of ('.') != std::string::npos && ::mkdirat (topHandle, names[0].c_str(), 0700) == 0;
    const int inner = withFolder ? ::openat (topHandle, names[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;

    for (size_t i = withFolder ? 1 : 0; i < names.size(); ++i)
    {
        auto name = names[i];
        if (name.size() > 200 || name.find_first_not_of ('.') == std::string::npos)
            continue;
        if (! PresetFiles::hasPresetExtension (Utf8Bytes::fromName (name.data(), name.size())))
            name += ".veskkel";
        for (const int folder : { topHandle, inner })
            if (folder >= 0)
                ::close (::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }

    if (inner >= 0)
        ::close (inner);
    ::close (topHandle);

    for (FolderEntries reader (top); reader.next();)
        if (! isStrict (Utf8Bytes::shown (reader.getName())))
            std::abort();

    const PresetFolderListing listing (top);
    for (const auto& entry : listing.getPresetFiles())
        expectOpens (entry.getFile());

    for (const auto& file : PresetFiles::findPresetFiles (top, true))
        expectOpens (file);

    PresetFiles::findPresetFolders (top, true);
    PresetFiles::hasTopLevelPresetFile (top);
    PresetFiles::findDefaultPreset (top);
    return 0;
}

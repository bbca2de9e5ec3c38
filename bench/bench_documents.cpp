// Cost of reading state documents and preset and tuning files from outside, by kind of content
// and size (8 to 64 MB, the largest read; a few other sizes where a case is known). Every kind
// whose cost once grew faster than its size is here. Each case is loaded through the processor
// as a host or the preset browser would load it. Counters:
//   MB          the document's size
//   read        1 when the document was read, 0 when it was refused
//   peak_ratio  the memory the load took at its peak (resident, on top of what was there
//               before, which includes the document itself) over the document's size
// The time of one load should stay in proportion to the size: well under 2 s at 64 MB.

#include "PresetFormat.h"
#include "ScopedTempHome.h"
#include "StateDocuments.h"
#include "TuningFile.h"
#include "VeskAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <fstream>
#include <malloc.h>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace
{
constexpr juce::int64 megabyte = 1024 * 1024;

// Peak resident memory of this process since the last reset, and its current one, in bytes.
juce::int64 readStatus (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stoll (line.substr (std::string (field).size())) * 1024;
    return 0;
}

// Measures the memory one call takes at its peak: the allocator gives the memory it holds free
// back to the system (or the call would reuse it unseen), and the kernel's peak mark is set back
// to the current size.
juce::int64 peakOf (const std::function<void()>& call)
{
    malloc_trim (0);
    std::ofstream ("/proc/self/clear_refs") << "5";
    const auto before = readStatus ("VmRSS:");
    call();
    return readStatus ("VmHWM:") - before;
}

std::string repeatToSize (const std::string& head, const std::string& unit, const std::string& tail, juce::int64 size)
{
    std::string text = head;
    text.reserve ((size_t) size + 64);
    while ((juce::int64) (text.size() + unit.size() + tail.size()) <= size)
        text += unit;
    return text + tail;
}

const std::string root = "<VESK-Sola version=\"6\" volume=\"0.5\">";
const std::string rootEnd = "</VESK-Sola>";

std::string nestedHead (int levels)
{
    std::string head = root;
    for (int i = 1; i < levels; ++i)
        head += "<e>";
    return head;
}

std::string randomBytes (juce::int64 size)
{
    std::string text ((size_t) size, '\0');
    std::mt19937 random (1);
    for (auto& c : text)
        c = (char) (random() & 0xff);
    return text;
}

// A distinct attribute name for every number, in falling order (the order that costs JUCE's
// name pool most).
std::string manyNames (juce::int64 size)
{
    std::string text = "<VESK-Sola";
    text.reserve ((size_t) size + 64);
    for (int i = 9999999; (juce::int64) text.size() + 16 < size; --i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/>";
}

// A document type that declares the entity e with the given value, filled to the given size by
// repeating the unit in the value; the document element refers to e where the use says.
std::string declaringEntity (const std::string& unit, const std::string& use, juce::int64 size)
{
    const std::string tail = ">]>" + root + use + rootEnd;
    return repeatToSize ("<!DOCTYPE VESK-Sola [<!ENTITY e ", unit, tail, size);
}

// Distinct empty elements, one for each number.
std::string distinctElements (juce::int64 size)
{
    std::string text;
    text.reserve ((size_t) size + 64);
    for (int i = 0; (juce::int64) text.size() + 16 < size; ++i)
        text += "<n" + std::to_string (i) + "/>";
    return text;
}

struct Kind
{
    const char* name;
    std::function<std::string (juce::int64)> make;
};

const Kind kinds[] = {
    { "references in an attribute", [] (auto n) { return repeatToSize ("<VESK-Sola version=\"6\" presetName=\"", "abcdefgh&lt;", "\"/>", n); } },
    { "references in text", [] (auto n) { return repeatToSize (root + "<notes>", "abcdefgh&lt;", "</notes>" + rootEnd, n); } },
    { "entity references", [] (auto n) { return repeatToSize ("<!DOCTYPE VESK-Sola [<!ENTITY e \"0.5\">]>" + root + "<notes>", "&e;", "</notes>" + rootEnd, n); } },
    { "entity of nested markup", [] (auto n) { return declaringEntity ("<a>", "&e;", n); } },
    { "entity of many elements", [] (auto n) { return declaringEntity ("<a/>", "&e;&e;&e;", n); } },
    { "entity of many names",
      [] (auto n) { return "<!DOCTYPE VESK-Sola [<!ENTITY e " + distinctElements (n - 128) + ">]>" + root + "&e;" + rootEnd; } },
    { "entity references in an attribute",
      [] (auto n) { return repeatToSize ("<!DOCTYPE VESK-Sola [<!ENTITY e \"" + std::string (880, 'x') + "\">]><VESK-Sola version=\"6\" presetName=\"",
                                         "&e;", "\"/>", n); } },
    { "undeclared entity references", [] (auto n) { return repeatToSize (root + "<notes>", "&e;", "</notes>" + rootEnd, n); } },
    { "document type without entities", [] (auto n) { return repeatToSize ("<!DOCTYPE VESK-Sola [", "<!ELEMENT a ANY>", "]>" + root + rootEnd, n); } },
    { "processing instructions", [] (auto n) { return repeatToSize (root, "<?a?>", rootEnd, n); } },
    { "comments", [] (auto n) { return repeatToSize (root, "<!-- c -->", rootEnd, n); } },
    { "deep nesting, end tag without '>'", [] (auto n) { return repeatToSize (nestedHead (PresetFormat::maxNesting) + "</", "x", "", n); } },
    { "deep nesting, comments without end", [] (auto n) { return repeatToSize (nestedHead (PresetFormat::maxNesting), "<!--", "", n); } },
    { "many elements", [] (auto n) { return repeatToSize (root, "<a/>", rootEnd, n); } },
    { "many attributes", [] (auto n) { return repeatToSize ("<VESK-Sola", " a=\"\"", "/>", n); } },
    { "many names", [] (auto n) { return manyNames (n); } },
    { "one long text", [] (auto n) { return repeatToSize (root + "<notes>", "abcdefgh", "</notes>" + rootEnd, n); } },
    { "one long CDATA section", [] (auto n) { return repeatToSize (root + "<![CDATA[", "abcdefgh", "]]>" + rootEnd, n); } },
    { "text that is not UTF-8", [] (auto n) { return repeatToSize (root + "<notes>", "abc\x80\xe9", "</notes>" + rootEnd, n); } },
    { "random bytes", [] (auto n) { return randomBytes (n); } },
};

struct Instance
{
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    VeskAudioProcessor processor;
};

Instance& instance()
{
    static Instance shared;
    return shared;
}

void reportSize (benchmark::State& state, juce::int64 size, bool read, juce::int64 peak)
{
    state.counters["MB"] = (double) size / (double) megabyte;
    state.counters["read"] = read ? 1.0 : 0.0;
    state.counters["peak_ratio"] = (double) peak / (double) size;
}

void loadHostState (benchmark::State& state, const Kind* kind)
{
    auto& processor = instance().processor;
    const auto size = state.range (0) * megabyte / 16;
    const auto text = kind->make (size);
    const auto chunk = StateDocuments::hostChunk (text.data(), text.size());
    const bool read = PresetFormat::readHostState (chunk.getData(), (int) chunk.getSize()) != nullptr;

    juce::int64 peak = 0;
    for (auto _ : state)
        peak = std::max (peak, peakOf ([&] { processor.setStateInformation (chunk.getData(), (int) chunk.getSize()); }));

    reportSize (state, size, read, peak);
}

// The document written to a file of the given name, then loaded by the call; "read" tells
// whether the reader read it.
void loadFile (benchmark::State& state, const Kind* kind, const char* name,
               const std::function<bool (const juce::File&)>& reads, const std::function<void (const juce::File&)>& load)
{
    const auto file = instance().home.getHome().getChildFile (name);
    {
        const auto text = kind->make (state.range (0) * megabyte / 16);
        file.replaceWithData (text.data(), text.size());
    }
    const bool read = reads (file);

    juce::int64 peak = 0;
    for (auto _ : state)
        peak = std::max (peak, peakOf ([&] { load (file); }));

    reportSize (state, file.getSize(), read, peak);
    file.deleteFile();
}

void loadPresetFile (benchmark::State& state, const Kind* kind)
{
    loadFile (state, kind, "Large.veskkel", [] (const juce::File& f) { return PresetFormat::readDocumentFile (f) != nullptr; },
              [] (const juce::File& f) { instance().processor.loadPreset (f); });
}

void loadTuningFile (benchmark::State& state, const Kind* kind)
{
    loadFile (state, kind, "Large.tun", [] (const juce::File& f) { return TuningFile::load (f).ok; },
              [] (const juce::File& f) { instance().processor.loadTuning (f); });
}

// The tuning reader on text of any size (a file is read up to TuningFile::maxFileSize).
void parseTuningText (benchmark::State& state, const Kind* kind)
{
    const auto size = state.range (0) * megabyte / 16;
    const auto text = juce::String::fromUTF8 (kind->make (size).c_str());

    juce::int64 peak = 0;
    for (auto _ : state)
        peak = std::max (peak, peakOf ([&] { benchmark::DoNotOptimize (TuningFile::parse (text)); }));

    reportSize (state, size, true, peak);
}

const Kind tuningKinds[] = {
    { "one word repeated on a line", [] (auto n) { return repeatToSize ("[Tuning]\n", "note", " 60=6050\n", n); } },
    { "many note lines", [] (auto n) { return repeatToSize ("[Exact Tuning]\n", "note 60 = 6050.5\r\n", "", n); } },
    { "empty lines", [] (auto n) { return repeatToSize ("[Tuning]\n", "\n", "", n); } },
};

// Sizes in sixteenths of a megabyte: 8, 16, 32, 64 MB and the cases the issue measured.
void sizes (benchmark::internal::Benchmark* b, std::initializer_list<int> extraMegabytes = {})
{
    for (int mb : { 8, 16, 32, 64 })
        b->Arg (mb * 16);
    for (int mb : extraMegabytes)
        b->Arg (mb * 16);
    b->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
}

[[maybe_unused]] const bool registered = []
{
    for (const auto& kind : kinds)
    {
        const std::string name = kind.name;
        auto* b = benchmark::RegisterBenchmark (("host state: " + name).c_str(), loadHostState, &kind);
        if (name == "references in an attribute")
            sizes (b, { 50 });
        else if (name == "processing instructions")
            sizes (b->Arg (16), {});   // 1 MB
        else
            sizes (b);
    }

    auto presetFile = [] (const std::string& name, std::initializer_list<int> extraMegabytes = {})
    {
        for (const auto& kind : kinds)
            if (name == kind.name)
                sizes (benchmark::RegisterBenchmark (("preset file: " + name).c_str(), loadPresetFile, &kind), extraMegabytes);
    };
    presetFile ("references in an attribute", { 65 });
    presetFile ("processing instructions");
    presetFile ("text that is not UTF-8");
    presetFile ("entity of nested markup");
    presetFile ("entity references in an attribute");

    for (const auto& kind : tuningKinds)
    {
        benchmark::RegisterBenchmark ((std::string ("tuning file: ") + kind.name).c_str(), loadTuningFile, &kind)
            ->Arg (4 * 16)->Arg (64 * 16)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
        sizes (benchmark::RegisterBenchmark ((std::string ("tuning text: ") + kind.name).c_str(), parseTuningText, &kind));
    }
    return true;
}();
} // namespace

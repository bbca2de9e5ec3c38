// vesk-snapshot: renders editor views headless (Component::createComponentSnapshot) and writes
// each as <out>/<name>-1.0.png and <name>-0.75.png.
//
//   vesk-snapshot [--out DIR] [--scale S ...] [--area X,Y,W,H] [--list] [name ...]
//
// The instrument is made as a host makes it (createPluginFilter), with HOME and XDG_CONFIG_HOME
// pointed at a temporary folder so that no settings or presets of the user are read or written.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AtomicFileWriter.h"
#include "SnapshotRegistration.h"
#include "VeskAudioProcessor.h"
#include "VeskLookAndFeel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The plugin's own factory function, declared here so that render can build each processor the way
// a host would; the result is cast to VeskAudioProcessor because every view factory takes that
// type.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Printed to stdout with exit code 0 for --help, and to stderr with exit code 2 for an unknown
// option, a bad --scale or --area value, or an option given without its value.
const char* const usage =
    "usage: vesk-snapshot [--out DIR] [--scale S ...] [--list] [name ...]\n"
    "  --out DIR   folder for the PNG files (default: build-shots)\n"
    "  --scale S   render at this scale (0.1..8) instead of 1.0 and 0.75; may be repeated\n"
    "  --area X,Y,W,H  render only this part of each view (view pixels), e.g. to zoom in\n"
    "  --list      print the names of the views and stop\n"
    "  name        a view to render; without names every view is rendered\n";


// Encodes the PNG straight into the AtomicFileWriter and calls commit only when encoding
// succeeded, so the result is true only when both steps worked.
bool writePng (const juce::Image& image, const juce::File& file)
{
    AtomicFileWriter out (file);
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out) && out.commit();
}

// The default scale is spelled "1.0" explicitly, so that its files always end in -1.0.png; any
// other scale uses juce::String's float text, e.g. 0.75 gives name-0.75.png.
juce::String scaleText (float scale)
{
    return scale == 1.0f ? "1.0" : juce::String (scale);
}

// Builds a fresh processor for each view, so no view sees state left by another. Returns the
// number of failures: 1 when the factory gave no usable component, otherwise the number of scales
// whose PNG could not be written.
int render (const SnapshotRegistration::Entry& entry, const juce::File& outDir, const std::vector<float>& scales,
            juce::Rectangle<int> area)
{
    std::unique_ptr<VeskAudioProcessor> processor (static_cast<VeskAudioProcessor*> (createPluginFilter()));
    auto component = entry.factory (*processor);
    // A null component, or one with zero width or height, counts as one failure and writes no file
    // for any scale.
    if (component == nullptr || component->getWidth() <= 0 || component->getHeight() <= 0)
    {
        std::fprintf (stderr, "vesk-snapshot: view \"%s\" made no component of a size\n", entry.name.toRawUTF8());
        return 1;
    }

    int failures = 0;
    for (const float scale : scales)
    {
        // An --area is clipped to the view, e.g. 1000,0,300,40 on the 1136 x 40 toolbar becomes
        // 1000,0,136,40; an empty area means the whole view.
        const auto bounds = area.isEmpty() ? component->getLocalBounds() : area.getIntersection (component->getLocalBounds());
        // Children are included, and scale multiplies the pixel size, e.g. the 1136 x 40 toolbar
        // at 0.75 gives an 852 x 30 image.
        const auto image = component->createComponentSnapshot (bounds, true, scale);
        const auto file = outDir.getChildFile (entry.name + "-" + scaleText (scale) + ".png");
        if (writePng (image, file))
        {
            std::printf ("%s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
        }
        else
        {
            std::fprintf (stderr, "vesk-snapshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
        }
    }

    // An editor deletes itself through the processor's bookkeeping; the view goes first.
    component.reset();
    processor.reset();
    return failures;
}
} // namespace

int main (int argc, char** argv)
{
    // Relative paths, both this default and the --out value, are resolved against the working
    // directory at start-up.
    juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile ("build-shots");
    juce::StringArray names;
    bool list = false;
    std::vector<float> scales;
    juce::Rectangle<int> area;

    // Options are read in order. An option that needs a value but comes last fails its own test,
    // falls through to the startsWith ("-") branch and is rejected with the usage text.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--out" && i + 1 < argc)
            outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--scale" && i + 1 < argc)
        {
            const float scale = juce::String (argv[++i]).getFloatValue();
            // The negated range test also refuses NaN, and text that is not a number parses as 0
            // and is refused as well.
            if (! (scale >= 0.1f && scale <= 8.0f))
            {
                std::fputs (usage, stderr);
                return 2;
            }
            scales.push_back (scale);
        }
        else if (arg == "--area" && i + 1 < argc)
        {
            // Exactly four comma-separated tokens are required; a token that is not a number
            // becomes 0.
            const auto numbers = juce::StringArray::fromTokens (argv[++i], ",", {});
            if (numbers.size() != 4)
            {
                std::fputs (usage, stderr);
                return 2;
            }
            // A zero width or height makes the area empty, which render treats as the whole view.
            area = { numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue() };
        }
        else if (arg == "--list")
            list = true;
        else if (arg == "--help" || arg.startsWith ("-"))
        {
            std::fputs (usage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        }
        else
            names.add (arg);
    }

    // Any --scale replaces both default scales rather than adding to them.
    if (scales.empty())
        scales = { 1.0f, 0.75f };

    // --list takes effect only after every argument has been parsed, so any view names given with
    // it are ignored.
    const auto all = SnapshotRegistration::getAll();
    if (list)
    {
        for (const auto& entry : all)
            std::printf ("%s\n", entry.name.toRawUTF8());
        return 0;
    }

    std::vector<SnapshotRegistration::Entry> chosen;
    // Every name is checked before anything renders, so one unknown name stops the whole run with
    // exit code 2. A name given twice renders twice.
    for (const auto& name : names)
    {
        auto found = std::find_if (all.begin(), all.end(), [&] (const auto& e) { return e.name == name; });
        if (found == all.end())
        {
            std::fprintf (stderr, "vesk-snapshot: no view named \"%s\" (--list shows them)\n", name.toRawUTF8());
            return 2;
        }
        chosen.push_back (*found);
    }
    if (names.isEmpty())
        chosen = all;

    // The output folder is made before the home folder and the GUI, so a bad --out fails early
    // with exit code 1.
    if (! outDir.createDirectory())
    {
        std::fprintf (stderr, "vesk-snapshot: cannot create %s\n", outDir.getFullPathName().toRawUTF8());
        return 1;
    }

    // A throw-away home: the instrument unpacks its factory bank and writes its settings there.
    const auto home = juce::File::createTempFile ("vesk-snapshot-home");
    // createTempFile only picks an unused name; createDirectory turns it into a folder. Both
    // variables are set before the GUI starts and before any processor exists.
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    int failures = 0;
    {
        // The scope keeps the JUCE GUI and message manager alive across all renders and shuts them
        // down before the home folder is deleted.
        juce::ScopedJuceInitialiser_GUI gui;
        // What the editor installs: every view draws (and finds its fonts) through it.
        juce::LookAndFeel::setDefaultLookAndFeel (VeskLookAndFeel::getShared());

        for (const auto& entry : chosen)
            failures += render (entry, outDir, scales, area);

        // The default look-and-feel is cleared while the GUI is still initialised.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    home.deleteRecursively();
    // Exit code 1 when any view or file failed; argument errors already returned 2.
    return failures == 0 ? 0 : 1;
}

/*
 * Runs xmllint as a child process and turns its output and exit code into a complaint, empty on
 * success.
 */
#include "StrictXml.h"

juce::String strictXmlComplaint (const juce::File& file)
{
    juce::ChildProcess lint;

    if (! lint.start (juce::StringArray { "xmllint", "--noout", file.getFullPathName() },
                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "xmllint could not be started";

    // Read before waiting, so a child filling its output pipe cannot stall the wait.
    const auto said = lint.readAllProcessOutput();

    if (! lint.waitForProcessToFinish (60 * 1000))
    {
        lint.kill();
        return "xmllint did not end";
    }

    return lint.getExitCode() == 0 ? juce::String() : "xmllint: " + said;
}

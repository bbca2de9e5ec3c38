#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Stands in for the desktop's file manager while it lives: an "xdg-open" first on PATH that
// records how many arguments it got and the first one, so a test sees exactly what reached the
// program (no shell between). PATH is restored afterwards.
class FakeFileManager
{
public:
    explicit FakeFileManager (const juce::File& folder)
        : bin (folder.getChildFile ("bin")),
          record (folder.getChildFile ("args.txt")),
          savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        bin.createDirectory();
        const auto opener = bin.getChildFile ("xdg-open");
        const auto path = record.getFullPathName();
        installed = opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + path + ".tmp\"\n"
                                            "mv \"" + path + ".tmp\" \"" + path + "\"\n",
                                            false, false, "\n")
                    && opener.setExecutePermission (true);
        setenv ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    }

    ~FakeFileManager() { setenv ("PATH", savedPath.toRawUTF8(), 1); }

    bool isInstalled() const noexcept { return installed; }

    // "<number of arguments>|<first argument>", once the program has run (it is not waited
    // for); empty when it has not run within five seconds.
    juce::String waitForArguments() const
    {
        for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        return record.loadFileAsString();
    }

private:
    juce::File bin, record;
    juce::String savedPath;
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (FakeFileManager)
};

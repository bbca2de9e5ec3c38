#include "ScopedTempHome.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

ScopedTempHome::ScopedTempHome()
    : savedHome (save ("HOME")),
      savedXdg (save ("XDG_CONFIG_HOME"))
{
    // mkdtemp creates the folder atomically: tests run in parallel processes must never share one.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("vesk-home-XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) != nullptr)
        home = juce::File (juce::String (pattern));
    else
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vesk-home-", "", false);
    home.createDirectory();
    getConfigHome().createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", getConfigHome().getFullPathName().toRawUTF8(), 1);
}

ScopedTempHome::~ScopedTempHome()
{
    restore (savedHome);
    restore (savedXdg);

    // Folders a test made read-only must become writable again to be deleted. Walked by the
    // entries' own bytes: JUCE's iterator makes a juce::String of every name, and a test's name
    // with an overlong UTF-8 form would overrun its buffer.
    nftw (home.getFullPathName().toRawUTF8(),
          [] (const char* path, const struct stat* info, int type, FTW*)
          {
              if (type == FTW_D || type == FTW_DNR)
                  ::chmod (path, (info->st_mode & 07777) | S_IRWXU);
              return 0;
          },
          16, FTW_PHYS);

    // Every kind of entry, sockets and FIFOs too: JUCE's iterator lists only files and folders,
    // so a test's socket kept the folder in /tmp for good.
    nftw (home.getFullPathName().toRawUTF8(),
          [] (const char* path, const struct stat*, int, FTW*) { std::remove (path); return 0; },
          16, FTW_DEPTH | FTW_PHYS);
}

void ScopedTempHome::unsetXdgConfigHome()
{
    unsetenv ("XDG_CONFIG_HOME");
}

ScopedTempHome::SavedVariable ScopedTempHome::save (const char* name)
{
    SavedVariable saved;
    saved.name = name;

    if (const char* value = std::getenv (name))
    {
        saved.wasSet = true;
        saved.value = juce::String::fromUTF8 (value);
    }

    return saved;
}

void ScopedTempHome::restore (const SavedVariable& saved)
{
    if (saved.wasSet)
        setenv (saved.name.toRawUTF8(), saved.value.toRawUTF8(), 1);
    else
        unsetenv (saved.name.toRawUTF8());
}

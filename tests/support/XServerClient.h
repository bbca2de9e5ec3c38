#pragma once

#include <gtest/gtest.h>

/** A second client of the test's X server, as a window manager is one. Registered as a test
    environment by the tests that open real windows.

    A bare X server without a window manager lacks the window-manager atoms, and JUCE sets window
    properties with some of them unchecked, which the server answers with a fatal error. This
    client creates them before JUCE connects and keeps them alive (the server forgets its atoms
    when its last client leaves). Without a display it does nothing. */
class XServerClient : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    /** Sets the size of a window (an X window id, as a JUCE peer's native handle gives it) from
        outside the program, as a window manager does when the user drags the window's border.
        False without a connection. */
    bool resizeWindow (void* nativeHandle, int width, int height);

private:
    void* library = nullptr;
    void* display = nullptr;
};

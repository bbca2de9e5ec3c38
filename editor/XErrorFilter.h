#pragma once

/** Keeps the X errors of the plug-in's own display connection from the host's X error handler.

    In a plug-in, JUCE talks to the X server through a connection of its own and installs no X
    error handler (it does so only in a Standalone application). Xlib has one error handler for
    the whole process: the host's, and GDK's ends the process on an error it did not expect. Some
    of JUCE's requests fail through no fault of the program: when a host closes the editor's
    window, the host's window and the window manager's frame around it are gone from the server
    while JUCE still has events about them to handle, and what it asks about them (the windows
    above its own, on a focus-out) comes back with BadWindow.

    install() puts a handler in front of the current one that drops the errors of JUCE's
    connection and hands every other error to the handler it replaced. It stays until JUCE closes
    that connection (its window system shut down once the module's last instance is gone), so the
    errors that arrive after an editor has closed are dropped too; then the replaced handler is
    put back, if ours is still the current one (another handler set since then stays, and ours,
    if that one calls it, keeps handing errors on). When the module is unloaded with our handler
    still current, the unloading puts the replaced one back: an unloaded plug-in leaves no handler
    of its own behind.

    Xlib's I/O error handler is left to the host: an I/O error means the connection to the server
    is lost, the host's with it, and Xlib ends the process after any such handler.

    Message thread only. Does nothing in a Standalone application, whose JUCE has handlers of its
    own, nor without an X display. */
class XErrorFilter
{
public:
    /** Filters the errors of JUCE's display connection from now until JUCE closes it, opening it
        if it is not open yet. Any number of calls: the first one for a connection installs. */
    static void install();

private:
    XErrorFilter() = delete;
};

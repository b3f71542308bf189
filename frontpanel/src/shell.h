// shell.h - what the shell's source files share beyond ardwin.h.
#pragma once

#include "ardwin.h"

// True from the press of Exit (or the main window's close) until the next
// start-up. Loops that run inside a callback check it: QuitUserInterface only
// takes effect once control is back in the event loop.
bool exitRequested();

// The not-connected look of the main panel after a session ends or a
// connection fails: session controls dimmed, LED rows off and dimmed,
// direction texts hidden (and emptied with clearDirectionTexts), connection
// LED off. The main panel's own dimming is left as it is.
void showNotConnected(bool clearDirectionTexts);

// Closes a child panel that dimmed the main panel while it was open:
// discards it, clears its handle, makes the main panel operable again.
void closeMainChildPanel(int *panelHandle);

// Shows or hides the six direction texts, port 0 first.
void setDirectionTextsVisible(bool visible);

// Reads one entry of the module's error queue into code and message (room
// for MORVEK_RESPONSE_BUFFER_SIZE characters) and passes the status to
// setError; on failure shows failureMessage and returns false.
bool readErrorQueue(ViInt32 *code, ViChar message[], const char *failureMessage);

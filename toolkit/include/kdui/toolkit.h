// kdui/toolkit.h - a small panel-based user-interface toolkit over Qt 6 Widgets.
//
// Panels come from a resource file (a Qt binary resource holding one Qt
// Designer .ui file per panel, see kdui_add_resource() in
// toolkit/KdUi.cmake). Panels and controls are addressed by integer handles
// and ids; controls are bound to callbacks by name (the "callback" property
// of a widget in the .ui file). Every operation returns a negative UiError on
// failure (bad handle, bad id, wrong kind of control) and never crashes.
#pragma once

#include <cstddef>
#include <initializer_list>

// ---- callbacks ------------------------------------------------------------

// Control callback and panel callback share one signature: panel, control (0
// for a panel callback), event, callback data, two event words. Returns 0.
using UiCallback = int (*)(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

enum UiEvent {
  EVENT_NONE = 0,
  EVENT_COMMIT = 1,       // button pressed, ring or toggle changed, Enter in a text entry,
                          // a list row double-clicked or Enter on the current one
  EVENT_VAL_CHANGED = 2,  // list box row changed by the user
  EVENT_LEFT_CLICK = 3,   // left click on a panel's background (panel callback)
  EVENT_CLOSE = 4,        // the user closes a panel that has no close control (panel callback):
                          // title-bar close, the window manager's close key, Escape on a child panel
};

// Names that .ui files may use in their "callback" properties. Each source
// file of a program registers its own callbacks:
//   static const UiCallbackRegistrar registrar{{"Connect", Connect}, {"Cancel", Cancel}};
struct UiCallbackBinding {
  const char *name;
  UiCallback function;
};
class UiCallbackRegistrar {
 public:
  UiCallbackRegistrar(std::initializer_list<UiCallbackBinding> bindings);
};

// ---- errors -----------------------------------------------------------------

enum UiError {
  UIE_NO_ERROR = 0,
  UIE_NOT_INITIALIZED = -1,   // InitUserInterface has not run
  UIE_BAD_PANEL = -2,         // not a panel handle (never loaded, or discarded)
  UIE_BAD_CONTROL = -3,       // no control with that id on the panel
  UIE_BAD_ATTRIBUTE = -4,     // attribute or value does not apply to that control
  UIE_BAD_INDEX = -5,         // list or text box index out of range
  UIE_FILE = -6,              // resource file missing or unreadable
  UIE_BAD_RESOURCE = -7,      // no such panel in the file, or the panel is malformed
  UIE_UNKNOWN_CALLBACK = -8,  // the file names a callback nobody registered
  UIE_DISPLAY = -9,           // the panel could not be shown
};

// ---- attributes and values ----------------------------------------------------

enum UiAttribute {
  ATTR_DIMMED = 1,          // panel or control: 1 cannot be operated, 0 operable
  ATTR_VISIBLE = 2,         // control: 1 shown, 0 hidden
  ATTR_CTRL_MODE = 3,       // control: VAL_HOT (user can operate) or VAL_INDICATOR
  ATTR_DFLT_VALUE = 4,      // control: value that DefaultPanel restores (integer controls)
  ATTR_ON_COLOR = 5,        // LED: colour when on
  ATTR_OFF_COLOR = 6,       // LED: colour when off
  ATTR_TEXT_BGCOLOR = 7,    // any control: background colour of its text (status elements)
  ATTR_TEXT_COLOR = 8,      // any control: colour of its text
  ATTR_WINDOW_BUTTONS = 9,  // panel: VAL_WINDOW_* flags of the title bar
  ATTR_SIZABLE = 10,        // panel: 1 the user may resize it, 0 fixed size
  ATTR_TITLE = 11,          // panel: window title (text: the char overloads below)
};

enum UiValue {
  VAL_INDICATOR = 0,
  VAL_HOT = 1,
  VAL_AUTO_CENTER = -1,    // SetPanelPos: centre in the parent (or the screen)
  VAL_BESIDE_PARENT = -2,  // SetPanelPos: beside the parent (right, else left) when the
                           // screen has room for it there, else centred in the parent
};

// Flags of ATTR_WINDOW_BUTTONS.
enum UiWindowButtons {
  VAL_WINDOW_CLOSE_BUTTON = 1,
  VAL_WINDOW_MAXIMIZE_BUTTON = 2,
  VAL_WINDOW_HELP_BUTTON = 4,
  VAL_WINDOW_MINIMIZE_BUTTON = 8,
};

// Colours are 0xRRGGBB.
constexpr int MakeColor(int red, int green, int blue) { return ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF); }

// ---- life cycle ---------------------------------------------------------------------

// Creates the application object if the program has none yet. Returns 0.
int InitUserInterface(int *argc, char **argv);
// Dispatches events and callbacks until QuitUserInterface; returns its code.
int RunUserInterface();
int QuitUserInterface(int returnCode);
// Processes the events pending now (wait 0) or waits for one (wait 1), running
// their callbacks as usual. Returns EVENT_COMMIT and the commit's panel and
// control when one of the processed events was a commit, else EVENT_NONE.
int GetUserEvent(int wait, int *panel, int *control);

// Busy cursor. While a callback runs, the toolkit shows the busy cursor (and
// first brings every window's painting up to date, running no callback), so
// a long driver call never looks like a hung program. It yields to the normal
// cursor while a MessagePopup waits for the user, and for the rest of a
// callback once that callback takes events itself with GetUserEvent (the
// panels are operable then). SetWaitCursor(1) asks for the same busy cursor
// outside callbacks (start-up work before the event loop); 0 ends that.
int SetWaitCursor(int busy);

// Runs work(data) on a helper thread and returns once it has finished, for a
// call that may block for seconds (an instrument that does not answer).
// Meanwhile the windows keep being painted and the busy cursor is shown, and
// user input (keys, mouse, wheel, a window's close) is dropped, not queued:
// nothing the user does during the call acts after it. No callback runs
// and no timer fires meanwhile. Made while the normal cursor shows (a
// callback that takes events itself, as a polling loop), a call gets all
// this only once it has lasted 200 ms, so that short calls neither flicker
// the cursor nor cost more than themselves. work must not call the toolkit.
// Returns 0, or UIE_NOT_INITIALIZED after running work on the calling thread.
int RunBlockingCall(void (*work)(void *data), void *data);
// Whether a RunBlockingCall is in progress (for tests and diagnostics).
int BlockingCallRunning();

// ---- panels -----------------------------------------------------------------------

// Loads panel `panelResourceId` of `fileName` (relative names are looked up
// beside the executable, then in the working directory). parent 0 makes a
// top-level panel; otherwise the panel belongs to that parent and is
// discarded with it. Returns the new handle (> 0) or a UiError.
int LoadPanel(int parentPanel, const char *fileName, int panelResourceId);
int DisplayPanel(int panel);  // shows and raises it
int HidePanel(int panel);
int DiscardPanel(int panel);  // destroys it, its controls and its child panels
int SetPanelPos(int panel, int top, int left);
int SetPanelAttribute(int panel, int attribute, int value);
int GetPanelAttribute(int panel, int attribute, int *value);
// Text attributes (ATTR_TITLE); the integer forms refuse them and these refuse
// the others with UIE_BAD_ATTRIBUTE. Copies at most size - 1 characters.
int SetPanelAttribute(int panel, int attribute, const char *text);
int GetPanelAttribute(int panel, int attribute, char *text, std::size_t size);
int DefaultPanel(int panel);  // every control back to its default value

// ---- controls ------------------------------------------------------------------------

// Integer value: LEDs and toggles 0/1, numerics, rings (the item's value).
int SetCtrlVal(int panel, int control, int value);
// Text value: text entries, text indicators, labels, text boxes (whole text).
int SetCtrlVal(int panel, int control, const char *text);
int GetCtrlVal(int panel, int control, int *value);
int GetCtrlVal(int panel, int control, short *value);
// Copies at most size - 1 characters and a terminator.
int GetCtrlVal(int panel, int control, char *text, std::size_t size);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int GetCtrlAttribute(int panel, int control, int attribute, int *value);
int SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);

// ---- list boxes and rings --------------------------------------------------------------
// Labels may contain ESC "p" n "l": the text after it starts left-aligned at
// pixel column n of the row.

int ClearListCtrl(int panel, int control);
int InsertListItem(int panel, int control, int index, const char *label, int value);  // -1 appends
int ReplaceListItem(int panel, int control, int index, const char *label, int value);
int GetNumListItems(int panel, int control, int *count);
// Selected row (-1 when none). SetCtrlIndex raises no event.
int GetCtrlIndex(int panel, int control, int *index);
int SetCtrlIndex(int panel, int control, int index);

// ---- text boxes --------------------------------------------------------------------------

int GetNumTextBoxLines(int panel, int control, int *count);
int ResetTextBox(int panel, int control, const char *text);
int InsertTextBoxLine(int panel, int control, int index, const char *text);  // -1 appends
int DeleteTextBoxLine(int panel, int control, int index);
int GetTextBoxLine(int panel, int control, int index, char *text, std::size_t size);

// ---- messages ---------------------------------------------------------------------------

// Modal box with one OK button; returns when the user dismisses it.
int MessagePopup(const char *title, const char *message);
// Modal file dialog asking for the name of a file to save to, starting at
// defaultName. Returns 1 with the chosen path in path (at most size - 1
// characters; a longer one counts as cancelled), 0 when the user cancels.
int FileSavePopup(const char *title, const char *defaultName, char *path, std::size_t size);

// kdui/testing.h - drive toolkit panels from tests as a user would, and render
// them to pictures. Works on Qt's offscreen platform (no display needed).
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kdui::testing {

struct Popup {
  std::string title;
  std::string text;
};

// While a watcher lives, every MessagePopup box is recorded once it is on
// screen and then dismissed by clicking its OK button, as a user would.
// Watchers may nest; the newest one records and dismisses.
class PopupWatcher {
 public:
  PopupWatcher();
  ~PopupWatcher();
  PopupWatcher(const PopupWatcher &) = delete;
  PopupWatcher &operator=(const PopupWatcher &) = delete;
  const std::vector<Popup> &popups() const;
  std::vector<std::string> texts() const;  // just the messages, in order
  void clear();

 private:
  class Filter;
  Filter *filter_;
};

// While one lives, FileSavePopup opens no dialog and returns `path` as the
// user's choice ("" answers as a cancel). Answers may nest; the newest one
// answers.
class FileSaveAnswer {
 public:
  explicit FileSaveAnswer(std::string path);
  ~FileSaveAnswer();
  FileSaveAnswer(const FileSaveAnswer &) = delete;
  FileSaveAnswer &operator=(const FileSaveAnswer &) = delete;
  // The title and default name the last popup was asked with.
  const std::string &askedTitle() const { return title_; }
  const std::string &askedDefault() const { return default_; }

 private:
  friend struct FileSaveAnswerAccess;
  std::string path_, title_, default_;
  FileSaveAnswer *previous_;
};

// The Qt widgets behind handles (nullptr for a bad handle or id).
QWidget *panelWidget(int panel);
QWidget *controlWidget(int panel, int control);

// User actions. Each sends real mouse or key events to the widget, so a
// dimmed or indicator-only control ignores them just as it would for a user.
void click(int panel, int control);                              // button, toggle, LED
void chooseRingItem(int panel, int control, int itemIndex);      // ring / selector: commit
void selectListRow(int panel, int control, int row);             // list box: value changed
void doubleClickListRow(int panel, int control, int row);        // list box: value changed, commit
void typeText(int panel, int control, const std::string &text);  // replaces the text
void pressEnter(int panel, int control);
void clickPanelBackground(int panel);
void closeFromTitleBar(int panel);          // also what the window manager's close key (Alt+F4) sends
void pressEscape(int panel);                // to the panel's focused control, or the panel itself
void openRingList(int panel, int control);  // the drop-down list of a ring, as a click on it opens it

// Toolkit state as the user sees it.
bool isPanelVisible(int panel);
bool isDimmed(int panel, int control);  // the control, or a dimmed panel that holds it
bool isVisible(int panel, int control);
bool isRingListOpen(int panel, int control);
int ledColor(int panel, int control);  // colour the LED shows now, 0xRRGGBB
std::vector<std::string> textBoxLines(int panel, int control);
std::vector<std::string> listLabels(int panel, int control);
// Whether line `line` of a text box lies within its visible area now.
bool isTextBoxLineShown(int panel, int control, int line);
// Whether the toolkit's busy cursor is shown now.
bool busyCursorShown();
// How long a blocking call (RunBlockingCall) made while the normal cursor
// shows waits before showing the busy one; 0 shows it at once, so that a
// test under virtual time sees it on the call's first sleep.
void setBusyCursorDelay(int milliseconds);
// The control that has the keyboard focus in the panel (0 when none).
int focusedControl(int panel);

// Renders a panel (as shown on screen) to a PNG file. Returns 0 or a UiError.
int renderPanelToPng(int panel, const std::string &path);

// Input through the display server (Qt's xcb platform, under a window
// manager): xdotool's synthetic keys and clicks go where the X server and
// the window manager send them, as a user's would. Each returns false when
// xdotool failed or did not end within 5 s.
namespace display {
// Waits up to `milliseconds` (running events) until the panel's window is
// the active one, as the window manager decides.
bool waitUntilActive(int panel, int milliseconds = 5000);
// Presses keys, xdotool names separated by spaces ("Escape", "alt+Down").
bool pressKeys(const std::string &keys);
// What `xprop -id <window> <property>` prints for the panel's window (of the
// client window: the one the window manager manages), "" when it fails.
std::string windowProperty(int panel, const std::string &property);
// Types text into whatever has the focus.
bool typeKeys(const std::string &text);
// A left click in the middle of the control, at its place on the screen.
bool click(int panel, int control);
// Runs events until `done` holds or `milliseconds` pass; then false.
bool waitFor(const std::function<bool()> &done, int milliseconds = 5000);
// Runs events for `milliseconds`, for what arrives after a key that should
// change nothing.
void settle(int milliseconds = 300);
}  // namespace display

}  // namespace kdui::testing

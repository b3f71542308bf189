// state.h - the toolkit's tables of panels and controls (internal).
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kdui/toolkit.h"

namespace kdui::detail {

// Set by kdui::testing::FileSaveAnswer: answers FileSavePopup without a
// dialog. Returns false for a cancel.
struct FileSaveOverride {
  bool (*answer)(void *context, const char *title, const char *defaultName, std::string *path);
  void *context;
};
extern FileSaveOverride fileSaveOverride;

// What each kind does is its row in kinds.cpp, in this order.
enum class Kind {
  Button,     // QPushButton: commit on click
  Toggle,     // checkable QAbstractButton: 0/1, commit on user change
  Led,        // KdLed
  Ring,       // QComboBox
  List,       // QListWidget
  TextBox,    // QPlainTextEdit
  TextEntry,  // QLineEdit
  Label,      // QLabel
  Numeric,    // QSpinBox
  Other,      // containers and anything else: dimming and visibility only (last)
};

struct Control {
  int id = 0;
  QString name;
  QPointer<QWidget> widget;
  Kind kind = Kind::Other;
  UiCallback callback = nullptr;
  bool dimmed = false;  // the control's own state; the panel's is separate
  int mode = VAL_HOT;
  int defaultValue = 0;
  QString defaultText;
  QStringList lines;  // text box contents, one entry per line (an empty box has none)
  QStringList defaultLines;
};

struct Panel {
  int handle = 0;
  int parentHandle = 0;
  QPointer<QWidget> widget;
  QString name;
  QString fileName;
  UiCallback callback = nullptr;
  int closeControl = 0;
  bool dimmed = false;
  int windowButtons = VAL_WINDOW_CLOSE_BUTTON | VAL_WINDOW_MINIMIZE_BUTTON | VAL_WINDOW_MAXIMIZE_BUTTON;
  int sizable = 1;
  // Where SetPanelPos last asked for; placed again when first shown, once
  // its size is final.
  int placeOnDisplay = 0;         // 0, VAL_AUTO_CENTER or VAL_BESIDE_PARENT
  std::vector<Control> controls;  // control id = index + 1
};

Panel *findPanel(int handle);
Control *findControl(int panel, int control);

// Increments while the toolkit itself changes a widget, so that signal
// handlers raise no events for it.
class ProgrammaticChange {
 public:
  ProgrammaticChange();
  ~ProgrammaticChange();
  ProgrammaticChange(const ProgrammaticChange &) = delete;
  ProgrammaticChange &operator=(const ProgrammaticChange &) = delete;
  static bool active();
};

// Runs the callback of a control (control > 0) or of the panel (control 0),
// if the panel still exists and is not dimmed.
void dispatchEvent(int panel, int control, int event, int data1 = 0, int data2 = 0);

// Whether the toolkit's busy cursor is installed now.
bool busyCursorShown();
// Processes window-system events and pending repaints, but no user input and
// no callback, so the windows show the program's state before a long call.
void bringPaintingUpToDate();
// The same, only while the busy cursor is shown (a callback is running).
void bringPaintingUpToDateIfBusy();
// How long a blocking call made with the normal cursor waits before it shows
// the busy one (0: at once).
void setBusyCursorDelay(int milliseconds);

// Label text with the ESC "p" n "l" column marks removed (for accessibility
// and for controls that cannot show columns).
QString plainLabel(const QString &label);

// One run of label text and the pixel column it starts at.
struct LabelSegment {
  int column = 0;
  QString text;
};
std::vector<LabelSegment> splitLabel(const QString &label);

}  // namespace kdui::detail

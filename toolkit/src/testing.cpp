// Test support: user actions through real input events, state readers,
// pictures, and the watcher that reads and dismisses message boxes.
#include "kdui/testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "controls.h"
#include "kdui/led.h"
#include "list_layout.h"
#include "state.h"

using namespace kdui::detail;

namespace kdui::testing {

// Records each message box as it appears and closes it. It is installed on the application object,
// so it sees the events of the whole program and has to pick out its own kind of box.
class PopupWatcher::Filter : public QObject {
 public:
  std::vector<Popup> popups;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

namespace {

// Kept in order of construction. Each filter stays installed on the application, so with two live
// watchers both see a box's Show event, and the check against back() lets just the newer one
// record and click.
std::vector<QObject *> watchers;  // filters of the live watchers; the newest is in charge

QPoint centreOf(QWidget *widget) {
  // A check box reacts only on its box and label, not on the whole widget.
  if (auto *box = qobject_cast<QCheckBox *>(widget)) {
    // The style works out the indicator's place from the option, so the option must first take
    // over the box's own rectangle and state.
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
  }
  return widget->rect().center();
}

}  // namespace

bool PopupWatcher::Filter::eventFilter(QObject *watched, QEvent *event) {
  // Every path returns false, so the event goes on to its receiver and the box still shows
  // normally.
  if (event->type() != QEvent::Show || watchers.empty() || watchers.back() != this) return false;
  auto *box = qobject_cast<QMessageBox *>(watched);
  if (!box || box->objectName() != QLatin1String("kduiMessagePopup")) return false;
  // Title and text are copied now, since the box may be gone by the time a test reads them.
  popups.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
  // Dismiss it once its modal loop runs, with a click on OK as a user would.
  QTimer::singleShot(0, box, [box] {
    // The box is the timer's context object, so if it is destroyed before the timer fires, the
    // click is dropped and no dangling pointer is used.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok)) QTest::mouseClick(ok, Qt::LeftButton);
  });
  return false;
}

struct FileSaveAnswerAccess {
  // The override holds a plain function pointer, which can carry no object, so the FileSaveAnswer
  // arrives through the context argument.
  static bool answer(void *context, const char *title, const char *defaultName, std::string *path) {
    auto *self = static_cast<FileSaveAnswer *>(context);
    self->title_ = title;
    self->default_ = defaultName;
    *path = self->path_;
    // An empty path stands for a cancel; title and default name are recorded in that case too.
    return !self->path_.empty();
  }
};

// previous_ is read in the initialiser list, before the body overwrites the override. The cast
// relies on the context being either null or another FileSaveAnswer.
FileSaveAnswer::FileSaveAnswer(std::string path) : path_(std::move(path)), previous_(static_cast<FileSaveAnswer *>(fileSaveOverride.context)) {
  fileSaveOverride = {&FileSaveAnswerAccess::answer, this};
}

// Puts back the answer that was active before this one. Nested answers must therefore end in
// reverse order of creation: with A, then B, destroying B makes A answer again, and destroying A
// clears the override.
FileSaveAnswer::~FileSaveAnswer() { fileSaveOverride = previous_ != nullptr ? FileSaveOverride{&FileSaveAnswerAccess::answer, previous_} : FileSaveOverride{nullptr, nullptr}; }

PopupWatcher::PopupWatcher() : filter_(new Filter) {
  qApp->installEventFilter(filter_);
  watchers.push_back(filter_);
}

PopupWatcher::~PopupWatcher() {
  // Erasing by value lets watchers end in any order; whichever is then last in the list takes
  // charge. Deleting the filter also takes it off the application object, as Qt does for any
  // destroyed filter.
  std::erase(watchers, filter_);
  delete filter_;
}

const std::vector<Popup> &PopupWatcher::popups() const { return filter_->popups; }

std::vector<std::string> PopupWatcher::texts() const {
  std::vector<std::string> texts;
  for (const auto &popup : filter_->popups) texts.push_back(popup.text);
  return texts;
}

void PopupWatcher::clear() { filter_->popups.clear(); }

// Null means either an unknown handle or a widget that has already been deleted, because the table
// holds a QPointer. The helpers below rely on this to do nothing or report failure.
QWidget *panelWidget(int panel) {
  Panel *p = findPanel(panel);
  return p ? p->widget.data() : nullptr;
}

QWidget *controlWidget(int panel, int control) {
  Control *c = findControl(panel, control);
  return c ? c->widget.data() : nullptr;
}

// QTest delivers the click inside this process, without the window system; display::click moves
// the real pointer instead.
void click(int panel, int control) {
  if (QWidget *widget = controlWidget(panel, control)) QTest::mouseClick(widget, Qt::LeftButton, {}, centreOf(widget));
}

void chooseRingItem(int panel, int control, int itemIndex) {
  auto *ring = qobject_cast<QComboBox *>(controlWidget(panel, control));
  if (!ring) return;
  QTest::mouseClick(ring, Qt::LeftButton);  // opens the list, unless the ring is dimmed
  QAbstractItemView *view = ring->view();
  if (!view->isVisible()) return;
  // Walk to the item with the keyboard inside the open list and take it with Enter.
  QTest::keyClick(view, Qt::Key_Home);
  // Home puts the selection on the first item, so the index is simply the number of Down presses:
  // for itemIndex 2 the keys are Home, Down, Down, Return. An index of 0 or less takes the first
  // item.
  for (int i = 0; i < itemIndex; ++i) QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
}

void selectListRow(int panel, int control, int row) {
  auto *list = qobject_cast<QListWidget *>(controlWidget(panel, control));
  if (!list || row < 0 || row >= list->count()) return;
  // Scrolling comes first because the item's rectangle is in viewport coordinates and would lie
  // outside the viewport for a row out of view. For the same reason the click goes to the
  // viewport, not to the list widget.
  list->scrollToItem(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void doubleClickListRow(int panel, int control, int row) {
  auto *list = qobject_cast<QListWidget *>(controlWidget(panel, control));
  if (!list || row < 0 || row >= list->count()) return;
  list->scrollToItem(list->item(row));
  const QPoint at = list->visualItemRect(list->item(row)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Replaces the contents: Ctrl+A and Delete empty the field before typing, so an empty text just
// clears it.
void typeText(int panel, int control, const std::string &text) {
  QWidget *widget = controlWidget(panel, control);
  if (!widget) return;
  QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(widget, Qt::Key_Delete);
  QTest::keyClicks(widget, QString::fromStdString(text));
}

void pressEnter(int panel, int control) {
  if (QWidget *widget = controlWidget(panel, control)) QTest::keyClick(widget, Qt::Key_Return);
}

void clickPanelBackground(int panel) {
  QWidget *widget = panelWidget(panel);
  if (!widget) return;
  // childAt works on the current geometry, so a pending layout has to be applied before the search
  // for a free point.
  if (QLayout *layout = widget->layout()) layout->activate();
  // The first point, row by row, that no child widget covers.
  const int step = 2;
  // Tests the points 1, 3, 5 and so on in both directions. A panel wholly covered by its children
  // gets no click.
  for (int y = 1; y < widget->height(); y += step)
    for (int x = 1; x < widget->width(); x += step)
      if (!widget->childAt(x, y)) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(x, y));
        return;
      }
}

void closeFromTitleBar(int panel) {
  // close() sends the widget a close event, as the window manager's button does, so the panel's
  // own handling decides what happens.
  if (QWidget *widget = panelWidget(panel)) widget->close();
}

void pressEscape(int panel) {
  QWidget *widget = panelWidget(panel);
  if (!widget) return;
  // A key goes to the active window: the user presses it in this one. With
  // a drop-down list open, the panel's Escape shortcut may still get the key
  // (under openbox after the list has closed itself): this gives it the
  // shortcut then. display::pressKeys sends the real key.
  QApplication::setActiveWindow(widget);
  if (QApplication::activePopupWidget()) {
    for (QShortcut *shortcut : widget->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly)) {
      if (shortcut->key() == QKeySequence(Qt::Key_Escape)) {
        emit shortcut->activated();
        return;
      }
    }
  }
  QWidget *focus = widget->focusWidget();
  // Without a focus widget in the panel, the key goes to the panel itself.
  QTest::keyClick(focus ? focus : widget, Qt::Key_Escape);
}

void openRingList(int panel, int control) {
  // Opens the list directly, without the mouse click that chooseRingItem uses, so a dimmed ring
  // does not prevent it.
  if (auto *ring = qobject_cast<QComboBox *>(controlWidget(panel, control))) ring->showPopup();
}

bool isRingListOpen(int panel, int control) {
  auto *ring = qobject_cast<QComboBox *>(controlWidget(panel, control));
  return ring && ring->view() && ring->view()->isVisible();
}

bool isPanelVisible(int panel) {
  QWidget *widget = panelWidget(panel);
  return widget && widget->isVisible();
}

// Control 0 asks for the panel's own flag. For a control the widget is asked, and Qt also reports
// a widget as disabled when one of its parents is.
bool isDimmed(int panel, int control) {
  if (control == 0) {
    Panel *p = findPanel(panel);
    return p && p->dimmed;
  }
  QWidget *widget = controlWidget(panel, control);
  return widget && !widget->isEnabled();
}

bool isVisible(int panel, int control) {
  QWidget *widget = controlWidget(panel, control);
  // Asks whether the control would show if its panel did, so the answer holds for a panel not yet
  // displayed.
  return widget && widget->isVisibleTo(panelWidget(panel));
}

int ledColor(int panel, int control) {
  auto *led = qobject_cast<KdLed *>(controlWidget(panel, control));
  if (!led) return UIE_BAD_CONTROL;
  const QColor color = led->shownColor();
  return MakeColor(color.red(), color.green(), color.blue());
}

std::vector<std::string> textBoxLines(int panel, int control) {
  std::vector<std::string> lines;
  if (Control *c = findControl(panel, control); c && c->kind == Kind::TextBox) {
    // What the widget shows, so a model that drifted from the screen shows up.
    const QString shown = static_cast<QPlainTextEdit *>(c->widget.data())->toPlainText();
    for (const QString &line : linesOfText(shown)) lines.push_back(line.toStdString());
    if (lines.empty() && !c->lines.isEmpty()) lines.push_back({});  // one empty line shows as nothing
  }
  return lines;
}

std::vector<std::string> listLabels(int panel, int control) {
  std::vector<std::string> labels;
  auto *list = qobject_cast<QListWidget *>(controlWidget(panel, control));
  // Reads the stored label and not the displayed text.
  if (list)
    for (int i = 0; i < list->count(); ++i) labels.push_back(list->item(i)->data(kRawLabelRole).toString().toStdString());
  return labels;
}

bool isTextBoxLineShown(int panel, int control, int line) {
  auto *box = qobject_cast<QPlainTextEdit *>(controlWidget(panel, control));
  if (!box) return false;
  const QTextBlock block = box->document()->findBlockByNumber(line);
  if (!block.isValid()) return false;
  // The rectangle is that of a cursor at the start of the line, and it must lie wholly inside the
  // viewport; a line cut off at the edge there counts as not shown. Lines count from 0.
  const QRect at = box->cursorRect(QTextCursor(block));
  return box->viewport()->rect().contains(at);
}

// The qualified name is needed here and in the next function: the plain name would find the
// wrapper itself and recurse without end.
bool busyCursorShown() { return kdui::detail::busyCursorShown(); }

void setBusyCursorDelay(int milliseconds) { kdui::detail::setBusyCursorDelay(milliseconds); }

int focusedControl(int panel) {
  const int control = GetActiveCtrl(panel);
  // Zero and negative results of GetActiveCtrl both become 0, so callers can test for one value.
  return control > 0 ? control : 0;
}

int renderPanelToPng(int panel, const std::string &path) {
  QWidget *widget = panelWidget(panel);
  if (!widget) return UIE_BAD_PANEL;
  if (QLayout *layout = widget->layout()) layout->activate();
  // A panel never given an explicit size is first fitted to its contents; one that has a size
  // keeps it. Grabbing works for a hidden panel too.
  if (!widget->testAttribute(Qt::WA_Resized)) widget->adjustSize();
  return widget->grab().save(QString::fromStdString(path), "PNG") ? UIE_NO_ERROR : UIE_FILE;
}

namespace display {

namespace {

// Runs a display tool (xdotool, xprop) with these arguments, its output into
// *output when given; it ends within milliseconds unless the display is
// gone, so 5 s is a fault, and the child is ended then.
bool runTool(std::vector<std::string> words, std::string *output = nullptr) {
  std::vector<char *> argv;
  // argv points into the strings of words, so words must stay unchanged until the child is
  // spawned.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the tool; the copy made on its standard output does
  // not inherit the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t child = 0;
  const bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (!spawned) {
    close(pipeFds[0]);
    return false;
  }
  // A read with nothing waiting must return at once, or a silent tool would block the loop before
  // it could check the deadline.
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  bool ended = false;
  for (;;) {
    char buffer[512];
    ssize_t got = 0;
    // The pipe is drained even when no output is wanted, so that a talkative tool cannot stall on
    // a full pipe.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
      if (output) output->append(buffer, std::size_t(got));
    if (ended) break;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || done < 0) {
      // After the child has ended, one more pass collects what it wrote between the last read and
      // its exit. If waitpid fails, the exit status is unknown and the run counts as failed.
      ended = done == child;
      if (done < 0) break;
      continue;  // read what is left
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Collects the killed child so that no zombie process remains; ended stays false, so the
      // result is a failure.
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(pipeFds[0]);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runXdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return runTool(std::move(arguments));
}

}  // namespace

// The condition is checked before the deadline, so one that already holds succeeds even with 0
// milliseconds. Events are processed between checks, so callbacks can run during the wait.
bool waitFor(const std::function<bool()> &done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void settle(int milliseconds) {
  // The condition never holds, so this handles events for the whole time given.
  waitFor([] { return false; }, milliseconds);
}

bool waitUntilActive(int panel, int milliseconds) {
  QWidget *widget = panelWidget(panel);
  return widget && waitFor([widget] { return QApplication::activeWindow() == widget; }, milliseconds);
}

bool pressKeys(const std::string &keys) {
  std::vector<std::string> arguments{"key", "--delay", "20"};
  std::size_t from = 0;
  while (from < keys.size()) {
    // Splits at spaces and skips empty pieces. For "Tab  Return" with two spaces, from and to run
    // 0 and 3 (Tab), 4 and 4 (nothing), 5 and 11 (Return); from is then 12, past the length of 11,
    // and the loop ends.
    const std::size_t to = std::min(keys.find(' ', from), keys.size());
    if (to > from) arguments.push_back(keys.substr(from, to - from));
    from = to + 1;
  }
  return runXdotool(arguments);
}

std::string windowProperty(int panel, const std::string &property) {
  QWidget *widget = panelWidget(panel);
  std::string output;
  // winId() creates the native window if there is none yet. A failed run gives an empty string,
  // even if the tool had already printed something.
  if (!widget || !runTool({"xprop", "-id", std::to_string(widget->winId()), property}, &output)) return {};
  return output;
}

// The text travels as one argument with no shell in between, so spaces and quotes need no
// escaping.
bool typeKeys(const std::string &text) { return runXdotool({"type", "--delay", "10", text}); }

// True means that xdotool succeeded, not that the program has reacted: runTool handles no Qt
// events, so follow this with waitFor or settle.
bool click(int panel, int control) {
  QWidget *widget = controlWidget(panel, control);
  if (!widget) return false;
  const QPoint at = widget->mapToGlobal(centreOf(widget));
  // One run: the server takes the move before the click. (--sync would wait
  // for ever when the pointer is there already.)
  return runXdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
}

}  // namespace display

}  // namespace kdui::testing

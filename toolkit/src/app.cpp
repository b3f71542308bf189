// Application object, callback registry, event dispatch and the event loops.
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QSemaphore>
#include <QStyleFactory>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state.h"

namespace kdui::detail {

namespace {

std::map<std::string, UiCallback> &callbackRegistry() {
  static std::map<std::string, UiCallback> registry;
  return registry;
}

int programmaticDepth = 0;

// GetUserEvent's view of the commits that ran while it processed events.
struct CommitCapture {
  bool seen = false;
  int panel = 0;
  int control = 0;
};
CommitCapture *activeCapture = nullptr;

// RunUserInterface's loop. A quit asked for while no loop runs is kept for
// the next one, so it is never lost.
QEventLoop *runningLoop = nullptr;
bool quitPending = false;
int quitCode = 0;
unsigned quitRequests = 0;  // lets a waiting GetUserEvent return on a quit

// Busy cursor: one entry per running callback and per open message box,
// innermost last, each telling whether that level shows the busy cursor.
// Outside every level, SetWaitCursor decides.
std::vector<bool> busyLevels;
bool waitCursorAsked = false;
bool busyCursorSet = false;  // the toolkit's override cursor is installed
bool paintingOnly = false;   // inside bringPaintingUpToDate: no callback may run

bool busyWanted() { return busyLevels.empty() ? waitCursorAsked : busyLevels.back(); }

void applyBusyCursor() {
  const bool busy = busyWanted();
  if (busy == busyCursorSet) return;
  busyCursorSet = busy;
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The call that follows may block for seconds: show the cursor and the
    // windows as they are now.
    bringPaintingUpToDate();
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

// A busy or idle level for as long as it lives.
class BusyLevel {
 public:
  explicit BusyLevel(bool busy) {
    busyLevels.push_back(busy);
    applyBusyCursor();
  }
  ~BusyLevel() {
    busyLevels.pop_back();
    applyBusyCursor();
  }
  BusyLevel(const BusyLevel &) = delete;
  BusyLevel &operator=(const BusyLevel &) = delete;
};

// While a blocking call runs: user input and window closes are dropped, so
// that nothing the user did during the call acts once it is over.
class InputDropper : public QObject {
 public:
  InputDropper() { qApp->installEventFilter(this); }
  ~InputDropper() override { qApp->removeEventFilter(this); }
  InputDropper(const InputDropper &) = delete;
  InputDropper &operator=(const InputDropper &) = delete;

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
        // An accepted close event would still close the window.
        event->ignore();
        return true;
      default: return false;
    }
  }
};

int blockingDepth = 0;
// A blocking call made while the normal cursor shows (inside continuous
// polling) shows the busy one only once it lasts this long: the short calls
// of every pass would make the cursor flicker.
int busyCursorDelayMs = 200;

void applyLook(QApplication &app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette;
  const QColor window(0xE6, 0xE8, 0xEB);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, QColor(0x20, 0x24, 0x2A));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF4, 0xF6));
  palette.setColor(QPalette::Text, QColor(0x20, 0x24, 0x2A));
  palette.setColor(QPalette::Button, QColor(0xDC, 0xDF, 0xE3));
  palette.setColor(QPalette::ButtonText, QColor(0x20, 0x24, 0x2A));
  palette.setColor(QPalette::Highlight, QColor(0x2F, 0x5F, 0x8F));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE8));
  palette.setColor(QPalette::ToolTipText, Qt::black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(QPalette::Disabled, role, QColor(0x90, 0x94, 0x9A));
  palette.setColor(QPalette::Disabled, QPalette::Base, window);
  app.setPalette(palette);
}

}  // namespace

UiCallback findCallback(const QString &name) {
  auto &registry = callbackRegistry();
  auto it = registry.find(name.toStdString());
  return it == registry.end() ? nullptr : it->second;
}

ProgrammaticChange::ProgrammaticChange() { ++programmaticDepth; }
ProgrammaticChange::~ProgrammaticChange() { --programmaticDepth; }
bool ProgrammaticChange::active() { return programmaticDepth > 0; }

bool busyCursorShown() { return busyCursorSet; }

void bringPaintingUpToDate() {
  if (paintingOnly || !qApp) return;
  paintingOnly = true;
  // Window-system events (exposures, the cursor change) and pending repaints;
  // user input waits for the event loop, and dispatchEvent runs no callback
  // meanwhile, so the program's state cannot change under the running call.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  paintingOnly = false;
}

void bringPaintingUpToDateIfBusy() {
  if (busyCursorSet) bringPaintingUpToDate();
}

void dispatchEvent(int panelHandle, int controlId, int event, int data1, int data2) {
  if (paintingOnly) return;
  Panel *panel = findPanel(panelHandle);
  if (!panel || panel->dimmed) return;
  UiCallback callback = panel->callback;
  if (controlId != 0) {
    Control *control = findControl(panelHandle, controlId);
    if (!control || control->dimmed) return;
    callback = control->callback;
  }
  if (event == EVENT_COMMIT && activeCapture && !activeCapture->seen) *activeCapture = {true, panelHandle, controlId};
  if (!callback) return;
  BusyLevel busy(true);
  if (!findPanel(panelHandle)) return;  // gone while the windows were brought up to date
  callback(panelHandle, controlId, event, nullptr, data1, data2);
}

}  // namespace kdui::detail

using namespace kdui::detail;

UiCallbackRegistrar::UiCallbackRegistrar(std::initializer_list<UiCallbackBinding> bindings) {
  auto &registry = callbackRegistry();
  for (const auto &binding : bindings) {
    if (!binding.name || !binding.function) continue;
    auto [it, inserted] = registry.emplace(binding.name, binding.function);
    if (!inserted && it->second != binding.function) std::fprintf(stderr, "kdui: callback name '%s' registered twice; keeping the first\n", binding.name);
  }
}

int InitUserInterface(int *argc, char **argv) {
  if (!qApp) {
    // QApplication keeps a reference to the count for its whole life.
    static int fallbackArgc = 0;
    static char *fallbackArgv[] = {const_cast<char *>("kdui"), nullptr};
    int &count = argc ? *argc : fallbackArgc;
    new QApplication(count, argv && count > 0 ? argv : fallbackArgv);
  }
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
    applyLook(*app);
    // Panels close through their own callbacks, never by the last window going.
    app->setQuitOnLastWindowClosed(false);
    return UIE_NO_ERROR;
  }
  return UIE_NOT_INITIALIZED;
}

int RunUserInterface() {
  if (!qApp) return UIE_NOT_INITIALIZED;
  if (runningLoop) return UIE_BAD_ATTRIBUTE;  // already running
  if (!quitPending) {
    QEventLoop loop;
    runningLoop = &loop;
    // exit() on this loop takes effect when any nested loop (a modal box, a
    // callback's own polling) has returned here.
    loop.exec();
    runningLoop = nullptr;
  }
  quitPending = false;
  return quitCode;
}

int QuitUserInterface(int returnCode) {
  quitCode = returnCode;
  ++quitRequests;
  if (runningLoop)
    runningLoop->exit(returnCode);
  else
    quitPending = true;
  return UIE_NO_ERROR;
}

int GetUserEvent(int wait, int *panel, int *control) {
  if (!qApp) return UIE_NOT_INITIALIZED;
  CommitCapture capture;
  CommitCapture *outer = activeCapture;
  activeCapture = &capture;
  // A callback that takes events keeps the panels operable itself: from now
  // on it shows the normal cursor (the callbacks it runs show their own).
  if (!busyLevels.empty()) {
    busyLevels.back() = false;
    applyBusyCursor();
  }
  const unsigned quitsBefore = quitRequests;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  while (wait && !capture.seen && quitRequests == quitsBefore) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  activeCapture = outer;
  // A commit seen here also belongs to any GetUserEvent further out.
  if (capture.seen && outer && !outer->seen) *outer = capture;
  if (panel) *panel = capture.seen ? capture.panel : 0;
  if (control) *control = capture.seen ? capture.control : 0;
  return capture.seen ? EVENT_COMMIT : EVENT_NONE;
}

int SetWaitCursor(int busy) {
  if (!qApp) return UIE_NOT_INITIALIZED;
  waitCursorAsked = busy != 0;
  applyBusyCursor();
  return UIE_NO_ERROR;
}

int MessagePopup(const char *title, const char *message) {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return UIE_NOT_INITIALIZED;
  // On the heap and watched: a callback run inside the box's own loop may
  // discard the panel it sits on, and the box with it.
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(title ? title : ""), QString::fromUtf8(message ? message : ""), QMessageBox::Ok, QApplication::activeWindow());
  box->setObjectName(QStringLiteral("kduiMessagePopup"));
  box->setTextFormat(Qt::PlainText);
  BusyLevel waitingForTheUser(false);
  box->exec();
  delete box.data();
  return UIE_NO_ERROR;
}

int FileSavePopup(const char *title, const char *defaultName, char *path, std::size_t size) {
  if (path == nullptr || size == 0) return 0;
  path[0] = '\0';
  std::string chosen;
  if (fileSaveOverride.answer != nullptr) {
    if (!fileSaveOverride.answer(fileSaveOverride.context, title ? title : "", defaultName ? defaultName : "", &chosen)) return 0;
  } else {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return UIE_NOT_INITIALIZED;
    BusyLevel waitingForTheUser(false);
    chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromUtf8(title ? title : ""), QString::fromUtf8(defaultName ? defaultName : "")).toStdString();
  }
  if (chosen.empty() || chosen.size() >= size) return 0;
  std::snprintf(path, size, "%s", chosen.c_str());
  return 1;
}

namespace kdui::detail {

FileSaveOverride fileSaveOverride{nullptr, nullptr};

namespace {

// The one helper thread of RunBlockingCall, started on first use: a thread
// per call would cost more than a short call itself (continuous polling
// makes hundreds a second).
class BlockingCallThread {
 public:
  ~BlockingCallThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    jobReady_.release();
    if (thread_.joinable()) thread_.join();
  }

  // Runs work(data) on the helper thread; returns once it is done, after
  // running the user-interface side of the wait: nothing for the first
  // graceMs (a short call), then `wait`, which must return once quitWait()
  // has been called (it may be called before wait starts).
  template <typename Wait, typename QuitWait>
  void run(void (*work)(void *), void *data, int graceMs, Wait wait, QuitWait quitWait) {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
      job_ = {work, data};
      done_ = false;
      waiting_ = false;
      quitWait_ = quitWait;
    }
    // The hand-over in each direction is a semaphore, not a condition
    // variable under the mutex: a thread woken never waits for the mutex
    // the other still holds, so a short call costs one wake-up each way.
    jobReady_.release();
    if (!jobDone_.tryAcquire(1, graceMs)) {
      bool done = false;
      {
        std::lock_guard lock(mutex_);
        done = done_;
        waiting_ = !done;
      }
      if (!done) wait();
      jobDone_.acquire();
    }
    std::lock_guard lock(mutex_);
    quitWait_ = nullptr;
  }

 private:
  struct Job {
    void (*work)(void *) = nullptr;
    void *data = nullptr;
  };

  void serve() {
    for (;;) {
      jobReady_.acquire();
      Job job;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        job = job_;
        job_ = {};
      }
      job.work(job.data);
      {
        std::lock_guard lock(mutex_);
        done_ = true;
        if (waiting_ && quitWait_) quitWait_();
      }
      jobDone_.release();
    }
  }

  std::mutex mutex_;  // the fields below, but for the semaphores
  // Qt's: it waits in the kernel at once, where the standard library's timed
  // acquire first spins through a dozen yields.
  QSemaphore jobReady_;
  QSemaphore jobDone_;
  std::thread thread_;
  Job job_;
  bool done_ = false;
  bool waiting_ = false;
  bool stopping_ = false;
  std::function<void()> quitWait_;
};

BlockingCallThread &blockingCallThread() {
  static BlockingCallThread thread;
  return thread;
}

}  // namespace
}  // namespace kdui::detail

int RunBlockingCall(void (*work)(void *data), void *data) {
  if (!work) return UIE_NO_ERROR;
  if (!qApp) {
    work(data);
    return UIE_NOT_INITIALIZED;
  }
  if (blockingDepth > 0) {
    // Already inside one (work never calls the toolkit, so this is a nested
    // use from the user-interface thread): the outer call keeps the windows.
    work(data);
    return UIE_NO_ERROR;
  }
  ++blockingDepth;
  // Inside a callback the busy cursor is up already: the windows are served
  // from the start of the call. With the normal cursor (continuous polling),
  // a call shorter than the delay runs as a plain call, so that a pass costs
  // no more than its exchanges; a longer one then gets the busy cursor and
  // the served windows.
  const int graceMs = busyWanted() ? 0 : std::max(busyCursorDelayMs, 0);
  QEventLoop loop;
  std::optional<BusyLevel> busy;
  std::optional<InputDropper> dropper;
  const bool wasPaintingOnly = paintingOnly;
  // Without a grace period the busy cursor is up before the call starts.
  if (graceMs == 0) busy.emplace(true);
  const auto serveTheWindows = [&] {
    if (!busy) busy.emplace(true);
    dropper.emplace();
    paintingOnly = true;  // dispatchEvent runs no callback meanwhile
    // Timers wait for the call's end: what they start (a test's action, a
    // program's periodic step) must not happen inside it.
    loop.exec(QEventLoop::X11ExcludeTimers);
  };
  // Queued: it takes effect in loop.exec() even when posted before exec starts.
  const auto quitTheLoop = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
  blockingCallThread().run(work, data, graceMs, serveTheWindows, quitTheLoop);
  if (dropper) {
    // Input that reached the queue while the call ended goes too.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    dropper.reset();
    paintingOnly = wasPaintingOnly;
  }
  busy.reset();
  --blockingDepth;
  return UIE_NO_ERROR;
}

int BlockingCallRunning() { return blockingDepth > 0 ? 1 : 0; }

namespace kdui::detail {
void setBusyCursorDelay(int milliseconds) { busyCursorDelayMs = milliseconds; }
}  // namespace kdui::detail

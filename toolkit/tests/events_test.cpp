// List-box events, the panel callback, message boxes and the event loops.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QInputDevice>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include "recorder.h"

using namespace kdui::testing;

namespace {

// Clears the list first, so indexes start at 0 whatever the panel file put there. Values are the
// index plus 100, so a test can tell the two apart: row 2 holds 102.
void fillList(int panel, int rows) {
  ClearListCtrl(panel, MAIN_LIST);
  for (int i = 0; i < rows; ++i) InsertListItem(panel, MAIN_LIST, -1, ("row " + std::to_string(i)).c_str(), 100 + i);
}

// The start value -2 differs from the -1 that stands for no current row, so a call that fails
// without writing the index cannot pass for an empty selection.
int indexOf(int panel, int control) {
  int index = -2;
  EXPECT_EQ(GetCtrlIndex(panel, control, &index), UIE_NO_ERROR);
  return index;
}

}  // namespace

// Tells a choice made by the program, which is silent, from one made by the user, which raises one
// EVENT_VAL_CHANGED for each move.
TEST_F(MainPanelTest, ListRowsMovedByTheUserRaiseValueChanged) {
  fillList(panel, 4);
  // Adding rows selects none of them.
  EXPECT_EQ(indexOf(panel, MAIN_LIST), -1);
  ASSERT_EQ(SetCtrlIndex(panel, MAIN_LIST, 0), UIE_NO_ERROR);
  EXPECT_EQ(recordedEvents(), kNoEvents);  // the program's own choice

  const std::vector<RecordedEvent> changed{{panel, MAIN_LIST, EVENT_VAL_CHANGED}};
  // Moves from row 0 to row 2. The value read afterwards is the row's own, 100 + 2 = 102, not its
  // index.
  selectListRow(panel, MAIN_LIST, 2);
  EXPECT_EQ(recordedEvents(), changed);
  EXPECT_EQ(indexOf(panel, MAIN_LIST), 2);
  int value = 0;
  GetCtrlVal(panel, MAIN_LIST, &value);
  EXPECT_EQ(value, 102);

  // The record keeps growing until it is cleared. Each step empties it so that the comparison with
  // a whole vector covers that step alone.
  recordedEvents().clear();
  // From row 2 the key goes to row 3, the last of the four, and raises the same single event as
  // the mouse.
  QTest::keyClick(controlWidget(panel, MAIN_LIST), Qt::Key_Down);
  EXPECT_EQ(recordedEvents(), changed);
  EXPECT_EQ(indexOf(panel, MAIN_LIST), 3);

  recordedEvents().clear();
  // On a dimmed list the click must neither raise an event nor move the selection, hence both
  // checks: the index stays at 3 although row 0 was clicked.
  SetCtrlAttribute(panel, MAIN_LIST, ATTR_DIMMED, 1);
  selectListRow(panel, MAIN_LIST, 0);
  EXPECT_EQ(recordedEvents(), kNoEvents);
  EXPECT_EQ(indexOf(panel, MAIN_LIST), 3);
}

TEST_F(MainPanelTest, ADoubleClickOrEnterOnAListRowCommitsIt) {
  fillList(panel, 3);
  // No row is current yet, so the double click first selects row 1 and then commits it. The vector
  // comparison also fixes that order.
  doubleClickListRow(panel, MAIN_LIST, 1);
  EXPECT_EQ(recordedEvents(), (std::vector<RecordedEvent>{{panel, MAIN_LIST, EVENT_VAL_CHANGED}, {panel, MAIN_LIST, EVENT_COMMIT}}));
  EXPECT_EQ(indexOf(panel, MAIN_LIST), 1);

  recordedEvents().clear();
  // Row 1 is already current, so Enter adds a commit without a value change before it.
  pressEnter(panel, MAIN_LIST);
  EXPECT_EQ(recordedEvents(), commitsOf(MAIN_LIST));

  recordedEvents().clear();
  SetCtrlAttribute(panel, MAIN_LIST, ATTR_DIMMED, 1);
  // Row 2 is not the current row, so input getting through the dimming would show up as a value
  // change as well as a commit.
  doubleClickListRow(panel, MAIN_LIST, 2);
  pressEnter(panel, MAIN_LIST);
  EXPECT_EQ(recordedEvents(), kNoEvents);
}

// Follows one list through inserting, replacing, selecting by value and clearing, then does the
// same lookup on a ring. The refused calls in between must leave the contents as they were.
TEST_F(MainPanelTest, ListAndRingItems) {
  fillList(panel, 2);
  // Inserting at 0 pushes the others down: first, row 0, row 1. With three items, index 4 lies
  // past the end and is refused.
  EXPECT_EQ(InsertListItem(panel, MAIN_LIST, 0, "first", 7), UIE_NO_ERROR);
  EXPECT_EQ(InsertListItem(panel, MAIN_LIST, 4, "x", 0), UIE_BAD_INDEX);
  // Replaces what was "row 1", value included. The label reads back with its column mark still in
  // it, as the marks belong to the stored text.
  EXPECT_EQ(ReplaceListItem(panel, MAIN_LIST, 2, "\033p25lSlot 3", 9), UIE_NO_ERROR);
  // Index 3 equals the item count, so there is no such item to replace or, further down, to
  // select.
  EXPECT_EQ(ReplaceListItem(panel, MAIN_LIST, 3, "x", 0), UIE_BAD_INDEX);
  EXPECT_EQ(listLabels(panel, MAIN_LIST), (std::vector<std::string>{"first", "row 0", "\033p25lSlot 3"}));
  EXPECT_EQ(SetCtrlIndex(panel, MAIN_LIST, 3), UIE_BAD_INDEX);
  // Setting the control's value looks for the item holding that value: 9 belongs to the replaced
  // item at index 2.
  SetCtrlVal(panel, MAIN_LIST, 9);
  EXPECT_EQ(indexOf(panel, MAIN_LIST), 2);
  int count = 0;
  GetNumListItems(panel, MAIN_LIST, &count);
  EXPECT_EQ(count, 3);
  // Clearing drops the selection along with the items, so the index goes back to -1.
  ClearListCtrl(panel, MAIN_LIST);
  GetNumListItems(panel, MAIN_LIST, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(indexOf(panel, MAIN_LIST), -1);

  // A ring's value is its item's index unless the program gave the item a value.
  EXPECT_EQ(indexOf(panel, MAIN_RING), 1);
  // The new item lands at index 3, behind items 0 to 2, and is found by its value 50. The value 4
  // matches neither 50 nor the index of an item without its own value, so it is refused.
  InsertListItem(panel, MAIN_RING, -1, "Fifty", 50);
  EXPECT_EQ(SetCtrlVal(panel, MAIN_RING, 50), UIE_NO_ERROR);
  EXPECT_EQ(indexOf(panel, MAIN_RING), 3);
  EXPECT_EQ(SetCtrlVal(panel, MAIN_RING, 4), UIE_BAD_INDEX);
  EXPECT_EQ(recordedEvents(), kNoEvents);
}

// Control id 0 in an event stands for the panel itself. Three clicks give two events, because the
// right button raises none.
TEST_F(MainPanelTest, BackgroundClicksReachThePanelCallback) {
  clickPanelBackground(panel);
  QTest::mouseClick(controlWidget(panel, MAIN_STATUS), Qt::LeftButton);  // a label is background
  QTest::mouseClick(panelWidget(panel), Qt::RightButton, {}, QPoint(1, 1));
  EXPECT_EQ(recordedEvents(), (std::vector<RecordedEvent>{{panel, 0, EVENT_LEFT_CLICK}, {panel, 0, EVENT_LEFT_CLICK}}));
}

// MessagePopup waits for an answer, so a watcher has to exist before the first box. It dismisses
// each box and keeps its title and text.
TEST(MessagePopup, BoxesAreRecordedAndDismissedInOrder) {
  PopupWatcher watcher;
  EXPECT_EQ(MessagePopup("ERROR", "Error querying the port type"), UIE_NO_ERROR);
  EXPECT_EQ(MessagePopup("ERROR", "Autoconnect to first KD2700 failed"), UIE_NO_ERROR);
  {
    // The inner block's end destroys this watcher, which makes the outer one current again. The
    // outer record therefore holds three boxes, without "inner".
    PopupWatcher inner;  // the newest watcher takes over, then hands back
    MessagePopup("Note", "inner");
    EXPECT_EQ(inner.texts(), std::vector<std::string>{"inner"});
  }
  MessagePopup("ERROR", "last");
  // An ASSERT, since the next line indexes into the vector.
  ASSERT_EQ(watcher.popups().size(), 3u);
  EXPECT_EQ(watcher.popups()[0].title, "ERROR");
  EXPECT_EQ(watcher.texts(), (std::vector<std::string>{"Error querying the port type", "Autoconnect to first KD2700 failed", "last"}));
  watcher.clear();
  EXPECT_TRUE(watcher.popups().empty());
}

TEST(FileSavePopup, AnswersGiveThePathOrACancelAndNestLikeWatchers) {
  // Filled beforehand so that a call leaving the buffer alone is noticed. The size matters at the
  // end: the 14 characters of "/tmp/outer.txt" fit in 32 bytes, the 45 of the long path do not.
  char path[32] = "stale";
  FileSaveAnswer outer("/tmp/outer.txt");
  EXPECT_EQ(FileSavePopup("Save the list", "list.txt", path, sizeof path), 1);
  EXPECT_STREQ(path, "/tmp/outer.txt");
  EXPECT_EQ(outer.askedTitle(), "Save the list");
  EXPECT_EQ(outer.askedDefault(), "list.txt");
  {
    FileSaveAnswer cancel("");  // the newest answer takes over, then hands back
    // The earlier answer left a path here, so the buffer is filled again before the cancel.
    std::snprintf(path, sizeof path, "stale");
    EXPECT_EQ(FileSavePopup("Save", "a.txt", path, sizeof path), 0);
    EXPECT_STREQ(path, "") << "a cancel leaves no name behind";
    // The outer answer was not asked meanwhile: it still holds "list.txt" and not "a.txt".
    EXPECT_EQ(outer.askedDefault(), "list.txt");
  }
  EXPECT_EQ(FileSavePopup("Save", "b.txt", path, sizeof path), 1);
  EXPECT_STREQ(path, "/tmp/outer.txt");
  // A name that does not fit is not cut into another file's name.
  FileSaveAnswer tooLong("/tmp/" + std::string(40, 'x'));
  // A path too long for the buffer gives the same result as a cancel, 0, so a caller needs no
  // separate check for truncation.
  EXPECT_EQ(FileSavePopup("Save", "c.txt", path, sizeof path), 0);
  EXPECT_STREQ(path, "");
}

// With 0 as first argument GetUserEvent handles what is already queued and returns. The panel
// starts at -1 to show that it is written, as 0, even when there is no event.
TEST_F(MainPanelTest, GetUserEventRunsPendingCommitsWithoutWaiting) {
  int eventPanel = -1, eventControl = -1;
  EXPECT_EQ(GetUserEvent(0, &eventPanel, &eventControl), EVENT_NONE);
  EXPECT_EQ(eventPanel, 0);

  // A click that is queued, not yet delivered, like one waiting in the window system.
  QWidget *button = controlWidget(panel, MAIN_COMMITBUTTON);
  // A mouse event carries both the local and the global position, so the centre is computed once
  // and mapped for the second.
  const QPointF centre = QRectF(button->rect()).center();
  // The button commits on a full click, so press and release are both needed. The held buttons
  // differ: left during the press, none after the release. postEvent takes ownership of the
  // heap-allocated events.
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(
        button, new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
  // Confirms that posting delivered nothing yet, without which the poll below would prove nothing.
  ASSERT_EQ(recordedEvents(), kNoEvents);

  // One call both runs the callback and reports the commit to its caller.
  EXPECT_EQ(GetUserEvent(0, &eventPanel, &eventControl), EVENT_COMMIT);
  EXPECT_EQ(eventPanel, panel);
  EXPECT_EQ(eventControl, MAIN_COMMITBUTTON);
  EXPECT_EQ(recordedEvents(), commitsOf(MAIN_COMMITBUTTON));  // its callback ran as usual
  // The commit has been handed out and is not reported twice.
  EXPECT_EQ(GetUserEvent(0, &eventPanel, &eventControl), EVENT_NONE);
}

TEST(EventLoop, QuitDuringAModalBoxEndsTheOuterLoopAfterIt) {
  PopupWatcher watcher;
  bool popupReturned = false;
  QTimer::singleShot(0, [&] {
    // Has to be scheduled before MessagePopup, which does not return until the box closes. The
    // quit then arrives while the box's loop is the innermost one.
    QTimer::singleShot(0, [] { QuitUserInterface(5); });  // runs inside the box's own loop
    MessagePopup("ERROR", "while quitting");
    popupReturned = true;
  });
  // The quit code 5 must survive the box's loop. popupReturned shows that the code after
  // MessagePopup ran before the outer loop ended.
  EXPECT_EQ(RunUserInterface(), 5);
  EXPECT_TRUE(popupReturned);
  EXPECT_EQ(watcher.texts(), std::vector<std::string>{"while quitting"});
}

TEST(EventLoop, QuitBeforeTheLoopStartsIsNotLost) {
  // No loop is running, so the request is kept, and the next RunUserInterface returns at once with
  // its code. A code other than 0 shows that the code is kept too.
  QuitUserInterface(3);
  EXPECT_EQ(RunUserInterface(), 3);
}

TEST_F(MainPanelTest, GetUserEventWaitsForACommitOrAQuit) {
  // GetUserEvent(1, ...) blocks this thread, so the click comes from a timer that fires inside its
  // loop.
  QTimer::singleShot(0, [this] { click(panel, MAIN_COMMITBUTTON); });
  int eventPanel = 0, eventControl = 0;
  EXPECT_EQ(GetUserEvent(1, &eventPanel, &eventControl), EVENT_COMMIT);
  EXPECT_EQ(eventControl, MAIN_COMMITBUTTON);

  QTimer::singleShot(0, [] { QuitUserInterface(0); });
  // A quit also ends the wait, reported as EVENT_NONE. Otherwise a program waiting for a commit
  // could not be stopped.
  EXPECT_EQ(GetUserEvent(1, &eventPanel, &eventControl), EVENT_NONE);
  // The tests share one application object, so a quit left pending would end a later test's loop
  // early.
  RunUserInterface();  // takes the quit that no loop was there to end
}

TEST_F(MainPanelTest, MessagePopupSurvivesItsPanelBeingDiscardedMeanwhile) {
  PopupWatcher watcher;
  // Makes the panel the active window before the box opens, so the discarded window is the one the
  // user was working in.
  panelWidget(panel)->activateWindow();
  QApplication::setActiveWindow(panelWidget(panel));
  // Runs while the box is waiting. Sending the deferred deletions by hand destroys the panel's
  // widgets right there, rather than after the box has returned.
  QTimer::singleShot(0, [this] {
    DiscardPanel(panel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  EXPECT_EQ(MessagePopup("ERROR", "panel goes away"), UIE_NO_ERROR);
  EXPECT_EQ(watcher.texts(), std::vector<std::string>{"panel goes away"});
}

TEST_F(MainPanelTest, BusyCursorWhileACallbackRunsExceptWhileTheUserIsAsked) {
  PopupWatcher popups;
  struct Sample {
    const char *when;
    bool busy;
    bool operator==(const Sample &) const = default;
  };
  std::vector<Sample> samples;
  const auto sample = [&](const char *when) { samples.push_back({when, busyCursorShown()}); };
  // The hook runs inside the panel's callback, after the event is recorded, so its samples show
  // the cursor as a callback sees it.
  afterRecording() = [&](const RecordedEvent &e) {
    if (e.control != MAIN_COMMITBUTTON) return;
    sample("in the callback");
    // While the box waits for the user the cursor is the normal one.
    QTimer::singleShot(0, [&] { sample("box shown"); });
    // The timer set just before fires in the box's own loop, which places its sample between the
    // two taken in the callback.
    MessagePopup("ERROR", "asked");
    sample("after the box");
  };
  sample("before");
  click(panel, MAIN_COMMITBUTTON);
  sample("after the callback");
  // The busy cursor has to come back after the box, since the callback is still running, and go
  // away once it returns.
  EXPECT_EQ(samples, (std::vector<Sample>{{"before", false}, {"in the callback", true}, {"box shown", false}, {"after the box", true}, {"after the callback", false}}));
  EXPECT_EQ(popups.texts(), std::vector<std::string>{"asked"});
}

TEST_F(MainPanelTest, CallbackThatTakesEventsShowsTheNormalCursorAndTheCallbacksItRunsTheBusyOne) {
  std::vector<std::pair<int, bool>> samples;  // control, busy
  // Entered twice: for the commit button and, nested inside its GetUserEvent call, for the toggle.
  afterRecording() = [&](const RecordedEvent &e) {
    samples.emplace_back(e.control, busyCursorShown());
    // Stops the nested run here. Only the commit button's callback posts a click and polls.
    if (e.control != MAIN_COMMITBUTTON) return;
    // A click waiting in the queue, run by the loop below as a polling loop would.
    QWidget *toggle = controlWidget(panel, MAIN_PUSHTOGGLE);
    const QPointF centre = QRectF(toggle->rect()).center();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          toggle, new QMouseEvent(type, centre, toggle->mapToGlobal(centre), Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    // Both outputs may be null when the caller just wants the queue handled.
    GetUserEvent(0, nullptr, nullptr);
    // Control 0 marks the sample taken after the poll. The toggle's entry comes before it because
    // that callback ran within the poll.
    samples.emplace_back(0, busyCursorShown());
  };
  click(panel, MAIN_COMMITBUTTON);
  EXPECT_EQ(samples, (std::vector<std::pair<int, bool>>{{MAIN_COMMITBUTTON, true}, {MAIN_PUSHTOGGLE, true}, {0, false}}));
  EXPECT_FALSE(busyCursorShown());
}

TEST(BusyCursor, SetWaitCursorOutsideCallbacks) {
  EXPECT_FALSE(busyCursorShown());
  ASSERT_EQ(SetWaitCursor(1), UIE_NO_ERROR);
  EXPECT_TRUE(busyCursorShown());
  {
    PopupWatcher popups;
    // Starts as true, so it can turn false only if the timer really took its sample while the box
    // was up.
    bool busyWhileAsked = true;
    QTimer::singleShot(0, [&] { busyWhileAsked = busyCursorShown(); });
    MessagePopup("ERROR", "start-up message");
    EXPECT_FALSE(busyWhileAsked);
    // The box lifts the wait cursor just for its own time. What SetWaitCursor(1) asked for holds
    // until SetWaitCursor(0).
    EXPECT_TRUE(busyCursorShown());
  }
  SetWaitCursor(0);
  EXPECT_FALSE(busyCursorShown());
  // Qt keeps override cursors on a stack; null means that none was left behind by the box or the
  // wait cursor.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A call that blocks for long: the windows keep painting, the busy cursor
// shows, and what the user does meanwhile is dropped, not run afterwards.
class BlockingCallTest : public MainPanelTest {
 public:
  void SetUp() override {
    MainPanelTest::SetUp();
    // Qt makes the default input devices on first use, as QObjects of the
    // thread that asks: here the interface thread, before postUserInput.
    QPointingDevice::primaryPointingDevice();
    // postUserInput creates key events as well as mouse events, so the keyboard device has to
    // exist on this thread too.
    QInputDevice::primaryKeyboard();
  }

  // Posts the input of a user to the panel from the helper thread, as the
  // window system would deliver it during the call.
  void postUserInput() {
    // Each posted input would leave its own trace if it were delivered: this click a commit of the
    // toggle, the key a changed entry text, the close a commit of the exit button.
    QWidget *toggle = controlWidget(panel, MAIN_PUSHTOGGLE);
    const QPointF centre = QRectF(toggle->rect()).center();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          toggle, new QMouseEvent(type, centre, toggle->mapToGlobal(centre), Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    QWidget *entry = controlWidget(panel, MAIN_ENTRY);
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) QCoreApplication::postEvent(entry, new QKeyEvent(type, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    QCoreApplication::postEvent(panelWidget(panel), new QCloseEvent);
  }
};

TEST_F(BlockingCallTest, InputDuringTheCallIsDroppedAndTheWindowsKeepPainting) {
  QWidget *window = panelWidget(panel);
  struct PaintCounter : QObject {
    // Counted on the interface thread and read on the helper thread, hence atomic.
    std::atomic<int> paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::Paint) ++paints;
      // Returning false lets the event go on to the window; the filter counts and swallows
      // nothing.
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  // The work passed to RunBlockingCall is a lambda without captures and gets a single pointer, so
  // what it needs and what it reports travel in this struct.
  struct Work {
    BlockingCallTest *test;
    QWidget *window;
    PaintCounter *counter;
    bool busy = false;
    bool paintedDuringTheCall = false;
  } work{this, window, &counter};
  afterRecording() = [&](const RecordedEvent &e) {
    if (e.control != MAIN_COMMITBUTTON) return;
    RunBlockingCall(
        [](void *data) {
          auto &w = *static_cast<Work *>(data);
          w.busy = busyCursorShown();
          // Posted ahead of the repaint, so the interface thread has the input in its queue before
          // it is asked to paint.
          w.test->postUserInput();
          // An exposure while the call runs: the window repaints at once.
          const int before = w.counter->paints;
          // Widgets may be painted only on the interface thread, so the helper queues the repaint
          // there and waits for the counter to rise.
          QMetaObject::invokeMethod(
              w.window, [window = w.window] { window->repaint(); }, Qt::QueuedConnection);
          // Bounded, in case the loop does not run: the check below then fails.
          for (int i = 0; i < 5000 && w.counter->paints == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          w.paintedDuringTheCall = w.counter->paints > before;
        },
        &work);
  };
  int toggleBefore = -1;
  GetCtrlVal(panel, MAIN_PUSHTOGGLE, &toggleBefore);
  click(panel, MAIN_COMMITBUTTON);
  // Gives anything still queued a chance to run, so that input merely postponed by the call would
  // show up in the checks below.
  QCoreApplication::processEvents();
  window->removeEventFilter(&counter);

  EXPECT_TRUE(work.busy);
  EXPECT_TRUE(work.paintedDuringTheCall);
  EXPECT_EQ(recordedEvents(), commitsOf(MAIN_COMMITBUTTON)) << "the click on the toggle and the close ran after the call";
  int toggleAfter = -1;
  GetCtrlVal(panel, MAIN_PUSHTOGGLE, &toggleAfter);
  EXPECT_EQ(toggleAfter, toggleBefore);
  char text[32] = "";
  GetCtrlVal(panel, MAIN_ENTRY, text, sizeof text);
  EXPECT_STREQ(text, "abc");
  EXPECT_TRUE(isPanelVisible(panel));
  EXPECT_FALSE(BlockingCallRunning());
  EXPECT_FALSE(busyCursorShown());

  // Once the call is over, input counts again.
  click(panel, MAIN_PUSHTOGGLE);
  EXPECT_EQ(recordedEvents().back(), (RecordedEvent{panel, MAIN_PUSHTOGGLE, EVENT_COMMIT}));
}

TEST_F(BlockingCallTest, ShowsTheBusyCursorInsideACallbackThatTakesEvents) {
  // The work below ends at once. Without a delay the cursor is up in time for the work to see it.
  setBusyCursorDelay(0);
  bool busyDuringTheCall = false;
  afterRecording() = [&](const RecordedEvent &e) {
    if (e.control != MAIN_COMMITBUTTON) return;
    GetUserEvent(0, nullptr, nullptr);  // a polling loop: normal cursor from here on
    RunBlockingCall([](void *busy) { *static_cast<bool *>(busy) = busyCursorShown(); }, &busyDuringTheCall);
    // After the call the callback is back to the normal cursor that its GetUserEvent call brought.
    EXPECT_FALSE(busyCursorShown());
  };
  click(panel, MAIN_COMMITBUTTON);
  setBusyCursorDelay(200);
  EXPECT_TRUE(busyDuringTheCall);
}

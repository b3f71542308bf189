// Loading panels, handles, discarding, the title-bar close, position and dimming.
#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <cstdlib>
#include <QWidget>
#include <functional>

#include "recorder.h"

using namespace kdui::testing;

// Drives the panel API with the panels of toolkit_test.uir, from loading and error codes to
// closing, placement, dimming and defaults. Fixture cases start with MAIN loaded and shown and an
// empty event list, while the plain TEST cases load their own panels. Input goes in through
// toolkit calls and helpers such as click and pressEscape; results come back as status codes, Qt
// widget state and the entries that callbacks append to the shared recordedEvents() list. A
// discarded handle is invalid at once, but its widget goes only with Qt's deferred deletes, so
// tests flush those before they look at a QPointer.
TEST_F(MainPanelTest, HeaderIdsNameTheWidgetsTheLoaderFinds) {
  const std::pair<int, const char *> expected[] = {
      {MAIN_BUTTONS, "buttons"}, {MAIN_COMMITBUTTON, "commitButton"}, {MAIN_TOGGLE, "toggle"},         {MAIN_LED, "led"}, {MAIN_STATUS, "status"}, {MAIN_RING, "ring"},
      {MAIN_LIST, "list"},       {MAIN_TEXTBOX, "textBox"},           {MAIN_EXITBUTTON, "exitButton"},
  };
  for (const auto &[id, name] : expected) {
    // Must be an ASSERT: the next line dereferences the widget, so a missing one has to end the
    // test here.
    ASSERT_NE(controlWidget(panel, id), nullptr) << name;
    EXPECT_EQ(controlWidget(panel, id)->objectName().toStdString(), name);
  }
  // Control ids run from 1 in document order without gaps, so this holds only while exitButton is
  // the last control of MAIN. A control added behind it would take this id.
  EXPECT_EQ(controlWidget(panel, MAIN_EXITBUTTON + 1), nullptr);
  EXPECT_EQ(panelWidget(panel)->objectName().toStdString(), "main");
}

TEST(LoadPanel, RefusesWhatItCannotLoad) {
  // Loaded and discarded only to get a handle that was once valid. The table uses it as a parent
  // beside 987654, a number that was never handed out.
  const int main = LoadPanel(0, kTestUir, MAIN);
  ASSERT_GT(main, 0);
  DiscardPanel(main);
  struct Case {
    const char *what;
    int parent;
    const char *file;
    int resource;
    int expected;
  };
  // BROKEN has to remain the last panel of the resource, since BROKEN + 1 stands for the first
  // number past the end.
  const Case cases[] = {
      {"missing file", 0, "no-such-file.uir", MAIN, UIE_FILE},    {"no file name", 0, nullptr, MAIN, UIE_FILE},
      {"resource 0", 0, kTestUir, 0, UIE_BAD_RESOURCE},           {"resource past the last panel", 0, kTestUir, BROKEN + 1, UIE_BAD_RESOURCE},
      {"discarded parent", main, kTestUir, CHILD, UIE_BAD_PANEL}, {"parent never loaded", 987654, kTestUir, CHILD, UIE_BAD_PANEL},
  };
  for (const auto &c : cases) EXPECT_EQ(LoadPanel(c.parent, c.file, c.resource), c.expected) << c.what;
}

TEST(LoadPanel, RefusesUnregisteredCallbackNamingIt) {
  ::testing::internal::CaptureStderr();
  // One control with an unknown callback refuses the whole panel: the caller gets an error code in
  // place of a handle.
  EXPECT_EQ(LoadPanel(0, kTestUir, BROKEN), UIE_UNKNOWN_CALLBACK);
  // The complete captured text is compared, so additional output on stderr during the load fails
  // the test too. Fetching it also ends the capture.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "toolkit_test.uir: panel BROKEN, control ORPHANBUTTON: no callback named 'NobodyRegisteredThis'\n");
}

TEST(PanelHandles, AreNeverReused) {
  const int first = LoadPanel(0, kTestUir, CHILD);
  ASSERT_GT(first, 0);
  ASSERT_EQ(DiscardPanel(first), UIE_NO_ERROR);
  // Loads the same resource straight after the discard, when a scheme that recycled numbers would
  // be most likely to return the first one again.
  const int second = LoadPanel(0, kTestUir, CHILD);
  EXPECT_GT(second, first);
  // The old number must not reach the new panel, although both came from the same resource.
  EXPECT_EQ(DisplayPanel(first), UIE_BAD_PANEL);
  EXPECT_EQ(DiscardPanel(first), UIE_BAD_PANEL);
  EXPECT_EQ(DisplayPanel(second), UIE_NO_ERROR);
  DiscardPanel(second);
}

// Every operation with a bad handle or id answers with an error, never a crash.
TEST_F(MainPanelTest, BadHandlesAndIdsGiveNegativeResults) {
  const int discarded = LoadPanel(0, kTestUir, CHILD);
  DiscardPanel(discarded);
  // The lambdas below hold references to these variables, which therefore have to outlive both
  // operation tables.
  int number = 0;
  short shortNumber = 0;
  char text[16];
  using Operation = std::function<int(int panel, int control)>;
  const std::pair<const char *, Operation> operations[] = {
      {"SetCtrlVal int", [](int p, int c) { return SetCtrlVal(p, c, 1); }},
      {"SetCtrlVal text", [](int p, int c) { return SetCtrlVal(p, c, "x"); }},
      {"GetCtrlVal int", [&](int p, int c) { return GetCtrlVal(p, c, &number); }},
      {"GetCtrlVal short", [&](int p, int c) { return GetCtrlVal(p, c, &shortNumber); }},
      {"GetCtrlVal text", [&](int p, int c) { return GetCtrlVal(p, c, text, sizeof text); }},
      {"SetCtrlAttribute", [](int p, int c) { return SetCtrlAttribute(p, c, ATTR_DIMMED, 1); }},
      {"GetCtrlAttribute", [&](int p, int c) { return GetCtrlAttribute(p, c, ATTR_DIMMED, &number); }},
      {"SetActiveCtrl", [](int p, int c) { return SetActiveCtrl(p, c); }},
      {"ClearListCtrl", [](int p, int c) { return ClearListCtrl(p, c); }},
      {"InsertListItem", [](int p, int c) { return InsertListItem(p, c, -1, "x", 0); }},
      {"ReplaceListItem", [](int p, int c) { return ReplaceListItem(p, c, 0, "x", 0); }},
      {"GetNumListItems", [&](int p, int c) { return GetNumListItems(p, c, &number); }},
      {"GetCtrlIndex", [&](int p, int c) { return GetCtrlIndex(p, c, &number); }},
      {"SetCtrlIndex", [](int p, int c) { return SetCtrlIndex(p, c, 0); }},
      {"GetNumTextBoxLines", [&](int p, int c) { return GetNumTextBoxLines(p, c, &number); }},
      {"ResetTextBox", [](int p, int c) { return ResetTextBox(p, c, "x"); }},
      {"InsertTextBoxLine", [](int p, int c) { return InsertTextBoxLine(p, c, -1, "x"); }},
      {"DeleteTextBoxLine", [](int p, int c) { return DeleteTextBoxLine(p, c, 0); }},
      {"GetTextBoxLine", [&](int p, int c) { return GetTextBoxLine(p, c, 0, text, sizeof text); }},
  };
  for (const auto &[name, operation] : operations) {
    // Control id 1 exists in MAIN, but with an unknown panel it must not matter: the panel error
    // comes first, whatever kind of control the call is meant for.
    for (int badPanel : {0, -1, discarded, 1 << 30}) EXPECT_EQ(operation(badPanel, 1), UIE_BAD_PANEL) << name;
    // Here the panel is valid and the id is not: 0 and -5 lie below the first id, and the last
    // value is one past the highest.
    for (int badControl : {0, -5, MAIN_EXITBUTTON + 1}) EXPECT_EQ(operation(panel, badControl), UIE_BAD_CONTROL) << name;
  }
  // These calls take a panel alone. The fixture's own handle is never passed to them, so
  // DiscardPanel in the table leaves MAIN loaded for the checks after the loop.
  const std::pair<const char *, std::function<int(int)>> panelOperations[] = {
      {"DisplayPanel", DisplayPanel},
      {"HidePanel", HidePanel},
      {"DiscardPanel", DiscardPanel},
      {"DefaultPanel", DefaultPanel},
      {"GetActiveCtrl", GetActiveCtrl},
      {"SetPanelPos", [](int p) { return SetPanelPos(p, VAL_AUTO_CENTER, VAL_AUTO_CENTER); }},
      {"SetPanelAttribute", [](int p) { return SetPanelAttribute(p, ATTR_DIMMED, 1); }},
      {"GetPanelAttribute", [&](int p) { return GetPanelAttribute(p, ATTR_DIMMED, &number); }},
  };
  for (const auto &[name, operation] : panelOperations)
    for (int badPanel : {0, -1, discarded, 1 << 30}) EXPECT_EQ(operation(badPanel), UIE_BAD_PANEL) << name;
  // The right handle, the wrong kind of control.
  EXPECT_EQ(GetCtrlVal(panel, MAIN_COMMITBUTTON, &number), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetCtrlVal(panel, MAIN_LED, "on"), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(InsertListItem(panel, MAIN_TEXTBOX, -1, "x", 0), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_LIST, -1, "x"), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetCtrlAttribute(panel, MAIN_STATUS, ATTR_ON_COLOR, 0), UIE_BAD_ATTRIBUTE);
  // 0x1000000 is one more than 0xFFFFFF, so it no longer fits in the 24 bits of a colour.
  EXPECT_EQ(SetCtrlAttribute(panel, MAIN_LED, ATTR_ON_COLOR, 0x1000000), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetCtrlAttribute(panel, MAIN_LED, ATTR_CTRL_MODE, 7), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetCtrlAttribute(panel, MAIN_LED, 999, 0), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetPanelAttribute(panel, 999, 0), UIE_BAD_ATTRIBUTE);
  // The cast selects the int overload; a bare nullptr would not tell it from the one for short.
  EXPECT_EQ(GetCtrlVal(panel, MAIN_LED, static_cast<int *>(nullptr)), UIE_BAD_ATTRIBUTE);
}

TEST_F(MainPanelTest, DiscardTakesChildPanelsAlong) {
  const int child = LoadPanel(panel, kTestUir, CHILD);
  const int grandChild = LoadPanel(child, kTestUir, CHILD);
  ASSERT_GT(grandChild, 0);
  // The child is owned by its parent's widget in Qt's object tree and is still a window of its
  // own, not something drawn inside the parent.
  EXPECT_EQ(panelWidget(child)->parentWidget(), panelWidget(panel));
  EXPECT_TRUE(panelWidget(child)->isWindow());
  // Taken before the discard, because the handle cannot lead to the widget afterwards. QPointer
  // turns null by itself when the object is deleted.
  QPointer<QWidget> grandChildWidget = panelWidget(grandChild);

  ASSERT_EQ(DiscardPanel(child), UIE_NO_ERROR);
  // Both descendants' handles fail before any deferred delete has run, while the parent above them
  // keeps working.
  EXPECT_EQ(DisplayPanel(child), UIE_BAD_PANEL);
  EXPECT_EQ(DisplayPanel(grandChild), UIE_BAD_PANEL);
  EXPECT_EQ(DisplayPanel(panel), UIE_NO_ERROR);
  // No event loop runs in the test, so the pending deletions are carried out by asking for this
  // event type explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(grandChildWidget.isNull());
}

TEST_F(MainPanelTest, PanelDiscardedFromItsOwnCallbackIsGoneAtOnce) {
  const int child = LoadPanel(panel, kTestUir, CHILD);
  DisplayPanel(child);
  QPointer<QWidget> childWidget = panelWidget(child);
  // Reset first, so that a value left by an earlier run of the callback cannot satisfy the check
  // below.
  statusAfterOwnDiscard = 0;

  click(child, CHILD_DONEBUTTON);

  EXPECT_EQ(recordedEvents(), (std::vector<RecordedEvent>{{child, CHILD_DONEBUTTON, EVENT_COMMIT}}));
  EXPECT_EQ(statusAfterOwnDiscard, UIE_BAD_PANEL);  // invalid inside the callback already
  EXPECT_FALSE(isPanelVisible(child));
  // Up to this point the widget may still exist, which lets Qt finish delivering the click to a
  // button whose panel is already discarded. Only the flush has to destroy it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(childWidget.isNull());
}

TEST_F(MainPanelTest, ClosingAPanelDoesWhatItsCloseControlOrPanelCallbackDoes) {
  const int child = LoadPanel(panel, kTestUir, CHILD);  // names no close control
  DisplayPanel(child);
  struct Case {
    const char *name;
    std::function<void()> close;
    std::vector<RecordedEvent> expected;
  };
  // Control 0 in an expected event stands for the panel itself. A panel with a close control
  // reports a commit of that control instead, so the first row expects {panel, MAIN_EXITBUTTON,
  // EVENT_COMMIT}.
  const Case cases[] = {
      {"title bar of a panel with a close control", [&] { closeFromTitleBar(panel); }, commitsOf(MAIN_EXITBUTTON)},
      {"title bar of a panel without one", [&] { closeFromTitleBar(child); }, {{child, 0, EVENT_CLOSE}}},
      {"Escape on a child panel", [&] { pressEscape(child); }, {{child, 0, EVENT_CLOSE}}},
      // The top-level panel is the program's window: Escape does not end it.
      {"Escape on a top-level panel", [&] { pressEscape(panel); }, kNoEvents},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is compared with the whole list, so events from the row before must be gone.
    recordedEvents().clear();
    c.close();
    EXPECT_EQ(recordedEvents(), c.expected);
  }
  EXPECT_TRUE(isPanelVisible(panel));  // only the callback decides to close
  EXPECT_TRUE(isPanelVisible(child));

  // Nothing to do while the close control or its panel cannot be operated.
  recordedEvents().clear();
  SetCtrlAttribute(panel, MAIN_EXITBUTTON, ATTR_DIMMED, 1);
  closeFromTitleBar(panel);
  // The button is undimmed before the panel is dimmed, so that the second attempt is stopped by
  // the panel's dimming alone.
  SetCtrlAttribute(panel, MAIN_EXITBUTTON, ATTR_DIMMED, 0);
  SetPanelAttribute(panel, ATTR_DIMMED, 1);
  closeFromTitleBar(panel);
  // The child needs dimming of its own, since a dimmed parent leaves its child windows usable.
  SetPanelAttribute(child, ATTR_DIMMED, 1);
  closeFromTitleBar(child);
  pressEscape(child);
  // One check covers all four attempts above; a single recorded event from any of them fails it.
  EXPECT_EQ(recordedEvents(), kNoEvents);
}

TEST_F(MainPanelTest, BesideTheParentWhenTheScreenHasRoomElseCentred) {
  const QRect screen = panelWidget(panel)->screen()->availableGeometry();
  // Loaded as a child of the fixture's panel, so the DiscardPanel in TearDown removes it as well.
  const int child = LoadPanel(panel, kTestUir, CHILD);
  QWidget *childWidget = panelWidget(child);
  struct Case {
    const char *name;
    int parentWidth;
    QPoint parentAt;
    enum { Right, Left, Centred } expected;
  };
  // On a screen 800 wide starting at 0, narrow is 200. Placed at 10, the parent ends at 209 and
  // leaves 590 on the right. Placed at 799 - 200 - 10 = 589, it ends at 788 and leaves 11, so the
  // child must go left. At width 780 only 10 remain on either side, which forces centring.
  const int narrow = screen.width() / 4;
  const Case cases[] = {
      {"room on the right", narrow, screen.topLeft() + QPoint(10, 40), Case::Right},
      {"room only on the left", narrow, QPoint(screen.right() - narrow - 10, screen.top() + 40), Case::Left},
      {"no room either side", screen.width() - 20, screen.topLeft() + QPoint(10, 40), Case::Centred},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Width and place of the parent must both be set before SetPanelPos, which works from where
    // the parent is at that moment.
    panelWidget(panel)->setFixedWidth(c.parentWidth);
    panelWidget(panel)->move(c.parentAt);
    ASSERT_EQ(SetPanelPos(child, VAL_BESIDE_PARENT, VAL_BESIDE_PARENT), UIE_NO_ERROR);
    // Frame rectangles are compared rather than client areas, so that window borders and title
    // bars count as occupied space.
    const QRect parentFrame = panelWidget(panel)->frameGeometry();
    const QRect childFrame = childWidget->frameGeometry();
    switch (c.expected) {
      case Case::Right: EXPECT_GT(childFrame.left(), parentFrame.right()); break;
      case Case::Left: EXPECT_LT(childFrame.right(), parentFrame.left()); break;
      case Case::Centred: {
        // As shown, in the frame the window system gives it.
        ASSERT_EQ(DisplayPanel(child), UIE_NO_ERROR);
        // The distance is the sum over both axes, so 2 allows one pixel of integer rounding on
        // each.
        EXPECT_LE((childWidget->frameGeometry().center() - parentFrame.center()).manhattanLength(), 2);
        HidePanel(child);
        break;
      }
    }
    if (c.expected != Case::Centred) {
      // Beside the parent also means level with its top edge and entirely within the available
      // screen.
      EXPECT_EQ(childFrame.top(), parentFrame.top());
      EXPECT_TRUE(screen.contains(childFrame));
    }
  }
}

TEST_F(MainPanelTest, AutoCentreCentresAChildOverItsParent) {
  panelWidget(panel)->move(100, 80);
  const int child = LoadPanel(panel, kTestUir, CHILD);
  ASSERT_EQ(SetPanelPos(child, VAL_AUTO_CENTER, VAL_AUTO_CENTER), UIE_NO_ERROR);
  // The position is set while the child is still hidden and measured after it is shown, so the
  // centring has to survive the showing.
  DisplayPanel(child);
  const QPoint parentCentre = panelWidget(panel)->frameGeometry().center();
  const QPoint childCentre = panelWidget(child)->frameGeometry().center();
  EXPECT_LE((parentCentre - childCentre).manhattanLength(), 2) << parentCentre.x() << "," << parentCentre.y() << " vs " << childCentre.x() << "," << childCentre.y();

  // A top-level panel centres on its screen.
  ASSERT_EQ(SetPanelPos(panel, VAL_AUTO_CENTER, VAL_AUTO_CENTER), UIE_NO_ERROR);
  const QPoint screenCentre = panelWidget(panel)->screen()->availableGeometry().center();
  EXPECT_LE((panelWidget(panel)->frameGeometry().center() - screenCentre).manhattanLength(), 2);
  // A fixed position on one axis keeps the other one.
  SetPanelPos(panel, 30, VAL_AUTO_CENTER);
  // SetPanelPos takes the vertical position first: 30 becomes the top of the frame, and the
  // automatic centring applies to x alone.
  EXPECT_EQ(panelWidget(panel)->frameGeometry().top(), 30);
  EXPECT_LE(std::abs(panelWidget(panel)->frameGeometry().center().x() - screenCentre.x()), 1);
}

TEST_F(MainPanelTest, DimmedPanelIgnoresInputAndKeepsControlDimming) {
  const int child = LoadPanel(panel, kTestUir, CHILD);
  DisplayPanel(child);
  // The toggle is dimmed by itself before the whole panel is, so that the end of the test can tell
  // the two kinds of dimming apart.
  SetCtrlAttribute(panel, MAIN_TOGGLE, ATTR_DIMMED, 1);
  ASSERT_EQ(SetPanelAttribute(panel, ATTR_DIMMED, 1), UIE_NO_ERROR);

  click(panel, MAIN_COMMITBUTTON);
  click(panel, MAIN_LED);
  clickPanelBackground(panel);
  EXPECT_EQ(recordedEvents(), kNoEvents);
  // Starts at -1 so that a failed read cannot pass for the expected 0.
  int led = -1;
  GetCtrlVal(panel, MAIN_LED, &led);
  EXPECT_EQ(led, 0);
  // This button was never dimmed itself, so isDimmed reports the effective state, including what
  // the panel imposes.
  EXPECT_TRUE(isDimmed(panel, MAIN_COMMITBUTTON));

  // The child window stays usable while its parent is dimmed.
  EXPECT_FALSE(isDimmed(child, CHILD_DONEBUTTON));
  clickPanelBackground(child);
  // The list was not cleared after the clicks on the parent, so this single entry also confirms
  // that they recorded nothing.
  EXPECT_EQ(recordedEvents(), (std::vector<RecordedEvent>{{child, 0, EVENT_LEFT_CLICK}}));

  // Undimming the panel gives back each control's own state.
  SetPanelAttribute(panel, ATTR_DIMMED, 0);
  EXPECT_FALSE(isDimmed(panel, MAIN_COMMITBUTTON));
  // Undimming the panel must not touch the toggle's own attribute, which was set before the panel
  // was dimmed.
  EXPECT_TRUE(isDimmed(panel, MAIN_TOGGLE));
  int dimmed = -1;
  GetPanelAttribute(panel, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 0);
}

TEST_F(MainPanelTest, DefaultPanelRestoresFileValuesAndChangedDefaults) {
  SetCtrlVal(panel, MAIN_TOGGLE, 0);
  SetCtrlVal(panel, MAIN_RING, 2);
  SetCtrlVal(panel, MAIN_NUMERIC, 200);
  SetCtrlVal(panel, MAIN_ENTRY, "changed");
  SetCtrlVal(panel, MAIN_STATUS, "busy");
  ResetTextBox(panel, MAIN_TEXTBOX, "other");
  SetCtrlVal(panel, MAIN_LED, 1);
  SetCtrlVal(panel, MAIN_LEDINDICATOR, 0);
  SetCtrlVal(panel, MAIN_NUMERIC, 42);
  // The new default is set while the value is 42, and the value is then moved to 3. Ending at 42
  // after DefaultPanel therefore shows that the stored default was applied and not the current
  // value.
  ASSERT_EQ(SetCtrlAttribute(panel, MAIN_NUMERIC, ATTR_DFLT_VALUE, 42), UIE_NO_ERROR);
  SetCtrlVal(panel, MAIN_NUMERIC, 3);

  ASSERT_EQ(DefaultPanel(panel), UIE_NO_ERROR);

  // Apart from the 42, these are the values the panel file gives. Each control was moved away from
  // its value above, so a control that DefaultPanel skipped would show up.
  const std::pair<int, int> integers[] = {{MAIN_TOGGLE, 1}, {MAIN_RING, 1}, {MAIN_NUMERIC, 42}, {MAIN_LED, 0}, {MAIN_LEDINDICATOR, 1}};
  for (const auto &[id, expected] : integers) {
    int value = -1;
    GetCtrlVal(panel, id, &value);
    EXPECT_EQ(value, expected) << "control " << id;
  }
  char text[32];
  GetCtrlVal(panel, MAIN_ENTRY, text, sizeof text);
  EXPECT_STREQ(text, "abc");
  GetCtrlVal(panel, MAIN_STATUS, text, sizeof text);
  EXPECT_STREQ(text, "idle");
  EXPECT_EQ(textBoxLines(panel, MAIN_TEXTBOX), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(recordedEvents(), kNoEvents);  // restoring raises no events
}

TEST_F(MainPanelTest, RendersToPng) {
  const std::string path = ::testing::TempDir() + "kdui_main_panel.png";
  ASSERT_EQ(renderPanelToPng(panel, path), UIE_NO_ERROR);
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  // The image is measured in device pixels and the widget in logical ones: a 400 by 300 panel at a
  // ratio of 1.5 gives a 600 by 450 image.
  EXPECT_EQ(image.size(), panelWidget(panel)->size() * panelWidget(panel)->devicePixelRatioF());
  EXPECT_EQ(renderPanelToPng(-1, path), UIE_BAD_PANEL);
}

TEST_F(MainPanelTest, WindowButtonsAndSizing) {
  QWidget *window = panelWidget(panel);
  ASSERT_EQ(SetPanelAttribute(panel, ATTR_WINDOW_BUTTONS, VAL_WINDOW_CLOSE_BUTTON | VAL_WINDOW_MINIMIZE_BUTTON), UIE_NO_ERROR);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(isPanelVisible(panel));  // new window flags hide a window; the panel stays up
  int buttons = 0;
  GetPanelAttribute(panel, ATTR_WINDOW_BUTTONS, &buttons);
  EXPECT_EQ(buttons, VAL_WINDOW_CLOSE_BUTTON | VAL_WINDOW_MINIMIZE_BUTTON);
  EXPECT_EQ(SetPanelAttribute(panel, ATTR_WINDOW_BUTTONS, 16), UIE_BAD_ATTRIBUTE);

  ASSERT_EQ(SetPanelAttribute(panel, ATTR_SIZABLE, 0), UIE_NO_ERROR);
  // Size limits follow from the layout, which would otherwise recompute them only when the event
  // loop runs. Activating it applies them now.
  window->layout()->activate();
  // A window that cannot be resized has equal minimum and maximum sizes; making it sizable again
  // must separate them.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  SetPanelAttribute(panel, ATTR_SIZABLE, 1);
  window->layout()->activate();
  EXPECT_NE(window->minimumSize(), window->maximumSize());
}

TEST_F(MainPanelTest, TitleIsReadAndSetAsText) {
  char title[64] = "";
  ASSERT_EQ(GetPanelAttribute(panel, ATTR_TITLE, title, sizeof title), UIE_NO_ERROR);
  EXPECT_STREQ(title, "Toolkit test panel");

  // Not ASCII, and cut short only at a whole character.
  ASSERT_EQ(SetPanelAttribute(panel, ATTR_TITLE, "Main \xE2\x80\x94 served"), UIE_NO_ERROR);
  EXPECT_EQ(panelWidget(panel)->windowTitle().toStdString(), "Main \xE2\x80\x94 served");
  // Eight bytes hold seven of text and the terminator. "Main " takes five and the dash three more,
  // so the dash would lose its last byte; it is dropped whole and five bytes remain.
  char cut[8] = "";
  ASSERT_EQ(GetPanelAttribute(panel, ATTR_TITLE, cut, sizeof cut), UIE_NO_ERROR);
  EXPECT_STREQ(cut, "Main ");

  // The title is text only, and text attributes are the title only.
  int number = 0;
  // The int and text overloads share the attribute numbers, so each has to refuse the attributes
  // that belong to the other.
  EXPECT_EQ(SetPanelAttribute(panel, ATTR_TITLE, 1), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(GetPanelAttribute(panel, ATTR_TITLE, &number), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetPanelAttribute(panel, ATTR_DIMMED, "1"), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(GetPanelAttribute(panel, ATTR_SIZABLE, title, sizeof title), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetPanelAttribute(panel, ATTR_TITLE, static_cast<const char *>(nullptr)), UIE_BAD_ATTRIBUTE);
  // With size 0 there is no room even for the terminator, so the call is refused instead of
  // returning an empty title.
  EXPECT_EQ(GetPanelAttribute(panel, ATTR_TITLE, title, 0), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(SetPanelAttribute(-1, ATTR_TITLE, "x"), UIE_BAD_PANEL);
  EXPECT_EQ(GetPanelAttribute(-1, ATTR_TITLE, title, sizeof title), UIE_BAD_PANEL);
}

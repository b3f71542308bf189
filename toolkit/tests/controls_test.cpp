// Control kinds as a user and the program see them: LEDs, toggles, rings,
// text entries, text boxes, colours, visibility and focus.
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <cstring>
#include <functional>
#include <set>

#include "recorder.h"

using namespace kdui::testing;

namespace {

// Starts from -1, so a call that fails and writes nothing does not pass for an off or first value.
// EXPECT records the failure and lets the test go on.
int valueOf(int panel, int control) {
  int value = -1;
  EXPECT_EQ(GetCtrlVal(panel, control, &value), UIE_NO_ERROR);
  return value;
}

int attributeOf(int panel, int control, int attribute) {
  int value = -1;
  EXPECT_EQ(GetCtrlAttribute(panel, control, attribute, &value), UIE_NO_ERROR);
  return value;
}

// Text beyond 255 bytes would be cut, so this suits short contents only.
std::string textOf(int panel, int control) {
  char text[256];
  EXPECT_EQ(GetCtrlVal(panel, control, text, sizeof text), UIE_NO_ERROR);
  return text;
}

}  // namespace

// Goes through a switch LED, an indicator LED, and then the switch turned into an indicator at run
// time. The first checks depend on the modes and values given in the .ui file.
TEST_F(MainPanelTest, LedModeFromTheFileAndWhatAClickDoes) {
  EXPECT_EQ(attributeOf(panel, MAIN_LED, ATTR_CTRL_MODE), VAL_HOT);
  EXPECT_EQ(attributeOf(panel, MAIN_LEDINDICATOR, ATTR_CTRL_MODE), VAL_INDICATOR);
  EXPECT_EQ(valueOf(panel, MAIN_LEDINDICATOR), 1);
  EXPECT_EQ(controlWidget(panel, MAIN_LED)->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(controlWidget(panel, MAIN_LED)->accessibleName().toStdString(), "led");

  // The mouse turns the LED on and the space bar turns it off again, so both ways of operating it
  // are covered.
  click(panel, MAIN_LED);
  EXPECT_EQ(valueOf(panel, MAIN_LED), 1);
  QTest::keyClick(controlWidget(panel, MAIN_LED), Qt::Key_Space);
  EXPECT_EQ(valueOf(panel, MAIN_LED), 0);

  // The same two inputs in a row would also cancel out on a working switch, so the cursor and mode
  // checks above matter as well.
  click(panel, MAIN_LEDINDICATOR);
  QTest::keyClick(controlWidget(panel, MAIN_LEDINDICATOR), Qt::Key_Space);
  EXPECT_EQ(valueOf(panel, MAIN_LEDINDICATOR), 1);

  SetCtrlAttribute(panel, MAIN_LED, ATTR_CTRL_MODE, VAL_INDICATOR);
  click(panel, MAIN_LED);
  // Still 0 from the space bar above: the mode change left the value alone and the click no longer
  // toggles it.
  EXPECT_EQ(valueOf(panel, MAIN_LED), 0);
  EXPECT_NE(controlWidget(panel, MAIN_LED)->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MainPanelTest, LedShowsOnAndOffColours) {
  ASSERT_EQ(SetCtrlAttribute(panel, MAIN_LED, ATTR_ON_COLOR, MakeColor(0, 255, 0)), UIE_NO_ERROR);
  ASSERT_EQ(SetCtrlAttribute(panel, MAIN_LED, ATTR_OFF_COLOR, MakeColor(160, 160, 160)), UIE_NO_ERROR);
  // The LED starts off, so it shows the off colour; 160 is 0xA0 in each channel.
  EXPECT_EQ(ledColor(panel, MAIN_LED), 0xA0A0A0);
  SetCtrlVal(panel, MAIN_LED, 1);
  EXPECT_EQ(ledColor(panel, MAIN_LED), 0x00FF00);
  // Switching on must not overwrite the stored off colour.
  EXPECT_EQ(attributeOf(panel, MAIN_LED, ATTR_OFF_COLOR), 0xA0A0A0);

  // The centre pixel of the painted LED carries the on colour.
  const QImage picture = controlWidget(panel, MAIN_LED)->grab().toImage();
  const QColor centre = picture.pixelColor(picture.rect().center());
  // The limits leave room for shading around pure green (0, 255, 0), yet the off grey of 160 fails
  // both of them.
  EXPECT_GT(centre.green(), 200);
  EXPECT_LT(centre.red(), 100);
}

// Value, mode and dimmed state of an LED never disturb one another.
TEST_F(MainPanelTest, LedValueModeAndDimmingAreIndependent) {
  // One program call: either a new value or a new setting for one attribute.
  struct Step {
    int attribute;  // 0: the value
    int setting;
  };
  // The steps mix the three states on purpose. The fourth, for example, sets the value to 0 while
  // the LED is both an indicator and dimmed, and the program's write must still take effect.
  const Step steps[] = {{0, 1}, {ATTR_CTRL_MODE, VAL_INDICATOR}, {ATTR_DIMMED, 1}, {0, 0}, {ATTR_CTRL_MODE, VAL_HOT}, {0, 1}, {ATTR_DIMMED, 0}, {ATTR_CTRL_MODE, VAL_INDICATOR}};
  // The expected state, kept beside the real one. It starts as the LED does: off, hot and not
  // dimmed.
  int value = 0, mode = VAL_HOT, dimmed = 0;
  for (const Step &step : steps) {
    if (step.attribute == 0) {
      SetCtrlVal(panel, MAIN_LED, step.setting);
      value = step.setting;
    } else {
      SetCtrlAttribute(panel, MAIN_LED, step.attribute, step.setting);
      (step.attribute == ATTR_DIMMED ? dimmed : mode) = step.setting;
    }
    // Everything is read back after each step, so a setting that disturbs another one fails at the
    // step that did it.
    EXPECT_EQ(valueOf(panel, MAIN_LED), value);
    EXPECT_EQ(attributeOf(panel, MAIN_LED, ATTR_CTRL_MODE), mode);
    EXPECT_EQ(attributeOf(panel, MAIN_LED, ATTR_DIMMED), dimmed);
    EXPECT_EQ(isDimmed(panel, MAIN_LED), dimmed == 1);
  }
  // A dimmed switch ignores the user.
  SetCtrlAttribute(panel, MAIN_LED, ATTR_CTRL_MODE, VAL_HOT);
  // The mode is hot again, so dimming alone has to stop the click. The last value set in the loop
  // was 1, and it must remain.
  SetCtrlAttribute(panel, MAIN_LED, ATTR_DIMMED, 1);
  click(panel, MAIN_LED);
  EXPECT_EQ(valueOf(panel, MAIN_LED), value);
}

TEST_F(MainPanelTest, UserActionsCommitAndProgramChangesDoNot) {
  // These starting values also make each later user action a real change: the check box goes from
  // 0 to 1, the checkable button from 1 to 0 and the ring from item 0 to item 2.
  SetCtrlVal(panel, MAIN_TOGGLE, 0);
  SetCtrlVal(panel, MAIN_PUSHTOGGLE, 1);
  SetCtrlVal(panel, MAIN_RING, 0);
  SetCtrlVal(panel, MAIN_ENTRY, "quiet");
  // Proves that the four program changes above raised no event. It is an assertion because
  // leftovers would spoil the rest.
  ASSERT_TRUE(recordedEvents().empty());

  struct Case {
    const char *what;
    int control;
    std::function<void()> act;
    int valueAfter;  // -1: not an integer control
  };
  const Case cases[] = {
      {"button", MAIN_COMMITBUTTON, [&] { click(panel, MAIN_COMMITBUTTON); }, -1},      {"check box", MAIN_TOGGLE, [&] { click(panel, MAIN_TOGGLE); }, 1},
      {"checkable button", MAIN_PUSHTOGGLE, [&] { click(panel, MAIN_PUSHTOGGLE); }, 0}, {"ring", MAIN_RING, [&] { chooseRingItem(panel, MAIN_RING, 2); }, 2},
      {"text entry", MAIN_ENTRY, [&] { pressEnter(panel, MAIN_ENTRY); }, -1},
  };
  for (const auto &c : cases) {
    // Each case starts with an empty record, so the comparison covers just the events of its own
    // action, and an extra event fails it too.
    recordedEvents().clear();
    c.act();
    EXPECT_EQ(recordedEvents(), commitsOf(c.control)) << c.what;
    if (c.valueAfter >= 0) {
      EXPECT_EQ(valueOf(panel, c.control), c.valueAfter) << c.what;
    }
  }

  // Dimmed, none of them reacts.
  recordedEvents().clear();
  // The same actions run once more, now on dimmed controls. For the ring, chooseRingItem returns
  // early because the click does not open the list.
  for (const auto &c : cases) {
    SetCtrlAttribute(panel, c.control, ATTR_DIMMED, 1);
    c.act();
  }
  EXPECT_EQ(recordedEvents(), kNoEvents);
  EXPECT_EQ(valueOf(panel, MAIN_RING), 2);
}

// Runs user actions on four controls set to indicator, then makes the text entry hot again to show
// that the block can be undone.
TEST_F(MainPanelTest, IndicatorModeIgnoresTheUser) {
  for (int control : {MAIN_TOGGLE, MAIN_RING, MAIN_ENTRY, MAIN_COMMITBUTTON}) ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_CTRL_MODE, VAL_INDICATOR), UIE_NO_ERROR);
  click(panel, MAIN_TOGGLE);
  click(panel, MAIN_COMMITBUTTON);
  chooseRingItem(panel, MAIN_RING, 0);
  typeText(panel, MAIN_ENTRY, "typed");
  pressEnter(panel, MAIN_ENTRY);
  EXPECT_EQ(recordedEvents(), kNoEvents);
  // The values 1, 1 and "abc" are what the controls held before the test, as nothing here sets
  // them from the program.
  EXPECT_EQ(valueOf(panel, MAIN_TOGGLE), 1);
  EXPECT_EQ(valueOf(panel, MAIN_RING), 1);
  EXPECT_EQ(textOf(panel, MAIN_ENTRY), "abc");

  // Typing and Enter both work again. The record was empty until now, so it must hold just what
  // this entry commits.
  SetCtrlAttribute(panel, MAIN_ENTRY, ATTR_CTRL_MODE, VAL_HOT);
  typeText(panel, MAIN_ENTRY, "*IDN?");
  pressEnter(panel, MAIN_ENTRY);
  EXPECT_EQ(textOf(panel, MAIN_ENTRY), "*IDN?");
  EXPECT_EQ(recordedEvents(), commitsOf(MAIN_ENTRY));
}

TEST_F(MainPanelTest, TextIsCutToTheBufferWithoutSplittingCharacters) {
  SetCtrlVal(panel, MAIN_STATUS, "Grüße");  // ü and ß are two bytes each
  struct Case {
    std::size_t size;
    const char *expected;
  };
  // "Grüße" takes 7 bytes plus the terminator. Size 4 leaves room for 3 bytes, which would split
  // the ü, so the result is "Gr"; size 5 fits "Grü". Size 6 would split the ß, size 7 fits it, and
  // size 8 is the first that holds the whole text.
  const Case cases[] = {{1, ""}, {3, "Gr"}, {4, "Gr"}, {5, "Grü"}, {6, "Grü"}, {7, "Grüß"}, {8, "Grüße"}, {64, "Grüße"}};
  for (const auto &c : cases) {
    char text[64];
    // Filled with 'x' so that a buffer left untouched, or one without a terminator, does not match
    // the expected text.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(GetCtrlVal(panel, MAIN_STATUS, text, c.size), UIE_NO_ERROR);
    EXPECT_STREQ(text, c.expected) << "size " << c.size;
  }
  char untouched = 'x';
  // With size 0 there is no room even for the terminator, so the call must fail without writing.
  EXPECT_EQ(GetCtrlVal(panel, MAIN_STATUS, &untouched, 0), UIE_BAD_ATTRIBUTE);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(MainPanelTest, TextBoxLines) {
  int count = -1;
  GetNumTextBoxLines(panel, MAIN_TEXTBOX, &count);
  EXPECT_EQ(count, 2);  // from the file

  // Resetting to an empty string leaves no lines at all, not one empty line.
  ASSERT_EQ(ResetTextBox(panel, MAIN_TEXTBOX, ""), UIE_NO_ERROR);
  GetNumTextBoxLines(panel, MAIN_TEXTBOX, &count);
  EXPECT_EQ(count, 0);
  // An empty line is a line.
  InsertTextBoxLine(panel, MAIN_TEXTBOX, 0, "");
  GetNumTextBoxLines(panel, MAIN_TEXTBOX, &count);
  EXPECT_EQ(count, 1);

  ResetTextBox(panel, MAIN_TEXTBOX, "b");
  // Index -1 appends, and others insert before that line: "b" becomes b d, then a b d, then a b c
  // d. Index 4 equals the count by then and is still allowed.
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_TEXTBOX, -1, "d"), UIE_NO_ERROR);
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_TEXTBOX, 0, "a"), UIE_NO_ERROR);
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_TEXTBOX, 2, "c"), UIE_NO_ERROR);
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_TEXTBOX, 4, "e"), UIE_NO_ERROR);  // at the end
  // With five lines the highest position for an insertion is 5. Of the negative numbers tried, -1
  // is accepted and -2 is not.
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_TEXTBOX, 6, "x"), UIE_BAD_INDEX);
  EXPECT_EQ(InsertTextBoxLine(panel, MAIN_TEXTBOX, -2, "x"), UIE_BAD_INDEX);
  EXPECT_EQ(textBoxLines(panel, MAIN_TEXTBOX), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // Removes "e" and then "a". Deleting from the end first keeps index 0 valid for the second call.
  EXPECT_EQ(DeleteTextBoxLine(panel, MAIN_TEXTBOX, 4), UIE_NO_ERROR);
  EXPECT_EQ(DeleteTextBoxLine(panel, MAIN_TEXTBOX, 0), UIE_NO_ERROR);
  // Three lines remain, so 3 is out of range here, although an insertion would accept it as the
  // end.
  EXPECT_EQ(DeleteTextBoxLine(panel, MAIN_TEXTBOX, 3), UIE_BAD_INDEX);
  EXPECT_EQ(textBoxLines(panel, MAIN_TEXTBOX), (std::vector<std::string>{"b", "c", "d"}));

  char line[8];
  EXPECT_EQ(GetTextBoxLine(panel, MAIN_TEXTBOX, 1, line, sizeof line), UIE_NO_ERROR);
  EXPECT_STREQ(line, "c");
  EXPECT_EQ(GetTextBoxLine(panel, MAIN_TEXTBOX, 3, line, sizeof line), UIE_BAD_INDEX);
  // Read as one text, the lines are joined by line feeds, with none after the last.
  EXPECT_EQ(textOf(panel, MAIN_TEXTBOX), "b\nc\nd");
}

TEST_F(MainPanelTest, TextBoxKeepsTheLineJustInsertedInView) {
  ResetTextBox(panel, MAIN_TEXTBOX, "");
  constexpr int kLines = 60;  // far more than the box shows
  for (int i = 0; i < kLines; ++i) InsertTextBoxLine(panel, MAIN_TEXTBOX, -1, ("line " + std::to_string(i)).c_str());
  EXPECT_TRUE(isTextBoxLineShown(panel, MAIN_TEXTBOX, kLines - 1));
  // Shows that the box really had to scroll; if all lines fitted, the check above would prove
  // nothing.
  EXPECT_FALSE(isTextBoxLineShown(panel, MAIN_TEXTBOX, 0));
  // Deleting a line does not jump away from where the box was scrolled to.
  DeleteTextBoxLine(panel, MAIN_TEXTBOX, kLines - 1);
  // One line was deleted, so this brings the count back to 60 and the newest line is again at
  // index 59.
  InsertTextBoxLine(panel, MAIN_TEXTBOX, -1, "newest");
  EXPECT_TRUE(isTextBoxLineShown(panel, MAIN_TEXTBOX, kLines - 1));
  // Removing the top line leaves 59 lines and moves the newest one to index 58, where it must
  // still be in view.
  DeleteTextBoxLine(panel, MAIN_TEXTBOX, 0);
  EXPECT_TRUE(isTextBoxLineShown(panel, MAIN_TEXTBOX, kLines - 2));
  // A line inserted at the top is brought into view in turn.
  InsertTextBoxLine(panel, MAIN_TEXTBOX, 0, "first");
  EXPECT_TRUE(isTextBoxLineShown(panel, MAIN_TEXTBOX, 0));
}

// Checks both the stored attributes and the painted result, since a colour could read back
// correctly and never reach the screen.
TEST_F(MainPanelTest, StatusColoursReadBackAndShow) {
  ASSERT_EQ(SetCtrlAttribute(panel, MAIN_STATUS, ATTR_TEXT_BGCOLOR, MakeColor(0, 128, 0)), UIE_NO_ERROR);
  ASSERT_EQ(SetCtrlAttribute(panel, MAIN_STATUS, ATTR_TEXT_COLOR, MakeColor(255, 255, 255)), UIE_NO_ERROR);
  EXPECT_EQ(attributeOf(panel, MAIN_STATUS, ATTR_TEXT_BGCOLOR), 0x008000);
  EXPECT_EQ(attributeOf(panel, MAIN_STATUS, ATTR_TEXT_COLOR), 0xFFFFFF);
  const QImage picture = controlWidget(panel, MAIN_STATUS)->grab().toImage();
  // A pixel near the corner lies outside the text, so it can be compared exactly with the
  // background.
  EXPECT_EQ(picture.pixelColor(1, 1), QColor(0, 128, 0));
}

// A program that polls sets the same values over and over: only a change
// may cost a repaint.
TEST_F(MainPanelTest, SettingWhatAControlShowsAlreadyRepaintsNothing) {
  // Counts the paint events of the widget it is installed on and returns false, so the painting
  // itself goes ahead.
  class PaintCounter : public QObject {
   public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  };
  struct Case {
    const char *name;
    int control;
    std::function<void(int)> set;  // sets the control from a value 0 or 1
  };
  const Case cases[] = {
      {"numeric", MAIN_NUMERIC, [this](int v) { SetCtrlVal(panel, MAIN_NUMERIC, 40 + v); }},
      {"status colour", MAIN_STATUS, [this](int v) { SetCtrlAttribute(panel, MAIN_STATUS, ATTR_TEXT_BGCOLOR, v ? 0x008000 : 0xFF0000); }},
      {"LED", MAIN_LED, [this](int v) { SetCtrlVal(panel, MAIN_LED, v); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // This first call may be a real change. Its repaint is processed before the counter is
    // installed and is therefore not counted.
    c.set(0);
    QCoreApplication::processEvents();
    PaintCounter counter;
    controlWidget(panel, c.control)->installEventFilter(&counter);
    // Events are processed after each call; otherwise several update requests could merge into one
    // repaint.
    for (int i = 0; i < 5; ++i) {
      c.set(0);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    // The counterpart: a changed value must be painted, which also proves that the counter sees
    // this widget's paints.
    c.set(1);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "a change is shown";
    // The counter is local to the loop body, so it is taken off the widget before it goes out of
    // scope.
    controlWidget(panel, c.control)->removeEventFilter(&counter);
  }
}

TEST_F(MainPanelTest, VisibilityAndFocus) {
  ASSERT_EQ(SetCtrlAttribute(panel, MAIN_ENTRY, ATTR_VISIBLE, 0), UIE_NO_ERROR);
  EXPECT_FALSE(isVisible(panel, MAIN_ENTRY));
  EXPECT_EQ(attributeOf(panel, MAIN_ENTRY, ATTR_VISIBLE), 0);
  SetCtrlAttribute(panel, MAIN_ENTRY, ATTR_VISIBLE, 1);
  EXPECT_TRUE(isVisible(panel, MAIN_ENTRY));
  // Controls inside a hidden group box are hidden to the user too.
  SetCtrlAttribute(panel, MAIN_BUTTONS, ATTR_VISIBLE, 0);
  // The button's own attribute was not touched; it is hidden through its parent, which isVisible
  // takes into account.
  EXPECT_FALSE(isVisible(panel, MAIN_COMMITBUTTON));

  ASSERT_EQ(SetActiveCtrl(panel, MAIN_ENTRY), UIE_NO_ERROR);
  EXPECT_EQ(GetActiveCtrl(panel), MAIN_ENTRY);
  // The second move shows that the active control follows the latest call and does not stay at the
  // first.
  SetActiveCtrl(panel, MAIN_RING);
  EXPECT_EQ(GetActiveCtrl(panel), MAIN_RING);
}

TEST_F(MainPanelTest, NumericClampsToItsRangeAndCommitsOnUserChange) {
  // 300 lies above the maximum of 255, so the value is limited rather than refused, and no event
  // is raised.
  SetCtrlVal(panel, MAIN_NUMERIC, 300);
  EXPECT_EQ(valueOf(panel, MAIN_NUMERIC), 255);
  EXPECT_EQ(recordedEvents(), kNoEvents);
  // typeText replaces the 255, and Enter then makes the spin box take the typed 12.
  typeText(panel, MAIN_NUMERIC, "12");
  pressEnter(panel, MAIN_NUMERIC);
  EXPECT_EQ(valueOf(panel, MAIN_NUMERIC), 12);
  // The value can also be read into a short, not just an int.
  short narrow = 0;
  GetCtrlVal(panel, MAIN_NUMERIC, &narrow);
  EXPECT_EQ(narrow, 12);
}

// Which calls each kind of control takes: the rest answer UIE_BAD_ATTRIBUTE.
TEST_F(MainPanelTest, EachKindTakesTheCallsOfItsKind) {
  // Gives the list a row and makes it current, so the integer and index calls have an item to work
  // on.
  InsertListItem(panel, MAIN_LIST, -1, "row", 5);
  ASSERT_EQ(SetCtrlIndex(panel, MAIN_LIST, 0), UIE_NO_ERROR);
  // One or more controls for each kind, including the group box, which takes neither integer nor
  // text values.
  const int kinds[] = {MAIN_BUTTONS, MAIN_COMMITBUTTON, MAIN_TOGGLE, MAIN_PUSHTOGGLE, MAIN_LED, MAIN_STATUS, MAIN_NUMERIC, MAIN_RING, MAIN_LIST, MAIN_ENTRY, MAIN_TEXTBOX};
  const std::set<int> integers{MAIN_TOGGLE, MAIN_PUSHTOGGLE, MAIN_LED, MAIN_NUMERIC, MAIN_RING, MAIN_LIST};
  const std::set<int> texts{MAIN_COMMITBUTTON, MAIN_TOGGLE, MAIN_PUSHTOGGLE, MAIN_STATUS, MAIN_ENTRY, MAIN_TEXTBOX};
  const std::set<int> items{MAIN_RING, MAIN_LIST};
  std::set<int> all(std::begin(kinds), std::end(kinds)), allButLed = all;
  allButLed.erase(MAIN_LED);
  // Scratch space shared by the lambdas below; several setters first read into it and then write
  // the same value back.
  int number = 0;
  char text[64];
  struct Call {
    const char *name;
    std::function<int(int control)> call;
    // A reference, so the sets written directly in the table are temporaries. Brace initialization
    // of this aggregate keeps them alive as long as the array; giving Call a constructor would end
    // that.
    const std::set<int> &takenBy;
  };
  const Call calls[] = {
      {"GetCtrlVal int", [&](int c) { return GetCtrlVal(panel, c, &number); }, integers},
      // Sets what the control shows already, so the calls after it see the file's state.
      {"SetCtrlVal int", [&](int c) { return SetCtrlVal(panel, c, GetCtrlVal(panel, c, &number) == UIE_NO_ERROR ? number : 0); }, integers},
      {"GetCtrlVal text", [&](int c) { return GetCtrlVal(panel, c, text, sizeof text); }, texts},
      {"SetCtrlVal text", [&](int c) { return SetCtrlVal(panel, c, GetCtrlVal(panel, c, text, sizeof text) == UIE_NO_ERROR ? text : ""); }, texts},
      {"get ATTR_DFLT_VALUE", [&](int c) { return GetCtrlAttribute(panel, c, ATTR_DFLT_VALUE, &number); }, integers},
      {"set ATTR_DFLT_VALUE", [&](int c) { return SetCtrlAttribute(panel, c, ATTR_DFLT_VALUE, 0); }, integers},
      {"get ATTR_ON_COLOR", [&](int c) { return GetCtrlAttribute(panel, c, ATTR_ON_COLOR, &number); }, std::set<int>{MAIN_LED}},
      {"set ATTR_OFF_COLOR", [&](int c) { return SetCtrlAttribute(panel, c, ATTR_OFF_COLOR, 0x808080); }, std::set<int>{MAIN_LED}},
      {"get ATTR_TEXT_COLOR", [&](int c) { return GetCtrlAttribute(panel, c, ATTR_TEXT_COLOR, &number); }, allButLed},
      {"set ATTR_TEXT_BGCOLOR", [&](int c) { return SetCtrlAttribute(panel, c, ATTR_TEXT_BGCOLOR, 0xFFFFFF); }, allButLed},
      {"get ATTR_CTRL_MODE", [&](int c) { return GetCtrlAttribute(panel, c, ATTR_CTRL_MODE, &number); }, all},
      {"set ATTR_CTRL_MODE", [&](int c) { return SetCtrlAttribute(panel, c, ATTR_CTRL_MODE, GetCtrlAttribute(panel, c, ATTR_CTRL_MODE, &number) == UIE_NO_ERROR ? number : 0); },
       all},
      {"GetNumListItems", [&](int c) { return GetNumListItems(panel, c, &number); }, items},
      {"GetCtrlIndex", [&](int c) { return GetCtrlIndex(panel, c, &number); }, items},
      {"GetNumTextBoxLines", [&](int c) { return GetNumTextBoxLines(panel, c, &number); }, std::set<int>{MAIN_TEXTBOX}},
      {"GetTextBoxLine", [&](int c) { return GetTextBoxLine(panel, c, 0, text, sizeof text); }, std::set<int>{MAIN_TEXTBOX}},
  };
  // Tries each of the 16 calls on each of the 11 controls, so calls that must be refused are
  // checked as well. The table order matters, because the setters act on the same controls that
  // later rows read.
  for (const Call &call : calls)
    for (int control : kinds)
      EXPECT_EQ(call.call(control), call.takenBy.count(control) ? UIE_NO_ERROR : UIE_BAD_ATTRIBUTE)
          << call.name << " on " << controlWidget(panel, control)->objectName().toStdString();
}

// As an indicator, every kind of control keeps the user's input out and
// stays out of the Tab chain; hot again, it takes both.
TEST_F(MainPanelTest, EveryKindCanBeAnIndicatorAndHotAgain) {
  EXPECT_EQ(attributeOf(panel, MAIN_TEXTBOX, ATTR_CTRL_MODE), VAL_INDICATOR);  // read-only in the file
  EXPECT_EQ(attributeOf(panel, MAIN_ENTRY, ATTR_CTRL_MODE), VAL_HOT);
  EXPECT_EQ(attributeOf(panel, MAIN_NUMERIC, ATTR_CTRL_MODE), VAL_HOT);
  // All three rows have the value 0, so the value alone cannot show which row is selected. That is
  // why the list's state below also includes the current row.
  for (const char *row : {"a", "b", "c"}) InsertListItem(panel, MAIN_LIST, -1, row, 0);
  SetCtrlIndex(panel, MAIN_LIST, 0);
  // Returns the number as text, so integer and text controls can share one type of state.
  auto value = [this](int control) { return std::to_string(valueOf(panel, control)); };
  struct Case {
    const char *what;
    int control;
    std::function<void()> act;
    std::function<std::string()> state;
    Qt::FocusPolicy indicatorFocus;  // text can still be selected and copied with a click
  };
  const Case cases[] = {
      {"numeric", MAIN_NUMERIC, [&] { typeText(panel, MAIN_NUMERIC, "12"), pressEnter(panel, MAIN_NUMERIC); }, [&] { return value(MAIN_NUMERIC); }, Qt::ClickFocus},
      {"text entry", MAIN_ENTRY, [&] { typeText(panel, MAIN_ENTRY, "typed"); }, [&] { return textOf(panel, MAIN_ENTRY); }, Qt::ClickFocus},
      {"text box", MAIN_TEXTBOX, [&] { typeText(panel, MAIN_TEXTBOX, "typed"); }, [&] { return textOf(panel, MAIN_TEXTBOX); }, Qt::ClickFocus},
      {"list", MAIN_LIST, [&] { selectListRow(panel, MAIN_LIST, 2); },
       [&] { return value(MAIN_LIST) + "@" + std::to_string(controlWidget(panel, MAIN_LIST)->property("currentRow").toInt()); }, Qt::NoFocus},
      {"ring", MAIN_RING, [&] { chooseRingItem(panel, MAIN_RING, 0); }, [&] { return value(MAIN_RING); }, Qt::NoFocus},
      {"check box", MAIN_TOGGLE, [&] { click(panel, MAIN_TOGGLE); }, [&] { return value(MAIN_TOGGLE); }, Qt::NoFocus},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetCtrlAttribute(panel, c.control, ATTR_CTRL_MODE, VAL_INDICATOR), UIE_NO_ERROR);
    // The state is compared with itself before and after, so the cases need no expected values of
    // their own.
    const std::string before = c.state();
    c.act();
    EXPECT_EQ(c.state(), before);
    EXPECT_EQ(controlWidget(panel, c.control)->focusPolicy(), c.indicatorFocus);
    // The same action is repeated in hot mode and must now change the state. This proves that it
    // could have had an effect, and that the indicator mode was what stopped it.
    ASSERT_EQ(SetCtrlAttribute(panel, c.control, ATTR_CTRL_MODE, VAL_HOT), UIE_NO_ERROR);
    c.act();
    EXPECT_NE(c.state(), before);
    EXPECT_EQ(controlWidget(panel, c.control)->focusPolicy(), Qt::StrongFocus);
  }
}

// A click on a label, a frame or an indicator LED is a click on the panel;
// one on a control the user operates is not, dimmed or not.
TEST_F(MainPanelTest, ClicksOnDisplayOnlyControlsReachThePanel) {
  struct Case {
    const char *what;
    int control;
    bool dimmed;
    bool reachesPanel;
  };
  const Case cases[] = {
      {"label", MAIN_STATUS, false, true},
      {"dimmed label", MAIN_STATUS, true, true},
      {"group box", MAIN_BUTTONS, false, true},
      {"indicator LED", MAIN_LEDINDICATOR, false, true},
      {"dimmed switch LED", MAIN_LED, true, false},
      {"dimmed button", MAIN_COMMITBUTTON, true, false},
      {"dimmed text box", MAIN_TEXTBOX, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetCtrlAttribute(panel, c.control, ATTR_DIMMED, c.dimmed);
    QWidget *widget = controlWidget(panel, c.control);
    // A point of the control's own rather than of a control inside it (a
    // scroll area's viewport is the control's own too).
    QPoint at = widget->rect().center();
    // If a child covers the centre, the search goes down near the left edge at x = 2, in steps of
    // 2 pixels. When every point tried is covered, the next line falls back to the centre.
    for (int y = 2; widget->childAt(at) && y < widget->height(); y += 2) at = QPoint(2, y);
    if (widget->childAt(at)) at = widget->rect().center();
    // Cleared after the dimming call, so that just the click is recorded.
    recordedEvents().clear();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    // Control 0 stands for the panel itself. The whole record is compared, so an additional event
    // from the clicked control would fail too.
    const std::vector<RecordedEvent> panelClick{{panel, 0, EVENT_LEFT_CLICK}};
    EXPECT_EQ(recordedEvents(), c.reachesPanel ? panelClick : kNoEvents);
    // Undone for each case, because the cases share one panel and must not affect each other.
    SetCtrlAttribute(panel, c.control, ATTR_DIMMED, 0);
  }
}

// The main window as the window manager shows it: what it lets the user do
// with the window, and a size that the status line's text does not change.
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <mutex>
#include <thread>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

namespace display = kdui::testing::display;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(ConnectedArdwinTest, TheWindowManagerOffersNoMaximizeOrResize) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  const std::string actions = display::windowProperty(handle, "_NET_WM_ALLOWED_ACTIONS");
  ASSERT_THAT(actions, HasSubstr("_NET_WM_ACTION_CLOSE")) << "the window manager named no actions: " << actions;
  EXPECT_THAT(actions, Not(HasSubstr("MAXIMIZE")));
  EXPECT_THAT(actions, Not(HasSubstr("_NET_WM_ACTION_RESIZE")));
}

// The connection's text wraps, "Not connected" does not, a failure's may
// take more: the window keeps its size through all of them.
TEST_F(ConnectedArdwinTest, TheWindowKeepsItsSizeWhateverTheStatusLineSays) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  QWidget *main = ui::panelWidget(handle);
  display::settle();
  const QSize connected = main->frameGeometry().size();
  ASSERT_TRUE(display::click(handle, MAIN_CLOSE_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return text(handle, MAIN_STATUS_LINE) == "Not connected"; }));
  display::settle();
  EXPECT_EQ(main->frameGeometry().size(), connected);
}

// The status panel opens centred over the main panel.
TEST_F(ConnectedArdwinTest, TheStatusPanelOpensCentredOverTheMainPanel) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_TRUE(display::click(handle, MAIN_STATUS_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return statusHndl > 0; }));
  ASSERT_TRUE(display::waitUntilActive(statusHndl));
  display::settle();
  const QRect mainFrame = ui::panelWidget(handle)->frameGeometry();
  const QRect statusFrame = ui::panelWidget(statusHndl)->frameGeometry();
  EXPECT_LE((statusFrame.center() - mainFrame.center()).manhattanLength(), 4)
      << "main " << mainFrame.x() << "," << mainFrame.y() << " " << mainFrame.width() << "x" << mainFrame.height() << " status " << statusFrame.x() << "," << statusFrame.y()
      << " " << statusFrame.width() << "x" << statusFrame.height() << " geom " << ui::panelWidget(statusHndl)->geometry().y() << " main geom "
      << ui::panelWidget(handle)->geometry().y();
}

// What the status line shows while Connect waits for the module: on the
// driver's first wait the line is repainted, as after an exposure.
TEST_F(ConnectedArdwinTest, TheStatusLineSaysConnectingWhileAConnectionIsMade) {
  struct PaintedTexts : QObject {
    QWidget *line = ui::controlWidget(handle, MAIN_STATUS_LINE);
    std::mutex mutex;
    std::vector<std::string> texts;
    bool eventFilter(QObject *watched, QEvent *event) override {
      if (watched == line && event->type() == QEvent::Paint) {
        std::lock_guard lock(mutex);
        texts.push_back(qobject_cast<QLabel *>(line)->text().toStdString());
      }
      return false;
    }
    std::size_t count() {
      std::lock_guard lock(mutex);
      return texts.size();
    }
  } painted;
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_TRUE(display::click(handle, MAIN_CONNECT_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return initHndl > 0; }));
  ASSERT_TRUE(display::waitUntilActive(initHndl));
  SetCtrlVal(initHndl, CONNECT_RESET, 1);  // the reset makes the driver wait for the module
  painted.line->installEventFilter(&painted);
  bool waited = false;
  VirtualTime::onSleep = [&](std::uint64_t) {
    if (waited) return;
    waited = true;
    const std::size_t before = painted.count();
    QMetaObject::invokeMethod(
        painted.line, [&painted] { painted.line->repaint(); }, Qt::QueuedConnection);
    for (int i = 0; i < 2000 && painted.count() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_TRUE(display::click(initHndl, CONNECT_CONNECT_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return initHndl == 0; }));
  VirtualTime::onSleep = nullptr;
  painted.line->removeEventFilter(&painted);
  ASSERT_TRUE(waited);
  EXPECT_THAT(painted.texts, Contains("Connecting to VXI0::55::INSTR ..."));
  EXPECT_THAT(text(handle, MAIN_STATUS_LINE), ::testing::StartsWith("Connected to VXI0::55::INSTR"));
}

// The transcript opens beside the main panel (the screen has room), so that
// it covers none of the rows whose commands it lists.
TEST_F(ConnectedArdwinTest, TheTranscriptOpensBesideTheMainPanel) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_TRUE(display::click(handle, MAIN_TRANSCRIPT_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return transcriptPanel() > 0; }));
  ASSERT_TRUE(display::waitUntilActive(transcriptPanel()));
  display::settle();
  const QRect mainFrame = ui::panelWidget(handle)->frameGeometry();
  const QRect transcriptFrame = ui::panelWidget(transcriptPanel())->frameGeometry();
  EXPECT_FALSE(transcriptFrame.intersects(mainFrame));
  EXPECT_TRUE(ui::panelWidget(handle)->screen()->availableGeometry().contains(transcriptFrame));
  EXPECT_EQ(transcriptFrame.top(), mainFrame.top());
}

}  // namespace
}  // namespace ardwin_test

// The status panel's bits as drawn: after a failed read they look stale.
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <map>
#include <iterator>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

namespace display = kdui::testing::display;

// The colour drawn most often in the bit: its background, around its text.
QColor drawnBackground(int panel, int control) {
  const QImage image = ui::controlWidget(panel, control)->grab().toImage();
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  return QColor(std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; })->first);
}

TEST_F(ConnectedArdwinTest, StatusBitsDrawnStaleAfterAFailedRead) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_TRUE(display::click(handle, MAIN_STATUS_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return statusHndl > 0; }));
  const int panel = statusHndl;
  ASSERT_TRUE(display::waitUntilActive(panel));
  ASSERT_TRUE(display::click(panel, STATUS_POLL_BUTTON));
  // Drawn in the full colour of a set or a clear bit.
  const int bits[] = {STATUS_STB_BIT_7, STATUS_STB_BIT_4, STATUS_ESR_BIT_0};
  ASSERT_TRUE(display::waitFor([&] { return std::all_of(std::begin(bits), std::end(bits), [&](int bit) { return drawnBackground(panel, bit).hsvSaturation() > 200; }); }))
      << "the poll did not colour the bits";
  std::map<int, QColor> live;
  for (int bit : bits) live[bit] = drawnBackground(panel, bit);

  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
  ASSERT_TRUE(display::click(panel, STATUS_POLL_BUTTON));
  ASSERT_TRUE(display::waitFor([&] { return ui::isDimmed(panel, STATUS_ESR_BIT_0); }));
  visaFaults().failOperations.clear();
  display::settle();
  for (int bit : bits) {
    SCOPED_TRACE(bit);
    const QColor stale = drawnBackground(panel, bit);
    EXPECT_NE(stale.rgb(), live[bit].rgb()) << "a stale bit is drawn as a live one";
    EXPECT_LT(stale.hsvSaturation(), live[bit].hsvSaturation() / 2) << "a stale bit's colour is not washed out";
    EXPECT_EQ(stale.hsvHue(), live[bit].hsvHue()) << "a stale bit no longer says which value it had";
  }
}

}  // namespace
}  // namespace ardwin_test

// List labels with ESC "p" n "l": where each run of text starts.
#include <QImage>
#include <QListWidget>

#include "list_layout.h"
#include "recorder.h"

using kdui::detail::columnScale;
using kdui::detail::LabelSegment;
using kdui::detail::segmentRects;
using kdui::detail::splitLabel;
using namespace kdui::testing;

namespace {

std::vector<std::pair<int, std::string>> segmentsOf(const char *label) {
  std::vector<std::pair<int, std::string>> out;
  for (const LabelSegment &s : splitLabel(QString::fromUtf8(label))) out.emplace_back(s.column, s.text.toStdString());
  return out;
}

// Leftmost column of dark text pixels in the given row of the rendered list.
int firstInkColumn(const QImage &image, const QRect &row) {
  for (int x = row.left(); x <= row.right(); ++x)
    for (int y = row.top(); y <= row.bottom(); ++y)
      if (qGray(image.pixel(x, y)) < 128) return x - row.left();
  return -1;
}

}  // namespace

TEST(ListLabel, SplitsAtColumnMarks) {
  using Segments = std::vector<std::pair<int, std::string>>;
  const std::pair<const char *, Segments> cases[] = {
      {"plain", {{0, "plain"}}},
      {"\033p25lSlot 3\033p125lLA 7", {{25, "Slot 3"}, {125, "LA 7"}}},
      {"0\033p120lIMM\033p245lNORM", {{0, "0"}, {120, "IMM"}, {245, "NORM"}}},
      {"\033p75l\033p150lON", {{150, "ON"}}},  // a mark with no text after it draws nothing
      {"a\033pxlb", {{0, "a\033pxlb"}}},       // not a mark: kept as text
      {"a\033p12", {{0, "a\033p12"}}},
      {"", {}},
  };
  for (const auto &[label, expected] : cases) EXPECT_EQ(segmentsOf(label), expected) << label;
}

TEST(ListLabel, LongRunIsCutWhereTheNextColumnStarts) {
  const auto rects = segmentRects({{0, "a long port word"}, {120, "IMM"}}, QRect(10, 0, 400, 20), 1.0);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].left(), 10);
  EXPECT_EQ(rects[0].right(), 129);
  EXPECT_EQ(rects[1].left(), 130);
  EXPECT_EQ(rects[1].right(), 409);
  const auto scaled = segmentRects({{120, "IMM"}}, QRect(0, 0, 400, 20), 1.5);
  EXPECT_EQ(scaled[0].left(), 180);
}

// The same glyph drawn at column 0 and after a mark: the ink moves by the column.
TEST_F(MainPanelTest, ListTextStartsAtTheMarkedPixelColumn) {
  InsertListItem(panel, MAIN_LIST, -1, "W", 0);
  InsertListItem(panel, MAIN_LIST, -1, "\033p40lW", 1);
  InsertListItem(panel, MAIN_LIST, -1, "W\033p125lW", 2);
  auto *list = static_cast<QListWidget *>(controlWidget(panel, MAIN_LIST));
  list->resize(300, list->height());
  list->doItemsLayout();
  const qreal ratio = list->devicePixelRatioF();
  const QImage image = list->viewport()->grab().toImage();
  auto rowRect = [&](int row, int fromColumn) {
    const QRect r = list->visualItemRect(list->item(row));
    return QRect(int((r.left() + fromColumn) * ratio), int(r.top() * ratio), int((r.width() - fromColumn) * ratio), int(r.height() * ratio));
  };
  const double scale = columnScale(*list->viewport());
  const int base = firstInkColumn(image, rowRect(0, 0));
  ASSERT_GE(base, 0);
  EXPECT_EQ(firstInkColumn(image, rowRect(1, 0)) - base, int(40 * scale * ratio + 0.5));
  // The second run of row 2 begins at column 125, the first at the left edge.
  EXPECT_EQ(firstInkColumn(image, rowRect(2, 0)), base);
  EXPECT_EQ(firstInkColumn(image, rowRect(2, 60)) + int(60 * ratio) - base, int(125 * scale * ratio + 0.5));
}

// List rows whose labels place text at pixel columns with ESC "p" n "l".
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include "controls.h"
#include "list_layout.h"

namespace kdui::detail {

// Scans the label once, collecting text into the current segment until a complete mark starts the
// next one. ESC "p40lAB" gives one segment with column 40 and text "AB".
std::vector<LabelSegment> splitLabel(const QString &label) {
  std::vector<LabelSegment> segments;
  LabelSegment current;
  qsizetype i = 0;
  while (i < label.size()) {
    if (label[i] == QChar(0x1B) && i + 1 < label.size() && label[i + 1] == u'p') {
      qsizetype end = i + 2;
      while (end < label.size() && label[end].isDigit()) ++end;
      // A mark needs at least one digit and the closing "l"; otherwise its ESC is kept as ordinary
      // text and the scan moves on by one character.
      if (end > i + 2 && end < label.size() && label[end] == u'l') {
        // Of two marks in a row only the later one counts, as no segment is stored without text.
        if (!current.text.isEmpty()) segments.push_back(current);
        current = {label.mid(i + 2, end - i - 2).toInt(), QString()};
        i = end + 1;
        continue;
      }
    }
    current.text += label[i++];
  }
  if (!current.text.isEmpty()) segments.push_back(current);
  return segments;
}

// The space keeps words apart that only a column mark separated: "A", a mark, then "B" gives "A
// B".
QString plainLabel(const QString &label) {
  QStringList parts;
  for (const auto &segment : splitLabel(label)) parts << segment.text;
  return parts.join(u' ');
}

double columnScale(const QPaintDevice &device) { return device.logicalDpiX() / 96.0; }

// With scale 1.5 and row.left() 10, columns 0 and 40 start at 10 and 70, so the first run ends at
// 69.
std::vector<QRect> segmentRects(const std::vector<LabelSegment> &segments, const QRect &row, double scale) {
  std::vector<QRect> rects;
  for (size_t i = 0; i < segments.size(); ++i) {
    const int left = row.left() + int(segments[i].column * scale + 0.5);
    // A run that is too long is cut where the next column starts.
    const int right = i + 1 < segments.size() ? row.left() + int(segments[i + 1].column * scale + 0.5) - 1 : row.right();
    // Columns that run backwards would put right before left; the maximum keeps the rectangle one
    // pixel wide.
    rects.emplace_back(QPoint(left, row.top()), QPoint(std::max(left, right), row.bottom()));
  }
  return rects;
}

namespace {

class ColumnDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem opt = option;
    // Fills opt.text from the model, so it has to come before the text is cleared.
    initStyleOption(&opt, index);
    const QString label = index.data(kRawLabelRole).toString();
    // Background, selection and focus as the style draws them, without text.
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const auto segments = splitLabel(label);
    const auto rects = segmentRects(segments, option.rect, widget ? columnScale(*widget) : 1.0);
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    // The view uses the same painter for other rows, so font and pen are put back afterwards.
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(option.palette.color(group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    for (size_t i = 0; i < segments.size(); ++i) painter->drawText(rects[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, segments[i].text);
    painter->restore();
  }
};

}  // namespace

// setItemDelegate() takes no ownership; as its parent, the list deletes the delegate.
void installListDelegate(QListWidget *list) { list->setItemDelegate(new ColumnDelegate(list)); }

}  // namespace kdui::detail

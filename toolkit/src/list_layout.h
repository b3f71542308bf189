// list_layout.h - where the runs of a column-marked list label are drawn (internal).
#pragma once

#include <QPaintDevice>
#include <QRect>
#include <vector>

#include "state.h"

namespace kdui::detail {

// Item role holding the label as given, ESC marks included; DisplayRole holds
// the plain text for accessibility and keyboard search.
inline constexpr int kRawLabelRole = Qt::UserRole + 1;
inline constexpr int kItemValueRole = Qt::UserRole;

// Columns are in 96-dpi pixels, scaled with the font DPI so the columns keep
// their place relative to the text. Qt's device pixel ratio applies on top.
double columnScale(const QPaintDevice &device);
std::vector<QRect> segmentRects(const std::vector<LabelSegment> &segments, const QRect &row, double scale);

}  // namespace kdui::detail

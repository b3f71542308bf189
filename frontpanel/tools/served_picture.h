// The layout of docs/images/served.png that ardwin-served-picture draws and
// ardwin-snapshots --check measures: the script's terminal on the left (as
// wide as its text), then the main panel with a title bar above it.
#pragma once

#include <QRgb>

namespace served_picture {

inline constexpr int kMargin = 12;
inline constexpr int kTitleHeight = 30;
// The title bar's colour, which nothing else in the picture has: a run of
// it on the picture's top rows is exactly as wide as the main panel.
inline constexpr QRgb kTitleBackground = 0xFF2B3A4E;

}  // namespace served_picture

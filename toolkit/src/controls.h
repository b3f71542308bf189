// controls.h - per-control helpers shared by the loader and the operations (internal).
#pragma once

#include <QColor>
#include <QStringList>
#include <cstddef>

#include "state.h"

class QEvent;
class QListWidget;

namespace kdui::detail {

// Records what the .ui file gave the control: its default value or text and
// its mode.
void captureInitialState(Control &control);
void restoreDefault(Control &control);
// Enabled exactly when neither the control nor its panel is dimmed.
void applyEnabled(const Panel &panel, Control &control);
QStringList linesOfText(const QString &text);
// Copies text as UTF-8 into out (at most size - 1 bytes, never half a
// character) with a terminator; UIE_BAD_ATTRIBUTE without room for one.
int copyText(const QString &text, char *out, std::size_t size);
// Mouse, key and wheel events: what indicator mode keeps from a control.
bool isUserInput(const QEvent &event);
void installListDelegate(QListWidget *list);

std::vector<int> panelHandles();

// How a colour that carries a state (an LED's face, a status background) is
// drawn on a dimmed control: washed out, its hue kept, so that it reads as
// not current but still says which state it showed.
inline QColor dimmedColour(const QColor &colour) { return QColor::fromHsv(colour.hsvHue(), colour.hsvSaturation() / 3, (colour.value() + 200) / 2); }

}  // namespace kdui::detail

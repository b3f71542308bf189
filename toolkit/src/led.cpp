#include "kdui/led.h"

#include "controls.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

KdLed::KdLed(QWidget *parent) : QAbstractButton(parent) {
  setCheckable(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setHot(true);
  connect(this, &QAbstractButton::toggled, this, [this] { updateDescription(); });
  updateDescription();
}

void KdLed::setHot(bool hot) {
  hot_ = hot;
  setFocusPolicy(hot ? Qt::StrongFocus : Qt::NoFocus);
  if (hot)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  updateDescription();
}

void KdLed::setOnColor(const QColor &color) {
  onColor_ = color;
  update();
}

void KdLed::setOffColor(const QColor &color) {
  offColor_ = color;
  update();
}

void KdLed::updateDescription() { setAccessibleDescription(QString(isOn() ? "on" : "off") + (hot_ ? ", switch" : ", indicator")); }

// Sized from the font so the LED grows with the text at high DPI.
QSize KdLed::sizeHint() const {
  const int side = fontMetrics().height() + 4;
  return {side, side};
}

QSize KdLed::minimumSizeHint() const { return sizeHint(); }

bool KdLed::hitButton(const QPoint &pos) const { return hot_ && rect().contains(pos); }

// In indicator mode the LED takes no input; the event goes on to the panel.
// In indicator mode the LED takes no input; the event goes on to the panel.
bool KdLed::event(QEvent *event) {
  if (!hot_ && kdui::detail::isUserInput(*event)) {
    event->ignore();
    return false;
  }
  return QAbstractButton::event(event);
}

void KdLed::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(width(), height()) - 2.0;
  const QRectF disc((width() - side) / 2.0, (height() - side) / 2.0, side, side);

  QColor face = shownColor();
  if (!isEnabled()) face = kdui::detail::dimmedColour(face);

  // Bevel: a darker rim, the face lit from the upper left.
  painter.setPen(QPen(face.darker(170), std::max(1.0, side / 14.0)));
  QRadialGradient light(disc.center() - QPointF(side / 5.0, side / 5.0), side * 0.75);
  light.setColorAt(0.0, face.lighter(135));
  light.setColorAt(0.6, face);
  light.setColorAt(1.0, face.darker(125));
  painter.setBrush(light);
  painter.drawEllipse(disc);

  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0, Qt::DotLine));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

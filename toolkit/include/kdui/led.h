// kdui/led.h - the round two-state LED of toolkit panels.
//
// In .ui files it is a promoted QWidget with class KdLed. Value, mode and
// dimmed state are independent: in hot mode the user toggles it with a click
// or Space; in indicator mode it only shows its value.
#pragma once

#include <QAbstractButton>
#include <QColor>

class KdLed : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(bool on READ isOn WRITE setOn)
  Q_PROPERTY(bool hot READ isHot WRITE setHot)
  Q_PROPERTY(QColor onColor READ onColor WRITE setOnColor)
  Q_PROPERTY(QColor offColor READ offColor WRITE setOffColor)

 public:
  explicit KdLed(QWidget *parent = nullptr);

  bool isOn() const { return isChecked(); }
  void setOn(bool on) { setChecked(on); }
  bool isHot() const { return hot_; }
  void setHot(bool hot);
  QColor onColor() const { return onColor_; }
  void setOnColor(const QColor &color);
  QColor offColor() const { return offColor_; }
  void setOffColor(const QColor &color);
  QColor shownColor() const { return isOn() ? onColor_ : offColor_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  bool hitButton(const QPoint &pos) const override;

 private:
  void updateDescription();

  bool hot_ = true;
  QColor onColor_{0, 255, 0};
  QColor offColor_{160, 160, 160};
};

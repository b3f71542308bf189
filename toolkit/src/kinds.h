// kinds.h - what each kind of control does, one row a kind (internal).
//
// A new kind is one more Kind, one row in kinds.cpp and a line in
// classify(); the operations read the row and never switch on the kind.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "state.h"

namespace kdui::detail {

// The items of a list box or a ring, by index from 0.
struct ItemOps {
  int (*count)(const Control &);
  int (*current)(const Control &);  // -1: no current item
  int (*valueAt)(const Control &, int index);
  void (*select)(Control &, int index);
  void (*scrollTo)(Control &, int index);  // null: the items show only when chosen from
  void (*clear)(Control &);
  // Sets the label and value of item `index`, inserted there first if `insert`.
  void (*write)(Control &, int index, const QString &label, int value, bool insert);
};

// A null operation is one the kind does not have: the call answers
// UIE_BAD_ATTRIBUTE (value, text, items, lines, LED colours), or does nothing
// (capture, restore, connect). Setters change the widget only; the caller
// holds a ProgrammaticChange so that no event is raised for it.
struct KindOps {
  Kind kind;
  // The integer value; setValue answers UIE_BAD_INDEX when no item has it.
  int (*value)(const Control &) = nullptr;
  int (*setValue)(Control &, int value) = nullptr;
  QString (*text)(const Control &) = nullptr;
  void (*setText)(Control &, const QString &text) = nullptr;
  // Shows control.lines, keeping the scroll position (text boxes).
  void (*showLines)(Control &) = nullptr;
  const ItemOps *items = nullptr;
  QColor (*lampColour)(const Control &, bool on) = nullptr;
  void (*setLampColour)(Control &, bool on, const QColor &colour) = nullptr;
  // Palette roles of the control's text and of the background behind it;
  // NoRole: the kind has no text colours.
  QPalette::ColorRole textRole = QPalette::NoRole;
  QPalette::ColorRole backRole = QPalette::NoRole;
  // Reads the mode and the defaults that the .ui file gave the control
  // beyond its value (read for every kind that has one).
  void (*capture)(Control &) = nullptr;
  // Makes the control operable or display-only (every kind has it).
  void (*setHot)(Control &, bool hot) = nullptr;
  // Shows what the .ui file or ATTR_DFLT_VALUE gave the control again.
  void (*restore)(Control &) = nullptr;
  // Connects the widget's signals to the event dispatch of the panel.
  void (*connect)(int panel, Control &) = nullptr;
  // Whether a click on the control is a click on the panel's background
  // (null: never; it is a control the user operates, dimmed or not).
  bool (*isBackground)(const Control &) = nullptr;
};

const KindOps &opsOf(Kind kind);
// The kind of control that a widget of the .ui file is.
Kind classify(QWidget *widget);
inline const KindOps &opsOf(const Control &control) { return opsOf(control.kind); }

}  // namespace kdui::detail

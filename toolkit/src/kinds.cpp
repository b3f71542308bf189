// The operations of each kind of control, and the table of them.
#include "kinds.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <iterator>

#include "controls.h"
#include "kdui/led.h"
#include "list_layout.h"

namespace kdui::detail {

namespace {

// Gives every kind of control its functions for reading, changing, capturing, restoring and
// connecting the Qt widget, and gathers them in the constant table kKinds. classify finds the kind
// of a widget and opsOf uses that kind as the row number; an operation left out of a row is one
// the kind does not have. Rings and lists share their value functions, which reach the items
// through a second table, ItemOps. Signals from the widgets lead to dispatchEvent, or for a text
// box to control.lines, and those that program changes raise too are held back by
// ProgrammaticChange. The cast in as is unchecked, so a function must be run only for the kind
// whose row names it.
template <typename T>
T *as(const Control &control) {
  return static_cast<T *>(control.widget.data());
}

// ---- value and text ----------------------------------------------------------

int checkedValue(const Control &control) { return as<QAbstractButton>(control)->isChecked() ? 1 : 0; }

int setChecked(Control &control, int value) {
  // Any nonzero value checks the button, so a 5 reads back as 1.
  as<QAbstractButton>(control)->setChecked(value != 0);
  return UIE_NO_ERROR;
}

int spinValue(const Control &control) { return as<QSpinBox>(control)->value(); }

// Setting a control to what it shows already repaints nothing: a program
// that polls the module sets the same values many times a second.
int setSpinValue(Control &control, int value) {
  // QSpinBox repaints on every setValue, even to its current value.
  if (as<QSpinBox>(control)->value() != value) as<QSpinBox>(control)->setValue(value);
  // QSpinBox clamps a value outside its range, and that still counts as success: with a maximum of
  // 10, setting 15 shows 10.
  return UIE_NO_ERROR;
}

// The value of a ring or list: that of its current item, 0 without one.
int itemsValue(const Control &control) {
  const ItemOps &items = *opsOf(control).items;
  // Negative without a current item. The 0 returned then can also be the value of a real item; the
  // index tells the two apart.
  const int index = items.current(control);
  return index < 0 ? 0 : items.valueAt(control, index);
}

// Makes the first item with the value the current one.
int setItemsValue(Control &control, int value) {
  const ItemOps &items = *opsOf(control).items;
  // With the values 10, 20, 20, asking for 20 selects index 1; the third item can be reached by
  // its index alone.
  for (int i = 0; i < items.count(control); ++i)
    if (items.valueAt(control, i) == value) {
      items.select(control, i);
      return UIE_NO_ERROR;
    }
  // Nothing was selected on the way here, so the current item stays as it was.
  return UIE_BAD_INDEX;
}

template <typename W>
QString widgetText(const Control &control) {
  // Serves any widget class with a text() method; the table uses it for buttons, line edits and
  // labels.
  return as<W>(control)->text();
}

template <typename W>
void setWidgetText(Control &control, const QString &text) {
  as<W>(control)->setText(text);
}

// No lines and one blank line both give an empty text; the line count tells them apart.
QString linesText(const Control &control) { return control.lines.join(u'\n'); }

void showLines(Control &control) {
  // setPlainText raises textChanged, and the handler in connectTextBox would read the text back
  // into control.lines. A list of one blank line would come back as no lines.
  ProgrammaticChange quiet;
  auto *box = as<QPlainTextEdit>(control);
  QScrollBar *scroll = box->verticalScrollBar();
  // setPlainText returns the view to the top, so the position is saved and put back. If the text
  // got shorter, the scroll bar limits it to its new range.
  const int position = scroll->value();
  box->setPlainText(control.lines.join(u'\n'));
  scroll->setValue(position);
}

void setLines(Control &control, const QString &text) {
  // The list is the master copy and the box is drawn from it, so it has to be set first.
  control.lines = linesOfText(text);
  showLines(control);
}

// ---- items of list boxes and rings -------------------------------------------

// Value of a ring or list item: the value it was inserted with, else its index.
int itemValue(const QVariant &data, int index) { return data.isValid() ? data.toInt() : index; }

int listCount(const Control &control) { return as<QListWidget>(control)->count(); }
int listCurrent(const Control &control) { return as<QListWidget>(control)->currentRow(); }
// The index must be that of an existing row, as item() gives null for others. The value functions
// above pass only the current row or one below the count.
int listValueAt(const Control &control, int index) { return itemValue(as<QListWidget>(control)->item(index)->data(kItemValueRole), index); }
// This raises currentRowChanged, so callers hold a ProgrammaticChange to keep it from becoming an
// EVENT_VAL_CHANGED.
void listSelect(Control &control, int index) { as<QListWidget>(control)->setCurrentRow(index); }
void listClear(Control &control) { as<QListWidget>(control)->clear(); }

void listScrollTo(Control &control, int index) {
  auto *list = as<QListWidget>(control);
  list->scrollToItem(list->item(index));
}

void writeListItem(Control &control, int index, const QString &label, int value, bool insert) {
  auto *list = as<QListWidget>(control);
  // For a replacement the caller has checked the index; item() would give null outside the rows.
  QListWidgetItem *item = insert ? new QListWidgetItem : list->item(index);
  item->setData(Qt::DisplayRole, plainLabel(label));
  // The label as given is kept beside the plain text that DisplayRole holds.
  item->setData(kRawLabelRole, label);
  item->setData(kItemValueRole, value);
  // A new item goes in once it is complete, so the list does not show it half filled. From here on
  // the list owns it.
  if (insert) list->insertItem(index, item);
}

int ringCount(const Control &control) { return as<QComboBox>(control)->count(); }
int ringCurrent(const Control &control) { return as<QComboBox>(control)->currentIndex(); }
// An item without data under kItemValueRole has its index as its value, so the second one gives 1.
int ringValueAt(const Control &control, int index) { return itemValue(as<QComboBox>(control)->itemData(index, kItemValueRole), index); }
// This does not raise activated, the signal connectRing listens to, so a selection by the program
// sends no commit.
void ringSelect(Control &control, int index) { as<QComboBox>(control)->setCurrentIndex(index); }
void ringClear(Control &control) { as<QComboBox>(control)->clear(); }

void writeRingItem(Control &control, int index, const QString &label, int value, bool insert) {
  auto *ring = as<QComboBox>(control);
  // An empty item goes in first because setItemText and setItemData work only on an index that
  // exists.
  if (insert) ring->insertItem(index, QString());
  ring->setItemText(index, plainLabel(label));
  ring->setItemData(index, value, kItemValueRole);
}

constexpr ItemOps kListItems{
    .count = listCount, .current = listCurrent, .valueAt = listValueAt, .select = listSelect, .scrollTo = listScrollTo, .clear = listClear, .write = writeListItem};
// scrollTo is null because a ring has no rows in view to scroll; SetCtrlIndex tests for that
// before calling it.
constexpr ItemOps kRingItems{
    .count = ringCount, .current = ringCurrent, .valueAt = ringValueAt, .select = ringSelect, .scrollTo = nullptr, .clear = ringClear, .write = writeRingItem};

// ---- LED colours -------------------------------------------------------------

QColor lampColour(const Control &control, bool on) { return on ? as<KdLed>(control)->onColor() : as<KdLed>(control)->offColor(); }

void setLampColour(Control &control, bool on, const QColor &colour) {
  if (on)
    as<KdLed>(control)->setOnColor(colour);
  else
    as<KdLed>(control)->setOffColor(colour);
}

// ---- mode --------------------------------------------------------------------

// Swallows user input to a control in indicator mode that has no read-only
// state of its own (buttons, toggles, rings, lists).
class IndicatorFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  // True ends the event here, before the widget gets it.
  bool eventFilter(QObject *, QEvent *event) override { return isUserInput(*event); }
};

void filterUserInput(Control &control, bool hot) {
  QWidget *widget = control.widget;
  static const QString filterName = QStringLiteral("kduiIndicatorFilter");
  // The filter itself records the state: found by name, the widget is an indicator already and
  // gets no second one. Only direct children count, so that a filter on a widget further in is not
  // mistaken for this one.
  QObject *filter = widget->findChild<QObject *>(filterName, Qt::FindDirectChildrenOnly);
  if (hot) {
    // Deleting a QObject also removes it as an event filter, from the viewport too, and deleting
    // null does nothing, so a control already hot passes through here unharmed.
    delete filter;
    widget->setFocusPolicy(Qt::StrongFocus);
    return;
  }
  if (!filter) {
    filter = new IndicatorFilter(widget);
    filter->setObjectName(filterName);
    widget->installEventFilter(filter);
    // In a scroll area such as a list the mouse events arrive at the viewport and the keys at the
    // widget itself, so both need the filter.
    if (auto *view = qobject_cast<QAbstractScrollArea *>(widget)) view->viewport()->installEventFilter(filter);
  }
  widget->setFocusPolicy(Qt::NoFocus);
}

// An indicator is read, not operated: it takes the focus only when clicked
// (to copy its text), never from Tab or when its window opens.
void applyFocusPolicy(Control &control) { control.widget->setFocusPolicy(control.mode == VAL_HOT ? Qt::StrongFocus : Qt::ClickFocus); }

// Text entries, text boxes and numerics are indicators when read-only.
template <typename W>
void setReadOnlyHot(Control &control, bool hot) {
  as<W>(control)->setReadOnly(!hot);
  // This reads control.mode, not hot, so the mode must be stored before this function is called,
  // as setMode does.
  applyFocusPolicy(control);
}

void setNumericHot(Control &control, bool hot) {
  // A read-only numeric has nothing to step, so its arrows go.
  as<QSpinBox>(control)->setButtonSymbols(hot ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
  setReadOnlyHot<QSpinBox>(control, hot);
}

// KdLed keeps the hot state itself, and captureLed reads it back with isHot, so no event filter is
// needed.
void setLedHot(Control &control, bool hot) { as<KdLed>(control)->setHot(hot); }

// ---- what the .ui file gave --------------------------------------------------

template <typename W>
void captureReadOnly(Control &control) {
  // The reverse of setReadOnlyHot: here the widget's property decides the mode. The mode must be
  // set before the focus policy that follows from it.
  control.mode = as<W>(control)->isReadOnly() ? VAL_INDICATOR : VAL_HOT;
  applyFocusPolicy(control);
}

void captureEntry(Control &control) {
  captureReadOnly<QLineEdit>(control);
  control.defaultText = as<QLineEdit>(control)->text();
}

void captureTextBox(Control &control) {
  captureReadOnly<QPlainTextEdit>(control);
  // Both lists start equal. Later edits change lines alone, and defaultLines stays for
  // restoreLines.
  control.lines = control.defaultLines = linesOfText(as<QPlainTextEdit>(control)->toPlainText());
}

void captureLabel(Control &control) {
  auto *label = as<QLabel>(control);
  control.defaultText = label->text();
  // "lines": room for that many lines of the label's font, whatever it shows,
  // so that a longer text wraps within it instead of resizing the panel.
  if (const int lines = label->property("lines").toInt(); lines > 0) {
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    const QMargins margins = label->contentsMargins();
    label->setFixedHeight(lines * label->fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * label->margin());
  }
}

void captureLed(Control &control) {
  control.mode = as<KdLed>(control)->isHot() ? VAL_HOT : VAL_INDICATOR;
  // Screen readers need a name; the tool tip or the widget name stands in.
  if (control.widget->accessibleName().isEmpty()) control.widget->setAccessibleName(control.widget->toolTip().isEmpty() ? control.name : control.widget->toolTip());
}

// The status is dropped: a ring in which no item has the default value any more keeps its current
// item.
void restoreValue(Control &control) { opsOf(control).setValue(control, control.defaultValue); }
void restoreText(Control &control) { opsOf(control).setText(control, control.defaultText); }

void restoreLines(Control &control) {
  // The list is copied directly, not by way of a text, so a default of no lines stays one of no
  // lines.
  control.lines = control.defaultLines;
  showLines(control);
}

// ---- events ------------------------------------------------------------------

void connectClicked(int panel, Control &control) {
  // clicked comes only from the user (mouse or Space), never from setChecked.
  QObject::connect(as<QAbstractButton>(control), &QAbstractButton::clicked, control.widget, [panel, id = control.id] { dispatchEvent(panel, id, EVENT_COMMIT); });
}

void connectRing(int panel, Control &control) {
  // activated comes only from the user's choice, even of the item already current, so no
  // ProgrammaticChange test is needed. The handler keeps the handle and id rather than the
  // Control, and the connection ends with the widget.
  QObject::connect(as<QComboBox>(control), &QComboBox::activated, control.widget, [panel, id = control.id] { dispatchEvent(panel, id, EVENT_COMMIT); });
}

void connectList(int panel, Control &control) {
  auto *list = as<QListWidget>(control);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  installListDelegate(list);
  QObject::connect(list, &QListWidget::currentRowChanged, list, [panel, id = control.id] {
    // currentRowChanged also comes when the program selects a row or clears the list. Moving
    // through the rows is thus a value change, and only activating one is a commit.
    if (!ProgrammaticChange::active()) dispatchEvent(panel, id, EVENT_VAL_CHANGED);
  });
  // A double click on a row, or Enter on the current one: the row is chosen.
  QObject::connect(list, &QListWidget::itemActivated, list, [panel, id = control.id] { dispatchEvent(panel, id, EVENT_COMMIT); });
}

void connectEntry(int panel, Control &control) {
  auto *entry = as<QLineEdit>(control);
  QObject::connect(entry, &QLineEdit::returnPressed, entry, [entry, panel, id = control.id] {
    // A read-only entry can still take the focus by a click and then receive Enter; an indicator
    // must not commit.
    if (!entry->isReadOnly()) dispatchEvent(panel, id, EVENT_COMMIT);
  });
}

void connectNumeric(int panel, Control &control) {
  auto *spin = as<QSpinBox>(control);
  // Typing commits once, on Enter or leaving the field; arrows commit each step.
  spin->setKeyboardTracking(false);
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [panel, id = control.id] {
    // valueChanged comes from setValue as well, so a value set or restored by the program is kept
    // from looking like a commit.
    if (!ProgrammaticChange::active()) dispatchEvent(panel, id, EVENT_COMMIT);
  });
}

void connectTextBox(int panel, Control &control) {
  auto *box = as<QPlainTextEdit>(control);
  QObject::connect(box, &QPlainTextEdit::textChanged, box, [panel, id = control.id, box] {
    // A redraw by showLines already has its text in control.lines. What the user types is copied
    // there below, without any event to the program.
    if (ProgrammaticChange::active()) return;
    if (Control *c = findControl(panel, id)) c->lines = linesOfText(box->toPlainText());
  });
}

// Labels, frames and LEDs in indicator mode are part of the panel's background.
bool always(const Control &) { return true; }
// Read from the mode at each call, so an LED joins or leaves the background as its mode changes.
bool whenIndicator(const Control &control) { return control.mode == VAL_INDICATOR; }

// ---- the table -----------------------------------------------------------------

// Rows in the order of Kind.
constexpr KindOps kKinds[] = {
    {.kind = Kind::Button,
     .text = widgetText<QAbstractButton>,
     .setText = setWidgetText<QAbstractButton>,
     .textRole = QPalette::ButtonText,
     .backRole = QPalette::Button,
     .setHot = filterUserInput,
     .connect = connectClicked},
    {.kind = Kind::Toggle,
     .value = checkedValue,
     .setValue = setChecked,
     .text = widgetText<QAbstractButton>,
     .setText = setWidgetText<QAbstractButton>,
     .textRole = QPalette::ButtonText,
     .backRole = QPalette::Button,
     .setHot = filterUserInput,
     .restore = restoreValue,
     .connect = connectClicked},
    {.kind = Kind::Led,
     .value = checkedValue,
     .setValue = setChecked,
     .lampColour = lampColour,
     .setLampColour = setLampColour,
     .capture = captureLed,
     .setHot = setLedHot,
     .restore = restoreValue,
     .connect = connectClicked,
     .isBackground = whenIndicator},
    {.kind = Kind::Ring,
     .value = itemsValue,
     .setValue = setItemsValue,
     .items = &kRingItems,
     .textRole = QPalette::ButtonText,
     .backRole = QPalette::Button,
     .setHot = filterUserInput,
     .restore = restoreValue,
     .connect = connectRing},
    // Its rows are the program's, not the file's: nothing to restore.
    {.kind = Kind::List,
     .value = itemsValue,
     .setValue = setItemsValue,
     .items = &kListItems,
     .textRole = QPalette::Text,
     .backRole = QPalette::Base,
     .setHot = filterUserInput,
     .connect = connectList},
    {.kind = Kind::TextBox,
     .text = linesText,
     .setText = setLines,
     .showLines = showLines,
     .textRole = QPalette::Text,
     .backRole = QPalette::Base,
     .capture = captureTextBox,
     .setHot = setReadOnlyHot<QPlainTextEdit>,
     .restore = restoreLines,
     .connect = connectTextBox},
    {.kind = Kind::TextEntry,
     .text = widgetText<QLineEdit>,
     .setText = setWidgetText<QLineEdit>,
     .textRole = QPalette::Text,
     .backRole = QPalette::Base,
     .capture = captureEntry,
     .setHot = setReadOnlyHot<QLineEdit>,
     .restore = restoreText,
     .connect = connectEntry},
    {.kind = Kind::Label,
     .text = widgetText<QLabel>,
     .setText = setWidgetText<QLabel>,
     .textRole = QPalette::WindowText,
     .backRole = QPalette::Window,
     .capture = captureLabel,
     .setHot = filterUserInput,
     .restore = restoreText,
     .isBackground = always},
    {.kind = Kind::Numeric,
     .value = spinValue,
     .setValue = setSpinValue,
     .textRole = QPalette::Text,
     .backRole = QPalette::Base,
     .capture = captureReadOnly<QSpinBox>,
     .setHot = setNumericHot,
     .restore = restoreValue,
     .connect = connectNumeric},
    {.kind = Kind::Other, .textRole = QPalette::WindowText, .backRole = QPalette::Window, .setHot = filterUserInput, .isBackground = always},
};

// opsOf takes the kind as a row number without looking at the row. With the Ring and List rows
// swapped, a ring would get the list functions and its QComboBox would be cast to a QListWidget.
constexpr bool rowsInKindOrder() {
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (kKinds[i].kind != Kind(i)) return false;
  // The loop sees only the rows that exist, so a row missing at the end shows up here. This relies
  // on Other being the last Kind.
  return std::size(kKinds) == std::size_t(Kind::Other) + 1;
}
static_assert(rowsInKindOrder(), "kKinds needs one row per Kind, in the order of Kind");

}  // namespace

// There is no range check: the assertion above guarantees a row for each Kind up to Other.
const KindOps &opsOf(Kind kind) { return kKinds[std::size_t(kind)]; }

Kind classify(QWidget *widget) {
  // A KdLed is a button too: it is asked first.
  if (qobject_cast<KdLed *>(widget)) return Kind::Led;
  // Checkable is asked once, at this moment: check boxes and other checkable buttons become
  // toggles, plain push buttons do not.
  if (auto *button = qobject_cast<QAbstractButton *>(widget)) return button->isCheckable() ? Kind::Toggle : Kind::Button;
  if (qobject_cast<QComboBox *>(widget)) return Kind::Ring;
  if (qobject_cast<QListWidget *>(widget)) return Kind::List;
  if (qobject_cast<QPlainTextEdit *>(widget)) return Kind::TextBox;
  if (qobject_cast<QLineEdit *>(widget)) return Kind::TextEntry;
  if (qobject_cast<QLabel *>(widget)) return Kind::Label;
  if (qobject_cast<QSpinBox *>(widget)) return Kind::Numeric;
  // Relatives that are not of the classes above end here as well, such as a QDoubleSpinBox or a
  // QTextEdit, and so does a null widget.
  return Kind::Other;
}

}  // namespace kdui::detail

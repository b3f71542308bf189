// Control values, attributes, list boxes, rings and text boxes.
#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <algorithm>
#include <cstring>

#include "controls.h"
#include "kdui/led.h"
#include "list_layout.h"

namespace kdui::detail {

namespace {

// Swallows user input to a control in indicator mode that has no read-only
// state of its own (buttons, toggles, rings, lists).
class IndicatorFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *, QEvent *event) override { return isUserInput(*event); }
};

template <typename T>
T *as(const Control &control) {
  return static_cast<T *>(control.widget.data());
}

bool isIntegerKind(Kind kind) { return kind == Kind::Led || kind == Kind::Toggle || kind == Kind::Ring || kind == Kind::Numeric || kind == Kind::List; }

bool isTextKind(Kind kind) { return kind == Kind::TextEntry || kind == Kind::Label || kind == Kind::TextBox || kind == Kind::Button || kind == Kind::Toggle; }

QString currentText(const Control &control) {
  switch (control.kind) {
    case Kind::TextEntry: return as<QLineEdit>(control)->text();
    case Kind::Label: return as<QLabel>(control)->text();
    case Kind::TextBox: return control.lines.join(u'\n');
    case Kind::Button:
    case Kind::Toggle: return as<QAbstractButton>(control)->text();
    default: return {};
  }
}

// Shows the box's lines, keeping its scroll position.
void showLines(Control &control) {
  ProgrammaticChange quiet;
  auto *box = as<QPlainTextEdit>(control);
  QScrollBar *scroll = box->verticalScrollBar();
  const int position = scroll->value();
  box->setPlainText(control.lines.join(u'\n'));
  scroll->setValue(position);
}

// Scrolls a text box so that its line `index` is in view.
void showLine(Control &control, int index) {
  auto *box = as<QPlainTextEdit>(control);
  const QTextBlock block = box->document()->findBlockByNumber(index);
  if (!block.isValid()) return;
  ProgrammaticChange quiet;
  box->setTextCursor(QTextCursor(block));
  box->ensureCursorVisible();
}

// An indicator is read, not operated: it takes the focus only when clicked
// (to copy its text), never from Tab or when its window opens.
void applyFocusPolicy(Control &control) { control.widget->setFocusPolicy(control.mode == VAL_HOT ? Qt::StrongFocus : Qt::ClickFocus); }

void setText(Control &control, const QString &text) {
  ProgrammaticChange quiet;
  switch (control.kind) {
    case Kind::TextEntry: as<QLineEdit>(control)->setText(text); break;
    case Kind::Label: as<QLabel>(control)->setText(text); break;
    case Kind::TextBox:
      control.lines = linesOfText(text);
      showLines(control);
      break;
    case Kind::Button:
    case Kind::Toggle: as<QAbstractButton>(control)->setText(text); break;
    default: break;
  }
}

// Value of a ring or list item: the value it was inserted with, else its index.
int itemValue(const QVariant &data, int index) { return data.isValid() ? data.toInt() : index; }

int currentValue(const Control &control) {
  switch (control.kind) {
    case Kind::Led:
    case Kind::Toggle: return as<QAbstractButton>(control)->isChecked() ? 1 : 0;
    case Kind::Numeric: return as<QSpinBox>(control)->value();
    case Kind::Ring: {
      auto *ring = as<QComboBox>(control);
      const int index = ring->currentIndex();
      return index < 0 ? 0 : itemValue(ring->itemData(index, kItemValueRole), index);
    }
    case Kind::List: {
      auto *list = as<QListWidget>(control);
      const int row = list->currentRow();
      return row < 0 ? 0 : itemValue(list->item(row)->data(kItemValueRole), row);
    }
    default: return 0;
  }
}

// Setting a control to what it shows already repaints nothing: a program
// that polls the module sets the same values many times a second.
int setValue(Control &control, int value) {
  ProgrammaticChange quiet;
  switch (control.kind) {
    case Kind::Led:
    case Kind::Toggle: as<QAbstractButton>(control)->setChecked(value != 0); return UIE_NO_ERROR;
    case Kind::Numeric:
      // QSpinBox repaints on every setValue, even to its current value.
      if (as<QSpinBox>(control)->value() != value) as<QSpinBox>(control)->setValue(value);
      return UIE_NO_ERROR;
    case Kind::Ring: {
      auto *ring = as<QComboBox>(control);
      for (int i = 0; i < ring->count(); ++i)
        if (itemValue(ring->itemData(i, kItemValueRole), i) == value) {
          ring->setCurrentIndex(i);
          return UIE_NO_ERROR;
        }
      return UIE_BAD_INDEX;
    }
    case Kind::List: {
      auto *list = as<QListWidget>(control);
      for (int i = 0; i < list->count(); ++i)
        if (itemValue(list->item(i)->data(kItemValueRole), i) == value) {
          list->setCurrentRow(i);
          return UIE_NO_ERROR;
        }
      return UIE_BAD_INDEX;
    }
    default: return UIE_BAD_ATTRIBUTE;
  }
}

QColor toQColor(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
int fromQColor(const QColor &color) { return MakeColor(color.red(), color.green(), color.blue()); }

// Palette roles that carry a control's text and the background behind it.
std::pair<QPalette::ColorRole, QPalette::ColorRole> textRoles(const Control &control) {
  switch (control.kind) {
    case Kind::Label:
    case Kind::Other: return {QPalette::WindowText, QPalette::Window};
    case Kind::Button:
    case Kind::Toggle:
    case Kind::Ring: return {QPalette::ButtonText, QPalette::Button};
    default: return {QPalette::Text, QPalette::Base};
  }
}

void setTextColour(Control &control, bool background, int rgb) {
  QWidget *widget = control.widget;
  const auto [text, back] = textRoles(control);
  const QPalette::ColorRole role = background ? back : text;
  const QColor colour = toQColor(rgb);
  const QPalette &current = widget->palette();
  if (current.color(QPalette::Active, role) == colour && current.color(QPalette::Inactive, role) == colour && current.color(QPalette::Disabled, role) == colour &&
      (!background || role != QPalette::Window || widget->autoFillBackground()))
    return;  // already so: nothing to rebuild or repaint
  QPalette palette = current;
  // Status colours must stay readable when the control is dimmed too.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, role, colour);
  widget->setPalette(palette);
  if (background && role == QPalette::Window) widget->setAutoFillBackground(true);
}

void setMode(Control &control, int mode) {
  control.mode = mode;
  const bool hot = mode == VAL_HOT;
  QWidget *widget = control.widget;
  switch (control.kind) {
    case Kind::Led: as<KdLed>(control)->setHot(hot); return;
    case Kind::TextEntry:
      as<QLineEdit>(control)->setReadOnly(!hot);
      applyFocusPolicy(control);
      return;
    case Kind::TextBox:
      as<QPlainTextEdit>(control)->setReadOnly(!hot);
      applyFocusPolicy(control);
      return;
    case Kind::Numeric:
      as<QSpinBox>(control)->setReadOnly(!hot);
      as<QSpinBox>(control)->setButtonSymbols(hot ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
      applyFocusPolicy(control);
      return;
    default: break;
  }
  static const QString filterName = QStringLiteral("kduiIndicatorFilter");
  QObject *filter = widget->findChild<QObject *>(filterName, Qt::FindDirectChildrenOnly);
  if (hot) {
    delete filter;
    widget->setFocusPolicy(Qt::StrongFocus);
    return;
  }
  if (!filter) {
    filter = new IndicatorFilter(widget);
    filter->setObjectName(filterName);
    widget->installEventFilter(filter);
    if (auto *view = qobject_cast<QAbstractScrollArea *>(widget)) view->viewport()->installEventFilter(filter);
  }
  widget->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

int copyText(const QString &text, char *out, std::size_t size) {
  if (!out || size == 0) return UIE_BAD_ATTRIBUTE;
  const QByteArray utf8 = text.toUtf8();
  std::size_t length = std::min<std::size_t>(utf8.size(), size - 1);
  // Never cut a UTF-8 sequence in two.
  while (length > 0 && length < std::size_t(utf8.size()) && (utf8[qsizetype(length)] & 0xC0) == 0x80) --length;
  std::memcpy(out, utf8.constData(), length);
  out[length] = '\0';
  return UIE_NO_ERROR;
}

bool isUserInput(const QEvent &event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: return true;
    default: return false;
  }
}

QStringList linesOfText(const QString &text) {
  if (text.isEmpty()) return {};
  return text.split(u'\n');
}

void captureInitialState(Control &control) {
  if (isIntegerKind(control.kind)) control.defaultValue = currentValue(control);
  switch (control.kind) {
    case Kind::Led:
      control.mode = as<KdLed>(control)->isHot() ? VAL_HOT : VAL_INDICATOR;
      // Screen readers need a name; the tool tip or the widget name stands in.
      if (control.widget->accessibleName().isEmpty()) control.widget->setAccessibleName(control.widget->toolTip().isEmpty() ? control.name : control.widget->toolTip());
      break;
    case Kind::TextEntry:
      control.mode = as<QLineEdit>(control)->isReadOnly() ? VAL_INDICATOR : VAL_HOT;
      control.defaultText = as<QLineEdit>(control)->text();
      applyFocusPolicy(control);
      break;
    case Kind::Label: control.defaultText = as<QLabel>(control)->text(); break;
    case Kind::Numeric:
      control.mode = as<QSpinBox>(control)->isReadOnly() ? VAL_INDICATOR : VAL_HOT;
      applyFocusPolicy(control);
      break;
    case Kind::TextBox:
      control.mode = as<QPlainTextEdit>(control)->isReadOnly() ? VAL_INDICATOR : VAL_HOT;
      control.lines = control.defaultLines = linesOfText(as<QPlainTextEdit>(control)->toPlainText());
      applyFocusPolicy(control);
      break;
    default: break;
  }
  control.dimmed = !control.widget->isEnabled();
}

void restoreDefault(Control &control) {
  switch (control.kind) {
    case Kind::TextEntry:
    case Kind::Label: setText(control, control.defaultText); break;
    case Kind::TextBox:
      control.lines = control.defaultLines;
      showLines(control);
      break;
    case Kind::List: break;  // rows are the program's, not the file's
    default:
      if (isIntegerKind(control.kind)) setValue(control, control.defaultValue);
      break;
  }
}

void applyEnabled(const Panel &panel, Control &control) { control.widget->setEnabled(!panel.dimmed && !control.dimmed); }

}  // namespace kdui::detail

using namespace kdui::detail;

namespace {

// The control behind a panel handle and id, of one of `kinds` when given;
// otherwise nullptr, with the error in `status`.
Control *lookUp(int panel, int control, int &status, std::initializer_list<Kind> kinds = {}) {
  Control *c = findControl(panel, control);
  if (!c)
    status = findPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_PANEL;
  else if (kinds.size() && std::find(kinds.begin(), kinds.end(), c->kind) == kinds.end())
    status = UIE_BAD_ATTRIBUTE;
  else
    status = UIE_NO_ERROR;
  return status == UIE_NO_ERROR ? c : nullptr;
}

}  // namespace

int SetCtrlVal(int panel, int control, int value) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  return setValue(*c, value);
}

int SetCtrlVal(int panel, int control, const char *text) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  if (!isTextKind(c->kind)) return UIE_BAD_ATTRIBUTE;
  setText(*c, QString::fromUtf8(text ? text : ""));
  return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, int *value) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  if (!isIntegerKind(c->kind) || !value) return UIE_BAD_ATTRIBUTE;
  *value = currentValue(*c);
  return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, short *value) {
  int wide = 0;
  const int status = GetCtrlVal(panel, control, value ? &wide : nullptr);
  if (status == UIE_NO_ERROR) *value = static_cast<short>(wide);
  return status;
}

int GetCtrlVal(int panel, int control, char *text, std::size_t size) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  if (!isTextKind(c->kind)) return UIE_BAD_ATTRIBUTE;
  return copyText(currentText(*c), text, size);
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  const bool colour = value >= 0 && value <= 0xFFFFFF;
  switch (attribute) {
    case ATTR_DIMMED:
      c->dimmed = value != 0;
      applyEnabled(*findPanel(panel), *c);
      return UIE_NO_ERROR;
    case ATTR_VISIBLE: c->widget->setVisible(value != 0); return UIE_NO_ERROR;
    case ATTR_CTRL_MODE:
      if (value != VAL_HOT && value != VAL_INDICATOR) return UIE_BAD_ATTRIBUTE;
      setMode(*c, value);
      return UIE_NO_ERROR;
    case ATTR_DFLT_VALUE:
      if (!isIntegerKind(c->kind)) return UIE_BAD_ATTRIBUTE;
      c->defaultValue = value;
      return UIE_NO_ERROR;
    case ATTR_ON_COLOR:
    case ATTR_OFF_COLOR:
      if (c->kind != Kind::Led || !colour) return UIE_BAD_ATTRIBUTE;
      if (attribute == ATTR_ON_COLOR)
        as<KdLed>(*c)->setOnColor(toQColor(value));
      else
        as<KdLed>(*c)->setOffColor(toQColor(value));
      return UIE_NO_ERROR;
    case ATTR_TEXT_BGCOLOR:
    case ATTR_TEXT_COLOR:
      if (c->kind == Kind::Led || !colour) return UIE_BAD_ATTRIBUTE;
      setTextColour(*c, attribute == ATTR_TEXT_BGCOLOR, value);
      return UIE_NO_ERROR;
    default: return UIE_BAD_ATTRIBUTE;
  }
}

int GetCtrlAttribute(int panel, int control, int attribute, int *value) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  if (!value) return UIE_BAD_ATTRIBUTE;
  switch (attribute) {
    case ATTR_DIMMED: *value = c->dimmed; return UIE_NO_ERROR;
    case ATTR_VISIBLE: *value = !c->widget->isHidden(); return UIE_NO_ERROR;
    case ATTR_CTRL_MODE: *value = c->mode; return UIE_NO_ERROR;
    case ATTR_DFLT_VALUE:
      if (!isIntegerKind(c->kind)) return UIE_BAD_ATTRIBUTE;
      *value = c->defaultValue;
      return UIE_NO_ERROR;
    case ATTR_ON_COLOR:
    case ATTR_OFF_COLOR:
      if (c->kind != Kind::Led) return UIE_BAD_ATTRIBUTE;
      *value = fromQColor(attribute == ATTR_ON_COLOR ? as<KdLed>(*c)->onColor() : as<KdLed>(*c)->offColor());
      return UIE_NO_ERROR;
    case ATTR_TEXT_BGCOLOR:
    case ATTR_TEXT_COLOR: {
      if (c->kind == Kind::Led) return UIE_BAD_ATTRIBUTE;
      const auto [text, back] = textRoles(*c);
      *value = fromQColor(c->widget->palette().color(attribute == ATTR_TEXT_BGCOLOR ? back : text));
      return UIE_NO_ERROR;
    }
    default: return UIE_BAD_ATTRIBUTE;
  }
}

int SetActiveCtrl(int panel, int control) {
  int status;
  Control *c = lookUp(panel, control, status);
  if (!c) return status;
  c->widget->setFocus(Qt::OtherFocusReason);
  return UIE_NO_ERROR;
}

int GetActiveCtrl(int panel) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  const QWidget *focus = p->widget->focusWidget();
  for (const Control &control : p->controls)
    if (focus && (focus == control.widget || control.widget->isAncestorOf(focus))) return control.id;
  return UIE_BAD_CONTROL;
}

// ---- list boxes and rings ----------------------------------------------------

namespace {

int itemCount(const Control &c) { return c.kind == Kind::List ? as<QListWidget>(c)->count() : as<QComboBox>(c)->count(); }

void writeItem(Control &c, int index, const QString &label, int value, bool insert) {
  ProgrammaticChange quiet;
  if (c.kind == Kind::List) {
    auto *list = as<QListWidget>(c);
    QListWidgetItem *item = insert ? new QListWidgetItem : list->item(index);
    item->setData(Qt::DisplayRole, plainLabel(label));
    item->setData(kRawLabelRole, label);
    item->setData(kItemValueRole, value);
    if (insert) list->insertItem(index, item);
  } else {
    auto *ring = as<QComboBox>(c);
    if (insert) ring->insertItem(index, QString());
    ring->setItemText(index, plainLabel(label));
    ring->setItemData(index, value, kItemValueRole);
  }
}

}  // namespace

int ClearListCtrl(int panel, int control) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::List, Kind::Ring});
  if (!c) return status;
  ProgrammaticChange quiet;
  if (c->kind == Kind::List)
    as<QListWidget>(*c)->clear();
  else
    as<QComboBox>(*c)->clear();
  return UIE_NO_ERROR;
}

int InsertListItem(int panel, int control, int index, const char *label, int value) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::List, Kind::Ring});
  if (!c) return status;
  const int count = itemCount(*c);
  if (index == -1) index = count;
  if (index < 0 || index > count) return UIE_BAD_INDEX;
  writeItem(*c, index, QString::fromUtf8(label ? label : ""), value, true);
  return UIE_NO_ERROR;
}

int ReplaceListItem(int panel, int control, int index, const char *label, int value) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::List, Kind::Ring});
  if (!c) return status;
  if (index < 0 || index >= itemCount(*c)) return UIE_BAD_INDEX;
  writeItem(*c, index, QString::fromUtf8(label ? label : ""), value, false);
  return UIE_NO_ERROR;
}

int GetNumListItems(int panel, int control, int *count) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::List, Kind::Ring});
  if (!c) return status;
  if (!count) return UIE_BAD_ATTRIBUTE;
  *count = itemCount(*c);
  return UIE_NO_ERROR;
}

int GetCtrlIndex(int panel, int control, int *index) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::List, Kind::Ring});
  if (!c) return status;
  if (!index) return UIE_BAD_ATTRIBUTE;
  *index = c->kind == Kind::List ? as<QListWidget>(*c)->currentRow() : as<QComboBox>(*c)->currentIndex();
  return UIE_NO_ERROR;
}

int SetCtrlIndex(int panel, int control, int index) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::List, Kind::Ring});
  if (!c) return status;
  if (index < 0 || index >= itemCount(*c)) return UIE_BAD_INDEX;
  ProgrammaticChange quiet;
  if (c->kind == Kind::List) {
    auto *list = as<QListWidget>(*c);
    list->setCurrentRow(index);
    list->scrollToItem(list->item(index));
  } else {
    as<QComboBox>(*c)->setCurrentIndex(index);
  }
  return UIE_NO_ERROR;
}

// ---- text boxes ------------------------------------------------------------------

int GetNumTextBoxLines(int panel, int control, int *count) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::TextBox});
  if (!c) return status;
  if (!count) return UIE_BAD_ATTRIBUTE;
  *count = int(c->lines.size());
  return UIE_NO_ERROR;
}

int ResetTextBox(int panel, int control, const char *text) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::TextBox});
  if (!c) return status;
  setText(*c, QString::fromUtf8(text ? text : ""));
  return UIE_NO_ERROR;
}

int InsertTextBoxLine(int panel, int control, int index, const char *text) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::TextBox});
  if (!c) return status;
  const int count = int(c->lines.size());
  if (index == -1) index = count;
  if (index < 0 || index > count) return UIE_BAD_INDEX;
  // A line with line feeds in it becomes several lines, as the box shows it.
  const QStringList added = QString::fromUtf8(text ? text : "").split(u'\n');
  for (int i = 0; i < added.size(); ++i) c->lines.insert(index + i, added[i]);
  showLines(*c);
  // The line just added is the one to read (the newest, when appended).
  showLine(*c, index + int(added.size()) - 1);
  return UIE_NO_ERROR;
}

int DeleteTextBoxLine(int panel, int control, int index) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::TextBox});
  if (!c) return status;
  if (index < 0 || index >= int(c->lines.size())) return UIE_BAD_INDEX;
  c->lines.removeAt(index);
  showLines(*c);
  return UIE_NO_ERROR;
}

int GetTextBoxLine(int panel, int control, int index, char *text, std::size_t size) {
  int status;
  Control *c = lookUp(panel, control, status, {Kind::TextBox});
  if (!c) return status;
  if (index < 0 || index >= int(c->lines.size())) return UIE_BAD_INDEX;
  return copyText(c->lines[index], text, size);
}

// Control values, attributes, list boxes, rings and text boxes.
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>
#include <cstring>

#include "controls.h"
#include "kinds.h"

namespace kdui::detail {

namespace {

// Colours travel through the interface as 0xRRGGBB in an int: 0x2F5F8F gives red 0x2F, green 0x5F,
// blue 0x8F. Bits above the low 24 are masked off here; SetCtrlAttribute refuses such values
// before they arrive.
QColor toQColor(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
int fromQColor(const QColor &color) { return MakeColor(color.red(), color.green(), color.blue()); }

// The kind's table row says which palette role paints its text and which its background, so one
// routine serves every kind that has text colours. Callers first rule out kinds whose textRole is
// NoRole.
void setTextColour(Control &control, bool background, int rgb) {
  QWidget *widget = control.widget;
  const KindOps &ops = opsOf(control);
  const QPalette::ColorRole role = background ? ops.backRole : ops.textRole;
  const QColor colour = toQColor(rgb);
  // Text stays readable when the control is dimmed; a background, which
  // carries a state, is washed out then, so that the state reads as stale.
  const QColor dimmed = background ? dimmedColour(colour) : colour;
  const QPalette &current = widget->palette();
  // Disabled is compared with its own colour, since a background is stored washed out there. For
  // the Window role a matching palette is not enough: without autoFillBackground the colour would
  // not be painted, so that case goes on to the code below.
  if (current.color(QPalette::Active, role) == colour && current.color(QPalette::Inactive, role) == colour && current.color(QPalette::Disabled, role) == dimmed &&
      (!background || role != QPalette::Window || widget->autoFillBackground()))
    return;  // already so: nothing to rebuild or repaint
  QPalette palette = current;
  for (auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, role, colour);
  palette.setColor(QPalette::Disabled, role, dimmed);
  widget->setPalette(palette);
  // Qt paints a child widget's Window colour only when the widget fills its own background; other
  // roles, such as Base, are drawn by the widget itself.
  if (background && role == QPalette::Window) widget->setAutoFillBackground(true);
}

// The mode is kept in the control for GetCtrlAttribute to read back, while the kind decides what
// being hot means for its widget. setHot is called without a test, so every table row must supply
// it.
void setMode(Control &control, int mode) {
  control.mode = mode;
  opsOf(control).setHot(control, mode == VAL_HOT);
}

// Scrolls a text box so that its line `index` is in view.
void showLine(Control &control, int index) {
  // The cast holds only for text boxes: the caller has already looked the control up by showLines.
  // Block numbers serve as line indexes, which needs one block in the document for each entry of
  // the control's lines.
  auto *box = static_cast<QPlainTextEdit *>(control.widget.data());
  const QTextBlock block = box->document()->findBlockByNumber(index);
  if (!block.isValid()) return;
  // Marks the cursor move as the program's own for as long as the guard lives, so
  // ProgrammaticChange::active() tells it from the user's.
  ProgrammaticChange quiet;
  box->setTextCursor(QTextCursor(block));
  box->ensureCursorVisible();
}

}  // namespace

// A text that does not fit is shortened, and the call still succeeds. With size 6, "abcdé" is 6
// bytes long, so length starts at 5; the byte there is the second half of é, so length drops to 4
// and the result is "abcd". A null buffer or zero size is refused before anything is written.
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

// An empty text has no lines at all, where split alone would give one empty line. A trailing line
// feed does count: "a\n" gives "a" and an empty line.
QStringList linesOfText(const QString &text) {
  if (text.isEmpty()) return {};
  return text.split(u'\n');
}

// Takes the widget's present state as the default. isEnabled() is also false under a disabled
// parent, so this has to run before a dimmed panel disables its widgets; otherwise the control
// would be recorded as dimmed itself.
void captureInitialState(Control &control) {
  const KindOps &ops = opsOf(control);
  if (ops.value) control.defaultValue = ops.value(control);
  if (ops.capture) ops.capture(control);
  control.dimmed = !control.widget->isEnabled();
}

void restoreDefault(Control &control) {
  ProgrammaticChange quiet;
  if (auto restore = opsOf(control).restore) restore(control);
}

// The panel's and the control's dimming are separate flags, combined only here. Undimming a panel
// therefore brings back just the controls that are not dimmed themselves. Call it again whenever
// either flag changes.
void applyEnabled(const Panel &panel, Control &control) { control.widget->setEnabled(!panel.dimmed && !control.dimmed); }

}  // namespace kdui::detail

using namespace kdui::detail;

namespace {

// A control looked up by its panel handle and id, or the error that stands
// instead of it.
struct Found {
  // Null exactly when status holds an error, so callers need to test only this pointer.
  Control *control = nullptr;
  int status = UIE_NO_ERROR;
};

// The panel is looked up on its own only after a failure, to tell a wrong handle from a wrong id.
Found lookUp(int panel, int control) {
  if (Control *c = findControl(panel, control)) return {c, UIE_NO_ERROR};
  return {nullptr, findPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_PANEL};
}

// The same for an operation of the control's kind: UIE_BAD_ATTRIBUTE where
// the kind has none, as its table row leaves `needed` null.
template <typename Operation>
Found lookUp(int panel, int control, Operation KindOps::*needed) {
  // A wrong handle or id is reported ahead of an unsupported operation. On success the caller may
  // use the `needed` entry untested; any other optional entry of the row still needs its own
  // check.
  const Found found = lookUp(panel, control);
  if (found.control && !(opsOf(*found.control).*needed)) return {nullptr, UIE_BAD_ATTRIBUTE};
  return found;
}

}  // namespace

int SetCtrlVal(int panel, int control, int value) {
  const auto [c, status] = lookUp(panel, control, &KindOps::setValue);
  if (!c) return status;
  ProgrammaticChange quiet;
  // The kind's own status is passed on, so it can refuse a value.
  return opsOf(*c).setValue(*c, value);
}

int SetCtrlVal(int panel, int control, const char *text) {
  const auto [c, status] = lookUp(panel, control, &KindOps::setText);
  if (!c) return status;
  ProgrammaticChange quiet;
  opsOf(*c).setText(*c, QString::fromUtf8(text ? text : ""));
  return UIE_NO_ERROR;
}

int GetCtrlVal(int panel, int control, int *value) {
  const auto [c, status] = lookUp(panel, control, &KindOps::value);
  if (!c) return status;
  if (!value) return UIE_BAD_ATTRIBUTE;
  *value = opsOf(*c).value(*c);
  return UIE_NO_ERROR;
}

// A null pointer is handed on as null rather than replaced by &wide, so the int version reports
// it, after any lookup error. Success therefore implies that value can be written.
int GetCtrlVal(int panel, int control, short *value) {
  int wide = 0;
  const int status = GetCtrlVal(panel, control, value ? &wide : nullptr);
  if (status == UIE_NO_ERROR) *value = static_cast<short>(wide);
  return status;
}

int GetCtrlVal(int panel, int control, char *text, std::size_t size) {
  const auto [c, status] = lookUp(panel, control, &KindOps::text);
  if (!c) return status;
  return copyText(opsOf(*c).text(*c), text, size);
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  const auto [c, status] = lookUp(panel, control);
  if (!c) return status;
  const KindOps &ops = opsOf(*c);
  // Worked out for every attribute but consulted only by the colour ones: 0 to 0xFFFFFF passes, -1
  // and 0x1000000 do not.
  const bool colour = value >= 0 && value <= 0xFFFFFF;
  switch (attribute) {
    case ATTR_DIMMED:
      c->dimmed = value != 0;
      // The lookup above found a control under this handle, so the panel is dereferenced without a
      // test.
      applyEnabled(*findPanel(panel), *c);
      return UIE_NO_ERROR;
    case ATTR_VISIBLE: c->widget->setVisible(value != 0); return UIE_NO_ERROR;
    case ATTR_CTRL_MODE:
      if (value != VAL_HOT && value != VAL_INDICATOR) return UIE_BAD_ATTRIBUTE;
      setMode(*c, value);
      return UIE_NO_ERROR;
    // Changes only the stored default; the value now shown stays.
    case ATTR_DFLT_VALUE:
      if (!ops.value) return UIE_BAD_ATTRIBUTE;
      c->defaultValue = value;
      return UIE_NO_ERROR;
    case ATTR_ON_COLOR:
    case ATTR_OFF_COLOR:
      if (!ops.setLampColour || !colour) return UIE_BAD_ATTRIBUTE;
      ops.setLampColour(*c, attribute == ATTR_ON_COLOR, toQColor(value));
      return UIE_NO_ERROR;
    case ATTR_TEXT_BGCOLOR:
    case ATTR_TEXT_COLOR:
      // NoRole in textRole marks a kind without text colours, and rules out the background colour
      // as well.
      if (ops.textRole == QPalette::NoRole || !colour) return UIE_BAD_ATTRIBUTE;
      setTextColour(*c, attribute == ATTR_TEXT_BGCOLOR, value);
      return UIE_NO_ERROR;
    default: return UIE_BAD_ATTRIBUTE;
  }
}

int GetCtrlAttribute(int panel, int control, int attribute, int *value) {
  const auto [c, status] = lookUp(panel, control);
  if (!c) return status;
  if (!value) return UIE_BAD_ATTRIBUTE;
  const KindOps &ops = opsOf(*c);
  switch (attribute) {
    case ATTR_DIMMED: *value = c->dimmed; return UIE_NO_ERROR;
    // isHidden() reflects the control's own setting. isVisible() would also be false while the
    // panel is not on screen, and so would not give back what was set.
    case ATTR_VISIBLE: *value = !c->widget->isHidden(); return UIE_NO_ERROR;
    case ATTR_CTRL_MODE: *value = c->mode; return UIE_NO_ERROR;
    case ATTR_DFLT_VALUE:
      if (!ops.value) return UIE_BAD_ATTRIBUTE;
      *value = c->defaultValue;
      return UIE_NO_ERROR;
    case ATTR_ON_COLOR:
    case ATTR_OFF_COLOR:
      if (!ops.lampColour) return UIE_BAD_ATTRIBUTE;
      *value = fromQColor(ops.lampColour(*c, attribute == ATTR_ON_COLOR));
      return UIE_NO_ERROR;
    case ATTR_TEXT_BGCOLOR:
    case ATTR_TEXT_COLOR:
      // The colour is read from the Active group, which holds it as it was set; Disabled may hold
      // the washed-out background.
      if (ops.textRole == QPalette::NoRole) return UIE_BAD_ATTRIBUTE;
      *value = fromQColor(c->widget->palette().color(QPalette::Active, attribute == ATTR_TEXT_BGCOLOR ? ops.backRole : ops.textRole));
      return UIE_NO_ERROR;
    default: return UIE_BAD_ATTRIBUTE;
  }
}

int SetActiveCtrl(int panel, int control) {
  const auto [c, status] = lookUp(panel, control);
  if (!c) return status;
  // OtherFocusReason does not make a line edit select its text, hence the explicit selectAll
  // below.
  c->widget->setFocus(Qt::OtherFocusReason);
  // As Tab gives it: typing replaces the text, Enter commits it again.
  if (auto *entry = qobject_cast<QLineEdit *>(c->widget.data())) entry->selectAll();
  return UIE_NO_ERROR;
}

// The result is either a control id or an error code. The search climbs from the focused widget
// through its parents and stops at the panel's own widget, so focus on an inner part of a
// composite control still finds that control.
int GetActiveCtrl(int panel) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  // The innermost control that holds the focus: a ring, not the frame it sits in.
  for (const QWidget *w = p->widget->focusWidget(); w && w != p->widget; w = w->parentWidget())
    for (const Control &control : p->controls)
      if (control.widget == w) return control.id;
  // Nothing in the panel has the focus, or the focused widget belongs to none of its controls.
  return UIE_BAD_CONTROL;
}

// ---- list boxes and rings ----------------------------------------------------

int ClearListCtrl(int panel, int control) {
  const auto [c, status] = lookUp(panel, control, &KindOps::items);
  if (!c) return status;
  ProgrammaticChange quiet;
  opsOf(*c).items->clear(*c);
  return UIE_NO_ERROR;
}

int InsertListItem(int panel, int control, int index, const char *label, int value) {
  const auto [c, status] = lookUp(panel, control, &KindOps::items);
  if (!c) return status;
  const ItemOps &items = *opsOf(*c).items;
  const int count = items.count(*c);
  // -1 appends. With 3 items it becomes 3, which the check below allows because an insertion may
  // go just past the end; 4 is refused.
  if (index == -1) index = count;
  if (index < 0 || index > count) return UIE_BAD_INDEX;
  ProgrammaticChange quiet;
  items.write(*c, index, QString::fromUtf8(label ? label : ""), value, true);
  return UIE_NO_ERROR;
}

int ReplaceListItem(int panel, int control, int index, const char *label, int value) {
  const auto [c, status] = lookUp(panel, control, &KindOps::items);
  if (!c) return status;
  const ItemOps &items = *opsOf(*c).items;
  // The item must exist: -1 is no shorthand here, and an empty list refuses every index.
  if (index < 0 || index >= items.count(*c)) return UIE_BAD_INDEX;
  ProgrammaticChange quiet;
  items.write(*c, index, QString::fromUtf8(label ? label : ""), value, false);
  return UIE_NO_ERROR;
}

int GetNumListItems(int panel, int control, int *count) {
  const auto [c, status] = lookUp(panel, control, &KindOps::items);
  if (!c) return status;
  if (!count) return UIE_BAD_ATTRIBUTE;
  *count = opsOf(*c).items->count(*c);
  return UIE_NO_ERROR;
}

int GetCtrlIndex(int panel, int control, int *index) {
  const auto [c, status] = lookUp(panel, control, &KindOps::items);
  if (!c) return status;
  if (!index) return UIE_BAD_ATTRIBUTE;
  *index = opsOf(*c).items->current(*c);
  return UIE_NO_ERROR;
}

int SetCtrlIndex(int panel, int control, int index) {
  const auto [c, status] = lookUp(panel, control, &KindOps::items);
  if (!c) return status;
  const ItemOps &items = *opsOf(*c).items;
  if (index < 0 || index >= items.count(*c)) return UIE_BAD_INDEX;
  ProgrammaticChange quiet;
  items.select(*c, index);
  // Scrolling is optional for a kind with items, so the lookup by `items` does not vouch for it.
  if (items.scrollTo) items.scrollTo(*c, index);
  return UIE_NO_ERROR;
}

// ---- text boxes ------------------------------------------------------------------

int GetNumTextBoxLines(int panel, int control, int *count) {
  const auto [c, status] = lookUp(panel, control, &KindOps::showLines);
  if (!c) return status;
  if (!count) return UIE_BAD_ATTRIBUTE;
  *count = int(c->lines.size());
  return UIE_NO_ERROR;
}

// The lookup goes by showLines, which marks a text box, but the work is done by setText, so a text
// box's table row needs both.
int ResetTextBox(int panel, int control, const char *text) {
  const auto [c, status] = lookUp(panel, control, &KindOps::showLines);
  if (!c) return status;
  ProgrammaticChange quiet;
  opsOf(*c).setText(*c, QString::fromUtf8(text ? text : ""));
  return UIE_NO_ERROR;
}

int InsertTextBoxLine(int panel, int control, int index, const char *text) {
  const auto [c, status] = lookUp(panel, control, &KindOps::showLines);
  if (!c) return status;
  const int count = int(c->lines.size());
  if (index == -1) index = count;
  if (index < 0 || index > count) return UIE_BAD_INDEX;
  // A line with line feeds in it becomes several lines, as the box shows it.
  const QStringList added = QString::fromUtf8(text ? text : "").split(u'\n');
  // Inserting "x\ny" at 1 into a, b gives a, x, y, b. split returns at least one string, so a null
  // or empty text adds one blank line.
  for (int i = 0; i < added.size(); ++i) c->lines.insert(index + i, added[i]);
  // The control's lines are the master copy and the widget is refreshed from them. This must come
  // before showLine, which looks for the new line in the widget's document.
  opsOf(*c).showLines(*c);
  // The line just added is the one to read (the newest, when appended).
  showLine(*c, index + int(added.size()) - 1);
  return UIE_NO_ERROR;
}

int DeleteTextBoxLine(int panel, int control, int index) {
  const auto [c, status] = lookUp(panel, control, &KindOps::showLines);
  if (!c) return status;
  // Only existing lines can be deleted; -1 does not stand for the last one.
  if (index < 0 || index >= int(c->lines.size())) return UIE_BAD_INDEX;
  c->lines.removeAt(index);
  opsOf(*c).showLines(*c);
  return UIE_NO_ERROR;
}

int GetTextBoxLine(int panel, int control, int index, char *text, std::size_t size) {
  const auto [c, status] = lookUp(panel, control, &KindOps::showLines);
  if (!c) return status;
  // The index is checked first, so a wrong index is reported even when the buffer is unusable too.
  if (index < 0 || index >= int(c->lines.size())) return UIE_BAD_INDEX;
  return copyText(c->lines[index], text, size);
}

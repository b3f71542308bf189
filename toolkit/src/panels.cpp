// Loading panels from a resource file, and the panel operations.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QResource>
#include <QScreen>
#include <QShortcut>
#include <QUiLoader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "controls.h"
#include "kdui/led.h"
#include "kinds.h"
#include "state.h"
#include "ui_ids.h"

namespace kdui::detail {

UiCallback findCallback(const QString &name);

namespace {

std::map<int, std::unique_ptr<Panel>> panels;
int lastHandle = 0;  // handles only grow, so a stale handle never names a newer panel

class PanelLoader : public QUiLoader {
 public:
  QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override {
    if (className == QLatin1String("KdLed")) {
      auto *led = new KdLed(parent);
      led->setObjectName(name);
      return led;
    }
    return QUiLoader::createWidget(className, parent, name);
  }
};

// A click reaches the panel's background unless it landed on a control the
// user operates (a dimmed one included): labels, frames and indicator LEDs
// are part of the background.
bool onBackground(const Panel &panel, QPoint at) {
  for (QWidget *w = panel.widget->childAt(at); w && w != panel.widget; w = w->parentWidget()) {
    for (const Control &control : panel.controls) {
      if (control.widget != w) continue;
      const auto isBackground = opsOf(control).isBackground;
      if (!isBackground || !isBackground(control)) return false;
    }
  }
  return true;
}

// What the user's closing of a panel means: the commit of its close control,
// or EVENT_CLOSE to its panel callback when it has none.
void requestClose(int handle) {
  Panel *panel = findPanel(handle);
  if (!panel) return;
  if (panel->closeControl)
    dispatchEvent(handle, panel->closeControl, EVENT_COMMIT);
  else
    dispatchEvent(handle, 0, EVENT_CLOSE);
}

// Closes the drop-down list open now, if any. True when there was one.
bool closeOpenList() {
  QWidget *popup = QApplication::activePopupWidget();
  if (!popup) return false;
  for (QWidget *w = popup->parentWidget(); w; w = w->parentWidget()) {
    if (auto *ring = qobject_cast<QComboBox *>(w)) {
      ring->hidePopup();
      return true;
    }
  }
  popup->close();
  return true;
}

// Notes an Escape that arrives while a drop-down list is open. The list's own
// handling may close it before the panel's Escape shortcut is tried for the
// same key (under a window manager Qt does so on the key's shortcut
// override), and the shortcut would then find no list and close the panel:
// it asks this instead. The note lasts until control is back in the event
// loop, that is, for this key only.
class EscapeWithListOpen : public QObject {
 public:
  static EscapeWithListOpen &instance() {
    static auto *filter = [] {
      auto *f = new EscapeWithListOpen;
      qApp->installEventFilter(f);
      return f;
    }();
    return *filter;
  }
  bool take() { return std::exchange(noted_, false); }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape || !QApplication::activePopupWidget() || noted_) return false;
    noted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { noted_ = false; }, Qt::QueuedConnection);
    return false;
  }

 private:
  bool noted_ = false;
};

// Title-bar close and clicks on the panel's background.
class PanelEvents : public QObject {
 public:
  PanelEvents(int handle, QObject *parent) : QObject(parent), handle_(handle) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    Panel *panel = findPanel(handle_);
    if (!panel || watched != panel->widget) return false;
    if (event->type() == QEvent::Close) {
      // The panel's own close control decides what closing means; the
      // window itself never just disappears behind the program's back.
      event->ignore();
      requestClose(handle_);
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const QPoint at = mouse->position().toPoint();
      if (mouse->button() == Qt::LeftButton && onBackground(*panel, at)) dispatchEvent(handle_, 0, EVENT_LEFT_CLICK, at.y(), at.x());
    }
    return false;
  }

 private:
  int handle_;
};

QString resolveFile(const QString &name) {
  if (QFileInfo(name).isAbsolute()) return QFileInfo::exists(name) ? name : QString();
  for (const QString &dir : {QCoreApplication::applicationDirPath(), QDir::currentPath()}) {
    const QString candidate = QDir(dir).filePath(name);
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).absoluteFilePath();
  }
  return {};
}

std::map<QString, QString> &resourceRoots() {
  static std::map<QString, QString> roots;
  return roots;
}

// Qt keeps a registered file until it is unregistered, also past the end of
// the program: undone at exit, before Qt's own tables go.
void unregisterResourceFiles() {
  for (const auto &[path, root] : resourceRoots()) QResource::unregisterResource(path, root);
  resourceRoots().clear();
}

// Each resource file is registered once under a root of its own.
QString resourceRoot(const QString &path) {
  auto &roots = resourceRoots();
  if (auto it = roots.find(path); it != roots.end()) return it->second;
  const QString root = QStringLiteral("/kdui/%1").arg(roots.size() + 1);
  if (!QResource::registerResource(path, root)) return {};
  if (roots.empty()) std::atexit(unregisterResourceFiles);
  roots.emplace(path, root);
  return root;
}

void reportLoadError(const QString &message) { std::fprintf(stderr, "%s\n", qPrintable(message)); }

Qt::WindowFlags windowFlagsOf(const Panel &panel) {
  Qt::WindowFlags flags = panel.parentHandle ? Qt::Dialog : Qt::Window;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (panel.windowButtons & VAL_WINDOW_CLOSE_BUTTON) flags |= Qt::WindowCloseButtonHint;
  if (panel.windowButtons & VAL_WINDOW_MAXIMIZE_BUTTON) flags |= Qt::WindowMaximizeButtonHint;
  if (panel.windowButtons & VAL_WINDOW_MINIMIZE_BUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if (panel.windowButtons & VAL_WINDOW_HELP_BUTTON) flags |= Qt::WindowContextHelpButtonHint;
  return flags;
}

void applyWindowFlags(Panel &panel) {
  QWidget *widget = panel.widget;
  const bool shown = widget->isVisible();
  widget->setWindowFlags(windowFlagsOf(panel));
  if (shown) widget->show();  // changing the flags hides a window
}

void applySizable(Panel &panel) {
  QWidget *widget = panel.widget;
  if (QLayout *layout = widget->layout())
    layout->setSizeConstraint(panel.sizable ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
  else if (panel.sizable) {
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    widget->setFixedSize(widget->size());
  }
}

// The size a panel is shown with, frame included: adjustSize() gives it now
// rather than at show(). Before a window is first shown the window manager
// has not framed it yet; its frame is taken to be as wide as the parent's,
// as the window manager frames both alike.
QSize shownSize(QWidget *widget, const QWidget *parent) {
  if (QLayout *layout = widget->layout()) layout->activate();
  if (!widget->isVisible() && !widget->testAttribute(Qt::WA_Resized)) widget->adjustSize();
  QSize size = widget->frameSize();
  if (size == widget->size() && parent && parent->isVisible()) size += parent->frameSize() - parent->size();
  return size;
}

void centre(Panel &panel) {
  QWidget *widget = panel.widget;
  Panel *parent = findPanel(panel.parentHandle);
  const QSize size = shownSize(widget, parent ? parent->widget.data() : nullptr);
  QRect area;
  if (parent && parent->widget)
    area = parent->widget->frameGeometry();
  else if (QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// Right of the parent, else left of it, top edges level (kept on screen);
// false when the screen has room on neither side.
bool placeBesideParent(Panel &panel) {
  Panel *parent = findPanel(panel.parentHandle);
  if (!parent || !parent->widget) return false;
  QWidget *widget = panel.widget;
  const QSize size = shownSize(widget, parent->widget);
  QScreen *screen = parent->widget->screen() ? parent->widget->screen() : QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QRect area = screen->availableGeometry();
  const QRect beside = parent->widget->frameGeometry();
  constexpr int kGap = 8;
  const int top = std::max(area.top(), std::min(beside.top(), area.bottom() + 1 - size.height()));
  for (const QPoint at : {QPoint(beside.right() + 1 + kGap, top), QPoint(beside.left() - kGap - size.width(), top)}) {
    if (area.contains(QRect(at, size))) {
      widget->move(at);
      return true;
    }
  }
  return false;
}

void place(Panel &panel, int where) {
  if (where == VAL_BESIDE_PARENT && placeBesideParent(panel)) return;
  centre(panel);
}

void collectFamily(int handle, std::vector<int> &family) {
  family.push_back(handle);
  for (const auto &[childHandle, child] : panels)
    if (child->parentHandle == handle) collectFamily(childHandle, family);
}

// A panel of a resource file as built from its description, before it has
// callbacks or a handle.
struct ParsedPanel {
  UiFileIds ids;
  std::unique_ptr<QWidget> top;
};

// Reads panel panelResourceId of the registered resource file and builds its
// widgets; every problem is reported with the file and panel it is in.
int parsePanel(const QString &root, const QString &shownName, int panelResourceId, ParsedPanel &parsed) {
  QFile file(QStringLiteral(":%1/panel_%2.ui").arg(root).arg(panelResourceId));
  if (!file.open(QIODevice::ReadOnly)) return UIE_BAD_RESOURCE;
  const QByteArray xml = file.readAll();
  const QString where = QStringLiteral("%1 panel %2").arg(shownName).arg(panelResourceId);
  QBuffer xmlBuffer;
  xmlBuffer.setData(xml);
  xmlBuffer.open(QIODevice::ReadOnly);
  parsed.ids = parseUiIds(xmlBuffer, where);
  if (!parsed.ids.error.isEmpty()) {
    reportLoadError(parsed.ids.error);
    return UIE_BAD_RESOURCE;
  }

  PanelLoader loader;
  xmlBuffer.seek(0);
  parsed.top.reset(loader.load(&xmlBuffer));
  if (!parsed.top) {
    reportLoadError(QStringLiteral("%1: %2").arg(where, loader.errorString()));
    return UIE_BAD_RESOURCE;
  }
  return UIE_NO_ERROR;
}

// Gives the panel its controls, in id order, and binds the callbacks that the
// description names; a name without a callback, a missing widget or a close
// control that names nothing refuses the panel.
int bindPanel(const QString &shownName, const ParsedPanel &parsed, Panel &panel) {
  QWidget *top = parsed.top.get();
  panel.name = parsed.ids.panel.name.toUpper();
  panel.fileName = shownName;
  auto refuse = [&](const QString &problem, int error) {
    reportLoadError(QStringLiteral("%1: panel %2%3").arg(shownName, panel.name, problem));
    return error;
  };
  auto callbackOf = [&](QObject *object, UiCallback *callback, const QString &owner) -> int {
    const QString name = object->property("callback").toString();
    if (name.isEmpty()) return UIE_NO_ERROR;
    *callback = findCallback(name);
    if (!*callback) return refuse(QStringLiteral("%1: no callback named '%2'").arg(owner, name), UIE_UNKNOWN_CALLBACK);
    return UIE_NO_ERROR;
  };

  if (int error = callbackOf(top, &panel.callback, QString()); error < 0) return error;
  for (size_t i = 0; i < parsed.ids.controls.size(); ++i) {
    const UiWidget &entry = parsed.ids.controls[i];
    Control control;
    control.id = int(i) + 1;
    control.name = entry.name;
    control.widget = top->findChild<QWidget *>(entry.name);
    if (!control.widget) return refuse(QStringLiteral(", control %1: the widget was not built (class %2)").arg(entry.name.toUpper(), entry.className), UIE_BAD_RESOURCE);
    if (int error = callbackOf(control.widget, &control.callback, QStringLiteral(", control %1").arg(entry.name.toUpper())); error < 0) return error;
    control.kind = classify(control.widget);
    captureInitialState(control);
    panel.controls.push_back(std::move(control));
  }
  if (const QString closeName = top->property("closeControl").toString(); !closeName.isEmpty()) {
    for (const Control &control : panel.controls)
      if (control.name == closeName) panel.closeControl = control.id;
    if (!panel.closeControl) return refuse(QStringLiteral(": closeControl names no control '%1'").arg(closeName), UIE_BAD_RESOURCE);
  }
  return UIE_NO_ERROR;
}

// Hands the panel a new handle, puts it under its parent and connects its
// window and controls to the event dispatch. Returns the handle.
int registerPanel(std::unique_ptr<Panel> panel, std::unique_ptr<QWidget> top, Panel *parent) {
  const int handle = ++lastHandle;
  panel->handle = handle;
  panel->parentHandle = parent ? parent->handle : 0;
  panel->widget = top.release();
  QWidget *widget = panel->widget;
  if (parent) widget->setParent(parent->widget);  // owned by the parent, discarded with it
  panel->windowButtons = VAL_WINDOW_CLOSE_BUTTON | VAL_WINDOW_MINIMIZE_BUTTON | (parent ? 0 : VAL_WINDOW_MAXIMIZE_BUTTON);
  Panel &loaded = *panels.emplace(handle, std::move(panel)).first->second;
  applyWindowFlags(loaded);
  widget->installEventFilter(new PanelEvents(handle, widget));
  if (parent) {
    // Escape on a child panel is its title-bar close. A ring's open list
    // usually takes Escape first, as its own window; when the window manager
    // hands the key to the panel instead, it still closes only the list, so
    // that the choices made on the panel are not lost.
    EscapeWithListOpen::instance();
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), widget);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, widget, [handle] {
      const bool listWasOpen = EscapeWithListOpen::instance().take();
      if (closeOpenList() || listWasOpen) return;
      requestClose(handle);
    });
  }
  for (Control &control : loaded.controls)
    if (const auto connect = opsOf(control).connect) connect(handle, control);
  return handle;
}

}  // namespace

Panel *findPanel(int handle) {
  auto it = panels.find(handle);
  return it == panels.end() || !it->second->widget ? nullptr : it->second.get();
}

Control *findControl(int panelHandle, int controlId) {
  Panel *panel = findPanel(panelHandle);
  if (!panel || controlId < 1 || controlId > int(panel->controls.size())) return nullptr;
  Control &control = panel->controls[controlId - 1];
  return control.widget ? &control : nullptr;
}

std::vector<int> panelHandles() {
  std::vector<int> handles;
  for (const auto &entry : panels) handles.push_back(entry.first);
  return handles;
}

}  // namespace kdui::detail

using namespace kdui::detail;

int LoadPanel(int parentPanel, const char *fileName, int panelResourceId) {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return UIE_NOT_INITIALIZED;
  Panel *parent = nullptr;
  if (parentPanel != 0 && !(parent = findPanel(parentPanel))) return UIE_BAD_PANEL;
  if (!fileName) return UIE_FILE;
  const QString shownName = QString::fromUtf8(fileName);
  const QString path = resolveFile(shownName);
  if (path.isEmpty()) return UIE_FILE;
  const QString root = resourceRoot(path);
  if (root.isEmpty()) return UIE_FILE;
  if (panelResourceId < 1) return UIE_BAD_RESOURCE;

  ParsedPanel parsed;
  if (int error = parsePanel(root, shownName, panelResourceId, parsed); error < 0) return error;
  auto panel = std::make_unique<Panel>();
  if (int error = bindPanel(shownName, parsed, *panel); error < 0) return error;
  return registerPanel(std::move(panel), std::move(parsed.top), parent);
}

int DisplayPanel(int panel) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (p->placeOnDisplay && !p->widget->isVisible()) place(*p, p->placeOnDisplay);
  p->placeOnDisplay = 0;
  p->widget->show();
  p->widget->raise();
  p->widget->activateWindow();
  // Shown inside a callback that may now block: paint it first.
  bringPaintingUpToDateIfBusy();
  return p->widget->isVisible() ? UIE_NO_ERROR : UIE_DISPLAY;
}

int HidePanel(int panel) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  p->widget->hide();
  return UIE_NO_ERROR;
}

int DiscardPanel(int panel) {
  if (!findPanel(panel)) return UIE_BAD_PANEL;
  std::vector<int> family;
  collectFamily(panel, family);
  for (int handle : family) {
    auto it = panels.find(handle);
    // The handle dies now; the widgets go once control is back in the event
    // loop, because the caller may be a callback of this very panel.
    if (QWidget *widget = it->second->widget) {
      widget->hide();
      widget->deleteLater();
    }
    panels.erase(it);
  }
  return UIE_NO_ERROR;
}

int SetPanelPos(int panel, int top, int left) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (top == VAL_BESIDE_PARENT || left == VAL_BESIDE_PARENT) {
    place(*p, VAL_BESIDE_PARENT);
    // Its size may still change before it is first shown.
    if (!p->widget->isVisible()) p->placeOnDisplay = VAL_BESIDE_PARENT;
    return UIE_NO_ERROR;
  }
  if (top == VAL_AUTO_CENTER || left == VAL_AUTO_CENTER) {
    centre(*p);
    if (!p->widget->isVisible()) p->placeOnDisplay = VAL_AUTO_CENTER;
  }
  const QPoint at = p->widget->pos();
  p->widget->move(left == VAL_AUTO_CENTER ? at.x() : left, top == VAL_AUTO_CENTER ? at.y() : top);
  return UIE_NO_ERROR;
}

int SetPanelAttribute(int panel, int attribute, int value) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  switch (attribute) {
    case ATTR_DIMMED:
      p->dimmed = value != 0;
      for (Control &control : p->controls) applyEnabled(*p, control);
      return UIE_NO_ERROR;
    case ATTR_VISIBLE: return value ? DisplayPanel(panel) : HidePanel(panel);
    case ATTR_WINDOW_BUTTONS:
      if (value < 0 || value > 15) return UIE_BAD_ATTRIBUTE;
      p->windowButtons = value;
      applyWindowFlags(*p);
      return UIE_NO_ERROR;
    case ATTR_SIZABLE:
      p->sizable = value != 0;
      applySizable(*p);
      return UIE_NO_ERROR;
    default: return UIE_BAD_ATTRIBUTE;
  }
}

int GetPanelAttribute(int panel, int attribute, int *value) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (!value) return UIE_BAD_ATTRIBUTE;
  switch (attribute) {
    case ATTR_DIMMED: *value = p->dimmed; return UIE_NO_ERROR;
    case ATTR_VISIBLE: *value = p->widget->isVisible(); return UIE_NO_ERROR;
    case ATTR_WINDOW_BUTTONS: *value = p->windowButtons; return UIE_NO_ERROR;
    case ATTR_SIZABLE: *value = p->sizable; return UIE_NO_ERROR;
    default: return UIE_BAD_ATTRIBUTE;
  }
}

int SetPanelAttribute(int panel, int attribute, const char *text) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (attribute != ATTR_TITLE || !text) return UIE_BAD_ATTRIBUTE;
  p->widget->setWindowTitle(QString::fromUtf8(text));
  return UIE_NO_ERROR;
}

int GetPanelAttribute(int panel, int attribute, char *text, std::size_t size) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (attribute != ATTR_TITLE) return UIE_BAD_ATTRIBUTE;
  return copyText(p->widget->windowTitle(), text, size);
}

int DefaultPanel(int panel) {
  Panel *p = findPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  for (Control &control : p->controls) restoreDefault(control);
  return UIE_NO_ERROR;
}

// ui_ids.h - the numbering of panels and controls in a Qt Designer .ui file.
//
// Both the build-time header generator and the run-time loader use this one
// parser, so the constants a program compiles against always name the widgets
// the loader finds: the top-level widget is the panel, every nested <widget>
// element is a control, numbered from 1 in document order.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QIODevice;

namespace kdui::detail {

struct UiWidget {
  QString name;       // objectName as written in the file
  QString className;  // e.g. QPushButton, KdLed
  qint64 line = 0;
};

struct UiFileIds {
  UiWidget panel;                  // the top-level widget
  std::vector<UiWidget> controls;  // control id = index + 1
  QString error;                   // "<file>:<line>: <problem>", empty when sound
};

// `fileName` only appears in error messages.
UiFileIds parseUiIds(QIODevice &device, const QString &fileName);

bool isCIdentifier(const QString &name);

// The constant name of a control: PANEL_WIDGET, upper-cased.
QString controlConstantName(const QString &panelName, const QString &widgetName);

}  // namespace kdui::detail

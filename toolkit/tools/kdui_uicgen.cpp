// kdui_uicgen - writes the id header of a panel resource file.
//
//   kdui_uicgen <header> <a.ui> <b.ui> ...
//
// Panel n is the n-th .ui file; its constant is the top-level widget's name
// upper-cased. Control constants are PANEL_WIDGET, numbered from 1 in
// document order (the loader numbers them the same way).
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

#include "ui_ids.h"

using kdui::detail::controlConstantName;
using kdui::detail::parseUiIds;

namespace {

int failWith(const QString &message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return failWith(QStringLiteral("usage: kdui_uicgen <header> <file.ui>..."));

  QString text;
  QTextStream out(&text);
  out << "// Generated from the panel files of this resource; do not edit.\n"
         "#pragma once\n";
  // Where each constant was defined, to refuse a clash across files (panel
  // FOO_BAR and control BAR of panel FOO would both be FOO_BAR).
  QHash<QString, QString> defined;
  auto define = [&](const QString &constant, int value, const QString &where) -> QString {
    if (auto it = defined.constFind(constant); it != defined.constEnd()) return QStringLiteral("%1: constant %2 is already defined by %3").arg(where, constant, it.value());
    defined.insert(constant, where);
    out << "inline constexpr int " << constant << " = " << value << ";\n";
    return {};
  };

  for (int panelIndex = 1; panelIndex < args.size() - 1; ++panelIndex) {
    const QString path = args[panelIndex + 1];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failWith(QStringLiteral("%1: cannot read the file").arg(path));
    const auto ids = parseUiIds(file, path);
    if (!ids.error.isEmpty()) return failWith(ids.error);
    out << "\n// " << QFileInfo(path).fileName() << "\n";
    auto where = [&](const kdui::detail::UiWidget &w) { return QStringLiteral("%1:%2").arg(path).arg(w.line); };
    if (auto err = define(ids.panel.name.toUpper(), panelIndex, where(ids.panel)); !err.isEmpty()) return failWith(err);
    for (size_t i = 0; i < ids.controls.size(); ++i) {
      const auto &control = ids.controls[i];
      if (auto err = define(controlConstantName(ids.panel.name, control.name), int(i) + 1, where(control)); !err.isEmpty()) return failWith(err);
    }
  }

  QSaveFile header(args[1]);
  if (!header.open(QIODevice::WriteOnly)) return failWith(QStringLiteral("%1: cannot write").arg(args[1]));
  header.write(text.toUtf8());
  if (!header.commit()) return failWith(QStringLiteral("%1: cannot write").arg(args[1]));
  return 0;
}

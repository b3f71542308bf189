/*
 * Reads a .ui file in one streaming pass and collects its widgets in document order, along with
 * the rules for their names. Nesting depth decides what a widget is: at depth 0 it is the panel,
 * deeper it is a control. The first problem ends the parse and is reported with file and line in
 * the result's error field.
 */
#include "ui_ids.h"

#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

namespace kdui::detail {

// ASCII only: "a1" passes, "1a" and "ü" do not.
bool isCIdentifier(const QString &name) {
  if (name.isEmpty()) return false;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// Panel "main" and widget "led" give MAIN_LED.
QString controlConstantName(const QString &panelName, const QString &widgetName) { return (panelName + u'_' + widgetName).toUpper(); }

UiFileIds parseUiIds(QIODevice &device, const QString &fileName) {
  UiFileIds ids;
  QXmlStreamReader xml(&device);
  auto fail = [&](qint64 line, const QString &problem) {
    // The widgets read so far stay in the result, so callers must look at error first.
    ids.error = QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(problem);
    return ids;
  };
  // Upper-cased names seen so far: two names that differ only in case would
  // give the same constant.
  QHash<QString, qint64> seen;
  int depth = 0;  // nesting of <widget> elements
  bool haveRoot = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement && xml.name() == u"widget") {
      const qint64 line = xml.lineNumber();
      UiWidget widget{xml.attributes().value(QLatin1String("name")).toString(), xml.attributes().value(QLatin1String("class")).toString(), line};
      // Back at depth 0 with a root already seen means a second top-level widget.
      if (depth == 0 && haveRoot) return fail(line, QStringLiteral("more than one top-level widget"));
      if (widget.name.isEmpty()) return fail(line, QStringLiteral("widget without a name"));
      if (!isCIdentifier(widget.name)) return fail(line, QStringLiteral("widget name '%1' is not a C identifier").arg(widget.name));
      const QString key = widget.name.toUpper();
      if (auto it = seen.constFind(key); it != seen.constEnd()) return fail(line, QStringLiteral("widget name '%1' is already used at line %2").arg(widget.name).arg(it.value()));
      seen.insert(key, line);
      if (depth == 0) {
        ids.panel = widget;
        haveRoot = true;
      } else {
        ids.controls.push_back(widget);
      }
      ++depth;
    } else if (token == QXmlStreamReader::EndElement && xml.name() == u"widget") {
      --depth;
    }
  }
  // The loop also ends on malformed XML. Testing that first reports the real cause rather than a
  // missing widget.
  if (xml.hasError()) return fail(xml.lineNumber(), xml.errorString());
  if (!haveRoot) return fail(1, QStringLiteral("no top-level widget"));
  return ids;
}

}  // namespace kdui::detail

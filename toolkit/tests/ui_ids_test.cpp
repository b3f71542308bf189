// The numbering of .ui widgets shared by the header generator and the loader.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui_ids.h"

using kdui::detail::parseUiIds;
using kdui::detail::UiFileIds;

namespace {

// Parses from memory, so no file is touched; "panel.ui" is only the name that error messages start
// with, as in "panel.ui:3: ...".
UiFileIds parse(const char *xml) {
  QBuffer buffer;
  buffer.setData(QByteArray(xml));
  buffer.open(QIODevice::ReadOnly);
  return parseUiIds(buffer, "panel.ui");
}

// Keeps the order of the controls, so comparing the result checks the numbering as well as the
// names.
std::vector<std::string> controlNames(const UiFileIds &ids) {
  std::vector<std::string> names;
  for (const auto &c : ids.controls) names.push_back(c.name.toStdString());
  return names;
}

}  // namespace

// The top-level widget becomes the panel and is not among the controls. A container comes before
// its children, so "group" has index 0 and "first" index 1; the generator adds 1 to the index,
// which makes "second" control 3.
TEST(UiIds, NestedWidgetsInDocumentOrderLayoutsAndSpacersNotCounted) {
  const auto ids = parse(R"(<ui version="4.0">
 <widget class="QWidget" name="main">
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QGroupBox" name="group">
     <layout class="QHBoxLayout" name="inner">
      <item><widget class="QPushButton" name="first"/></item>
      <item><spacer name="gap"/></item>
      <item><widget class="KdLed" name="second"/></item>
     </layout>
   </widget></item>
   <item><widget class="QLabel" name="third"/></item>
  </layout>
 </widget>
 <customwidgets><customwidget><class>KdLed</class><extends>QWidget</extends></customwidget></customwidgets>
</ui>)");
  // Stops the test on a parse error, because the checks below index into the controls.
  ASSERT_EQ(ids.error.toStdString(), "");
  EXPECT_EQ(ids.panel.name.toStdString(), "main");
  EXPECT_EQ(controlNames(ids), (std::vector<std::string>{"group", "first", "second", "third"}));
  // The class is the one written on the widget, not the QWidget it extends under customwidgets.
  EXPECT_EQ(ids.controls[2].className.toStdString(), "KdLed");
  EXPECT_EQ(ids.controls[3].line, 11);
}

TEST(UiIds, RefusesBadNamesSayingWhereAndWhy) {
  // Each pair holds the input and the complete message expected. The line breaks in the input
  // place the offending tag: for a repeated name the message starts with the line of the second
  // use and ends with that of the first.
  const std::pair<const char *, const char *> cases[] = {
      {"<ui>\n<widget class=\"QWidget\" name=\"p\">\n<widget class=\"QLabel\" name=\"2nd\"/>\n</widget></ui>", "panel.ui:3: widget name '2nd' is not a C identifier"},
      {"<ui>\n<widget class=\"QWidget\" name=\"p\">\n<widget class=\"QLabel\" name=\"led-1\"/>\n</widget></ui>", "panel.ui:3: widget name 'led-1' is not a C identifier"},
      {"<ui>\n<widget class=\"QWidget\" name=\"p\">\n<widget class=\"QLabel\" name=\"a\"/>\n"
       "<widget class=\"QLabel\" name=\"a\"/>\n</widget></ui>",
       "panel.ui:4: widget name 'a' is already used at line 3"},
      // Names that differ only in case would give one constant.
      {"<ui>\n<widget class=\"QWidget\" name=\"p\">\n<widget class=\"QLabel\" name=\"led\"/>\n"
       "<widget class=\"QLabel\" name=\"LED\"/>\n</widget></ui>",
       "panel.ui:4: widget name 'LED' is already used at line 3"},
      {"<ui>\n<widget class=\"QWidget\" name=\"p\">\n<widget class=\"QLabel\"/>\n</widget></ui>", "panel.ui:3: widget without a name"},
      {"<ui>\n<widget class=\"QWidget\" name=\"p\"/>\n<widget class=\"QWidget\" name=\"q\"/>\n</ui>", "panel.ui:3: more than one top-level widget"},
      {"<ui>\n<layout/>\n</ui>", "panel.ui:1: no top-level widget"},
  };
  for (const auto &[xml, expected] : cases) EXPECT_EQ(parse(xml).error.toStdString(), expected) << xml;
  // Only the file and line prefix is checked, which leaves the wording after it free.
  EXPECT_NE(parse("<ui><widget class=\"QWidget\" name=\"p\">").error.toStdString().find("panel.ui:1:"),
            std::string::npos);  // unterminated XML
}

// The build stops on a bad file, says where, and leaves no header behind.
TEST(UiHeaderGenerator, RefusesAFileWithClashingNames) {
  QTemporaryDir dir;
  const QString header = dir.filePath("refused_uir.h");
  QProcess tool;
  // The tool collects its text in memory and opens the header only after all inputs pass, so the
  // constants from child.ui, read first, don't reach the disk either.
  tool.start(KDUI_UICGEN, {header, KDUI_TEST_UI_DIR "/child.ui", KDUI_TEST_UI_DIR "/duplicate.ui"});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_NE(tool.exitCode(), 0);
  EXPECT_EQ(tool.readAllStandardError().toStdString(), KDUI_TEST_UI_DIR "/duplicate.ui:9: widget name 'OKBUTTON' is already used at line 6\n");
  EXPECT_FALSE(QFile::exists(header));
}

// The parser sees one file at a time, so this clash shows up only in the generator's table of
// constants: the first pass defines CHILD as 1, and the second is refused when it tries to define
// it as 2.
TEST(UiHeaderGenerator, RefusesOneConstantFromTwoPanels) {
  QTemporaryDir dir;
  QProcess tool;
  // The same panel twice gives CHILD twice.
  tool.start(KDUI_UICGEN, {dir.filePath("twice_uir.h"), KDUI_TEST_UI_DIR "/child.ui", KDUI_TEST_UI_DIR "/child.ui"});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_NE(tool.exitCode(), 0);
  EXPECT_NE(tool.readAllStandardError().indexOf("constant CHILD is already defined by"), -1);
}

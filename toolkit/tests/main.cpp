// One application object for all toolkit tests, on the offscreen platform.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "kdui/toolkit.h"

// Under LeakSanitizer: fontconfig keeps its font cache until exit, and Qt's
// primary pointing device (never destroyed) keeps the points of the presses
// it has seen, detached copies made as a press is delivered: neither is a
// leak of ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:QMutableEventPoint::detach\n"; }

int main(int argc, char **argv) {
  // ctest sets the platform for the runs; test discovery runs without it.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  ::testing::InitGoogleTest(&argc, argv);
  if (InitUserInterface(&argc, argv) != UIE_NO_ERROR) return 1;
  return RUN_ALL_TESTS();
}

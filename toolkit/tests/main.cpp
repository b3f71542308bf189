// One application object for all toolkit tests, on the offscreen platform.
#include <gtest/gtest.h>

#include "kdui/toolkit.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (InitUserInterface(&argc, argv) != UIE_NO_ERROR) return 1;
  return RUN_ALL_TESTS();
}

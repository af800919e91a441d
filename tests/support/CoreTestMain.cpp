#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/SanitizerDefaults.h"

// The tests without windows: the connection thread's event loops need an
// application object, nothing more.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Checks that a drive letter of either case maps to its lower-case folder under /mnt, or under the
 * base that the environment variable names.
 */
#include "platform/drive.hpp"

#include <gtest/gtest.h>

namespace noxar::platform {
namespace {

TEST(DriveTest, DrivesAreFoldersUnderTheMountBase) {
  FakeEnvironment plain;
  EXPECT_EQ(drive_root('C', plain), "/mnt/c");
  EXPECT_EQ(drive_root('h', plain), "/mnt/h");

  FakeEnvironment moved{{kDrivesRootVariable, "/tmp/drives"}};
  EXPECT_EQ(drive_root('D', moved), "/tmp/drives/d");

  FakeEnvironment empty{{kDrivesRootVariable, ""}};
  EXPECT_EQ(drive_root('E', empty), "/mnt/e");
}

}  // namespace
}  // namespace noxar::platform

#include "platform/line_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nodeguard::host {
namespace {

using Kind = LineEntry::Kind;

TEST(LineTable, ReadsEachKindOfSetting) {
  struct Row {
    const char* name;
    const char* value;
    int port;
    Kind kind;
    std::string path;
    int fd;
  };
  const Row rows[] = {
      {"unset is the host's serial port", nullptr, 0, Kind::kDevice, "/dev/ttyS0", -1},
      {"unset for COM100", nullptr, 99, Kind::kDevice, "/dev/ttyS99", -1},
      {"device path", "/dev/pts/7", 1, Kind::kDevice, "/dev/pts/7", -1},
      {"descriptor", "fd:5", 1, Kind::kDescriptor, "", 5},
      {"descriptor zero", "fd:0", 1, Kind::kDescriptor, "", 0},
      {"stdio", "stdio", 1, Kind::kStdio, "", -1},
      {"descriptor without a number", "fd:", 1, Kind::kNone, "", -1},
      {"descriptor with trailing text", "fd:5x", 1, Kind::kNone, "", -1},
      {"negative descriptor", "fd:-1", 1, Kind::kNone, "", -1},
      {"empty value", "", 1, Kind::kNone, "", -1},
  };
  for (const Row& row : rows) {
    const LineEntry entry = ParseLineEntry(row.value, row.port);
    EXPECT_EQ(entry.kind, row.kind) << row.name;
    EXPECT_EQ(entry.path, row.path) << row.name;
    EXPECT_EQ(entry.fd, row.fd) << row.name;
  }
}

TEST(LineTable, PortNIsVariableNPlusOne) {
  setenv("NODEGUARD_COM3", "fd:9", 1);
  const LineEntry entry = LookUpLine(2);
  unsetenv("NODEGUARD_COM3");
  EXPECT_EQ(entry.kind, Kind::kDescriptor);
  EXPECT_EQ(entry.fd, 9);
}

TEST(LineTable, SeesStdioOnAnyPort) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    bool stdio;
  };
  const Row rows[] = {
      {"no settings", {}, false},
      {"COM1 stdio", {{"NODEGUARD_COM1", "stdio"}}, true},
      {"COM256 stdio", {{"NODEGUARD_COM256", "stdio"}}, true},
      {"devices only", {{"NODEGUARD_COM1", "/dev/ttyS0"}, {"NODEGUARD_COM2", "fd:3"}}, false},
      {"COM0 is no port", {{"NODEGUARD_COM0", "stdio"}}, false},
      {"COM257 is no port", {{"NODEGUARD_COM257", "stdio"}}, false},
      {"a longer name", {{"NODEGUARD_COM1X", "stdio"}}, false},
      {"stdio among others", {{"NODEGUARD_COM1", "fd:3"}, {"NODEGUARD_COM4", "stdio"}}, true},
  };
  for (const Row& row : rows) {
    for (const auto& [name, value] : row.settings) setenv(name, value, 1);
    EXPECT_EQ(AnyLineIsStdio(), row.stdio) << row.name;
    for (const auto& [name, value] : row.settings) unsetenv(name);
  }
}

}  // namespace
}  // namespace nodeguard::host

// The DOS rule of names without case, and the one entry an open takes: the rule
// lockbanr and lockstamp open their files by, and lockdoor predicts the marker by.
#include "common/dos_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/marker_file.h"
#include "launcher/marker/door_marker.h"
#include "platform/host_files.h"
#include "tests/support/temp_directory.h"

namespace nodeguard {
namespace {

TEST(SameDosName, AnyMixtureOfAsciiCase) {
  for (const char* name : {"NODELOCK.DAT", "nodelock.dat", "NodeLock.Dat"}) {
    EXPECT_TRUE(SameDosName(name, kMarkerFileName)) << name;
  }
  for (const char* name : {"NODELOCK.DA", "NODELOCK.DAT ", "NODELOCKXDAT", "", ".nodeguard.lock"}) {
    EXPECT_FALSE(SameDosName(name, kMarkerFileName)) << name;
  }
  EXPECT_FALSE(SameDosName("\xC4", "\xE4")) << "only ASCII letters have case";
}

struct ChooseCase {
  const char* name;
  std::vector<std::string> entries;
  std::string chosen;  // empty: none
};

const ChooseCase kChooseCases[] = {
    {"as spelled", {"door.exe", "NODELOCK.DAT"}, "NODELOCK.DAT"},
    {"as spelled before others", {"nodelock.dat", "NODELOCK.DAT", "NodeLock.dat"}, "NODELOCK.DAT"},
    {"else the first in sorted order", {"nodelock.dat", "NodeLock.dat"}, "NodeLock.dat"},
    {"lower case alone", {"x", "nodelock.dat"}, "nodelock.dat"},
    {"none", {"door.exe", "NODELOCK.BAK"}, ""},
};

TEST(ChooseDosEntry, TheEntryAnOpenTakes) {
  for (const auto& row : kChooseCases) {
    EXPECT_EQ(ChooseDosEntry(kMarkerFileName, row.entries).value_or(""), row.chosen) << row.name;
  }
}

// lockdoor's loser shows the holder of the marker that lockbanr will read: in a
// directory of several markers that differ only in case, both take the same one.
TEST(ChooseDosEntry, LockdoorPredictsTheMarkerLockbanrReads) {
  const testing::TempDirectory directory;
  for (const std::string name : {"nodelock.dat", "NodeLock.dat", "nODELOCK.DAT"}) {
    directory.Put(name, name + "\r\nBBS\r\n");
  }
  host::HostFileSystem files;
  std::unique_ptr<DosFile> file;
  const std::string dosPath = directory.Path().string() + "\\" + std::string(kMarkerFileName);
  ASSERT_EQ(files.OpenRead(dosPath, file), 0);
  std::uint8_t buffer[64];
  std::size_t got = 0;
  ASSERT_EQ(file->Read(buffer, sizeof buffer, got), 0);
  ASSERT_EQ(file->Close(), 0);
  const std::string lockbanrReads(reinterpret_cast<const char*>(buffer), got);

  const launcher::MarkerSnapshot snapshot = launcher::MarkerLookup(directory.Path()).Snapshot();
  EXPECT_EQ(snapshot.bytes, lockbanrReads);
  EXPECT_EQ(snapshot.name, "NodeLock.dat");
}

}  // namespace
}  // namespace nodeguard

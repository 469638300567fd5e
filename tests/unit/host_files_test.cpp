#include "platform/host_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace nodeguard::host {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nodeguard-host-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  void Put(const std::string& relative, const std::string& content) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  std::string Content(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // The DOS path of `relative` under the test's root, "\" separated.
  std::string Dos(const std::string& relative) { return root_.string() + "\\" + relative; }

  int OpenRead(const std::string& dosPath, std::string* content = nullptr) {
    std::unique_ptr<DosFile> file;
    const int error = files_.OpenRead(dosPath, file);
    if (error == 0 && content) {
      std::uint8_t buffer[256];
      std::size_t got = 0;
      while (file->Read(buffer, sizeof buffer, got) == 0 && got > 0) {
        content->append(reinterpret_cast<char*>(buffer), got);
      }
    }
    if (error == 0) {
      EXPECT_EQ(file->Close(), 0);
    }
    return error;
  }

  int CreateAndWrite(const std::string& dosPath, const std::string& bytes) {
    std::unique_ptr<DosFile> file;
    if (const int error = files_.Create(dosPath, file); error != 0) return error;
    const int error = file->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const int closed = file->Close();
    return error ? error : closed;
  }

  fs::path root_;
  HostFileSystem files_;
};

struct LookupCase {
  const char* name;
  const char* dosPath;   // under the root, "\" or "/" separated
  const char* hostPath;  // under the root
};

const LookupCase kLookupCases[] = {
    {"as spelled", "Line1\\DORINFO1.DEF", "Line1/DORINFO1.DEF"},
    {"file name without case", "Line1\\dorinfo1.def", "Line1/DORINFO1.DEF"},
    {"directory without case", "LINE1\\DORINFO1.DEF", "Line1/DORINFO1.DEF"},
    {"every level without case", "mixed\\SUB\\file.txt", "Mixed/Sub/File.TXT"},
    {"a lower-case file found by its DOS name", "line2\\DORINFO1.DEF", "line2/dorinfo1.def"},
    {"slashes and repeated separators", "\\\\Line1//\\DORINFO1.DEF", "Line1/DORINFO1.DEF"},
    {"first match in sorted order", "twins\\Ab", "twins/AB"},
    {"exact spelling wins over sorted order", "twins\\ab", "twins/ab"},
    {"a missing name kept as spelled", "Line1\\New.Dat", "Line1/New.Dat"},
};

TEST_F(HostFilesTest, FindsNamesWithoutCaseAtEveryLevel) {
  Put("Line1/DORINFO1.DEF", "one");
  Put("line2/dorinfo1.def", "two");
  Put("Mixed/Sub/File.TXT", "three");
  Put("twins/ab", "lower");
  Put("twins/AB", "upper");
  for (const auto& row : kLookupCases) {
    const HostPath host = MapDosPath(Dos(row.dosPath));
    EXPECT_EQ(host.path, (root_ / row.hostPath).string()) << row.name;
    EXPECT_FALSE(host.directoryMissing) << row.name;
  }
}

struct MappingCase {
  const char* dosPath;
  const char* hostPath;
  bool directoryMissing;
};

const MappingCase kMappingCases[] = {
    {"/nodeguard-no-such-dir/line1\\DORINFO1.DEF", "/nodeguard-no-such-dir/line1/DORINFO1.DEF", true},
    {"\\nodeguard-no-such-file", "/nodeguard-no-such-file", false},
    {"C:\\NODEGUARD-NO\\DORINFO1.DEF", "C:/NODEGUARD-NO/DORINFO1.DEF", true},
    {"NODEGUARD-NO-SUCH.DAT", "NODEGUARD-NO-SUCH.DAT", false},
    {"\\", "/", false},
    {"", "", false},
};

TEST(MapDosPath, TurnsDosSeparatorsIntoHostOnes) {
  for (const auto& row : kMappingCases) {
    const HostPath host = MapDosPath(row.dosPath);
    EXPECT_EQ(host.path, row.hostPath) << '"' << row.dosPath << '"';
    EXPECT_EQ(host.directoryMissing, row.directoryMissing) << '"' << row.dosPath << '"';
  }
}

TEST_F(HostFilesTest, OpenReadReadsTheFileFoundWithoutCase) {
  Put("line2/dorinfo1.def", "content\r\n");
  std::string content;
  EXPECT_EQ(OpenRead(Dos("LINE2\\DORINFO1.DEF"), &content), 0);
  EXPECT_EQ(content, "content\r\n");
}

struct OpenErrorCase {
  const char* name;
  const char* dosPath;
  int error;
};

const OpenErrorCase kOpenErrorCases[] = {
    {"missing file", "Line1\\NOPE.DEF", 2},
    {"missing directory", "NoDir\\DORINFO1.DEF", 3},
    {"missing directory two deep", "NoDir\\Deeper\\DORINFO1.DEF", 3},
    {"a file used as a directory", "plain.txt\\DORINFO1.DEF", 3},
    {"a directory opened as a file", "Line1", 5},
    {"a directory with a trailing backslash", "Line1\\", 5},
};

TEST_F(HostFilesTest, OpenReadFailuresAreDosErrors) {
  Put("Line1/DORINFO1.DEF", "");
  Put("plain.txt", "");
  for (const auto& row : kOpenErrorCases) {
    EXPECT_EQ(OpenRead(Dos(row.dosPath)), row.error) << row.name;
  }
}

TEST_F(HostFilesTest, CreateReusesADifferentlyCasedMarkerAndTruncatesIt) {
  Put("nodelock.dat", "an older marker that is longer\r\n");
  ASSERT_EQ(CreateAndWrite(Dos("NODELOCK.DAT"), "new\r\n"), 0);
  EXPECT_EQ(Content("nodelock.dat"), "new\r\n");
  EXPECT_FALSE(fs::exists(root_ / "NODELOCK.DAT"));
}

TEST_F(HostFilesTest, CreateMakesTheNameAsSpelledInTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  const int error = CreateAndWrite("NODELOCK.DAT", "x\r\n");
  fs::current_path(before);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(Content("NODELOCK.DAT"), "x\r\n");
  EXPECT_EQ(fs::status(root_ / "NODELOCK.DAT").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
}

TEST_F(HostFilesTest, CreateInAMissingDirectoryIsPathNotFound) {
  EXPECT_EQ(CreateAndWrite(Dos("NoDir\\NODELOCK.DAT"), "x"), 3);
}

TEST_F(HostFilesTest, AFullDiskIsDiskWriteError) {
  fs::create_symlink("/dev/full", root_ / "NODELOCK.DAT");
  EXPECT_EQ(CreateAndWrite(Dos("nodelock.dat"), "John Smith\r\n"), 101);
}

// Root writes read-only files, so the access check runs in a child as "nobody".
TEST_F(HostFilesTest, AReadOnlyMarkerIsAccessDenied) {
  Put("NODELOCK.DAT", "old\r\n");
  fs::permissions(root_ / "NODELOCK.DAT", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  fs::permissions(root_, fs::perms::all);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(200);
    std::unique_ptr<DosFile> file;
    ::_exit(HostFileSystem().Create(Dos("NODELOCK.DAT"), file));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "cannot change to an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(Content("NODELOCK.DAT"), "old\r\n");
}

}  // namespace
}  // namespace nodeguard::host

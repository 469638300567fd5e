/*
 * Checks how DOS paths are turned into host files, and which DOS error numbers come back when that
 * fails. The first half works on real files in a fresh temporary directory: names found without
 * regard to case, symbolic links judged by their owner, things that are not regular files, and
 * size limits. The second half puts a mock between the code and the system calls, to inject
 * errors, interruptions and signals and to count opens and directory reads. The helpers of the
 * fixture go through one HostFileSystem, so what it remembers from one call is there for the next
 * in the same test. Rows that need links of another user can run only as root and are skipped
 * otherwise.
 */
#include "platform/host_files.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/dos_files.h"
#include "common/program_end.h"
#include "platform/signals.h"
#include "tests/support/mock_system_calls.h"

namespace nodeguard::host {
namespace {

namespace fs = std::filesystem;

// Gives each test its own root directory and its own HostFileSystem. Expected paths are built with
// root_ / "...", the paths under test with Dos(), so both name the same place in the two
// spellings.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nodeguard-host-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // The owner's rights are put back before the removal, since a directory without write or search
  // permission could not be emptied. Errors are swallowed through the error_code: a failed cleanup
  // does not fail the test.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  // Makes the missing parent directories and replaces the content of an existing file. It goes to
  // the real file system, past HostFileSystem and the mock, so it counts as a change made by
  // another program. An absolute path also works, because joining it to root_ yields the absolute
  // path itself.
  void Put(const std::string& relative, const std::string& content) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  // A file that cannot be opened gives an empty string, so a comparison with non-empty text also
  // proves that the file is there. The name is taken exactly as spelled, without the
  // case-insensitive lookup.
  std::string Content(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // The DOS path of `relative` under the test's root, "\" separated.
  std::string Dos(const std::string& relative) { return root_.string() + "\\" + relative; }

  // Returns the DOS error of the open, 0 for success. The bytes are appended to `content`, not put
  // in its place, so a caller that reuses a string has to clear it first. Reading stops at the
  // first block of 0 bytes, and the file is closed here in either case.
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

  // Returns the first error met: of the create, then of the write, then of the close. The close is
  // made even after a failed write, so that the descriptor is released, but its result counts only
  // where the write succeeded.
  int CreateAndWrite(const std::string& dosPath, const std::string& bytes) {
    std::unique_ptr<DosFile> file;
    if (const int error = files_.Create(dosPath, file); error != 0) return error;
    const int error = file->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const int closed = file->Close();
    return error ? error : closed;
  }

  fs::path root_;
  // Lives as long as the test: LastFailure and what was learned about directories carry over from
  // one helper call to the next.
  HostFileSystem files_;
};

struct LookupCase {
  const char* name;
  const char* dosPath;   // under the root, "\" or "/" separated
  const char* hostPath;  // under the root
};

// The two "twins" rows belong together. "Ab" exists in neither spelling, so the sorted order
// decides, and "AB" comes before "ab" because upper-case letters have the smaller byte values.
// "ab" exists as spelled and wins, although "AB" sorts before it.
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

// The rows need a file system that keeps "ab" and "AB" apart. The last row names a file that does
// not exist in a directory that does: its directory is still corrected or kept as found, and
// directoryMissing stays false.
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

// directoryMissing speaks of the directories before the last name. A missing last name alone
// leaves it false, which is what separates error 2 from error 3 when the path is opened.
struct MappingCase {
  const char* dosPath;
  const char* hostPath;
  bool directoryMissing;
};

// These paths lie outside the test's root, and some are relative to the current directory, so they
// rely on names that exist on no ordinary machine. A drive letter gets no special treatment: "C:"
// is looked for as a directory of that name, which is why its row reports a missing directory. A
// lone backslash is the root, and an empty path stays empty.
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

// 2 is file not found, 3 path not found and 5 access denied. A plain file in the place of a
// directory counts as a missing path, while a directory in the place of the file is there but
// denied.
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

// The old marker is longer than the new text, so any rest left behind would show in the content.
// The last check proves that no second file was made beside the old one under the upper-case name.
TEST_F(HostFilesTest, CreateReusesADifferentlyCasedMarkerAndTruncatesIt) {
  Put("nodelock.dat", "an older marker that is longer\r\n");
  ASSERT_EQ(CreateAndWrite(Dos("NODELOCK.DAT"), "new\r\n"), 0);
  EXPECT_EQ(Content("nodelock.dat"), "new\r\n");
  EXPECT_FALSE(fs::exists(root_ / "NODELOCK.DAT"));
}

TEST_F(HostFilesTest, CreateMakesTheNameAsSpelledInTheCurrentDirectory) {
  // The current directory belongs to the whole process. It is put back before the first assertion
  // that could leave the test, as later tests would otherwise run in a directory that TearDown has
  // removed.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  const int error = CreateAndWrite("NODELOCK.DAT", "x\r\n");
  fs::current_path(before);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(Content("NODELOCK.DAT"), "x\r\n");
  // The marker must stay writable for its owner, or the next run could not write over it.
  EXPECT_EQ(fs::status(root_ / "NODELOCK.DAT").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
}

TEST_F(HostFilesTest, CreateInAMissingDirectoryIsPathNotFound) {
  EXPECT_EQ(CreateAndWrite(Dos("NoDir\\NODELOCK.DAT"), "x"), 3);
}

// A link that "another local user" owns: the test changes its owner, which only
// root may do.
bool MakeForeignLink(const fs::path& target, const fs::path& link) {
  // The link is made before the owner is changed, so without root a link of our own is left behind
  // and false is returned. The caller must then skip the case, not test it. lchown changes the
  // link itself, where chown would change its target.
  fs::create_symlink(target, link);
  return ::geteuid() == 0 && ::lchown(link.c_str(), 65534, 65534) == 0;
}

struct PlantedCase {
  const char* name;
  std::function<bool(const fs::path& door)> plant;  // false: cannot be planted here
  const char* dosName;
  int readError;    // of OpenRead
  int createError;  // of Create
};

// Each planted entry must be refused with access denied (5) for reading and for creating, whether
// it is a link of another user or something other than a regular file. Links of our own are
// followed, but what they lead to must still be a regular file.
TEST_F(HostFilesTest, LinksAndFilesThatAreNotFilesInASharedDirectory) {
  // Guards the test against an open or a read that blocks on a FIFO.
  ::alarm(20);
  // Stands for a file that a planted link tries to reach. If a create followed the link, this
  // content would be cut or replaced.
  Put("secret", "the target's own content\n");
  const fs::path secret = root_ / "secret";
  const PlantedCase cases[] = {
      {"another user's link", [&](const fs::path& d) { return MakeForeignLink(secret, d / "NODELOCK.DAT"); },
       "NODELOCK.DAT", 5, 5},
      {"another user's link found without case",
       [&](const fs::path& d) { return MakeForeignLink(secret, d / "nodelock.dat"); }, "NODELOCK.DAT", 5, 5},
      {"another user's dangling link",
       [&](const fs::path& d) { return MakeForeignLink(root_ / "planted", d / "NODELOCK.DAT"); },
       "NODELOCK.DAT", 5, 5},
      {"a FIFO", [](const fs::path& d) { return ::mkfifo((d / "NODELOCK.DAT").c_str(), 0666) == 0; },
       "NODELOCK.DAT", 5, 5},
      {"our own link to a FIFO",
       [](const fs::path& d) {
         // The link names "fifo" relative to its own directory, so it leads to the FIFO just made
         // beside it.
         return ::mkfifo((d / "fifo").c_str(), 0666) == 0 &&
                ::symlink("fifo", (d / "NODELOCK.DAT").c_str()) == 0;
       },
       "NODELOCK.DAT", 5, 5},
      {"our own link to a device",
       [](const fs::path& d) { return ::symlink("/dev/zero", (d / "NODELOCK.DAT").c_str()) == 0; },
       "NODELOCK.DAT", 5, 5},
      {"a directory", [](const fs::path& d) { return fs::create_directory(d / "NODELOCK.DAT"); },
       "NODELOCK.DAT", 5, 5},
  };
  // The door directory is made anew for each row, which also removes what a skipped row had
  // planted.
  for (const auto& row : cases) {
    const fs::path door = root_ / "door";
    fs::remove_all(door);
    fs::create_directory(door);
    if (!row.plant(door)) {
      std::cout << "skipped (needs root): " << row.name << "\n";
      continue;
    }
    EXPECT_EQ(OpenRead(Dos("door\\" + std::string(row.dosName))), row.readError) << row.name;
    EXPECT_EQ(CreateAndWrite(Dos("door\\" + std::string(row.dosName)), "John Smith\r\n"),
              row.createError)
        << row.name;
    EXPECT_EQ(Content("secret"), "the target's own content\n") << row.name;
    // symlink_status does not follow links, so this asks whether an entry of that name exists at
    // all. The dangling link names "planted", and a create that followed it would have made the
    // file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "planted"))) << row.name;
  }
  ::alarm(0);
}

// The counterpart of the refusals above. The first link is relative and is resolved from the
// directory that holds it, "door", so "../real" is the sibling directory. The second names a file
// that does not exist yet, and creating through it makes the target while the link stays.
TEST_F(HostFilesTest, AnOwnLinkIsFollowedForReadingAndCreating) {
  Put("real/DORINFO1.DEF", "drop file\r\n");
  fs::create_directory(root_ / "door");
  fs::create_symlink("../real/DORINFO1.DEF", root_ / "door/DORINFO1.DEF");
  fs::create_symlink(root_ / "real/marker", root_ / "door/NODELOCK.DAT");
  std::string content;
  EXPECT_EQ(OpenRead(Dos("door\\dorinfo1.def"), &content), 0);
  EXPECT_EQ(content, "drop file\r\n");
  EXPECT_EQ(CreateAndWrite(Dos("door\\NODELOCK.DAT"), "x\r\n"), 0);
  EXPECT_EQ(Content("real/marker"), "x\r\n") << "a dangling link of our own creates its target";
}

// The link rule in every directory of a path: another user's link as a
// directory is refused like one as the file; a link of the running user's, of
// root's or of the directory's own owner is followed.
struct DirectoryLinkCase {
  const char* name;
  uid_t linkOwner;
  uid_t directoryOwner;  // of the directory that holds the link
  int readError;
  int createError;
};

// The three rows differ in who owns the link and who owns the directory holding it. Owner 65534 in
// a directory of root's is refused; the same owner in a directory of its own is followed, since
// whoever owns the directory controls its entries anyway.
TEST_F(HostFilesTest, ALinkAsADirectoryIsFollowedByTheSameRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root to plant";
  const DirectoryLinkCase cases[] = {
      {.name = "another user's link in a shared directory", .linkOwner = 65534,
       .directoryOwner = 0, .readError = 5, .createError = 5},
      {.name = "root's link", .linkOwner = 0, .directoryOwner = 65534, .readError = 0,
       .createError = 0},
      {.name = "a link of the directory's owner", .linkOwner = 65534, .directoryOwner = 65534,
       .readError = 0, .createError = 0},
  };
  Put("private/node3/DORINFO1.DEF", "private caller\r\n");
  for (const auto& row : cases) {
    const fs::path shared = root_ / "shared";
    fs::remove_all(shared);
    fs::create_directory(shared);
    // Writable for all with the sticky bit, as /tmp is: the kind of directory where another user
    // can leave a link.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(::chown(shared.c_str(), row.directoryOwner, row.directoryOwner), 0);
    fs::create_directory_symlink(root_ / "private/node3", shared / "node2");
    ASSERT_EQ(::lchown((shared / "node2").c_str(), row.linkOwner, row.linkOwner), 0);
    std::string content;
    EXPECT_EQ(OpenRead(Dos("shared\\node2\\DORINFO1.DEF"), &content), row.readError) << row.name;
    if (row.readError == 0) {
      EXPECT_EQ(content, "private caller\r\n") << row.name;
    } else {
      // The message begins with the full host path that was asked for, then names the one
      // component that was refused and its owner.
      EXPECT_EQ(files_.LastFailure(),
                (shared / "node2/DORINFO1.DEF").string() +
                    ": node2 is a symbolic link owned by another user (uid 65534), not followed")
          << row.name;
    }
    // The link is spelled "NODE2" here and "node2" on disk, so the rule must also hold for a link
    // that was found by the case-insensitive search.
    EXPECT_EQ(CreateAndWrite(Dos("shared\\NODE2\\nodelock.dat"), "x\r\n"), row.createError)
        << row.name << ", found without case";
    // The file behind the link exists exactly when the create was allowed. It is removed
    // afterwards, so that the next row does not find the file of this one.
    EXPECT_EQ(fs::exists(root_ / "private/node3/nodelock.dat"), row.createError == 0) << row.name;
    fs::remove(root_ / "private/node3/nodelock.dat");
  }
}

// The owner of the first link is not enough: a followed link's target is walked component by
// component under the same rule. "own" is ours and leads to shared/planted, which belongs to
// another user in a directory that is not theirs, so the walk ends there with 5.
TEST_F(HostFilesTest, AnotherUsersLinkInsideALinksTargetIsRefusedToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root to plant";
  Put("private/DORINFO1.DEF", "private\r\n");
  fs::create_directories(root_ / "shared");
  // Our own link leads into a directory where another user put a link of theirs.
  ASSERT_TRUE(MakeForeignLink(root_ / "private", root_ / "shared/planted"));
  fs::create_directory_symlink("shared/planted", root_ / "own");
  EXPECT_EQ(OpenRead(Dos("own\\DORINFO1.DEF")), 5);
  // The same through the last name: the file's link is ours, but the path it holds passes through
  // the planted link.
  fs::create_symlink("planted/DORINFO1.DEF", root_ / "shared/DORINFO1.DEF");
  EXPECT_EQ(OpenRead(Dos("shared\\DORINFO1.DEF")), 5) << "the file's link names the planted one";
}

// Eight links are followed in resolving one path, in all its components
// together; the ninth is path not found (3), as ELOOP.
TEST_F(HostFilesTest, TheLinkLimitIsExact) {
  struct Row {
    const char* name;
    int directoryLinks;  // a chain of links to the directory
    int fileLinks;       // a chain of links to the file
    int error;
  };
  // The last two rows show that the count is shared: 4 links to the directory and 4 to the file
  // make 8 and open, 4 and 5 make 9 and fail, though neither chain alone is near the limit.
  const Row rows[] = {
      {"eight links to the file", 0, 8, 0},
      {"nine links to the file", 0, 9, 3},
      {"eight links to the directory", 8, 0, 0},
      {"nine links to the directory", 9, 0, 3},
      {"four and four", 4, 4, 0},
      {"four and five", 4, 5, 3},
  };
  for (const Row& row : rows) {
    const fs::path tree = root_ / "tree";
    fs::remove_all(tree);
    fs::create_directories(tree / "real");
    Put("tree/real/DORINFO1.DEF", "the file\r\n");
    // Each link names the one made before it, and `directory` ends up as the last. With two links,
    // d0 names "real" and d1 names d0, so opening through d1 follows two. With none, the path uses
    // "real" itself.
    std::string directory = "real";
    for (int i = 0; i < row.directoryLinks; ++i) {
      const std::string link = "d" + std::to_string(i);
      fs::create_directory_symlink(directory, tree / link);
      directory = link;
    }
    std::string file = "DORINFO1.DEF";
    for (int i = 0; i < row.fileLinks; ++i) {
      const std::string link = "f" + std::to_string(i);
      // The file links lie inside "real" and hold bare names, so they resolve there however the
      // directory was reached and add no directory links of their own.
      fs::create_symlink(file, tree / "real" / link);
      file = link;
    }
    std::string content;
    EXPECT_EQ(OpenRead(Dos("tree\\" + directory + "\\" + file), &content), row.error) << row.name;
    if (row.error == 0) {
      EXPECT_EQ(content, "the file\r\n") << row.name;
    }
  }
}

// Both links are our own, so ownership does not refuse them: the error is path not found (3), not
// access denied (5). The last check shows that a create does not make the missing directory or a
// file in its place.
TEST_F(HostFilesTest, WhatADirectoryLinkNamesMustBeADirectory) {
  Put("plain.txt", "");
  fs::create_directory(root_ / "door");
  fs::create_symlink(root_ / "missing", root_ / "dangling");
  fs::create_symlink(root_ / "plain.txt", root_ / "to-a-file");
  EXPECT_EQ(OpenRead(Dos("dangling\\DORINFO1.DEF")), 3);
  EXPECT_EQ(OpenRead(Dos("to-a-file\\DORINFO1.DEF")), 3);
  EXPECT_EQ(CreateAndWrite(Dos("dangling\\NODELOCK.DAT"), "x"), 3);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "missing")));
}

// Root writes read-only files, so the access check runs in a child as "nobody".
TEST_F(HostFilesTest, AReadOnlyMarkerIsAccessDenied) {
  Put("NODELOCK.DAT", "old\r\n");
  fs::permissions(root_ / "NODELOCK.DAT", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  // After the change of user the child must still be able to pass through and write in this
  // directory. Only the mode of the file may then be the reason for the refusal.
  fs::permissions(root_, fs::perms::all);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // 200 is an exit status set apart from the DOS errors expected here, and tells the parent to
    // skip. A test already running without root goes straight on.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(200);
    // The child leaves through _exit, so it runs neither the rest of the test nor TearDown, which
    // would delete the directory under the parent. The DOS error travels back as the exit status.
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

// An input file is read up to its limit, over as many blocks as it takes; one
// byte more refuses it.
TEST_F(HostFilesTest, AnInputFileOfExactlyItsLimitIsReadAndOneByteMoreIsRefused) {
  // The limits are 100 bytes and 2 * 64 * 1024 = 131072 bytes, each tried with a file of that size
  // and one of a byte more: 100 and 101, 131072 and 131073. A refused file must hand back no bytes
  // at all, not the part up to the limit.
  for (const std::size_t limit : {std::size_t{100}, std::size_t{2 * 64 * 1024}}) {
    for (const std::size_t size : {limit, limit + 1}) {
      const std::string name = "file-" + std::to_string(size);
      Put(name, std::string(size, 'x'));
      const std::string path = (root_ / name).string();
      const InputFile read = ReadInputFile(path, PathSyntax::kHost, limit, RetryAtOnce);
      if (size == limit) {
        EXPECT_EQ(read.error, 0) << size << " bytes, limit " << limit << ": " << read.why;
        EXPECT_EQ(read.bytes.size(), size) << "limit " << limit << ": not read whole";
      } else {
        EXPECT_EQ(read.error, 5) << size << " bytes, limit " << limit << ": not refused";
        EXPECT_TRUE(read.tooLong) << size << " bytes, limit " << limit;
        EXPECT_EQ(read.bytes.size(), 0u) << size << " bytes, limit " << limit << ": bytes kept";
        EXPECT_EQ(read.why, path + ": longer than " + std::to_string(limit) + " bytes");
      }
    }
  }
}

// Faults of the machine, made by the system calls under the test's control.
class HostFileFaults : public HostFilesTest {
 protected:
  // A signal noted by a test stays noted for the process. Without the reset, the next test in it
  // would end at its first check for signals.
  void TearDown() override {
    ResetSignals();
    HostFilesTest::TearDown();
  }
  // Takes the place of the system calls while the test runs. Calls without an expectation or a
  // default of the test's own reach the real system, and calls_.host makes the real call from
  // inside an action.
  testing::HostCalls calls_;
};

using ::testing::_;
using ::testing::DoDefault;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetErrnoAndReturn;

struct WriteFaultCase {
  const char* name;
  int error;  // the errno of the failing write; 0: the write stores nothing and says so
  int dosError;
};

TEST_F(HostFileFaults, AWriteThatStoresLessIsDiskWriteError) {
  // 101 is the disk write error and covers the ways of running out of room, including a write that
  // returns 0 without an errno. 162 is for a fault of the device.
  const WriteFaultCase cases[] = {
      {"disk full", ENOSPC, 101},
      {"quota", EDQUOT, 101},
      {"over the file-size limit", EFBIG, 101},
      {"nothing stored", 0, 101},
      {"device error", EIO, 162},
  };
  for (const auto& row : cases) {
    // One write is expected per row, and a second would fail the test: neither an error of this
    // kind nor a write that stores nothing may be tried again, as the latter could go on forever.
    if (row.error)
      EXPECT_CALL(calls_, Write(_, _, _)).WillOnce(SetErrnoAndReturn(row.error, -1));
    else
      EXPECT_CALL(calls_, Write(_, _, _)).WillOnce(Return(0));
    EXPECT_EQ(CreateAndWrite(Dos("NODELOCK.DAT"), "John Smith\r\n"), row.dosError) << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
}

TEST_F(HostFileFaults, AFailedCloseIsReported) {
  struct Row {
    const char* name;
    int error;  // of the close
    int dosError;
  };
  const Row rows[] = {
      {"the server had no room for what was written (NFS)", ENOSPC, 101},
      {"over quota", EDQUOT, 101},
      {"a device error", EIO, 162},
      {"interrupted: Linux has closed it all the same", EINTR, 0},
  };
  // The create and the write succeed in each row, so the error can come from the close alone.
  for (const Row& row : rows) {
    std::unique_ptr<DosFile> file;
    ASSERT_EQ(files_.Create(Dos("NODELOCK.DAT"), file), 0) << row.name;
    ASSERT_EQ(file->Write(reinterpret_cast<const std::uint8_t*>("x\r\n"), 3), 0) << row.name;
    EXPECT_CALL(calls_, Close(_)).WillOnce(Invoke([this, &row](int fd) {
      // The descriptor is really closed, so that none leaks. errno is set after that, because the
      // real call may change it. One close is expected: after EINTR the number is already free,
      // and a second close could hit a file opened since.
      calls_.host.Close(fd);
      errno = row.error;
      return -1;
    }));
    EXPECT_EQ(file->Close(), row.dosError) << row.name;
    if (row.dosError) {
      EXPECT_EQ(files_.LastFailure(), (root_ / "NODELOCK.DAT").string() + ": " +
                                          std::strerror(row.error)) << row.name;
    }
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
}

TEST_F(HostFileFaults, ShortWritesAndInterruptedCallsLoseNothing) {
  // Every write stores at most three bytes, and every call is interrupted once first.
  EXPECT_CALL(calls_, Write(_, _, _))
      .WillRepeatedly(Invoke([this](int fd, const void* bytes, std::size_t count) {
        // The text has 12 + 9 = 21 bytes, so at three bytes a time it takes at least seven writes,
        // each going on where the last one stopped.
        return calls_.host.Write(fd, bytes, std::min<std::size_t>(count, 3));
      }));
  // gMock tries the newest expectation first. This one answers the first write with EINTR and then
  // retires, after which the older one above, with its three bytes, takes the rest. In the other
  // order the interruption would never be reached.
  EXPECT_CALL(calls_, Write(_, _, _)).WillOnce(SetErrnoAndReturn(EINTR, -1)).RetiresOnSaturation();
  EXPECT_CALL(calls_, OpenAt(_, _, _, _))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillRepeatedly(DoDefault());
  ASSERT_EQ(CreateAndWrite(Dos("NODELOCK.DAT"), "John Smith\r\nTHE BBS\r\n"), 0);
  EXPECT_EQ(Content("NODELOCK.DAT"), "John Smith\r\nTHE BBS\r\n");

  EXPECT_CALL(calls_, Read(_, _, _))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillRepeatedly(DoDefault());
  std::string content;
  EXPECT_EQ(OpenRead(Dos("NODELOCK.DAT"), &content), 0);
  EXPECT_EQ(content, "John Smith\r\nTHE BBS\r\n");
}

TEST_F(HostFileFaults, ALeasedFileIsOpenedOnceItsLeaseIsBroken) {
  // Another process holds a lease (an NFS server's delegation): the open that
  // never blocks answers EWOULDBLOCK until the kernel has broken it.
  Put("NODELOCK.DAT", "John Smith\r\n");
  // Once a method has an expectation, a call that matches none is a failure. This one admits the
  // opens of the directories on the way, and the next, being newer, takes those of the marker.
  EXPECT_CALL(calls_, OpenAt(_, _, _, _)).Times(::testing::AnyNumber());
  EXPECT_CALL(calls_, OpenAt(_, ::testing::StrEq("NODELOCK.DAT"), _, _))
      .WillOnce(SetErrnoAndReturn(EWOULDBLOCK, -1))
      .WillOnce(SetErrnoAndReturn(EWOULDBLOCK, -1))
      .WillRepeatedly(DoDefault());
  std::string content;
  EXPECT_EQ(OpenRead(Dos("NODELOCK.DAT"), &content), 0);
  EXPECT_EQ(content, "John Smith\r\n");
}

// An interrupted read is normally repeated. This test holds the exception: where the interrupting
// signal ends the program, the retry must give way to ProgramEnd with the exit code 128 + SIGTERM,
// which is 143 on Linux.
TEST_F(HostFileFaults, ASignalThatEndsTheProgramIsNotRetriedAway) {
  Put("NODELOCK.DAT", "John Smith\r\n");
  std::unique_ptr<DosFile> file;
  ASSERT_EQ(files_.OpenRead(Dos("NODELOCK.DAT"), file), 0);
  // SIGTERM comes while the read waits: the read returns EINTR, and the program
  // ends there instead of reading on.
  EXPECT_CALL(calls_, Read(_, _, _)).WillOnce(Invoke([](int, void*, std::size_t) {
    // The signal is noted before the call returns, as a handler would have run by the time the
    // caller sees EINTR.
    NoteSignal(SIGTERM);
    errno = EINTR;
    return ssize_t{-1};
  }));
  std::uint8_t buffer[64];
  std::size_t got = 0;
  try {
    file->Read(buffer, sizeof buffer, got);
    ADD_FAILURE() << "the read went on after SIGTERM";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 128 + SIGTERM);
  }
}

TEST_F(HostFileFaults, ASignalThatCameDuringABlockEndsTheReadingBeforeTheNext) {
  // 100 bytes against a buffer of 16 leave 84 unread after the first block, so the second read
  // cannot stop merely because the file has ended.
  Put("DORINFO1.DEF", std::string(100, 'x'));
  std::unique_ptr<DosFile> file;
  ASSERT_EQ(files_.OpenRead(Dos("DORINFO1.DEF"), file), 0);
  int checks = 0;
  // Set after the file was opened, so the check has to reach files that are already open.
  files_.SetBlockCheck([&checks] { ++checks; });
  std::uint8_t buffer[16];
  std::size_t got = 0;
  ASSERT_EQ(file->Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(checks, 1) << "the console's Ctrl-Break check before the block";
  // A read of a regular file is not interrupted: the signal is only noted meanwhile.
  NoteSignal(SIGTERM);
  // From here on no read may reach the system: the signal must be looked at before the block, not
  // after it.
  EXPECT_CALL(calls_, Read(_, _, _)).Times(0);
  try {
    file->Read(buffer, sizeof buffer, got);
    ADD_FAILURE() << "the next block was read after SIGTERM";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 128 + SIGTERM);
  }
}

// What one run of either program looks up, in its own order: lockstamp tests
// the drop file's presence, reads it and writes the marker; lockbanr tests the
// drop file's presence, reads the marker, then the drop file.
enum class Program { kLockstamp, kLockbanr };

struct RunFiles {
  std::string drop;    // the drop file's content as read
  std::string marker;  // lockbanr: the marker's content as read
};

// The HostFileSystem is made here and not taken from the fixture, because what it remembers of
// directories has to start empty in each run for the count of reads to mean anything.
RunFiles RunLookups(Program program, const std::string& dropPath, const std::string& markerPath) {
  HostFileSystem files;  // one run
  RunFiles seen;
  // ASSERT_EQ leaves the lambda, not RunLookups. A file that does not open is reported as a
  // failure, its content stays empty, and the run goes on.
  const auto readAll = [&files](const std::string& path, std::string& content) {
    std::unique_ptr<DosFile> file;
    ASSERT_EQ(files.OpenRead(path, file), 0) << path;
    std::uint8_t buffer[256];
    std::size_t got = 0;
    while (file->Read(buffer, sizeof buffer, got) == 0 && got > 0)
      content.append(reinterpret_cast<char*>(buffer), got);
    EXPECT_EQ(file->Close(), 0);
  };
  EXPECT_TRUE(FileOpensForReading(files, dropPath)) << dropPath;
  if (program == Program::kLockbanr) readAll(markerPath, seen.marker);
  readAll(dropPath, seen.drop);
  if (program == Program::kLockstamp) {
    std::unique_ptr<DosFile> file;
    EXPECT_EQ(files.Create(markerPath, file), 0);
    const std::string text = "written\r\n";
    EXPECT_EQ(file->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
    EXPECT_EQ(file->Close(), 0);
  }
  return seen;
}

// Each entry holds its own relative name as content, so the text a run reads tells which of
// several similar names was picked.
struct RunLookupCase {
  const char* name;
  std::vector<const char*> entries;  // made under the door, each holding its own name
  const char* dropPath;              // as the program spells it, under the door
  const char* dropEntry;             // the entry it reads
  const char* markerEntry;           // the entry it reads or writes
  int reads;                         // directories read in the whole run
};

// `reads` counts directories, not names. With "LINE" and "nodelock.dat" side by side, one read of
// the door's directory answers both lookups. A name found as spelled costs nothing, so two exact
// names give 0 even where another spelling lies beside them. In the sorted row "NodeLock.dat" wins
// over "nodelock.DAT", as "N" comes before "n".
const RunLookupCase kRunLookupCases[] = {
    {"everything as spelled", {"Line/DORINFO1.DEF", "NODELOCK.DAT"}, "Line\\DORINFO1.DEF",
     "Line/DORINFO1.DEF", "NODELOCK.DAT", 0},
    {"the drop file in another case", {"Line/dorinfo1.def", "NODELOCK.DAT"}, "Line\\DORINFO1.DEF",
     "Line/dorinfo1.def", "NODELOCK.DAT", 1},
    {"the drop directory in another case", {"LINE/DORINFO1.DEF", "NODELOCK.DAT"},
     "Line\\DORINFO1.DEF", "LINE/DORINFO1.DEF", "NODELOCK.DAT", 1},
    {"the drop directory and the marker in another case, side by side",
     {"LINE/DORINFO1.DEF", "nodelock.dat"}, "Line\\DORINFO1.DEF", "LINE/DORINFO1.DEF",
     "nodelock.dat", 1},
    {"drop file and marker in another case in the door's directory",
     {"dorinfo1.def", "nodelock.dat"}, "DORINFO1.DEF", "dorinfo1.def", "nodelock.dat", 1},
    {"the first match in sorted order", {"DORINFO1.DEF", "nodelock.DAT", "NodeLock.dat"},
     "DORINFO1.DEF", "DORINFO1.DEF", "NodeLock.dat", 1},
    {"the exact spelling first", {"DORINFO1.DEF", "nodelock.dat", "NODELOCK.DAT"}, "DORINFO1.DEF",
     "DORINFO1.DEF", "NODELOCK.DAT", 0},
    {"no marker yet: lockstamp makes it as spelled", {"dorinfo1.def"}, "DORINFO1.DEF",
     "dorinfo1.def", "NODELOCK.DAT", 1},
};

// The case-insensitive lookup finds the entry it always found, exact spelling
// first, then the first match in sorted order, and reads each directory at most
// once a run: not at all when every name is there as spelled.
TEST_F(HostFileFaults, EachRunFindsTheSameEntriesWithOneReadOfADirectory) {
  int reads = 0;
  // A lookup that lists a directory opens it through this call, so counting here counts the
  // directory reads while the real listing still takes place.
  ON_CALL(calls_, FdOpenDir(_)).WillByDefault([&reads](int fd) {
    ++reads;
    return ::fdopendir(fd);
  });
  int door = 0;
  for (const auto& row : kRunLookupCases) {
    for (const Program program : {Program::kLockstamp, Program::kLockbanr}) {
      const bool stamp = program == Program::kLockstamp;
      SCOPED_TRACE(std::string(row.name) + (stamp ? ", lockstamp" : ", lockbanr"));
      // Each run gets a directory of its own, numbered upwards, so that the marker lockstamp
      // writes is not found by the lockbanr run after it.
      const fs::path here = root_ / std::to_string(++door);
      for (const char* entry : row.entries) Put((here / entry).string(), entry);
      // lockbanr reads a marker; lockstamp makes one where there is none.
      if (!stamp && !fs::exists(here / row.markerEntry)) continue;
      reads = 0;
      const std::string dos = here.string() + "\\";
      // The marker is asked for as "NODELOCK.DAT" in each row, whatever the entry on disk is
      // called.
      const RunFiles seen = RunLookups(program, dos + row.dropPath, dos + "NODELOCK.DAT");
      EXPECT_EQ(seen.drop, row.dropEntry);
      if (stamp) {
        EXPECT_EQ(Content((here / row.markerEntry).string()), "written\r\n");
      } else {
        EXPECT_EQ(seen.marker, row.markerEntry);
      }
      EXPECT_EQ(reads, row.reads);
    }
  }
}

// Waits until the clock that stamps the file system's changes has gone past the
// last change of `directory`, so that the next change gives it a new time.
void WaitForTheNextChangeTime(const fs::path& directory) {
  struct stat info {};
  ASSERT_EQ(::stat(directory.c_str(), &info), 0);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // The clock must be strictly later. At an equal time a new change would carry the same stamp
    // as the last one, and the directory would look unchanged. The seconds decide first, and the
    // nanoseconds only where the seconds are equal.
    if (now.tv_sec > info.st_ctim.tv_sec ||
        (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
      return;
    ::sched_yield();
  }
}

TEST_F(HostFileFaults, ADirectoryThatChangedSinceItsReadIsReadAgain) {
  Put("dorinfo1.def", "drop");
  // The wait comes before the first read, so that the marker added later is sure to move the
  // directory's change time past the one seen at that read.
  WaitForTheNextChangeTime(root_);
  int reads = 0;
  ON_CALL(calls_, FdOpenDir(_)).WillByDefault([&reads](int fd) {
    ++reads;
    return ::fdopendir(fd);
  });
  std::string content;
  ASSERT_EQ(OpenRead(Dos("DORINFO1.DEF"), &content), 0);
  EXPECT_EQ(content, "drop");
  // Another program's marker in another case, made after the read.
  Put("nodelock.dat", "old");
  // With the listing from the first read, "nodelock.dat" would not be found and a second file,
  // "NODELOCK.DAT", would be made. The changed time forces a new read, which gives the count of 2:
  // one for the drop file, one for the marker.
  ASSERT_EQ(CreateAndWrite(Dos("NODELOCK.DAT"), "new"), 0);
  EXPECT_EQ(Content("nodelock.dat"), "new");
  EXPECT_FALSE(fs::exists(root_ / "NODELOCK.DAT"));
  EXPECT_EQ(reads, 2);
}

TEST_F(HostFileFaults, ThePresenceTestAndTheReadWalkThePathOnce) {
  Put("Line/DORINFO1.DEF", "drop");
  EXPECT_CALL(calls_, OpenAt(_, _, _, _)).Times(::testing::AnyNumber());
  // One open has to serve both calls below: the file that the presence test opened is kept and
  // handed to the OpenRead that follows for the same path.
  EXPECT_CALL(calls_, OpenAt(_, ::testing::StrEq("DORINFO1.DEF"), _, _)).Times(1);
  EXPECT_TRUE(FileOpensForReading(files_, Dos("Line\\DORINFO1.DEF")));
  std::string content;
  EXPECT_EQ(OpenRead(Dos("Line\\DORINFO1.DEF"), &content), 0);
  EXPECT_EQ(content, "drop");
  // Once read, the file is closed: the next open walks again and reads it whole.
  EXPECT_CALL(calls_, OpenAt(_, ::testing::StrEq("DORINFO1.DEF"), _, _)).Times(1);
  // OpenRead appends, so without this the content would read "dropdrop".
  content.clear();
  EXPECT_EQ(OpenRead(Dos("Line\\DORINFO1.DEF"), &content), 0);
  EXPECT_EQ(content, "drop");
}

TEST_F(HostFileFaults, AMarkerIsCutOnlyWhereItHeldMoreThanWasWritten) {
  // Written over from its start: only an older, longer marker's rest is cut, after
  // the write, so that none is emptied first.
  struct Row {
    const char* before;
    int cuts;
  };
  // The new text has 5 bytes. The marker of 25 bytes leaves a rest of 20 and needs one cut. Those
  // of 0, 3 and 5 bytes are covered by the write itself and need none, the 5-byte one being the
  // exact limit.
  for (const Row& row : {Row{"", 0}, Row{"an older, longer marker\r\n", 1}, Row{"old\r\n", 0},
                         Row{"o\r\n", 0}}) {
    Put("NODELOCK.DAT", row.before);
    // The content check further down would also pass if the file were emptied before the write.
    // The count of cuts is what shows that shorter and equal markers are not truncated through
    // this call.
    EXPECT_CALL(calls_, Ftruncate(_, _)).Times(row.cuts);
    ASSERT_EQ(CreateAndWrite(Dos("NODELOCK.DAT"), "new\r\n"), 0);
    EXPECT_EQ(Content("NODELOCK.DAT"), "new\r\n");
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
}

}  // namespace
}  // namespace nodeguard::host

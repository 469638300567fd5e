// lockdoor's private directories on the real file system: made live, removed at
// the end, and the left-overs of runs that no longer run swept by a later run,
// while everything that is not such a left-over stays.
#include "launcher/private/private_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/mock_system_calls.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next step looks at it. A failed open is not reported here.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// in the caller's comparison.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A left-over as a run killed with SIGKILL leaves it: mode 0700, a file in it, no lock.
fs::path LeftOver(const fs::path& base, const std::string& name) {
  const fs::path path = base / name;
  fs::create_directory(path);
  // The mode create_directory gives depends on the umask, so 0700 is set explicitly. The sweep
  // leaves a directory that others can read, as lockdoor.Open01 shows, and would then leave the
  // stale ones too.
  fs::permissions(path, fs::perms::owner_all);
  Write(path / "NODELOCK.DAT", "John Smith\r\nVelkor Station BBS\r\n");
  return path;
}

TEST(PrivateDir, IsMadeOfTheOwnPatternAndGoesWithWhatItHolds) {
  testing::TempDirectory base;
  std::string problem;
  std::string path;
  {
    auto directory = PrivateDir::Create(base.Path().string(), problem);
    ASSERT_TRUE(directory) << problem;
    path = directory->Path();
    EXPECT_EQ(fs::path(path).parent_path(), base.Path());
    EXPECT_TRUE(IsPrivateDirName(fs::path(path).filename().string())) << path;
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    EXPECT_EQ(directory->WriteFile("DORINFO1.DEF", "THE BBS\r\n"), 0);
    EXPECT_EQ(Read(directory->PathOf("DORINFO1.DEF")), "THE BBS\r\n");
    ASSERT_EQ(lstat(directory->PathOf("DORINFO1.DEF").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(directory->WriteFile("DORINFO1.DEF", "again"), EEXIST) << "a file is never replaced";
    fs::create_symlink(base.Path() / "outside", directory->PathOf("LINK"));
    EXPECT_EQ(directory->WriteFile("LINK", "x"), EEXIST) << "a link is never followed";
    EXPECT_FALSE(fs::exists(base.Path() / "outside"));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the directory outlived its run";
}

// $TMPDIR restored at the end of a test.
class TmpdirSetting {
 public:
  // The value is copied because the pointer from getenv may not survive a later setenv. An unset
  // variable stays nullopt, which keeps it apart from one set to an empty string.
  TmpdirSetting() {
    if (const char* value = std::getenv("TMPDIR")) saved_ = value;
  }
  // Being a destructor, this also runs when a fatal assertion leaves the test early, so later
  // tests in the process see the old value.
  ~TmpdirSetting() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

// A directory for a row of the table below, with its mode.
std::string Made(const fs::path& path, fs::perms mode) {
  fs::create_directories(path);
  fs::permissions(path, mode);
  return path.string();
}

// A directory of the test's with a short path, so that what the programs' first
// argument leaves room for fits below it whatever this user's number.
class ShortDirectory {
 public:
  ShortDirectory() {
    char pattern[] = "/tmp/ng-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr) << "cannot make a directory for the test";
    path_ = pattern;
  }
  ~ShortDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// lockdoor's own directory in `base`.
std::string Own(const std::string& base) { return base + "/" + OwnDirectoryName(); }

TEST(PrivateDirBase, TmpdirWhereNoOtherUserCanChangeItAndItFitsTheProgramsArgument) {
  const TmpdirSetting restore;
  ShortDirectory base;
  const fs::path root = base.Path();
  const auto owner = fs::perms::owner_all;
  const auto open = fs::perms::all;
  // The own directory, its slash, lockdoor.XXXXXX and its slash take the rest of
  // the 66 characters the programs read.
  const std::size_t longest = 66 - 1 - OwnDirectoryName().size() - 16;
  ASSERT_GT(longest, root.string().size() + 1);
  const std::string fits = Made(root / std::string(longest - root.string().size() - 1, 'd'), owner);
  const std::string tooLong = Made(fits + "d", owner);
  const std::string blank = Made(root / "jane doe", owner);
  const std::string writable = Made(root / "open", open);
  const std::string sticky = Made(root / "sticky", open | fs::perms::sticky_bit);
  const std::string under = Made(root / "open" / "mine", owner);
  fs::create_directory_symlink(fits, root / "link");
  const std::string tmp = Own("/tmp");
  const struct {
    const char* name;
    std::optional<std::string> tmpdir;
    std::string files;
    std::string argument;
    std::string passedOver;  // the end of PrivateBaseNote's reason; empty for none
  } rows[] = {
      {"unset", std::nullopt, tmp, tmp, ""},
      {"a relative path", "tmp", tmp, tmp, ""},
      {"just short enough", fits, Own(fits), Own(fits), ""},
      {"a character too long", tooLong, Own(tooLong), tmp, ""},
      {"a blank in it", blank, Own(blank), tmp, ""},
      {"writable by others, sticky", sticky, Own(sticky), Own(sticky), ""},
      {"a link to a safe directory: where it leads", (root / "link").string(), Own(fits),
       Own(fits), ""},
      {"writable by others, not sticky", writable, tmp, tmp,
       writable + " is writable by other users and not sticky"},
      {"under a directory others may change", under, tmp, tmp,
       writable + " is writable by other users and not sticky"},
      {"not there", (root / "none").string(), tmp, tmp,
       (root / "none").string() + ": No such file or directory"},
  };
  for (const auto& row : rows) {
    if (row.tmpdir)
      setenv("TMPDIR", row.tmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(PrivateDirBase(), row.files) << row.name;
    EXPECT_EQ(PrivateDirBase(PrivateDirUse::kFiles), row.files) << row.name;
    EXPECT_EQ(PrivateDirBase(PrivateDirUse::kArgument), row.argument) << row.name;
    const auto note = PrivateBaseNote();
    if (row.passedOver.empty()) {
      EXPECT_FALSE(note) << row.name << ": " << *note;
    } else {
      EXPECT_EQ(note, "TMPDIR " + *row.tmpdir + ": " + row.passedOver +
                          "; lockdoor's private directories are made in /tmp")
          << row.name;
    }
  }
  if (geteuid() == 0) {
    const std::string theirs = Made(root / "theirs", owner);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    setenv("TMPDIR", theirs.c_str(), 1);
    EXPECT_EQ(PrivateDirBase(), tmp) << "another user's directory";
    EXPECT_EQ(PrivateBaseNote(), "TMPDIR " + theirs + ": " + theirs +
                                     " belongs to another user (uid 65534); lockdoor's private "
                                     "directories are made in /tmp");
  }
}

// The private directories go into one directory of lockdoor's own, so that a
// sweep lists that alone, however much else the temporary directory holds.
TEST(PrivateDirBase, LockdoorsOwnDirectoryIsMadeForThisUserAlone) {
  const TmpdirSetting restore;
  ShortDirectory base;
  const std::string tmpdir = base.Path().string();
  setenv("TMPDIR", tmpdir.c_str(), 1);
  const std::string own = Own(tmpdir);
  EXPECT_EQ(OwnDirectoryName(), "nodeguard-lockdoor-" + std::to_string(geteuid()));
  SweepStalePrivateDirs();
  EXPECT_FALSE(fs::exists(own)) << "a sweep made the own directory";
  EXPECT_FALSE(PrivateBaseNote()) << "an own directory not made yet is no reason";

  const mode_t before = ::umask(0);
  const std::string made = PrivateDirBase();
  ::umask(before);
  EXPECT_EQ(made, own);
  struct stat info {};
  ASSERT_EQ(lstat(own.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "whatever the umask";
  EXPECT_EQ(info.st_uid, geteuid());

  std::string problem;
  auto directory = PrivateDir::Create(made, problem);
  ASSERT_TRUE(directory) << problem;
  EXPECT_EQ(fs::path(directory->Path()).parent_path(), fs::path(own));
  EXPECT_EQ(PrivateDirBase(), own) << "taken again as it is";

  // A left-over in the own directory goes; the temporary directory's own entries,
  // one of lockdoor's pattern among them (as an older lockdoor left it), are not
  // looked at.
  const fs::path stale = LeftOver(own, "lockdoor.Stale1");
  const fs::path older = LeftOver(tmpdir, "lockdoor.Older1");
  SweepStalePrivateDirs();
  EXPECT_FALSE(fs::exists(stale)) << "the left-over stayed";
  EXPECT_TRUE(fs::exists(older / "NODELOCK.DAT")) << "the sweep listed the temporary directory";
  EXPECT_TRUE(fs::exists(directory->Path())) << "a live run's directory was taken";
  const std::string path = directory->Path();
  directory.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(own)) << "the own directory is kept for the next run";
}

// What holds the own directory's name in a temporary directory that others may write
// to (as every user may in /tmp) is not lockdoor's own unless it is a directory of
// this user's that no other user may write to; it is passed over, and left as it is.
TEST(PrivateDirBase, AnOwnDirectoryThatIsNotThisUsersAloneIsPassedOver) {
  const TmpdirSetting restore;
  ShortDirectory base;
  const fs::path shared = base.Path() / "shared";
  Made(shared, fs::perms::all | fs::perms::sticky_bit);
  setenv("TMPDIR", shared.c_str(), 1);
  const std::string own = Own(shared.string());
  const fs::path elsewhere = base.Path() / "elsewhere";
  Made(elsewhere, fs::perms::owner_all);
  struct Row {
    const char* name;
    std::function<void()> plant;
    std::string why;
  };
  std::vector<Row> rows = {
      {"a link to a directory of this user's",
       [&] { fs::create_directory_symlink(elsewhere, own); }, own + " is a symbolic link"},
      {"a file", [&] { Write(own, "x"); }, own + " is not a directory"},
      {"a directory others may write to", [&] { Made(own, fs::perms::all); },
       own + " is writable by other users"},
      {"a directory its group may write to",
       [&] { Made(own, fs::perms::owner_all | fs::perms::group_write); },
       own + " is writable by other users"},
  };
  if (geteuid() == 0) {
    rows.push_back({"another user's directory",
                    [&] {
                      Made(own, fs::perms::owner_all);
                      ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
                    },
                    own + " belongs to another user (uid 65534)"});
  }
  for (const Row& row : rows) {
    row.plant();
    const std::string tmp = Own("/tmp");
    EXPECT_EQ(PrivateDirBase(), tmp) << row.name;
    EXPECT_EQ(PrivateDirBase(PrivateDirUse::kArgument), tmp) << row.name;
    EXPECT_EQ(PrivateBaseNote(), row.why + "; lockdoor's private directories are made in /tmp")
        << row.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(own))) << row.name << ": it was removed";
    fs::remove_all(own);
  }
  Made(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(PrivateDirBase(), own) << "one that others may read but not change";
}

// Where another user holds the own directory's name in /tmp as well, the private
// directories are made in the temporary directory itself, as safe as ever, and the
// sweep looks there.
TEST(PrivateDirBase, WhereNoOwnDirectoryIsTheTemporaryDirectoryItselfIsTaken) {
  const TmpdirSetting restore;
  ShortDirectory base;
  const fs::path shared = base.Path() / "shared";
  Made(shared, fs::perms::all | fs::perms::sticky_bit);
  setenv("TMPDIR", shared.c_str(), 1);
  const std::string own = Own(shared.string());
  Made(own, fs::perms::all);
  // /tmp's own directory is another user's, as the host's calls tell it.
  const std::string tmp = Own("/tmp");
  testing::HostCalls calls;
  ON_CALL(calls, MkdirAt(::testing::_, ::testing::StrEq(tmp), ::testing::_))
      .WillByDefault(::testing::SetErrnoAndReturn(EEXIST, -1));
  ON_CALL(calls, FstatAt(::testing::_, ::testing::StrEq(tmp), ::testing::_, ::testing::_))
      .WillByDefault([](int, const char*, struct stat* info, int) {
        *info = {};
        info->st_mode = S_IFDIR | 0700;
        info->st_uid = 65534;
        return 0;
      });
  EXPECT_EQ(PrivateDirBase(), shared.string());
  EXPECT_EQ(PrivateDirBase(PrivateDirUse::kArgument), shared.string());
  EXPECT_EQ(PrivateBaseNote(), own + " is writable by other users; " + tmp +
                                   " belongs to another user (uid 65534); lockdoor's private "
                                   "directories are made in " + shared.string());
  const fs::path stale = LeftOver(shared, "lockdoor.Stale1");
  SweepStalePrivateDirs();
  EXPECT_FALSE(fs::exists(stale)) << "the sweep did not look where the directories are made";
}

// An own directory that cannot be made is passed over as one that is not this
// user's alone.
TEST(PrivateDirBase, AnOwnDirectoryThatCannotBeMadeIsPassedOver) {
  const TmpdirSetting restore;
  ShortDirectory base;
  setenv("TMPDIR", base.Path().c_str(), 1);
  const std::string own = Own(base.Path().string());
  testing::HostCalls calls;
  ON_CALL(calls, MkdirAt(::testing::_, ::testing::StrEq(own), ::testing::_))
      .WillByDefault(::testing::SetErrnoAndReturn(EACCES, -1));
  EXPECT_EQ(PrivateDirBase(), Own("/tmp"));
  EXPECT_FALSE(fs::exists(own));
}

TEST(PrivateDir, KnowsWhenWhatItWroteWasReplaced) {
  testing::TempDirectory base;
  std::string problem;
  auto directory = PrivateDir::Create(base.Path().string(), problem);
  ASSERT_TRUE(directory) << problem;
  ASSERT_EQ(directory->WriteFile("DORINFO1.DEF", "THE BBS\r\n"), 0);
  EXPECT_TRUE(directory->StillHolds("DORINFO1.DEF"));
  EXPECT_FALSE(directory->StillHolds("NODELOCK.DAT")) << "never written";

  // Another file in its place.
  ASSERT_EQ(unlink(directory->PathOf("DORINFO1.DEF").c_str()), 0);
  Write(directory->PathOf("DORINFO1.DEF"), "THE BBS\r\n");
  EXPECT_FALSE(directory->StillHolds("DORINFO1.DEF"));

  // The directory itself renamed, and another in its place with the same files.
  auto other = PrivateDir::Create(base.Path().string(), problem);
  ASSERT_TRUE(other) << problem;
  ASSERT_EQ(other->WriteFile("NODELOCK.DAT", "A\r\nB\r\n"), 0);
  const std::string aside = other->Path() + ".aside";
  ASSERT_EQ(rename(other->Path().c_str(), aside.c_str()), 0);
  fs::create_directory(other->Path());
  ASSERT_EQ(rename((aside + "/NODELOCK.DAT").c_str(), other->PathOf("NODELOCK.DAT").c_str()), 0);
  EXPECT_FALSE(other->StillHolds("NODELOCK.DAT"));
  const std::string planted = other->Path();
  other.reset();
  EXPECT_TRUE(fs::exists(planted + "/NODELOCK.DAT")) << "another's directory was removed";
  fs::remove_all(aside);
}

TEST(PrivateDir, NamesOfTheOwnPattern) {
  // Six letters or digits must follow "lockdoor.", in that case and from the start of the name:
  // five, seven or a hyphen among them are refused.
  const struct {
    const char* name;
    bool own;
  } rows[] = {
      {"lockdoor.Ab3xZ9", true},  {"lockdoor.000000", true}, {"lockdoor.Ab3xZ", false},
      {"lockdoor.Ab3xZ90", false}, {"lockdoor.Ab-xZ9", false}, {"Lockdoor.Ab3xZ9", false},
      {"lockbanr.Ab3xZ9", false}, {"lockdoor.", false},       {".lockdoor.Ab3xZ9", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsPrivateDirName(row.name), row.own) << row.name;
}

TEST(SweepStalePrivateDirs, TakesOnlyTheLeftOversOfRunsThatNoLongerRun) {
  testing::TempDirectory base;
  const fs::path& root = base.Path();
  std::string problem;
  auto live = PrivateDir::Create(root.string(), problem);
  ASSERT_TRUE(live) << problem;
  ASSERT_EQ(live->WriteFile("NODELOCK.DAT", "live"), 0);

  const fs::path stale = LeftOver(root, "lockdoor.Stale1");
  const fs::path empty = root / "lockdoor.Empty1";
  fs::create_directory(empty);
  fs::permissions(empty, fs::perms::owner_all);
  // A run elsewhere holds this one's lock through a description of its own.
  const fs::path locked = LeftOver(root, "lockdoor.Lockd1");
  const int held = open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const fs::path otherName = LeftOver(root, "lockdoor.Abc");
  const fs::path notOurs = LeftOver(root, "tmp.Stale1");
  const fs::path open = LeftOver(root, "lockdoor.Open01");
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path nested = LeftOver(root, "lockdoor.Nest01");
  fs::create_directory(nested / "inner");
  const fs::path target = LeftOver(root, "target");
  fs::create_directory_symlink(target, root / "lockdoor.Link01");
  Write(root / "lockdoor.File01", "a file of the pattern's name");

  std::vector<std::string> removed = SweepStalePrivateDirs(root.string());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"lockdoor.Empty1", "lockdoor.Stale1"}));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(empty));

  EXPECT_EQ(Read(live->PathOf("NODELOCK.DAT")), "live") << "a live run's directory was taken";
  EXPECT_TRUE(fs::exists(locked / "NODELOCK.DAT")) << "a locked directory was taken";
  for (const fs::path& kept : {otherName, notOurs, open, nested, target})
    EXPECT_TRUE(fs::exists(kept / "NODELOCK.DAT")) << kept;
  EXPECT_TRUE(fs::is_symlink(root / "lockdoor.Link01"));
  EXPECT_TRUE(fs::exists(root / "lockdoor.File01"));
  close(held);

  EXPECT_EQ(SweepStalePrivateDirs(root.string()), std::vector<std::string>{"lockdoor.Lockd1"})
      << "taken once its run is gone";
  EXPECT_EQ(SweepStalePrivateDirs((root / "missing").string()), std::vector<std::string>{});
}

TEST(SweepStalePrivateDirs, LeavesAnotherUsersDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  testing::TempDirectory base;
  const fs::path theirs = LeftOver(base.Path(), "lockdoor.Their1");
  // Name, mode and missing lock all fit a left-over, and root's rights would allow the removal.
  // The owner is what must keep this directory.
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(SweepStalePrivateDirs(base.Path().string()), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(theirs / "NODELOCK.DAT"));
}

// A sweep that opened a new directory before its maker locked it holds it now
// and takes it: the maker gives it up and makes another.
TEST(PrivateDir, AMakerThatFindsItsNewDirectoryTakenMakesAnother) {
  testing::TempDirectory base;
  testing::HostCalls calls;
  std::vector<std::string> made;
  // The wrapper still makes the real directory and notes its path, so the test can tell the first
  // attempt from the second. The leading :: is needed because plain testing means
  // nodeguard::testing in here.
  ON_CALL(calls, MkdTemp(::testing::_)).WillByDefault([&](char* pattern) {
    char* path = calls.host.MkdTemp(pattern);
    if (path) made.emplace_back(path);
    return path;
  });
  // The first lock attempt fails as if a sweep held the directory, and later ones go through to
  // the default action. LOCK_NB is part of the expectation: a maker that waited for the lock would
  // get a directory the sweep is removing.
  EXPECT_CALL(calls, Flock(::testing::_, LOCK_EX | LOCK_NB))
      .WillOnce(::testing::SetErrnoAndReturn(EWOULDBLOCK, -1))
      .WillRepeatedly(::testing::DoDefault());
  std::string problem;
  const auto directory = PrivateDir::Create(base.Path().string(), problem);
  ASSERT_TRUE(directory) << problem;
  // Two directories and no more: the one given up, which must be gone, and the one returned.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_FALSE(fs::exists(made[0])) << "the directory given up stays behind";
  EXPECT_EQ(directory->Path(), made[1]);
}

}  // namespace
}  // namespace nodeguard::launcher

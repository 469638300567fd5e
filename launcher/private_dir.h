#pragma once
// A directory of lockdoor's own for files it hands to lockstamp and lockbanr: made
// with mkdtemp (mode 0700) under $TMPDIR or /tmp, so no other user can put a file
// there or read one, and removed with what lockdoor wrote into it when this goes
// away: at every end of lockdoor's run, a signal's included (lockdoor takes its
// signals as events, so its run always unwinds).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeguard::launcher {

class PrivateDirectory {
 public:
  // Makes the directory; nothing, with the reason in `problem`, when it cannot be
  // made. `forArgument`: its path must fit lockstamp's and lockbanr's first
  // argument (no blank, at most kMostArgumentLength characters); a $TMPDIR that
  // does not gives way to /tmp.
  [[nodiscard]] static std::optional<PrivateDirectory> Create(std::string& problem,
                                                             bool forArgument = false);

  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory();

  const std::string& Path() const { return path_; }

  // Writes a new file `name` there (mode 0600); 0, or the errno of the failure.
  [[nodiscard]] int WriteFile(std::string_view name, std::string_view bytes);

  // The longest drop-file directory lockstamp and lockbanr read whole: a DOS
  // file name keeps 79 characters, and "\DORINFO1.DEF" takes 13.
  static constexpr std::size_t kMostArgumentLength = 66;

 private:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  void Remove();

  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace nodeguard::launcher

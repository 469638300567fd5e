#pragma once
// A byte string in code page 437 with a fixed maximum length. Every text value of
// the programs is one: a longer value is cut to its first characters, and an append
// to a full value changes nothing. No character-set conversion is ever made.

#include <cstddef>
#include <string>
#include <string_view>

namespace nodeguard {

template <std::size_t N>
class BoundedText {
  static_assert(N >= 1 && N <= 255, "texts hold 1 to 255 characters");

 public:
  static constexpr std::size_t kMaxLength = N;

  BoundedText() = default;
  BoundedText(std::string_view text) { Assign(text); }  // NOLINT: cut on purpose
  BoundedText(const char* text) : BoundedText(std::string_view(text)) {}  // NOLINT

  void Assign(std::string_view text) { bytes_.assign(text.substr(0, N)); }

  void Append(char ch) {
    if (bytes_.size() < N) bytes_.push_back(ch);
  }
  void Append(std::string_view text) {
    bytes_.append(text.substr(0, N - bytes_.size()));
  }
  template <std::size_t M>
  void Append(const BoundedText<M>& text) {
    Append(text.view());
  }

  std::string_view view() const { return bytes_; }
  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  bool full() const { return bytes_.size() == N; }
  char operator[](std::size_t i) const { return bytes_[i]; }

  friend bool operator==(const BoundedText& a, const BoundedText& b) = default;
  friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

 private:
  std::string bytes_;
};

using NameText = BoundedText<35>;   // a caller's or BBS name
using LineText = BoundedText<80>;   // a path, a line of text, a door title
using VersionText = BoundedText<4>;

}  // namespace nodeguard

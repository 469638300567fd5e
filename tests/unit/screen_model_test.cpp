#include "common/screen_model.h"

#include <gtest/gtest.h>

namespace nodeguard {
namespace {

TEST(ScreenModel, Placeholder) {
  ScreenModel screen;
  screen.StartAt(1, 1, 0x07);
  screen.Write("A");
  EXPECT_EQ(screen.At(1, 1).ch, 'A');
}

}  // namespace
}  // namespace nodeguard

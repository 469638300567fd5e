#pragma once
// Golden screens: the model's 80x25 cells kept as a readable fixture file under
// tests/data/golden (25 rows of glyphs in UTF-8, 25 rows of foreground colours as
// hex digits, 25 rows of background colours, then the cursor), compared cell by
// cell. NODEGUARD_REGENERATE_GOLDEN=1 writes the files anew; read every
// regenerated file before committing it.

#include <string>

#include <gtest/gtest.h>

#include "common/screen_model.h"

namespace nodeguard::testing {

std::string RenderScreen(const ScreenModel& screen);

// Success when the screen matches the fixture `name`.txt; else a row-by-row diff.
::testing::AssertionResult MatchesGoldenScreen(const ScreenModel& screen, const std::string& name);

// Golden byte files: the bytes are kept as written, beside a readable .txt dump
// (escapes and control bytes spelled out). Success when equal to `name`.bin.
::testing::AssertionResult MatchesGoldenBytes(const std::string& bytes, const std::string& name);

// A readable spelling of bytes: ESC as \e, other control bytes as \xNN, LF also ends a line.
std::string SpellBytes(const std::string& bytes);

}  // namespace nodeguard::testing

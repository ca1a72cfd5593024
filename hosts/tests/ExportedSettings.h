// The settings the calling thread exports through the editor's export
// (command 11), for the tests (it checks the call's answer: tests only;
// RenderCalls.h serves programs without the test framework too).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RexEditHost.h"

// The settings of the exported block (empty when it holds none).
inline std::vector<uint8_t> Exported() {
  std::vector<uint8_t> buffer(65536, 0xEE);
  EXPECT_EQ(RexEditFunctionControl(0, 11, buffer.data()), 1);
  const size_t n = size_t(buffer[8]) << 24 | size_t(buffer[9]) << 16 | size_t(buffer[10]) << 8 | buffer[11];
  return std::vector<uint8_t>(buffer.begin() + 12, buffer.begin() + 12 + ptrdiff_t(n));
}

/*
 * Checks that a null host raises err_NilPointer, whether given at construction or through SetHost
 * later.
 */
#include <gtest/gtest.h>

#include "HostDependent.h"
#include "LException.h"
#include "Thrown.h"

namespace {

class Rebinding : public HostDependent {
 public:
  using HostDependent::SetHost;
};

TEST(HostDependent, NullHostIsRefused) {
  try {
    HostDependent d(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
  }
  // Default construction takes no host and does not throw; GetHost stays null until one is set.
  Rebinding r;
  EXPECT_EQ(r.GetHost(), nullptr);
  EXPECT_EQ(ThrownCode([&] { r.SetHost(nullptr); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(r.GetHost(), nullptr);
}

}  // namespace

// Walking a kernel's table of forms (LaneForms.h) in tests and benchmarks:
// the limit on the forms for a scope, the forms of a table the processor
// runs, and the comparison of every form with the plain one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LaneForms.h"

// No kernel (or the one kernel of `table`) takes a form wider than
// `widest` in this scope; all the processor has after it.
class StLaneForm {
 public:
  explicit StLaneForm(LaneForm widest) : taken(LaneForms::Limit(widest)), mOwn(nullptr) {}
  template <typename Entry>
  StLaneForm(const FormTable<Entry>& table, LaneForm widest) : taken(table.Limit(widest)), mOwn(&table.limit) {}
  ~StLaneForm() {
    if (mOwn != nullptr) {
      mOwn->store(uint8_t(LaneForm::kAVX2));
    } else {
      LaneForms::Limit(LaneForm::kAVX2);
    }
  }
  StLaneForm(const StLaneForm&) = delete;
  StLaneForm& operator=(const StLaneForm&) = delete;
  const LaneForm taken;  // the widest form now taken (by that kernel)

 private:
  std::atomic<uint8_t>* mOwn;
};

// A T made under the limit `widest`: an object that picks its form when it
// is made keeps that form.
template <class T, class... Args>
std::unique_ptr<T> MadeUnder(LaneForm widest, Args&&... args) {
  const StLaneForm limit(widest);
  return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
}

// The forms the table holds, narrowest first, plain included or not.
template <typename Entry>
std::vector<LaneForm> FormsOf(const FormTable<Entry>& table, bool withPlain = true) {
  std::vector<LaneForm> forms;
  for (LaneForm f : {LaneForm::kPlain, LaneForm::kSSE2, LaneForm::kAVX2})
    if (table.Has(f) && (withPlain || f != LaneForm::kPlain)) forms.push_back(f);
  return forms;
}

// Calls check(form) with the kernel held to each form of its table that the
// processor runs, narrowest first (the other kernels take their widest).
template <typename Entry, typename Check>
void ForEachForm(const FormTable<Entry>& table, Check check) {
  for (LaneForm f : FormsOf(table)) {
    if (!LaneForms::Runs(f)) continue;
    const StLaneForm limit(table, f);
    SCOPED_TRACE(std::string(table.name) + ", " + LaneForms::Name(f) + " form");
    check(f);
  }
}

// make() under the plain form, then under each faster form of the table
// the processor runs; every result must equal the plain form's. Answers
// how many faster forms were compared.
template <typename Entry, typename Make>
int ExpectEveryFormGivesPlainBytes(const FormTable<Entry>& table, Make make) {
  decltype(make()) plain;
  {
    const StLaneForm limit(table, LaneForm::kPlain);
    plain = make();
  }
  int compared = 0;
  ForEachForm(table, [&](LaneForm f) {
    if (f == LaneForm::kPlain) return;
    EXPECT_TRUE(make() == plain) << table.name << ": the " << LaneForms::Name(f)
                                 << " form's bytes differ from the plain form's";
    ++compared;
  });
  return compared;
}

// A suite run once under each form of a kernel's table (VKX_EVERY_FORM_OF),
// or each faster form (VKX_FASTER_FORMS_OF), the plain form being its
// reference:
//   class BoxLanes : public LaneFormTest {};
//   VKX_FASTER_FORMS_OF(kBoxWindows, BoxLanes);
//   TEST_P(BoxLanes, RowsMatchThePlainForm) { ... StLaneForm plain(LaneForm::kPlain) ... }
// A form the processor does not run is skipped.
class LaneFormTest : public ::testing::TestWithParam<LaneForm> {
 protected:
  void SetUp() override {
    if (!LaneForms::Runs(GetParam())) GTEST_SKIP() << "the processor has no " << LaneForms::Name(GetParam());
    LaneForms::Limit(GetParam());
  }
  void TearDown() override { LaneForms::Limit(LaneForm::kAVX2); }
};

inline std::string LaneFormParamName(const ::testing::TestParamInfo<LaneForm>& info) {
  return LaneForms::Name(info.param);
}

#define VKX_FASTER_FORMS_OF(table, suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Forms, suite, ::testing::ValuesIn(FormsOf(table, false)), \
                           LaneFormParamName)
#define VKX_EVERY_FORM_OF(table, suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Forms, suite, ::testing::ValuesIn(FormsOf(table, true)), \
                           LaneFormParamName)

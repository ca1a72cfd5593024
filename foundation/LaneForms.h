// The forms of the pixel kernels and the one place that picks among them.
//
// A kernel that has faster forms keeps its plain form (one value at a time,
// the reference the tests hold every other form to, byte for byte) and
// names all of them in one table:
//
//   // YUVLanes.h
//   using YUY2RowForm = void (*)(const uint8_t* in, Pix32* out, int32_t width);
//   extern const FormTable<YUY2RowForm> kYUY2Rows;
//
//   // YUV.cpp
//   const FormTable<YUY2RowForm> kYUY2Rows{"YUY2 rows", YUY2RowPlain, YUY2RowSSE2, YUY2RowAVX2};
//   ...
//   const YUY2RowForm row = kYUY2Rows.Pick();   // once per call, not per row
//
// A kernel whose forms are branches of one routine names them with a table
// of flags (FormTable<bool>{"name", true, true, false}) and branches on
// Picked(). A form a kernel lacks is null (false): Pick() then takes the
// next narrower one. Pick once per call (or per object made) on the calling
// thread and hand the choice to the jobs, so that every band of a frame
// draws with the same form.
//
// Where a form can be chosen: LaneForms::Widest() is the widest form the
// processor runs (AVX2 where it has it, else SSE2, which every x86-64 and
// every processor the 32-bit form runs on has) and the tests and
// benchmarks allow for every kernel (LaneForms::Limit) or for one
// (FormTable::Limit). Nothing else asks the processor.
//
// Writing an SSE2 and an AVX2 form. Where the two differ only in width,
// write the body once, as a template over the lane type, in the kernel's
// lanes header inside an unnamed namespace:
//
//   template <class V> void ShiftRow(const Pix32* in, Pix32* out, int32_t n) {
//     for (; n >= V::kPixels; n -= V::kPixels, in += V::kPixels, out += V::kPixels)
//       V::Store(out, V::Add8(V::Load(in), ...));
//     ...
//   }
//
// The SSE2 form is the body over Lanes128 (Lanes128.h) in the kernel's own
// source. The AVX2 form lives in a source named <Something>Wide.cpp: the
// build compiles every such file with 32-byte moves that assume no alignment
// (the 64-bit Windows stack keeps only 16-byte alignment, so a spilled
// 256-bit value may sit at an odd multiple of 16), and fails when any other
// file uses 256-bit intrinsics or the program holds an aligned 32-byte move
// (cmake/vkx_lanes_check.py). In that file, every header the code needs
// comes first, then the region that is compiled for AVX2, and inside it
// only the lane type, the body and the entry:
//
//   #include "Pixel.h"          // everything else first
//   #include "LaneForms.h"
//   VKX_AVX2_BEGIN
//   #include "Lanes256.h"
//   #include "ShiftLanes.h"     // the body, again, now for AVX2
//   void ShiftRowAVX2(const Pix32* in, Pix32* out, int32_t n) { ShiftRow<Lanes256>(in, out, n); }
//   VKX_AVX2_END
//
// Every function defined inside the region is AVX2 code, so nothing with
// external linkage may be defined there but the entries: the lane types and
// the bodies sit in unnamed namespaces, and a header of shared inline
// functions included for the first time inside the region would give the
// linker an AVX2 copy of them to pick for the whole program (the check
// fails on such a copy). Lanes256 works on each 128-bit half as Lanes128
// works on its register, so a body that keeps to its operations gives both
// forms the same bytes; where a step must cross the halves (putting results
// back in order), the lane types offer it as one operation.
//
// Tests walk each table: FormsOf and ExpectEveryFormGivesPlainBytes
// (testsupport/LaneFormChecks.h) run the kernel under every form it has that
// the processor runs and compare each with the plain form.
#pragma once

#include <atomic>
#include <cstdint>

// The forms, narrowest first.
enum class LaneForm : uint8_t { kPlain = 0, kSSE2 = 1, kAVX2 = 2 };
constexpr int kLaneFormCount = 3;

namespace LaneForms {
// The widest form a kernel may take: what the processor runs, within the
// limit the tests and benchmarks set.
LaneForm Widest();
// For tests and benchmarks: no kernel takes a form wider than `widest` from
// now on (kAVX2: no limit). Answers Widest() under the new limit.
LaneForm Limit(LaneForm widest);
// Whether this processor runs the form.
bool Runs(LaneForm form);
// "plain", "SSE2", "AVX2".
const char* Name(LaneForm form);
}  // namespace LaneForms

// The forms of one kernel, by LaneForm: each an entry of type Entry (a
// function pointer, or a flag for a kernel whose forms are branches of one
// routine), null or false where the kernel has no such form. The plain
// form is always there.
template <typename Entry>
struct FormTable {
  const char* name;
  Entry plain;
  Entry sse2;
  Entry avx2;
  // For tests and benchmarks that hold one kernel to a form (Limit).
  mutable std::atomic<uint8_t> limit{uint8_t(LaneForm::kAVX2)};

  Entry operator[](LaneForm form) const {
    return form == LaneForm::kAVX2 ? avx2 : form == LaneForm::kSSE2 ? sse2 : plain;
  }
  bool Has(LaneForm form) const { return static_cast<bool>((*this)[form]); }
  // The widest form the kernel has up to LaneForms::Widest() and its own
  // limit.
  LaneForm Picked() const {
    const LaneForm all = LaneForms::Widest();
    const LaneForm own = LaneForm(limit.load(std::memory_order_relaxed));
    const LaneForm widest = own < all ? own : all;
    if (widest >= LaneForm::kAVX2 && Has(LaneForm::kAVX2)) return LaneForm::kAVX2;
    if (widest >= LaneForm::kSSE2 && Has(LaneForm::kSSE2)) return LaneForm::kSSE2;
    return LaneForm::kPlain;
  }
  // That form's entry.
  Entry Pick() const { return (*this)[Picked()]; }
  // For tests and benchmarks: this kernel takes no form wider than `widest`
  // from now on (kAVX2: no limit of its own). Answers Picked().
  LaneForm Limit(LaneForm widest) const {
    limit.store(uint8_t(widest), std::memory_order_relaxed);
    return Picked();
  }
};

// Code between these two is compiled for AVX2: only in a *Wide.cpp source,
// after every header but the lane type and the bodies (see above).
#define VKX_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VKX_AVX2_END _Pragma("GCC pop_options")

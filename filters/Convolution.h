// Convolution of images by integer kernels: the kernel, the fixed-point
// normalisation every engine shares, the one-dimensional engines (plain and
// stepped) with their line jobs, and the lab the blurs are built on.
//
// Normalisation: a weighted sum A over taps of total weight S becomes
// (A x f + b) >> s with f = 2^s / S and b = (2^s - f x S) x 255; s is 23 for
// a kernel without negative taps, 16 otherwise; a sum of 0 counts as 1. A
// window of 255s stays exactly 255. Sums are kept in 64 bits (Pix128), so the
// results equal those of 32-bit sums wherever these do not overflow.
//
// Every output pixel is normalised by the taps that fall inside the image, so
// borders are neither darkened nor made transparent, and no pixel outside the
// image is read.
//
// Passes and threads: a pass renders the rows (horizontal) or columns
// (vertical) of the engine's area. With the host's worker pool the lines are
// cut into at most 16 runs of consecutive lines, one ConvolutionLine job
// each. Before any job starts the host is asked for a stop once for each
// line whose index is a multiple of 64, run by run, and a stop leaves that
// run and every later one unwritten. The jobs take the lines of the runs
// handed over a few at a time as they come (LineClaims), so that a job whose
// thread is held up holds back few lines. Without a pool the lines are
// rendered in order on the calling thread, with a poll before and after
// every line whose index is a multiple of 64 (the one after it asked just
// before the line is drawn, so that the line and those up to the next poll
// go as one run; a stop leaves the same lines written). Each job writes only
// the lines it claims; the bytes do not depend on the pool.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Distort.h"
#include "HostDependent.h"
#include "Job.h"
#include "LaneForms.h"
#include "PixWorld.h"
#include "PixelApplyModes.h"

class RenderServices;
class OneDConvolution;
namespace convolution {
struct Line;
struct Norm;
struct RunBlocks;
struct RunSizes;
struct StepTables;
}  // namespace convolution

// The forms of the engines' lines (LaneForms.h). Each vector form keeps to
// the kernels whose sums fit its lanes and gives the plain form's bytes;
// other kernels always take the plain form.
extern const FormTable<bool> kOneDLines;       // plain engine: SSE2, four pixels at a time
extern const FormTable<bool> kSteppedRows;     // stepped engine across: 8 (SSE2) or 16 (AVX2) pixels
extern const FormTable<bool> kSteppedColumns;  // stepped engine down: 4 (SSE2) or 8 (AVX2) columns
extern const FormTable<bool> kTwoDBlocks;      // two-dimensional pass: blocks of eight pixels

// How the engines treat transparency: faster sums the four channels alike;
// better weighs each colour by its pixel's alpha, so the colour of a fully
// transparent pixel never enters the result.
typedef uint8_t ConvolutionAlphaQuality;
enum : ConvolutionAlphaQuality { kFasterAlpha = 0, kBetterAlpha = 1 };

// The passes of ConvolutionLab::Render.
typedef uint8_t ConvolutionMode;
enum : ConvolutionMode {
  kConvolveHorizontal = 0,          // horizontal pass only
  kConvolveVertical = 1,            // vertical pass only
  kConvolveHorizontalVertical = 2,  // horizontal, then vertical
  kConvolveVerticalHorizontal = 3,  // vertical, then horizontal
  kConvolveTwoD = 4,                // one two-dimensional pass (4 and 5)
  kConvolveTwoDToo = 5,
};

// An integer kernel. The builders fill elements, count and half, set offset
// and call ComputeDerivedValues. A symmetric kernel has count = 2 x half - 1.
class ConvolutionKernel {
 public:
  static constexpr int32_t kCapacity = 3999;

  // Empty (count 0), with room for kCapacity elements; throws std::bad_alloc
  // when that cannot be had.
  ConvolutionKernel();
  virtual ~ConvolutionKernel();
  ConvolutionKernel(const ConvolutionKernel&) = delete;
  ConvolutionKernel& operator=(const ConvolutionKernel&) = delete;

  // Sum and absolute sum of elements[0 .. count - 1]; a negative sum negates
  // the whole kernel; allPositive when no element is negative; the centre.
  void ComputeDerivedValues();
  // The kernel read at a fractional position, truncated: linear between
  // taps, fading to 0 over one step before the first tap and after the last,
  // 0 beyond (and for an empty kernel, or a position that is not a number).
  int32_t InterpolatedElement(float x) const;
  // Frees the elements; the kernel is empty afterwards.
  void CleanUp();

  int32_t* elements;
  int32_t count;    // valid elements, 0 = empty
  int32_t half;     // taps from one end up to and including the centre
  int32_t centre;   // (count - 1) / 2
  int32_t offset;   // shift of the centre against the pixel computed; 0 here
  int32_t sum;
  uint32_t absSum;
  uint8_t allPositive;
};

// A sum of 0 becomes 1 (the second argument is not used).
void CorrectSum(int32_t& sum, int32_t);
// Zeroes count accumulators; nothing when count <= 0.
void ClearLine(Pix128* line, int32_t count);

// The normalisation of the engines, from the kernel's whole sum.
class Convolution {
 public:
  // Alpha quality faster; no factors yet.
  Convolution();

  // shift 23 when allPositive is set, else 16; the sum corrected; factor and
  // bias as above. The absolute sum is not used.
  void ComputeInsideFactor(int32_t sum, uint32_t absoluteSum);

  int32_t insideFactor;
  int32_t insideBias;
  uint8_t allPositive;
  int32_t shift;
  ConvolutionAlphaQuality alphaQuality;
};

namespace convolution {
class LineClaims;

// Scratch of the memory manager's (NewScratchPtr) for `runs` runs of `run`
// bytes each, every run on 64-byte lines of its own: none when it cannot
// be had (or none is asked for). Given back when it goes.
class RunScratch {
 public:
  RunScratch() = default;
  RunScratch(size_t run, int32_t runs);
  ~RunScratch();
  RunScratch(const RunScratch&) = delete;
  RunScratch& operator=(const RunScratch&) = delete;
  RunScratch(RunScratch&& other) noexcept { Swap(other); }
  RunScratch& operator=(RunScratch&& other) noexcept {
    Swap(other);
    return *this;
  }

  bool Made() const { return mBlock != nullptr; }
  // The bytes a run has (0 where none were made).
  size_t RunBytes() const { return mRun; }
  // Run i's bytes, or null where none were made.
  char* Run(int32_t i) const { return mBlock != nullptr ? mFirst + mRun * size_t(i) : nullptr; }

 private:
  void Swap(RunScratch& other) noexcept;
  char* mBlock = nullptr;
  char* mFirst = nullptr;
  size_t mRun = 0;
};
}  // namespace convolution

// One job of a separable pass on a pool: the lines it claims (rows, or
// columns with isColumn set). Source and destination are views of the
// pass's images.
class ConvolutionLine : public Job {
 public:
  ConvolutionLine() = default;
  ~ConvolutionLine() override = default;
  // Renders each claim through the engine's RenderLines or RenderColumns.
  void Process() override;

  OneDConvolution* engine = nullptr;
  uint8_t isColumn = 0;
  PixWorld source;
  PixWorld destination;
  convolution::LineClaims* claims = nullptr;  // the pass's lines, shared by its jobs
  char* scratch = nullptr;                    // its run's bytes of the pass's scratch, or null
};

// Convolves every row (horizontal pass) or column (vertical pass) of the
// area with any kernel, tap by tap, writing the whole line. Source and
// destination must be distinct images of the same size (but see the stepped
// engine's DrawsInPlace); a pass over images without pixels or of different
// sizes writes nothing.
class OneDConvolution : public HostDependent, public Convolution {
 public:
  // Builds the edge tables from the kernel, which must outlive the engine;
  // an empty kernel builds nothing, and its passes copy their lines.
  OneDConvolution(RenderServices* host, const ConvolutionKernel& kernel, ShortRect area);
  ~OneDConvolution() override;
  OneDConvolution(const OneDConvolution&) = delete;
  OneDConvolution& operator=(const OneDConvolution&) = delete;

  // The rows (columns) of the area, top to bottom (left to right). Nothing
  // when the engine is not valid; when the job array or the runs' scratch
  // cannot be had: the memory alert, the engine invalid, nothing written.
  void RenderHorizontal(const PixWorld& source, const PixWorld& destination);
  void RenderVertical(const PixWorld& source, const PixWorld& destination);

  // A pass on the host's pool taken in two steps, so that the polls of
  // several passes can all be asked before any of them draws:
  // ReadyPooledPass makes the pass's jobs and asks its polls, as the pass
  // would, and draws nothing; DrawPooledPass then draws the lines handed
  // over (and sets passEnd), with the same bytes as RenderHorizontal or
  // RenderVertical on the same images. Ready answers false, with nothing
  // asked, when the engine is not valid or the jobs or their scratch cannot
  // be had (the memory alert, the engine invalid).
  struct PooledPass {
    bool columns = false;
    int32_t first = 0, end = 0;  // the pass's lines (passEnd when it draws nothing)
    int32_t runs = 0;            // runs the lines are cut into
    int32_t handed = 0;          // runs handed over: all of them unless a stop came
    std::unique_ptr<ConvolutionLine[]> jobs;
    convolution::RunScratch scratch;  // each run's (RunScratchBytes)
    bool Complete() const { return handed == runs; }
  };
  bool ReadyPooledPass(const PixWorld& source, const PixWorld& destination, bool columns,
                       PooledPass& pass);
  void DrawPooledPass(const PixWorld& source, const PixWorld& destination, PooledPass& pass);

  // One row (column) of the source into the destination.
  virtual void RenderLine(const PixWorld& source, const PixWorld& destination, int32_t row);
  virtual void RenderColumn(const PixWorld& source, const PixWorld& destination, int32_t column);
  // Rows (columns) first .. end - 1, as one line at a time would give.
  virtual void RenderLines(const PixWorld& source, const PixWorld& destination, int32_t first,
                           int32_t end);
  virtual void RenderColumns(const PixWorld& source, const PixWorld& destination, int32_t first,
                             int32_t end);

  // The bytes one run of lines of a pass over `source` works in (0: none):
  // a pass makes them for each of its runs before any line is drawn, so
  // that a run allocates nothing, on whichever thread it runs. The plain
  // engine's lines take none.
  virtual size_t RunScratchBytes(const PixWorld& source, bool columns) const;
  // Lines first .. end - 1 as RenderLines or RenderColumns, in a run's
  // bytes (null: as those, which make what they need).
  virtual void RenderRunLines(const PixWorld& source, const PixWorld& destination, int32_t first,
                              int32_t end, bool columns, char* scratch);

  // Frees the tables.
  void CleanUp();

  // The polls of a pass: every line whose index is a multiple of this.
  static constexpr int32_t kPollInterval = 64;
  // The most runs a pass is cut into.
  static constexpr int32_t kMaxRuns = 16;
  // The lines a pooled pass's job claims at a time: for columns a whole
  // number of the widest form's groups of columns and of 64-byte lines of
  // 32-bit pixels; for rows enough to carry a claim's set-up.
  static constexpr int32_t kClaimLines = 16;

  const ConvolutionKernel* kernel;
  uint8_t valid;
  ConvolutionLine* jobs;  // the runs of the pass under way
  // One past the last line the latest pass wrote: its lines from the area's
  // first up to here are written, none after (the area's end unless a stop
  // came; the area's first when the pass wrote nothing).
  int32_t passEnd;
  // Leading entry i normalises the pixel i pixels from the first of a line,
  // trailing entry i the pixel i from the last; each array holds count + 1.
  int32_t leadingCount;
  std::vector<int32_t> leadingBiases;
  std::vector<int32_t> leadingFactors;
  ShortRect area;
  int32_t trailingCount;
  std::vector<int32_t> trailingBiases;
  std::vector<int32_t> trailingFactors;

 protected:
  // Lines of a pass: the area's rows (columns) inside the source, and the
  // span of each line the stepped engine renders.
  struct PassLines {
    int32_t first, end;          // lines
    int32_t spanFirst, spanEnd;  // positions along a line
    int32_t length;              // pixels of a line
  };
  // False when the images cannot take a pass (no pixels, sizes differ).
  bool GetPassLines(const PixWorld& source, const PixWorld& destination, bool columns,
                    PassLines& lines) const;
  // Taps of the kernel (0 when it is empty) and the anchor, the tap that
  // lies on the output pixel.
  int32_t TapCount() const { return kernel->elements != nullptr ? kernel->count : 0; }
  int32_t mAnchor;

 private:
  struct PlainScratch;
  void RunPass(const PixWorld& source, const PixWorld& destination, bool columns);
  void PreparePlain(PlainScratch& scratch, int32_t length) const;
  // One line of the plain engine.
  void ConvolvePlainLine(const Pix32* in, Pix32* out, int32_t length, PlainScratch& scratch) const;
};

// The stepped engine, for symmetric kernels whose values take few levels:
// the one-sided curve elements[0 .. half - 1] becomes nested boxes, one step
// for each index where the value changes, and each line is computed from
// running box sums, so the cost per pixel follows the number of steps, not
// the radius. It renders only the span of each line inside the area.
class SteppedConvolution : public OneDConvolution {
 public:
  // The most steps a pass takes.
  static constexpr int32_t kMaxSteps = 50;

  SteppedConvolution(RenderServices* host, const ConvolutionKernel& kernel, ShortRect area,
                     ConvolutionAlphaQuality quality);
  ~SteppedConvolution() override;

  // With more than kMaxSteps steps these throw LException -50 before any
  // line is written (ReadyPooledPass before any poll); else as
  // OneDConvolution's.
  void RenderHorizontal(const PixWorld& source, const PixWorld& destination);
  void RenderVertical(const PixWorld& source, const PixWorld& destination);
  bool ReadyPooledPass(const PixWorld& source, const PixWorld& destination, bool columns,
                       PooledPass& pass);

  // Whether a pass over this image may draw in place (source and
  // destination the same image): the form it takes reads each of its lines
  // whole before it writes any of them (an empty kernel copies), and every
  // group of columns it reads at the image's right edge lies within one
  // claim (kClaimLines columns), so that no job reads what another writes.
  bool DrawsInPlace(const PixWorld& image, bool columns) const;

  // These make a run's bytes for the call (std::bad_alloc when they
  // cannot be had).
  void RenderLines(const PixWorld& source, const PixWorld& destination, int32_t first,
                   int32_t end) override;
  void RenderColumns(const PixWorld& source, const PixWorld& destination, int32_t first,
                     int32_t end) override;
  // The vector forms' blocks (RunSizes), none for the plain form.
  size_t RunScratchBytes(const PixWorld& source, bool columns) const override;
  void RenderRunLines(const PixWorld& source, const PixWorld& destination, int32_t first, int32_t end,
                      bool columns, char* scratch) override;

  // Frees the steps and the tables.
  void CleanUp();

  int32_t stepCount;
  std::vector<int32_t> stepHeights;
  std::vector<int32_t> stepStarts;
  std::vector<int32_t> stepEnds;

 private:
  void CheckSteps() const;
  // Whether a run of a pass over `source` takes a vector form (the form
  // picked, in *form): one that gives this kernel's bytes on lines of its
  // length.
  bool TakesVectorForm(const PixWorld& source, bool columns, LaneForm* form) const;
  // A run's blocks for a pass over `source`.
  convolution::RunSizes RunSizesOf(const PixWorld& source, bool columns) const;
  // scratch: the run's bytes (RunScratchBytes), or null to make them here.
  void RenderRun(const PixWorld& source, const PixWorld& destination, int32_t first, int32_t end,
                 bool columns, char* scratch);
  // The span [l, r) of one line by running box sums, one per step.
  void PlainLine(const convolution::Line& in, const convolution::Line& out, int32_t l,
                 int32_t r) const;
  // The same bytes in lanes (kSteppedRows, kSteppedColumns): rows eight
  // pixels a step (sixteen in AVX2), or four columns at once (eight in
  // AVX2).
  void VectorRows(const PixWorld& source, const PixWorld& destination, int32_t first, int32_t end,
                  int32_t l, int32_t r, LaneForm form, const convolution::RunBlocks& blocks) const;
  void VectorColumns(const PixWorld& source, const PixWorld& destination, int32_t first,
                     int32_t end, int32_t l, int32_t r, LaneForm form, const convolution::RunBlocks& blocks) const;
  // The normalisation of position x of a line of `length` pixels.
  convolution::Norm NormAt(int32_t x, int32_t length) const;

  // Whether the vector form gives this kernel's bytes: faster alpha, a
  // symmetric kernel without negative taps, steps of at most 128, taps
  // below 2^15 and sums below 2^31.
  bool mVectorSafe;
  std::unique_ptr<convolution::StepTables> mVector;
  // The kernel the steps make.
  std::vector<int32_t> mTaps;
};

// What the lab asks of its two-dimensional engine (the directional blur's
// TwoDConvolution derives from it): convolve its area of source into
// destination.
class TwoDPass {
 public:
  virtual ~TwoDPass() = default;
  virtual void Render(const PixWorld& source, const PixWorld& destination) = 0;

 protected:
  TwoDPass() = default;
  TwoDPass(const TwoDPass&) = default;
  TwoDPass& operator=(const TwoDPass&) = default;
};

// The base of the blurs: two kernels (the first for horizontal passes and
// the two-dimensional pass, the second for vertical passes) run over the
// source into the destination.
class ConvolutionLab : public HostDependent {
 public:
  // Both kernels empty, valid, one pass; a null host throws 'nilP'.
  ConvolutionLab(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                 ConvolutionMode mode, PixelApplyMode applyMode, int32_t firstAmount,
                 int32_t secondAmount);
  // Deletes the two-dimensional engine, then the kernels.
  ~ConvolutionLab() override;
  ConvolutionLab(const ConvolutionLab&) = delete;
  ConvolutionLab& operator=(const ConvolutionLab&) = delete;

  // The passes of the mode from a work copy of the source into the
  // destination, pass count times, then the source applied onto the
  // destination by the apply mode and amounts. No work image: the memory
  // alert and a plain copy of the source.
  void Render();

  ConvolutionKernel firstKernel;
  ConvolutionKernel secondKernel;
  uint8_t valid;
  ConvolutionMode mode;
  const PixWorld* source;
  const PixWorld* destination;
  int32_t passCount;
  int32_t secondAmount;
  PixelApplyMode applyMode;
  int32_t firstAmount;
  TwoDPass* twoD;  // owned; made by the subclasses that need one
};

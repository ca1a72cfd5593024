// The channel mixer, the channel-shift and the channel-blur back ends.
#include "ChannelMixer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "LException.h"
#include "LumaLanes.h"
#include "MemoryMgr.h"
#include "PixelChooser.h"
#include "RenderServices.h"

namespace {

// Channel masks of a pixel's value 0xAARRGGBB.
const uint32_t kRed = 0x00FF0000u;
const uint32_t kGreen = 0x0000FF00u;
const uint32_t kBlue = 0x000000FFu;
const uint32_t kAlpha = 0xFF000000u;

// The weights add up to 256, so the shift by 8 brings the sum back to 0 to 255 and a grey keeps
// its value: 255 in all three gives 255 * 256 >> 8 = 255. The fraction is dropped, so pure red
// gives 19635 >> 8 = 76.
inline uint8_t Luma(const Pix32& p) {
  return static_cast<uint8_t>((77 * p.red + 150 * p.green + 29 * p.blue) >> 8);
}

// The larger value comes first, so the difference never goes below zero and fits the byte without
// wrapping.
inline uint8_t AbsDiff(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(a > b ? a - b : b - a);
}

// out[i] = f(row[i]) for n pixels.
template <typename F>
void Fill(unsigned char* out, const Pix32* row, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) out[i] = f(row[i]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

ChannelMixer::ChannelMixer(const PixWorld& inSource, const PixWorld& inDestination,
                           const PixWorld& inSelection, OutputChannelChoice choice)
    : source(&inSource),
      destination(&inDestination),
      selection(&inSelection),
      outputChoice(choice) {
  // The width comes from the destination and is the number of pixels every row routine handles.
  // This form makes no channel buffers; it serves the row copies and the restores, which need
  // none.
  const ShortRect box = inDestination.Box();
  width = box.right - box.left;
  if (width < 0) width = 0;
}

ChannelMixer::ChannelMixer(const PixWorld& inSource, const PixWorld& inDestination,
                           ChannelFrom red, ChannelFrom green, ChannelFrom blue, ChannelFrom alpha,
                           FilterType type)
    : source(&inSource),
      destination(&inDestination),
      selection(&inSource),
      redFrom(red),
      greenFrom(green),
      blueFrom(blue),
      alphaFrom(alpha),
      filterType(type) {
  const ShortRect box = inDestination.Box();
  width = box.right - box.left;
  if (width < 0) width = 0;
  // At least one byte is asked for, so that an empty destination does not look like a failed
  // allocation in the test of the pointers below.
  const int32_t n = width > 0 ? width : 1;
  // The buffers start as zeros. A channel whose ChannelFrom names nothing is never written by
  // MakeChannelBuffer, and so comes out as 0 and not as stray memory.
  redBuffer = reinterpret_cast<unsigned char*>(NewPtrClear(n));
  greenBuffer = reinterpret_cast<unsigned char*>(NewPtrClear(n));
  blueBuffer = reinterpret_cast<unsigned char*>(NewPtrClear(n));
  alphaBuffer = reinterpret_cast<unsigned char*>(NewPtrClear(n));
  // All four buffers or none: one missing makes the whole mixer invalid, and the destructor gives
  // back those that were had.
  valid = redBuffer != nullptr && greenBuffer != nullptr && blueBuffer != nullptr &&
                  alphaBuffer != nullptr
              ? 1
              : 0;
  // The fold rises and falls again: 0 gives 0, 127 and 128 both give 254, 255 gives 0. Both halves
  // yield even values up to 254, so each fits its byte.
  for (int32_t v = 0; v < 256; ++v)
    fold[v] = static_cast<unsigned char>(v < 128 ? 2 * v : 2 * (255 - v));
  // The row routine is taken only when a form other than the plain one was picked and the four
  // choices can be put into a plan. Otherwise ShiftChannels goes through the four buffers, which
  // are made in either case.
  if (kChannelShiftRows.Picked() != LaneForm::kPlain && MakeChannelShiftPlan(red, green, blue, alpha, plan))
    shiftRow = kChannelShiftRows.Pick();
}

// The caller has to stop on false. The alert is posted here, so it need not post one of its own; a
// null host only means that no alert is shown.
bool ChannelMixer::Ready(RenderServices* host) const {
  if (valid) return true;
  if (host != nullptr) host->PostMemoryAlert();
  return false;
}

ChannelMixer::~ChannelMixer() {
  DisposePtr(reinterpret_cast<Ptr>(redBuffer));
  DisposePtr(reinterpret_cast<Ptr>(greenBuffer));
  DisposePtr(reinterpret_cast<Ptr>(blueBuffer));
  DisposePtr(reinterpret_cast<Ptr>(alphaBuffer));
}

// ---------------------------------------------------------------------------
// The channel shift

namespace {
// out[i] = the byte of row[i] at bit `shift`, exclusive-or `flip`: sixteen
// pixels at a time, the rest one at a time.
void ChannelBytes(unsigned char* out, const Pix32* row, int32_t n, int32_t shift, uint8_t flip) {
  // The shift count sits in a register because it is known only at run time; the one loop then
  // serves all four channels.
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i low = _mm_set1_epi32(255);
  // Exclusive-or with 255 is the same as 255 minus the byte, so flip 255 gives the inverse channel
  // and flip 0 leaves it: 200 becomes 55.
  const __m128i x = _mm_set1_epi8(static_cast<char>(flip));
  int32_t i = 0;
  // The loop stops while fewer than sixteen pixels are left, so it neither reads past the row nor
  // writes past the buffer. Loads and stores are the unaligned kind, since row and buffer may
  // start anywhere.
  for (; i + 16 <= n; i += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(row + i);
    // Shift and mask leave a value of 0 to 255 in each 32-bit lane.
    const __m128i a = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p), count), low);
    const __m128i b = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 1), count), low);
    const __m128i c = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 2), count), low);
    const __m128i d = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 3), count), low);
    // Both packs saturate, but values up to 255 pass through them unchanged. The order a, b, c, d
    // is kept, so byte k belongs to pixel i + k.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(bytes, x));
  }
  // The cast drops the channels above the wanted byte. With the value 0x80402010, shift 16 and
  // flip 255: 0x8040 becomes 0x80BF, and the byte kept is 0xBF, which is 255 - 0x40.
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((row[i].Value() >> shift) ^ flip);
}

// out[i] = the luma of row[i] exclusive-or `flip`, sixteen pixels at a time.
void LumaBytes(unsigned char* out, const Pix32* row, int32_t n, uint8_t flip) {
  // The flip is applied after the luma is complete, so the inverse is 255 minus the rounded-down
  // luma, as in MakeChannelBufferPlain.
  const __m128i x = _mm_set1_epi8(static_cast<char>(flip));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(row + i);
    const __m128i a = LumaLanes(_mm_loadu_si128(p));
    const __m128i b = LumaLanes(_mm_loadu_si128(p + 1));
    const __m128i c = LumaLanes(_mm_loadu_si128(p + 2));
    const __m128i d = LumaLanes(_mm_loadu_si128(p + 3));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(bytes, x));
  }
  // The rest of the row goes through Luma. LumaLanes has to give the same values, or the last
  // pixels of a row would differ from those before them.
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(Luma(row[i]) ^ flip);
}
}  // namespace

void ChannelMixer::MakeChannelBuffer(unsigned char* out, const Pix32* row, ChannelFrom from) {
  // The single channels, the luma and their inverses: bit 16 red, 8 green,
  // 0 blue, 24 alpha.
  const int32_t n = width;
  // Sources that are one byte of the pixel or its luma, inverted or not, are done sixteen pixels
  // at a time.
  switch (from) {
    case kFromRed:
      ChannelBytes(out, row, n, 16, 0);
      return;
    case kFromGreen:
      ChannelBytes(out, row, n, 8, 0);
      return;
    case kFromBlue:
      ChannelBytes(out, row, n, 0, 0);
      return;
    case kFromAlpha:
      ChannelBytes(out, row, n, 24, 0);
      return;
    case kFromInverseRed:
      ChannelBytes(out, row, n, 16, 255);
      return;
    case kFromInverseGreen:
      ChannelBytes(out, row, n, 8, 255);
      return;
    case kFromInverseBlue:
      ChannelBytes(out, row, n, 0, 255);
      return;
    case kFromLuma:
      LumaBytes(out, row, n, 0);
      return;
    case kFromInverseLuma:
      LumaBytes(out, row, n, 255);
      return;
    default:
      // Here arrive the constant channels, the folded ones and values that name no channel.
      MakeChannelBufferPlain(out, row, from);
      return;
  }
}

// One pixel at a time, for every source the mixer knows. For those that MakeChannelBuffer handles
// itself the bytes are the same, so either routine can stand in for the other.
void ChannelMixer::MakeChannelBufferPlain(unsigned char* out, const Pix32* row, ChannelFrom from) {
  const int32_t n = width;
  const unsigned char* t = fold;
  switch (from) {
    case kFromRed:
      Fill(out, row, n, [](const Pix32& p) { return p.red; });
      break;
    case kFromGreen:
      Fill(out, row, n, [](const Pix32& p) { return p.green; });
      break;
    case kFromBlue:
      Fill(out, row, n, [](const Pix32& p) { return p.blue; });
      break;
    case kFromAlpha:
      Fill(out, row, n, [](const Pix32& p) { return p.alpha; });
      break;
    case kFromLuma:
      Fill(out, row, n, [](const Pix32& p) { return Luma(p); });
      break;
    case kFromFull:
      // The constants do not look at the row at all.
      std::memset(out, 255, static_cast<size_t>(n));
      break;
    case kFromEmpty:
      std::memset(out, 0, static_cast<size_t>(n));
      break;
    case kFromInverseRed:
      Fill(out, row, n, [](const Pix32& p) { return static_cast<uint8_t>(255 - p.red); });
      break;
    case kFromInverseGreen:
      Fill(out, row, n, [](const Pix32& p) { return static_cast<uint8_t>(255 - p.green); });
      break;
    case kFromInverseBlue:
      Fill(out, row, n, [](const Pix32& p) { return static_cast<uint8_t>(255 - p.blue); });
      break;
    case kFromInverseLuma:
      Fill(out, row, n, [](const Pix32& p) { return static_cast<uint8_t>(255 - Luma(p)); });
      break;
    case kFromFoldedRed:
      // The folded sources go through the table made in the constructor: a red of 200 gives 2 *
      // (255 - 200) = 110.
      Fill(out, row, n, [t](const Pix32& p) { return t[p.red]; });
      break;
    case kFromFoldedGreen:
      Fill(out, row, n, [t](const Pix32& p) { return t[p.green]; });
      break;
    case kFromFoldedBlue:
      Fill(out, row, n, [t](const Pix32& p) { return t[p.blue]; });
      break;
    case kFromFoldedLuma:
      Fill(out, row, n, [t](const Pix32& p) { return t[Luma(p)]; });
      break;
    default:
      // Names no channel: the buffer keeps what it holds.
      break;
  }
}

void ChannelMixer::ShiftChannels(const Pix32* src, Pix32* out) {
  // Without its buffers the mixer leaves the output row as it was.
  if (!valid) return;
  if (shiftRow != nullptr) {
    shiftRow(src, out, width, plan);
    return;
  }
  // All four buffers are filled before the first output pixel is written. On this path the output
  // row may therefore be the source row itself, and one channel may feed several others.
  MakeChannelBuffer(redBuffer, src, redFrom);
  MakeChannelBuffer(greenBuffer, src, greenFrom);
  MakeChannelBuffer(blueBuffer, src, blueFrom);
  MakeChannelBuffer(alphaBuffer, src, alphaFrom);
  for (int32_t i = 0; i < width; ++i) {
    Pix32 p;
    p.red = redBuffer[i];
    p.green = greenBuffer[i];
    p.blue = blueBuffer[i];
    p.alpha = alphaBuffer[i];
    out[i] = p;
  }
}

// ---------------------------------------------------------------------------
// Row copies

void ChannelMixer::CopyChannels(const Pix32* from, Pix32* to, uint32_t mask) const {
  // Bits outside the mask stay as they are in the target. With the red mask, 0xAABBCCDD taking
  // from 0x11223344 becomes 0xAA22CCDD. Both rows must hold width pixels.
  for (int32_t i = 0; i < width; ++i)
    to[i] = Pix32::FromValue((to[i].Value() & ~mask) | (from[i].Value() & mask));
}

// The names of these copies tell which channels are taken over; the rest of the target stays. A
// restore therefore calls the copy that names the channels the effect was not meant to change.
void ChannelMixer::CopyRed(const Pix32* from, Pix32* to) const { CopyChannels(from, to, kRed); }
void ChannelMixer::CopyGreen(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kGreen);
}
void ChannelMixer::CopyBlue(const Pix32* from, Pix32* to) const { CopyChannels(from, to, kBlue); }
void ChannelMixer::CopyAlpha(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kAlpha);
}
void ChannelMixer::CopyRG(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kRed | kGreen);
}
void ChannelMixer::CopyRB(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kRed | kBlue);
}
void ChannelMixer::CopyBG(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kBlue | kGreen);
}
void ChannelMixer::CopyGA(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kGreen | kAlpha);
}
void ChannelMixer::CopyBA(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kBlue | kAlpha);
}
void ChannelMixer::CopyRA(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kRed | kAlpha);
}
void ChannelMixer::CopyRGB(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kRed | kGreen | kBlue);
}
void ChannelMixer::CopyGBA(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kGreen | kBlue | kAlpha);
}
void ChannelMixer::CopyRBA(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kRed | kBlue | kAlpha);
}
void ChannelMixer::CopyRGA(const Pix32* from, Pix32* to) const {
  CopyChannels(from, to, kRed | kGreen | kAlpha);
}

void ChannelMixer::Difference(const Pix32* from, Pix32* to) const {
  // The target is both input and output, so a second run over the same row would give another
  // result. Alpha is left as the target has it.
  for (int32_t i = 0; i < width; ++i) {
    to[i].blue = AbsDiff(from[i].blue, to[i].blue);
    to[i].green = AbsDiff(from[i].green, to[i].green);
    to[i].red = AbsDiff(from[i].red, to[i].red);
  }
}

// ---------------------------------------------------------------------------
// Restores

bool ChannelMixer::CanWalk(bool withSelection) const {
  // Guards the row walks of both CopySource forms. The destination sets the number of rows and,
  // through the constructor, the width; the other images may be larger but not smaller.
  if (!source->HasPixels() || !destination->HasPixels()) return false;
  const int32_t rows = destination->Height();
  if (source->Width() < width || source->Height() < rows) return false;
  // The selection is looked at only when the caller will read it, so a missing one does not block
  // the plain restores.
  if (withSelection && (!selection->HasPixels() || selection->Width() < width ||
                        selection->Height() < rows))
    return false;
  return true;
}

// Runs after the effect has written the destination and puts the source back into the colour
// channels outside the output choice. Only the difference uses the chooser and the selection.
void ChannelMixer::CopySource(PixelChooser& chooser) {
  const bool difference = outputChoice == kOutputDifference;
  if (!CanWalk(difference)) return;
  // The chooser mixes rows of its own width.
  if (difference && (!chooser.buffersReady || chooser.width > width)) return;
  const int32_t rows = destination->Height();
  for (int32_t y = 0; y < rows; ++y) {
    const Pix32* from = source->RowAddress(y);
    Pix32* to = destination->RowAddress(y);
    // Each case copies the complement of its choice: for red output, blue and green come from the
    // source. The colour choices leave alpha as the effect wrote it; the alpha choice brings back
    // all three colours.
    switch (outputChoice) {
      case kOutputRed:
        CopyBG(from, to);
        break;
      case kOutputGreen:
        CopyRB(from, to);
        break;
      case kOutputBlue:
        CopyRG(from, to);
        break;
      case kOutputRedGreen:
        CopyBlue(from, to);
        break;
      case kOutputRedBlue:
        CopyGreen(from, to);
        break;
      case kOutputGreenBlue:
        CopyRed(from, to);
        break;
      case kOutputDifference:
        // The difference replaces the row first, because MixLine is then given that row to work on
        // together with the source and the selection.
        Difference(from, to);
        chooser.MixLine(from, to, selection->RowAddress(y), y);
        break;
      case kOutputAlpha:
        CopyRGB(from, to);
        break;
      default:
        // A choice without a case, such as kOutputRGB, ends the walk at the first row with nothing
        // changed.
        return;
    }
  }
}

// Unlike the other form, this one counts alpha among the channels to restore: a blur of red only
// takes green, blue and alpha from the source.
void ChannelMixer::CopySource(BlurChannels channels) {
  if (!CanWalk(false)) return;
  const int32_t rows = destination->Height();
  for (int32_t y = 0; y < rows; ++y) {
    const Pix32* from = source->RowAddress(y);
    Pix32* to = destination->RowAddress(y);
    switch (channels) {
      case kBlurRGB:
        CopyAlpha(from, to);
        break;
      case kBlurAlpha:
        CopyRGB(from, to);
        break;
      case kBlurRed:
        CopyGBA(from, to);
        break;
      case kBlurGreen:
        CopyRBA(from, to);
        break;
      case kBlurBlue:
        CopyRGA(from, to);
        break;
      case kBlurRedGreen:
        CopyBA(from, to);
        break;
      case kBlurRedBlue:
        CopyGA(from, to);
        break;
      case kBlurGreenBlue:
        CopyRA(from, to);
        break;
      default:
        // kBlurAll has no case, so it restores nothing.
        return;
    }
  }
}

// ---------------------------------------------------------------------------
// Back ends

void ChannelShift(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                  PcParms settings, float amount, ChannelFrom red, ChannelFrom green,
                  ChannelFrom blue, ChannelFrom alpha, unsigned char fieldRendering) {
  // Each object is tested before the next is made, and drawing starts only when all three are
  // ready. The source also serves as the selection.
  PixelChooser chooser(fieldRendering, settings, source);
  if (!chooser.Ready(host)) return;
  PixelFilter filter(source, destination, source, amount, 16, chooser, 0);
  if (!filter.Ready(host)) return;
  ChannelMixer mixer(source, destination, red, green, blue, alpha, 16);
  if (!mixer.Ready(host)) return;
  // The filter only borrows the mixer, which lives on this stack and is destroyed before the
  // filter. The pointer is good for the calls below and no longer.
  filter.mixer = &mixer;
  // A soft chooser or an amount above zero needs the blending pass; otherwise the pass without
  // blending is enough.
  if (chooser.isSoft || amount > 0.0f) {
    filter.DoitBlend(host);
  } else {
    filter.DoitnoBlend(host);
  }
}

namespace {

// Makes `work` a work image of the rectangle; false, leaving it empty, when its
// memory cannot be had. (Made in place: a copy of a world only views it.)
bool MakeWorkImage(std::optional<PixWorld>& work, const ShortRect& r) {
  try {
    work.emplace(r);
  } catch (const LException&) {
    work.reset();
    return false;
  } catch (const std::bad_alloc&) {
    work.reset();
    return false;
  }
  // A world can be made without an exception and still have no pixels; that counts as a failure
  // too.
  if (work->HasPixels()) return true;
  work.reset();
  return false;
}

// One box pass: a whole radius (a multiple of 256) as it is, else the next
// whole radius with the fraction as the outer taps' weight.
template <typename Whole, typename Fractional>
void BoxPass(int32_t radius, Whole whole, Fractional fractional) {
  // The low eight bits of the radius are its fraction. 512 calls whole(2); 640, two and a half
  // pixels, calls fractional(3, 128). A radius of 0 counts as whole.
  if ((radius & 255) == 0) {
    whole(radius >> 8);
  } else {
    fractional((radius >> 8) + 1, radius & 255);
  }
}

// The blur through a work image of the whole frame: across from the source
// into it, down out of it into the destination. False when it cannot be had.
bool BlurThroughFrame(const PixWorld& source, const PixWorld& destination,
                      int32_t horizontalRadius, int32_t verticalRadius) {
  std::optional<PixWorld> frame;
  // Nothing has been written at this point, so a failure leaves the destination untouched.
  if (!MakeWorkImage(frame, source.Box())) return false;
  const PixWorld& w = *frame;
  // The work image receives the result here and is the one read from in the second pass. By then
  // the source is no longer needed, so it does no harm if the destination shares its memory.
  BoxPass(
      horizontalRadius, [&](int32_t r) { w.HorizontalConvolution(source, r, nullptr); },
      [&](int32_t r, int32_t f) { w.HorizontalConvolution(source, r, f, nullptr); });
  BoxPass(
      verticalRadius, [&](int32_t r) { w.VerticalConvolution(destination, r, nullptr); },
      [&](int32_t r, int32_t f) { w.VerticalConvolution(destination, r, f, nullptr); });
  return true;
}

}  // namespace

void BlurSomePixels(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                    const PixWorld& selection, int32_t horizontalRadius, int32_t verticalRadius,
                    PcParms settings, float amount, unsigned char fieldRendering,
                    BlurChannels channels) {
  // The work image: sixteen columns of the frame's height (or as many rows
  // as one row of the frame needs). The blur goes across straight into the
  // destination and down in place through it, with the same bytes as a pass
  // into a work image of the whole frame and a pass out of it; a fresh
  // frame-sized block each frame would cost more than the blur. Memory that
  // cannot be had leaves the destination alone, with the memory alert.
  const ShortRect box = source.Box();
  const int32_t width = std::max(0, box.right - box.left);
  const int32_t height = std::max(0, box.bottom - box.top);
  // Rounded up to full rows of sixteen pixels: a need of 1000 pixels gives 63 rows, which hold
  // 1008.
  const int32_t rows = (BoxBlurWorkPixels(width, height) + 15) / 16;
  // The row count is narrowed to 16 bits for the rectangle below; a larger one would wrap.
  if (rows > 32767) return;  // no image has such a shape
  std::optional<PixWorld> work;
  if (!MakeWorkImage(work, ShortRect{0, 0, int16_t(rows), 16})) {
    if (host != nullptr) host->PostMemoryAlert();
    return;
  }

  PixelChooser chooser(fieldRendering, settings, source);
  if (!chooser.Ready(host)) return;
  // Made and tested before the blur, so that a failure here returns with the destination
  // unchanged. The filter is given the address of the work image, which is declared earlier and so
  // outlives it.
  PixelFilter filter(source, destination, selection, amount, 2, chooser,
                     channels == kBlurAlpha ? 1 : 0, &*work,
                     horizontalRadius, verticalRadius);
  if (!filter.Ready(host)) return;

  // With no blur in either direction the result is the source, so neither the filter nor the
  // channel restore has anything to add.
  if (horizontalRadius == 0 && verticalRadius == 0) {
    source.CopyTo(destination);
    return;
  }
  // On this thread. Images that share memory other than as one image go
  // through a work image of the whole frame.
  if (!BoxBlurInto(source, destination, horizontalRadius, verticalRadius,
                   reinterpret_cast<Pix32*>(work->GetBaseAddr())) &&
      !BlurThroughFrame(source, destination, horizontalRadius, verticalRadius)) {
    // Reached only when both ways have failed: the second is tried only after BoxBlurInto returns
    // false.
    if (host != nullptr) host->PostMemoryAlert();
    return;
  }

  // The destination holds the blurred image by now, and the filter's pass runs over it; the order
  // cannot be turned round.
  if (chooser.isSoft || amount > 0.0f) {
    filter.DoitBlend(host);
  } else {
    filter.DoitnoBlend(host);
  }
  // The restore comes last, since the blur has gone over whole pixels and the channels not asked
  // for must end up as in the source.
  if (channels != kBlurAll) {
    // The output choice only fills the constructor's parameter; the form of CopySource called here
    // goes by the channels alone.
    ChannelMixer restore(source, destination, selection, kOutputRGB);
    restore.CopySource(channels);
  }
}

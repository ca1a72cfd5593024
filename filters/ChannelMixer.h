// Rearranging and restoring the channels of an image, row by row: the channel
// shift (each output channel made from a chosen channel of the source pixel),
// the channel blur (a box blur whose unblurred channels are put back), and
// the channel restore of the colour back ends (the channels their output
// choice excludes come back from the source, or the result becomes its
// difference from the source).
//
// Both back ends drive the PixelFilter engine (kinds 16 and 2), which applies
// the chooser, the amount and the progress poll, on the calling thread.
#pragma once

#include <cstdint>

#include "ColorRows.h"
#include "FilterType.h"
#include "PcParms.h"
#include "PixWorld.h"
#include "PixelFilters.h"

class RenderServices;
class PixelChooser;

// What one output channel of the channel shift is made of, from the source
// pixel's R, G, B, A and Y = (77 R + 150 G + 29 B) >> 8. fold(v) is 2 v below
// 128 and 2 (255 - v) from 128 on.
enum ChannelFrom : unsigned char {
  kFromRed = 0,
  kFromGreen = 1,
  kFromBlue = 2,
  kFromAlpha = 3,
  kFromLuma = 4,
  kFromFull = 5,   // 255
  kFromEmpty = 6,  // 0
  kFromInverseRed = 7,
  kFromInverseGreen = 8,
  kFromInverseBlue = 9,
  kFromInverseLuma = 10,
  kFromFoldedRed = 11,
  kFromFoldedGreen = 12,
  kFromFoldedBlue = 13,
  kFromFoldedLuma = 14,
};

// Which channels the channel blur changes; the others come back from the
// source afterwards.
enum BlurChannels : unsigned char {
  kBlurAll = 0,
  kBlurRGB = 1,
  kBlurAlpha = 2,
  kBlurRed = 3,
  kBlurGreen = 4,
  kBlurBlue = 5,
  kBlurRedGreen = 6,
  kBlurRedBlue = 7,
  kBlurGreenBlue = 8,
};

class ChannelMixer {
 public:
  // The restore form: keeps the images and the choice; no buffers.
  ChannelMixer(const PixWorld& source, const PixWorld& destination, const PixWorld& selection,
               OutputChannelChoice choice);
  // The channel-shift form: the selection is the source; allocates the four
  // channel rows (valid when all four were had) and builds the fold table.
  // The rows start at 0, so a ChannelFrom above 14, which writes nothing,
  // gives 0.
  ChannelMixer(const PixWorld& source, const PixWorld& destination, ChannelFrom red,
               ChannelFrom green, ChannelFrom blue, ChannelFrom alpha, FilterType type);
  ~ChannelMixer();
  ChannelMixer(const ChannelMixer&) = delete;
  // The channel-shift form: whether it can run; when its channel rows could
  // not be had, the memory alert goes to the host (when there is one).
  bool Ready(RenderServices* host) const;
  ChannelMixer& operator=(const ChannelMixer&) = delete;

  // width bytes of out from the pixels of row, by `from`. The single
  // channels, the luma and their inverses go sixteen pixels at a time.
  void MakeChannelBuffer(unsigned char* out, const Pix32* row, ChannelFrom from);
  // The same one pixel at a time for every `from` (the reference of the
  // fast forms).
  void MakeChannelBufferPlain(unsigned char* out, const Pix32* row, ChannelFrom from);
  // One row of the channel shift into out (which may be the source row).
  // A shift of whole channels, inverses and constants goes by its plan in
  // the form picked when the mixer was made; the plain form, and every
  // shift with a luma or a fold, goes through the channel rows.
  void ShiftChannels(const Pix32* source, Pix32* out);
  // Applies outputChoice to every row of the destination.
  void CopySource(PixelChooser& chooser);
  // Puts back, on every row, the channels that the blur does not change.
  void CopySource(BlurChannels channels);

  unsigned char valid{};
  unsigned char* redBuffer{};
  unsigned char* greenBuffer{};
  unsigned char* blueBuffer{};
  unsigned char* alphaBuffer{};
  const PixWorld* source{};
  const PixWorld* destination{};
  const PixWorld* selection{};
  OutputChannelChoice outputChoice{kOutputRGB};
  ChannelFrom redFrom{kFromRed};
  ChannelFrom greenFrom{kFromGreen};
  ChannelFrom blueFrom{kFromBlue};
  ChannelFrom alphaFrom{kFromAlpha};
  int32_t width{};
  FilterType filterType{};
  unsigned char fold[256]{};
  ChannelShiftPlan plan;
  ChannelShiftRowForm shiftRow{};  // null: through the channel rows

 private:
  // Each copies exactly the named channels of width pixels from the first
  // row into the second.
  void CopyRed(const Pix32* from, Pix32* to) const;
  void CopyGreen(const Pix32* from, Pix32* to) const;
  void CopyBlue(const Pix32* from, Pix32* to) const;
  void CopyAlpha(const Pix32* from, Pix32* to) const;
  void CopyRG(const Pix32* from, Pix32* to) const;
  void CopyRB(const Pix32* from, Pix32* to) const;
  void CopyBG(const Pix32* from, Pix32* to) const;
  void CopyGA(const Pix32* from, Pix32* to) const;
  void CopyBA(const Pix32* from, Pix32* to) const;
  void CopyRA(const Pix32* from, Pix32* to) const;
  void CopyRGB(const Pix32* from, Pix32* to) const;
  void CopyGBA(const Pix32* from, Pix32* to) const;
  void CopyRBA(const Pix32* from, Pix32* to) const;
  void CopyRGA(const Pix32* from, Pix32* to) const;
  // Each colour channel of `to` becomes |from - to|; alpha stays.
  void Difference(const Pix32* from, Pix32* to) const;
  // Copies the bytes of `mask` (a pixel value, 0xFF per channel copied).
  void CopyChannels(const Pix32* from, Pix32* to, uint32_t mask) const;
  // The images have pixels and rows of width pixels for the destination's
  // rows.
  bool CanWalk(bool withSelection) const;
};

// The colour shift: every output channel of each selected pixel from the
// chosen channel of the source pixel, mixed in by the chooser (built from the
// source) and the amount (0..100, the share of the source mixed back).
void ChannelShift(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                  PcParms settings, float amount, ChannelFrom red, ChannelFrom green,
                  ChannelFrom blue, ChannelFrom alpha, unsigned char fieldRendering);

// The channel blur: a box blur of the source into the destination with radii
// in 24.8 (256 = one pixel; a fraction uses the fractional box of the next
// whole radius), kept to the selection and the amount, then the channels the
// blur does not change come back from the source. Both radii 0 copy the
// source. On the calling thread.
void BlurSomePixels(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                    const PixWorld& selection, int32_t horizontalRadius, int32_t verticalRadius,
                    PcParms settings, float amount, unsigned char fieldRendering,
                    BlurChannels channels);

// The back ends of the lookup-table colour filters.
#include "ColorCorrection.h"

#include "ChannelMixer.h"
#include "PixelChooser.h"
#include "SafeConvert.h"

namespace {

// The direct driver a back end uses when it does not blend.
enum class Direct { kRGB, kRGB3, kAlpha, kLookup3 };

// How one back end drives the engine.
struct Plan {
  int16_t kind;
  unsigned char alphaOnly;
  InputChannelChoice input;  // luma where the filter has no input choice
  unsigned char ignoreChooser;
  Direct direct;
  bool restore;  // the channel restore runs afterwards
  OutputChannelChoice choice;
};

// The sequence every back end shares: chooser, filter, set-up (tables and
// fields, told whether the blend driver runs), driver, channel restore.
template <typename SetUp>
void RunBackEnd(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                const PixWorld& selection, const PcParms& settings, float amount,
                unsigned char fieldRendering, const Plan& plan, SetUp setUp) {
  PixelChooser chooser(fieldRendering, settings, source);
  if (!chooser.Ready(host)) return;
  // The plain constructor leaves the input choice at luma, which is what the
  // back ends without an input choice give the one that takes it.
  PixelFilter filter(source, destination, selection, amount, plan.kind, chooser, plan.alphaOnly,
                     plan.input);
  if (!filter.Ready(host)) return;
  filter.ignoreChooser = plan.ignoreChooser;
  const bool blend = chooser.isSoft || amount > 0.0f;
  setUp(filter, blend);
  if (blend) {
    filter.DoitBlend(host);
  } else {
    switch (plan.direct) {
      case Direct::kRGB:
        filter.DoRGBLookup(host);
        break;
      case Direct::kRGB3:
        filter.DoRGBLookup3(host);
        break;
      case Direct::kAlpha:
        filter.DoAlphaLookup(host);
        break;
      case Direct::kLookup3:
        filter.DoLookup3(host);
        break;
    }
  }
  if (plan.restore) {
    ChannelMixer mixer(source, destination, selection, plan.choice);
    mixer.CopySource(chooser);
  }
}

// Brightness/contrast and levels: alpha only for choice 8, every pixel for
// choice 7, a restore for every choice but 0.
Plan LevelPlan(int16_t kind, OutputChannelChoice choice) {
  const bool alpha = choice == kOutputAlpha;
  return Plan{kind,
              static_cast<unsigned char>(alpha ? 1 : 0),
              kInputLuma,
              static_cast<unsigned char>(choice == kOutputDifference ? 1 : 0),
              alpha ? Direct::kAlpha : Direct::kRGB,
              choice != kOutputRGB,
              choice};
}

// Tint and tritone: the input choice indexes the tables; no alpha-only form,
// so choice 8 restores nothing.
Plan GradientPlan(int16_t kind, InputChannelChoice input, OutputChannelChoice choice) {
  return Plan{kind,
              0,
              input,
              static_cast<unsigned char>(choice == kOutputDifference ? 1 : 0),
              Direct::kLookup3,
              choice != kOutputRGB && choice != kOutputAlpha,
              choice};
}

}  // namespace

void BrightnessContrast(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                        const PixWorld& selection, PcParms settings, float amount,
                        float brightness, float contrast, OutputChannelChoice choice,
                        unsigned char fieldRendering) {
  RunBackEnd(host, source, destination, selection, settings, amount, fieldRendering,
             LevelPlan(10, choice),
             [&](PixelFilter& f, bool) { f.MakeBCLookup(brightness, contrast); });
}

void LevelsGamma(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                 const PixWorld& selection, PcParms settings, float amount, float inLow,
                 float inHigh, float gamma, float outLow, float outHigh,
                 OutputChannelChoice choice, unsigned char fieldRendering) {
  RunBackEnd(host, source, destination, selection, settings, amount, fieldRendering,
             LevelPlan(14, choice),
             [&](PixelFilter& f, bool) { f.MakeLGLookup(inLow, inHigh, gamma, outLow, outHigh); });
}

void ColorCorrect(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                  const PixWorld& selection, PcParms settings, float amount, float red,
                  float green, float blue, ColorCorrectionMode mode,
                  unsigned char fieldRendering) {
  const Plan plan{11, 0, kInputLuma, 0, Direct::kRGB3, false, kOutputRGB};
  RunBackEnd(host, source, destination, selection, settings, amount, fieldRendering, plan,
             [&](PixelFilter& f, bool blend) {
               f.correctionMode = mode;
               if (mode != kCorrectOffset) {
                 f.MakeCCLookup(red, green, blue, mode);
                 return;
               }
               const int32_t offsets[3] = {TruncToInt32(red), TruncToInt32(green),
                                           TruncToInt32(blue)};
               if (blend) {
                 // Kind 11 adds them to each line.
                 f.offsets[0] = offsets[2];
                 f.offsets[1] = offsets[1];
                 f.offsets[2] = offsets[0];
                 f.offsets[3] = 0;
                 return;
               }
               // Without blending the direct driver adds them through tables:
               // entry v = v + offset held within 0..255.
               for (int32_t c = 0; c < 3; ++c) {
                 const int64_t o = offsets[c];
                 for (int32_t v = 0; v < 256; ++v) {
                   const int64_t r = v + o;
                   f.tables[c][v] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
                 }
               }
             });
}

void Tint(RenderServices* host, const PixWorld& source, const PixWorld& destination,
          const PixWorld& selection, PcParms settings, float amount, Pix32 colour1,
          Pix32 colour2, float repeat, ColorLoopMode loop, InputChannelChoice input,
          OutputChannelChoice choice, unsigned char fieldRendering) {
  RunBackEnd(host, source, destination, selection, settings, amount, fieldRendering,
             GradientPlan(12, input, choice),
             [&](PixelFilter& f, bool) { f.MakeTintLookup(colour1, colour2, repeat, loop); });
}

void Tritone(RenderServices* host, const PixWorld& source, const PixWorld& destination,
             const PixWorld& selection, PcParms settings, float amount, Pix32 colour1,
             Pix32 colour2, Pix32 colour3, float middle, float repeat, ColorLoopMode loop,
             InputChannelChoice input, OutputChannelChoice choice,
             unsigned char fieldRendering) {
  RunBackEnd(host, source, destination, selection, settings, amount, fieldRendering,
             GradientPlan(13, input, choice), [&](PixelFilter& f, bool) {
               f.MakeTritoneLookup(colour1, colour2, colour3, middle, repeat, loop);
             });
}

void BrightnessContrastLevels(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                              const PixWorld& selection, PcParms settings, float amount,
                              float brightness, float contrast, float outLow, float outHigh,
                              unsigned char fieldRendering) {
  const Plan plan{8, 0, kInputLuma, 0, Direct::kRGB, false, kOutputRGB};
  RunBackEnd(host, source, destination, selection, settings, amount, fieldRendering, plan,
             [&](PixelFilter& f, bool) {
               f.MakeMultiLookup(brightness, contrast, outLow, outHigh);
             });
}

/*
 * Renders frames of an effect through RexEditFunctionControl and returns them as PixWorld images.
 * Frames and Frame both go through Render, which hands over the settings, renders frame after
 * frame with one reused call record, then passes a null block once the frames are done. Untouched
 * supplies the reference bytes that each output is compared with. SourcePicture and
 * AsTheExportWritesIt take pictures through the same YUY2 conversions, so that they can be
 * compared with rendered frames.
 */
#include "ExportFrames.h"

#include "RenderCalls.h"
#include "RexEditHost.h"
#include "SamplePictures.h"
#include "YUV.h"

namespace ExportFrames {

std::vector<uint8_t> Untouched(const std::vector<uint8_t>& yuy2, int32_t width, int32_t height) {
  // YUY2 takes two bytes a pixel, hence the stride of width * 2: 1440 bytes for a row of 720.
  PixWorld image;
  YUY2toRGBQ(image, width, height, yuy2.data(), width * 2);
  std::vector<uint8_t> bytes(yuy2.size());
  RGBQtoYUY2(image, width, height, bytes.data(), width * 2);
  return bytes;
}

namespace {

// Frames `from` to end - 1, as Frames renders them.
std::vector<std::unique_ptr<PixWorld>> Render(const std::vector<uint8_t>& settings, const Record& record,
                                              int32_t fieldType, int32_t duration, int32_t from, int32_t end,
                                              std::string& error, std::vector<Picture>* pictures) {
  // Both results are emptied or fresh before anything can fail, so a refusal leaves no entries of
  // an earlier run in `pictures`.
  std::vector<std::unique_ptr<PixWorld>> frames;
  if (pictures != nullptr) pictures->clear();
  std::vector<uint8_t> block = UserDataBlock(settings);
  if (RexEditFunctionControl(0, 12, block.data()) != 1) {
    error = "the export refuses the settings";
    return frames;
  }
  const int16_t width = record.width, height = record.height;
  YUY2RenderCall call(width, height, fieldType, 0, YUY2Picture(SamplePictures::PaintFirst, width, height),
                      YUY2Picture(SamplePictures::PaintSecond, width, height));
  // A frame that shows a source untouched is its bytes read into an image
  // and written back.
  const std::vector<uint8_t> first = Untouched(call.a, width, height), second = Untouched(call.b, width, height);
  call.record.aspectA = record.aspectA;
  call.record.aspectB = record.aspectB;
  call.record.duration = duration;
  for (int32_t n = from; n < end; ++n) {
    call.record.frame = n;
    // A failure drops the frames already rendered, so the caller gets the whole range or nothing.
    // It breaks instead of returning so that the closing command 12 below still runs.
    if (call.RenderThrough(RexEditFunctionControl) != 1) {
      error = "the export answers 0 for frame " + std::to_string(n);
      frames.clear();
      if (pictures != nullptr) pictures->clear();
      break;
    }
    // Entry k belongs to frame from + k, in step with `frames`. Should both sources give the same
    // bytes, kFirst wins.
    if (pictures != nullptr)
      pictures->push_back(call.out == first ? kFirst : call.out == second ? kSecond : kNeither);
    // The box is top, left, bottom, right, so height comes before width.
    auto frame = std::make_unique<PixWorld>(ShortRect{0, 0, height, width});
    YUY2toRGBQ(*frame, width, height, call.out.data(), width * 2);
    frames.push_back(std::move(frame));
  }
  RexEditFunctionControl(0, 12, nullptr);
  return frames;
}

}  // namespace

std::vector<std::unique_ptr<PixWorld>> Frames(const std::vector<uint8_t>& settings, const Record& record,
                                              int32_t fieldType, int32_t duration, int32_t count,
                                              std::string& error, std::vector<Picture>* pictures) {
  return Render(settings, record, fieldType, duration, 0, count, error, pictures);
}

std::unique_ptr<PixWorld> Frame(const std::vector<uint8_t>& settings, const Record& record, int32_t duration,
                                int32_t frame, std::string& error) {
  // The range holds one frame, so the result has one image, or none after a failure.
  auto frames = Render(settings, record, 0, duration, frame, frame + 1, error, nullptr);
  return frames.empty() ? nullptr : std::move(frames[0]);
}

std::unique_ptr<PixWorld> SourcePicture(void (*paint)(const PixWorld&), const Record& record) {
  const std::vector<uint8_t> yuy2 = YUY2Picture(paint, record.width, record.height);
  auto image = std::make_unique<PixWorld>();
  YUY2toRGBQ(*image, record.width, record.height, yuy2.data(), record.width * 2);
  return image;
}

std::unique_ptr<PixWorld> AsTheExportWritesIt(const PixWorld& frame) {
  const int32_t width = frame.Width(), height = frame.Height();
  // Widening before multiplying keeps the byte count in size_t; 720 x 480 needs 691200 bytes.
  std::vector<uint8_t> yuy2(size_t(width) * 2 * size_t(height));
  RGBQtoYUY2(frame, width, height, yuy2.data(), width * 2);
  auto image = std::make_unique<PixWorld>();
  YUY2toRGBQ(*image, width, height, yuy2.data(), width * 2);
  return image;
}

}  // namespace ExportFrames

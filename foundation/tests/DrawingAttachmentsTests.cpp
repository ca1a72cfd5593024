/*
 * Builds the erase and border attachments from hand-written object data, runs them through a host
 * and inspects the pixels of a small bitmap port. Bytes chains the fields in stream order, and the
 * fixture makes its host the default attachable, so that whatever Build constructs attaches itself
 * there. The tests also check that the port's colours and pen come back after drawing and that cut
 * data leaves no attachment behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DrawingAttachments.h"
#include "LException.h"
#include "LStream.h"
#include "PortFixtures.h"
#include "Thrown.h"

namespace {
// Writes the big-endian object data of an attachment.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& I32(int32_t v) {
    // Shifts by 24, 16, 8 and 0, so the highest byte goes first: 811 becomes 00 00 03 2B.
    for (int s = 24; s >= 0; s -= 8) data.push_back(uint8_t(uint32_t(v) >> s));
    return *this;
  }
  Bytes& I16(int v) {
    data.push_back(uint8_t(uint16_t(v) >> 8));
    data.push_back(uint8_t(v));
    return *this;
  }
  Bytes& U8(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  // Message, execute-host byte, host-owns byte.
  Bytes& Header(int32_t message) { return I32(message).U8(1).U8(1); }
  Bytes& Color(uint16_t r, uint16_t g, uint16_t b) { return I16(r).I16(g).I16(b); }
};

class DrawingAttachments : public ::testing::Test {
 protected:
  DrawingAttachments() : port(30, 30) { LAttachable::SetDefaultAttachable(&host); }
  // The default is cleared while the host still exists, since members are destroyed after this
  // body.
  ~DrawingAttachments() override { LAttachable::SetDefaultAttachable(nullptr); }

  // The object belongs to the host, because Header sets the host-owns byte, so callers must not
  // delete the pointer they get. The stream lasts only for the constructor call.
  template <typename T>
  T* Build(Bytes& b) {
    LDataStream stream(b.data.data(), int32_t(b.data.size()));
    return new T(&stream);
  }

  BitmapPort port;
  LAttachable host;
};
}  // namespace

TEST_F(DrawingAttachments, ColorEraseFillsTheFrameWithItsBackground) {
  Bytes b;
  b.Header(kMsgAny).Color(0xFFFF, 0, 0).Color(0x1234, 0x5678, 0x9ABC);
  LColorEraseAttachment* erase = Build<LColorEraseAttachment>(b);
  // The data says kMsgAny, but the attachment replaces it with the before-draw message.
  EXPECT_EQ(erase->GetMessage(), kMsgBeforeDraw);
  EXPECT_EQ(erase->GetOwnerHost(), &host);

  RGBColor fore = Rgb8(1, 2, 3), back = Rgb8(4, 5, 6);
  RGBForeColor(&fore);
  RGBBackColor(&back);
  // A Rect lists top, left, bottom, right, so this one is 20 wide and 10 high, 200 pixels. The
  // colour's high bytes 12, 56 and 9A give the pixel value counted below.
  Rect frame{5, 5, 15, 25};
  EXPECT_TRUE(host.ExecuteAttachments(810, &frame));  // another message: nothing
  EXPECT_EQ(port.CountAll(0x12569A), 0);
  EXPECT_TRUE(host.ExecuteAttachments(kMsgBeforeDraw, &frame));
  EXPECT_EQ(port.CountAll(0x12569A), 200);
  EXPECT_EQ(port.Count(0x12569A, 5, 5, 25, 15), 200);
  RGBColor got{};
  GetForeColor(&got);
  EXPECT_EQ(got.red, fore.red);
  GetBackColor(&got);
  EXPECT_EQ(got.blue, back.blue);
}

TEST_F(DrawingAttachments, BorderFramesWithItsPenAndRestoresThePort) {
  Bytes b;
  b.Header(999).I16(2).I16(3).I16(PS_SOLID).I16(0).Color(0x00FF, 0xFF00, 0x0000).Color(0, 0, 0xFFFF);
  LBorderAttachment* border = Build<LBorderAttachment>(b);
  EXPECT_EQ(border->GetMessage(), kMsgBeforeDraw);

  PenSize(1, 1);
  LOGPEN before{};
  GetPenState(&before);
  RGBColor back = Rgb8(9, 9, 9);
  RGBBackColor(&back);
  Rect frame{5, 5, 25, 25};
  EXPECT_TRUE(host.ExecuteAttachments(999, &frame));
  // The 999 read from the data was replaced too, so sending it draws nothing.
  EXPECT_EQ(port.CountAll(0x00FF00), 0);
  EXPECT_TRUE(host.ExecuteAttachments(kMsgBeforeDraw, &frame));
  // The pen colour comes from the high bytes: (0x00, 0xFF, 0x00). The
  // system draws a pen 3 wide centred on the outline.
  for (int x = 4; x <= 6; ++x) EXPECT_EQ(port.Pixel(x, 15), 0x00FF00u) << x;
  // Columns 3 and 7 bound the line on both sides, and the point at 15 shows that the inside is not
  // filled.
  EXPECT_EQ(port.Pixel(3, 15), 0xFFFFFFu);
  EXPECT_EQ(port.Pixel(7, 15), 0xFFFFFFu);
  EXPECT_EQ(port.Pixel(15, 15), 0xFFFFFFu);

  LOGPEN after{};
  GetPenState(&after);
  EXPECT_EQ(after.lopnWidth.x, before.lopnWidth.x);
  EXPECT_EQ(after.lopnColor, before.lopnColor);
  EXPECT_EQ(after.lopnStyle, before.lopnStyle);
  RGBColor got{};
  GetBackColor(&got);
  EXPECT_EQ(got.red, back.red);
  GetForeColor(&got);
  // The pen's green was full, so a zero here shows that its colour did not stay behind as the
  // foreground.
  EXPECT_EQ(got.green, 0);
}

TEST_F(DrawingAttachments, NullPenBorderDrawsNothing) {
  Bytes b;
  b.Header(kMsgBeforeDraw).I16(1).I16(1).I16(PS_NULL).I16(0).Color(0, 0, 0).Color(0, 0, 0);
  Build<LBorderAttachment>(b);
  Rect frame{0, 0, 30, 30};
  host.ExecuteAttachments(kMsgBeforeDraw, &frame);
  // All 30 x 30 pixels are still white; a black line would have lowered the count.
  EXPECT_EQ(port.CountAll(0xFFFFFF), 900);
}

TEST_F(DrawingAttachments, TruncatedDataThrowsAndLeavesTheHostClean) {
  Bytes erase;
  // The header and first colour are complete, but the second colour has 2 of its 6 bytes.
  erase.Header(kMsgBeforeDraw).Color(1, 2, 3).I16(4);
  EXPECT_EQ(ThrownCode([&] { Build<LColorEraseAttachment>(erase); }), -19);  // read past the end
  Bytes border;
  border.Header(kMsgBeforeDraw).I16(1).I16(1).I16(0);
  EXPECT_EQ(ThrownCode([&] { Build<LBorderAttachment>(border); }), -19);
  const TArray<LAttachment*>* list = host.GetAttachmentsList();
  // The header was whole, so the failure comes after the base part was read. A half-built
  // attachment left in the list would be a dangling pointer. The list itself may not have been
  // created.
  EXPECT_TRUE(list == nullptr || list->GetCount() == 0);
}

// Media, their registration and references, and the channels that show them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "BaseMedia.h"
#include "Captured.h"
#include "Channel.h"
#include "ChannelList.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "IconsAndPictures.h"
#include "ImageFile.h"
#include "KeyFrameList.h"
#include "MaskChannel.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"
#include "Vectors.h"

namespace {

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::Written;

constexpr uint16_t kLinearKind = 5;

std::string Name(RenderTreeNode* node) {
  Str255 name;
  node->GetNameStr(name);
  return std::string(reinterpret_cast<const char*>(name) + 1, name[0]);
}

void Key(KeyFrameList* keys, uint32_t id, float value) {
  for (int32_t k = 1; k <= keys->GetCount(); ++k) {
    keys->SetParameterInterpolation(k, id, kLinearKind);
    keys->GetFrameRef(k)->SetParamValue(id, ParameterValue(value));
  }
}

// A movie reader that fills the world with its current frame number in red.
struct MovieLog {
  static int32_t& LastPart() {
    static int32_t part = -1;
    return part;
  }
};
class TestMovieReader : public VideoFile {
 public:
  TestMovieReader(float fps, bool fields) : VideoFile(fps, fields) {}
  OSErr DrawInto(XGWorld* world) override {
    MovieLog::LastPart() = mPart;
    PixWorld* w = static_cast<PixWorld*>(world);
    if (!w->Size(ShortRect{0, 0, 2, 4})) return memFullErr;
    w->Fill(w->GetBounds(), Pix32(255, uint8_t(mPart), 0, 0));
    return noErr;
  }
  OSErr GetError() const override { return noErr; }
  bool Loaded() const override { return true; }
  int32_t GetDuration() override { return 100; }
};
VideoFile* MakeTestReader(FileDescriptor&, float fps, bool fields) { return new TestMovieReader(fps, fields); }

class MediaTest : public ::testing::Test {
 protected:
  MediaTest() : context(&host, false) {
    host.InitTotal(30);
    host.SetFrameSize(8, 4);
    Captured::Clear();
  }
  ~MediaTest() override {
    MovieFile::sMakeReader = nullptr;
    Captured::Clear();
  }
  int32_t CountMedia() const {
    int32_t n = 0;
    for (BaseMedia* m = context.GetMediaFirst(); m != nullptr; m = m->GetNext()) ++n;
    return n;
  }
  BaseMedia* ReadMedium(const Bytes& bytes, int32_t* consumed = nullptr) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    BaseMedia* m = BaseMedia::CreateFrom(&context, in);
    if (consumed != nullptr) *consumed = in.GetPosition();
    return m;
  }

  TestHost host;
  EffectContext context;
};

TEST_F(MediaTest, AHostSourceWritesItsRecordAndLimitsItsIndexToTheLastSource) {
  HostMedia second(&context, 1, kMakeOpaque);
  EXPECT_EQ(Written([&](Stream& s) { second.Write(s); }), (Bytes{0x03, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01}));
  // Index 5 read on a two-source host gives the second source.
  BaseMedia* read = ReadMedium(TrackDoubles::HostMediumRecord(5));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(static_cast<HostMedia*>(read)->GetSourceIndex(), 1);
  EXPECT_EQ(read->GetIndex(), 4);
  // Type byte 9 makes index 6, limited at once.
  std::unique_ptr<BaseMedia> nine(BaseMedia::Create(&context, 9, kMakeOpaque));
  EXPECT_EQ(static_cast<HostMedia*>(nine.get())->GetSourceIndex(), 1);
  Str255 name;
  read->GetNameStr(name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name) + 1, name[0]), "Video 2");
}

TEST_F(MediaTest, CreateFromAStreamInErrorReadsNothing) {
  const Bytes record = TrackDoubles::HostMediumRecord(0);
  StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
  int32_t value = 0;
  in >> value >> value >> value;  // past the end
  const int32_t at = in.GetPosition();
  ASSERT_NE(in.GetError(), noErr);
  EXPECT_EQ(BaseMedia::CreateFrom(&context, in), nullptr);
  EXPECT_EQ(in.GetPosition(), at);
}

TEST_F(MediaTest, EqualMediaAreSharedAndTheirReferencesCounted) {
  const int32_t before = CountMedia();
  BaseMedia* a = ReadMedium(TrackDoubles::HostMediumRecord(1));
  BaseMedia* b = ReadMedium(TrackDoubles::HostMediumRecord(1));
  EXPECT_EQ(a, b);
  EXPECT_EQ(CountMedia(), before + 1);
  // Another key type is another medium.
  BaseMedia* keyed = ReadMedium(TrackDoubles::HostMediumRecord(1, kInvertAlpha));
  EXPECT_NE(keyed, a);
  // A colour that differs only in alpha is another medium.
  BaseMedia* red = BaseMedia::Register(new SolidColorMedia(&context, Pix32(255, 200, 0, 0)));
  BaseMedia* clear = BaseMedia::Register(new SolidColorMedia(&context, Pix32(0, 200, 0, 0)));
  EXPECT_NE(red, clear);
  EXPECT_EQ(BaseMedia::Register(new SolidColorMedia(&context, Pix32(255, 200, 0, 0))), red);
  EXPECT_EQ(CountMedia(), before + 4);
  // References: the pixels stay while one is held.
  EXPECT_EQ(BaseMedia::AddRef(red), 1);
  EXPECT_EQ(BaseMedia::AddRef(red), 2);
  EXPECT_TRUE(red->GetPixMap().HasPixels());
  EXPECT_EQ(BaseMedia::RemoveRef(red), 1);
  EXPECT_TRUE(red->PixMapOwner::GetPixMap().HasPixels());
  EXPECT_EQ(BaseMedia::RemoveRef(red), 0);
  EXPECT_FALSE(red->PixMapOwner::GetPixMap().HasPixels());
  EXPECT_EQ(CountMedia(), before + 4);
  EXPECT_EQ(BaseMedia::AddRef(nullptr), 0);
  EXPECT_EQ(BaseMedia::RemoveRef(nullptr), 0);
}

// Two media on one source with different key types key their own copies;
// the host's frame keeps its alpha.
TEST_F(MediaTest, HostMediaKeyTheirOwnCopyOfTheSource) {
  PixWorld source(ShortRect{0, 0, 4, 8});
  source.Fill(source.GetBounds(), Pix32(77, 10, 20, 30));
  host.SetSource(0, source);
  BaseMedia* opaque = BaseMedia::Register(new HostMedia(&context, 0, kMakeOpaque));
  BaseMedia* inverted = BaseMedia::Register(new HostMedia(&context, 0, kInvertAlpha));
  BaseMedia* kept = BaseMedia::Register(new HostMedia(&context, 0, kKeepAlpha));
  ASSERT_NE(opaque, inverted);
  EXPECT_EQ(opaque->GetPixMap().RowAddress(1)[2].alpha, 255);
  EXPECT_EQ(inverted->GetPixMap().RowAddress(1)[2].alpha, 255 - 77);
  EXPECT_EQ(kept->GetPixMap().RowAddress(1)[2].alpha, 77);
  EXPECT_EQ(kept->GetPixMap().RowAddress(1)[2].red, 10);
  EXPECT_EQ(source.RowAddress(1)[2].alpha, 77);
  EXPECT_NE(opaque->GetPixMap().GetBaseAddr(), source.GetBaseAddr());
  // A second load keys from the source again, not from the keyed copy.
  inverted->ResizeFrame();
  EXPECT_EQ(inverted->GetPixMap().RowAddress(0)[0].alpha, 255 - 77);
}

// An opaque medium over a source whose every alpha is 255 already shows the
// source's own pixels (there is nothing to key). Loaded again (a new key
// type) over a source with other alphas, or in set-up, it makes a frame of
// its own, never in the pixels it showed: the first source stays as it was.
TEST_F(MediaTest, AnOpaqueMediumShowsAnOpaqueSourceAndCopiesAnyOther) {
  PixWorld opaqueSource(ShortRect{0, 0, 4, 8});
  opaqueSource.Fill(opaqueSource.GetBounds(), Pix32(255, 10, 20, 30));
  opaqueSource.RowAddress(3)[7] = Pix32(255, 1, 2, 3);
  PixWorld keyedSource(ShortRect{0, 0, 4, 8});
  keyedSource.Fill(keyedSource.GetBounds(), Pix32(255, 40, 50, 60));
  keyedSource.RowAddress(3)[7] = Pix32(254, 4, 5, 6);  // one alpha short of 255, at the last pixel
  auto expectFirstSourceAsItWas = [&] {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(opaqueSource.RowAddress(y)[x], y == 3 && x == 7 ? Pix32(255, 1, 2, 3) : Pix32(255, 10, 20, 30))
            << y << ", " << x;
  };
  host.SetSource(0, opaqueSource);
  HostMedia medium(&context, 0, kMakeOpaque);
  EXPECT_EQ(medium.GetPixMap().GetBaseAddr(), opaqueSource.GetBaseAddr());
  EXPECT_EQ(medium.GetPixMap().RowAddress(3)[7], Pix32(255, 1, 2, 3));

  host.SetSource(0, keyedSource);
  medium.SetKeyType(kKeepAlpha);
  const PixWorld& copied = medium.GetPixMap();
  ASSERT_TRUE(copied.HasPixels());
  EXPECT_NE(copied.GetBaseAddr(), keyedSource.GetBaseAddr());
  EXPECT_NE(copied.GetBaseAddr(), opaqueSource.GetBaseAddr());
  EXPECT_EQ(copied.RowAddress(3)[7], Pix32(254, 4, 5, 6));
  expectFirstSourceAsItWas();

  host.SetSource(0, opaqueSource);
  medium.SetKeyType(kMakeOpaque);
  EXPECT_EQ(medium.GetPixMap().GetBaseAddr(), opaqueSource.GetBaseAddr());
  host.SetRequest(TestHost::kSetUp);
  host.GetPrefs().sourceImageMode = 0;
  medium.SetKeyType(kKeepAlpha);
  ASSERT_TRUE(medium.GetPixMap().HasPixels());
  EXPECT_NE(medium.GetPixMap().GetBaseAddr(), opaqueSource.GetBaseAddr());
  expectFirstSourceAsItWas();
}

// A host that knows a source's alphas all 255 is taken at its word: the
// opaque medium shows that source without looking through it (here one
// alpha is short, which the look would find), and copies it, alphas made
// 255, where the host does not know; a medium that keeps the alphas copies
// it either way.
TEST_F(MediaTest, AnOpaqueMediumShowsASourceTheHostKnowsOpaqueWithoutLooking) {
  PixWorld source(ShortRect{0, 0, 4, 8});
  source.Fill(source.GetBounds(), Pix32(255, 10, 20, 30));
  source.RowAddress(2)[6] = Pix32(254, 4, 5, 6);
  host.SetSource(0, source);
  const struct {
    bool known;
    UseAlpha key;
    bool shown;
    uint8_t alpha;  // of pixel (2, 6) in the medium's frame
  } cases[] = {{true, kMakeOpaque, true, 254}, {false, kMakeOpaque, false, 255}, {true, kKeepAlpha, false, 254}};
  for (const auto& c : cases) {
    host.SetSourceOpaque(0, c.known);
    HostMedia medium(&context, 0, c.key);
    const PixWorld& frame = medium.GetPixMap();
    ASSERT_TRUE(frame.HasPixels()) << c.known << " " << int(c.key);
    EXPECT_EQ(frame.GetBaseAddr() == source.GetBaseAddr(), c.shown) << c.known << " " << int(c.key);
    EXPECT_EQ(frame.RowAddress(2)[6], Pix32(c.alpha, 4, 5, 6)) << c.known << " " << int(c.key);
    EXPECT_EQ(source.RowAddress(2)[6], Pix32(254, 4, 5, 6));
  }
}

// A medium showing the host's opaque source and given a new key type over
// that same source keys a frame of its own: the host's pixels keep their
// alphas whichever key follows, and the opaque key shows them again.
TEST_F(MediaTest, AMediumShowingTheSourceKeysAnotherTypeIntoItsOwnFrame) {
  PixWorld source(ShortRect{0, 0, 4, 8});
  source.Fill(source.GetBounds(), Pix32(255, 10, 20, 30));
  host.SetSource(0, source);
  HostMedia medium(&context, 0, kMakeOpaque);
  ASSERT_EQ(medium.GetPixMap().GetBaseAddr(), source.GetBaseAddr());
  const struct {
    UseAlpha key;
    uint8_t alpha;
    bool shown;
  } cases[] = {{kInvertAlpha, 0, false}, {kMakeOpaque, 255, true}, {kKeepAlpha, 255, false}, {kMakeOpaque, 255, true}};
  for (const auto& c : cases) {
    medium.SetKeyType(c.key);
    const PixWorld& frame = medium.GetPixMap();
    ASSERT_TRUE(frame.HasPixels()) << int(c.key);
    EXPECT_EQ(frame.GetBaseAddr() == source.GetBaseAddr(), c.shown) << int(c.key);
    EXPECT_EQ(frame.RowAddress(2)[5], Pix32(c.alpha, 10, 20, 30)) << int(c.key);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(source.RowAddress(y)[x], Pix32(255, 10, 20, 30)) << int(c.key) << ": " << y << ", " << x;
  }
}

// A host that answers with a world it made for the call (its callback drew
// into it) gives pixels that go with that world: an opaque medium keeps a
// copy, which still holds the picture once the freed frame-sized block is
// handed out again and painted over.
TEST_F(MediaTest, AnOpaqueAnswerInAWorldMadeForItIsCopied) {
  class MadeWorldHost : public TestHost {
   public:
    void GetSource(int16_t, PixWorld& world) override {
      if (world.Size(ShortRect{0, 0, 480, 720})) world.Fill(world.GetBounds(), Pix32(255, 10, 20, 30));
    }
  } made;
  made.SetFrameSize(720, 480);
  EffectContext own(&made, false);
  HostMedia medium(&own, 0, kMakeOpaque);
  const PixWorld& frame = medium.GetPixMap();
  ASSERT_TRUE(frame.HasPixels());
  PixWorld later(ShortRect{0, 0, 480, 720}, UnclearedPixels());
  later.Fill(later.GetBounds(), Pix32(0, 1, 2, 3));
  for (const auto& at : {std::pair<int32_t, int32_t>{0, 0}, {239, 360}, {479, 719}})
    EXPECT_EQ(frame.RowAddress(at.first)[at.second], Pix32(255, 10, 20, 30)) << at.first << ", " << at.second;
  EXPECT_TRUE(made.GetAlerts().empty());
}

TEST_F(MediaTest, ProxyPicturesInSetUpAreOpaqueForEverySource) {
  host.SetRequest(TestHost::kSetUp);
  host.GetPrefs().sourceImageMode = 0;
  host.SetNumSources(99);
  for (uint16_t index : {0, 1, 2, 50}) {
    HostMedia m(&context, index, kInvertAlpha);
    const PixWorld& frame = m.GetPixMap();
    ASSERT_TRUE(frame.HasPixels()) << index;
    EXPECT_EQ(frame.Box().right, 8);
    EXPECT_EQ(frame.RowAddress(0)[0].alpha, 0) << index;  // 255 inverted
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

// The shipped proxies: the first source shows picture 2101, every later one
// 2102, drawn upright at the frame's size; the pictures are released.
TEST_F(MediaTest, ProxyPicturesShowTheShippedPictureOfTheirSource) {
  host.SetRequest(TestHost::kSetUp);
  host.GetPrefs().sourceImageMode = 0;
  host.SetNumSources(99);
  host.SetFrameSize(64, 48);
  const int32_t pictures = LoadedPictureCount();
  struct Case {
    uint16_t index;
    Pix32 field, panel;
  };
  const Pix32 blue(255, 0x2E, 0x4A, 0x7A), lightBlue(255, 0x4F, 0x78, 0xB8);
  const Pix32 red(255, 0x7A, 0x3A, 0x2E), lightRed(255, 0xB8, 0x64, 0x4F);
  for (const Case& c : {Case{0, blue, lightBlue}, Case{1, red, lightRed}, Case{2, red, lightRed}, Case{50, red, lightRed}}) {
    HostMedia m(&context, c.index, kMakeOpaque);
    const PixWorld& frame = m.GetPixMap();
    ASSERT_TRUE(frame.HasPixels()) << c.index;
    EXPECT_EQ(frame.RowAddress(0)[0], c.field) << c.index;
    EXPECT_EQ(frame.RowAddress(47)[63], c.field) << c.index;
    EXPECT_EQ(frame.RowAddress(8)[8], c.panel) << c.index;
    EXPECT_EQ(frame.RowAddress(16)[28], Pix32(255, 0xF0, 0xF0, 0xF0)) << c.index;  // the letter's top
    EXPECT_EQ(frame.RowAddress(31)[28], c.panel) << c.index;
  }
  EXPECT_EQ(LoadedPictureCount(), pictures);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST_F(MediaTest, AMovieShowsItsHeadAtItsStart) {
  MovieFile::sMakeReader = MakeTestReader;
  MovieFileMedia movie(&context, FileDescriptor("C:\\clips\\Run.mov"), 10, 5);
  host.InitPart(3);
  ASSERT_TRUE(movie.GetPixMap().HasPixels());
  EXPECT_EQ(MovieLog::LastPart(), 5);
  EXPECT_EQ(movie.GetPixMap().RowAddress(0)[0].red, 5);
  EXPECT_EQ(movie.GetDuration(), 100);
  host.InitPart(12);
  movie.ResizeFrame();
  movie.GetPixMap();
  EXPECT_EQ(MovieLog::LastPart(), 7);
  // Fields: start and head count double.
  host.SetFieldRendering(true);
  host.InitTotal(60);
  host.InitPart(24);
  movie.ResizeFrame();
  movie.GetPixMap();
  EXPECT_EQ(MovieLog::LastPart(), 24 - 20 + 10);
}

TEST_F(MediaTest, AFileThatCannotBeReadPostsItsAlertOnce) {
  host.SetRequest(TestHost::kSetUp);
  FileBasedMedia picture(&context, FileDescriptor("C:\\pictures\\Gone.bmp"));
  EXPECT_FALSE(picture.GetPixMap().HasPixels());
  EXPECT_TRUE(picture.IsBad());
  EXPECT_FALSE(picture.GetPixMap().HasPixels());
  const auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Bad or missing File.");
  EXPECT_EQ(boxes[0].caption, "Gone");
  // The source rectangle is then the destination's.
  const ShortRect r = picture.GetSourceRect();
  EXPECT_EQ(r.right, 8);
  EXPECT_EQ(r.bottom, 4);
}

TEST_F(MediaTest, MediaRecordsRoundTrip) {
  const Bytes colour = Written([&](Stream& s) { SolidColorMedia(&context, Pix32(255, 1, 2, 3)).Write(s); });
  EXPECT_EQ(colour, (Bytes{0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0xFF, 0x01, 0x02, 0x03}));
  const Bytes movie =
      Written([&](Stream& s) { MovieFileMedia(&context, FileDescriptor("C:\\m.mov"), 10, 5).Write(s); });
  int32_t consumed = 0;
  BaseMedia* read = ReadMedium(movie, &consumed);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(consumed, int32_t(movie.size()));
  EXPECT_EQ(read->GetType(), kMovieFileMedia);
  EXPECT_EQ(Written([&](Stream& s) { read->Write(s); }), movie);
  // Every truncation ends in a registered medium or, before the type, none.
  for (size_t cut = 0; cut < movie.size(); ++cut) {
    BaseMedia* m = ReadMedium(Bytes(movie.begin(), movie.begin() + cut));
    EXPECT_EQ(m != nullptr, true) << cut;
  }
}

// A picture's or movie's record reads whole or answers an error: a path that
// cannot be kept is never dropped silently.
TEST_F(MediaTest, AFilePathThatCannotBeKeptFailsTheRead) {
  const FileDescriptor path("C:\\pictures\\Sky.bmp");
  const Bytes picture = Written([&](Stream& s) { FileBasedMedia(&context, path).Write(s); });
  const Bytes movie = Written([&](Stream& s) { MovieFileMedia(&context, path, 10, 5).Write(s); });
  for (const Bytes* record : {&picture, &movie}) {
    int32_t refused = 0;
    for (int32_t skip = 0;; ++skip) {
      ASSERT_LT(skip, 100);
      std::unique_ptr<FileBasedMedia> m(record == &picture
                                            ? new FileBasedMedia(&context, FileDescriptor())
                                            : new MovieFileMedia(&context, FileDescriptor(), 0, 0));
      StreamInPointer<BigEndian> in(record->data(), int32_t(record->size()));
      uint8_t type = 0;
      in >> type;  // the kind, which CreateFrom reads
      bool met;
      int32_t thrown;
      {
        StMemoryFaults faults(skip, 1);
        thrown = ThrownCode([&] { m->Read(in); });
        met = UMemoryFaults::Pending() == 0;
      }
      if (!met) {
        EXPECT_EQ(in.GetError(), noErr);
        EXPECT_TRUE(m->GetFile() == path);
        break;
      }
      ++refused;
      EXPECT_TRUE(thrown == memFullErr || in.GetError() == memFullErr) << skip;
      if (thrown == 0 && in.GetError() == noErr) {
        EXPECT_TRUE(m->GetFile() == path) << skip;
      }
    }
    EXPECT_GE(refused, 2);
  }
}

class ChannelTest : public MediaTest {
 protected:
  ChannelTest() : list(*context.GetTrackList()) {
    list.AddTrack(kShapeTrackFlavor, 0, 1);
    track = static_cast<EffectTrack*>(list.GetBaseTrack(1));
    track->GetVideoFrame().ResetFrame(track->GetKeyFrameList());
  }
  Channel* First() { return track->GetChannelList().GetChannel(1); }

  EffectTrackList& list;
  EffectTrack* track = nullptr;
};

TEST_F(ChannelTest, TheCropMovesTheFacePolygon) {
  host.SetFrameSize(720, 4);
  First()->GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32::Black));
  Key(track->GetKeyFrameList(), 24, 0.25f);
  track->GetVideoFrame().ResetFrame(track->GetKeyFrameList());
  Vector2 corners[4];
  First()->SetPolyToFrame(corners, 720, 4);
  EXPECT_FLOAT_EQ(corners[0].h, 180.0f);
  EXPECT_FLOAT_EQ(corners[3].h, 180.0f);
  // The other edges follow their own crop (the crop parameters may be
  // locked together).
  MetaFrame& frame = track->GetVideoFrame();
  EXPECT_FLOAT_EQ(corners[1].h, 720.0f * (1.0f - frame.GetParam(26)));
  EXPECT_FLOAT_EQ(corners[2].h, corners[1].h);
  EXPECT_FLOAT_EQ(corners[0].v, 4.0f * frame.GetParam(25));
  EXPECT_FLOAT_EQ(corners[2].v, 4.0f * (1.0f - frame.GetParam(27)));
  EXPECT_FLOAT_EQ(corners[1].v, corners[0].v);
}

TEST_F(ChannelTest, TheChildrenAreTheFiltersThenTheMaskThenTheMediaNode) {
  Channel* channel = First();
  channel->GetFilterList()->AddTrack(kFilterTrackFlavor, 0, 1);
  channel->GetFilterList()->AddTrack(kFilterTrackFlavor, 0, 2);
  EXPECT_EQ(channel->GetItemCount(), 4);
  EXPECT_EQ(channel->GetItem(1)->GetNodeType(), kFilterTrackNode);
  EXPECT_EQ(channel->GetItem(2)->GetNodeType(), kFilterTrackNode);
  EXPECT_EQ(channel->GetItem(3)->GetNodeType(), kMaskChannelNode);
  EXPECT_EQ(channel->GetItem(4)->GetNodeType(), kMediaNodeType);
  EXPECT_EQ(channel->GetItem(5), nullptr);
  EXPECT_EQ(channel->GetItem(0), nullptr);
  EXPECT_EQ(channel->GetNodeType(), 12120);
  EXPECT_EQ(channel->GetMediaNode()->GetNodeType(), 12190);
  EXPECT_EQ(Name(channel->GetMediaNode()), "Media");
}

TEST_F(ChannelTest, AlphaUseFollowsKeyTypeVisibilityAndSoftEdges) {
  Channel* channel = First();
  channel->GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(255, 9, 9, 9)));
  EXPECT_EQ(channel->GetUseAlpha(), 0);
  Key(track->GetKeyFrameList(), 30, 0.1f);
  track->GetVideoFrame().ResetFrame(track->GetKeyFrameList());
  EXPECT_NE(channel->GetUseAlpha(), 0);
  Key(track->GetKeyFrameList(), 30, 0.0f);
  track->GetVideoFrame().ResetFrame(track->GetKeyFrameList());
  channel->GetMediaNode()->SetNodeState(0x08);
  EXPECT_NE(channel->GetUseAlpha(), 0);
  // A hidden medium gives a transparent picture.
  channel->ProcessFilters();
  ASSERT_TRUE(channel->PixMapOwner::GetPixMap().HasPixels());
  EXPECT_EQ(channel->PixMapOwner::GetPixMap().RowAddress(0)[0].alpha, 0);
  channel->GetMediaNode()->SetNodeState(0x18);
  channel->ProcessFilters();
  EXPECT_EQ(channel->PixMapOwner::GetPixMap().RowAddress(0)[0].alpha, 255);
  EXPECT_EQ(channel->PixMapOwner::GetPixMap().RowAddress(0)[0].red, 9);
  // A clear colour shapes the face by alpha.
  channel->GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(0, 9, 9, 9)));
  EXPECT_EQ(channel->GetUseAlpha(), 1);
}

// The channel's image is the medium's frame after each processing: made and
// copied in the same call the first time, copied over what the filters left
// the next time.
TEST_F(ChannelTest, ProcessingCopiesTheMediumsFrameOnceMadeAndAgainAfterChanges) {
  Channel* channel = First();
  channel->GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(255, 40, 50, 60)));
  channel->GetMediaNode()->SetNodeState(0x18);
  channel->ProcessFilters();
  const PixWorld& image = channel->PixMapOwner::GetPixMap();
  ASSERT_TRUE(image.HasPixels());
  auto everyPixelIs = [&](Pix32 want) {
    for (int32_t y = 0; y < image.Height(); ++y)
      for (int32_t x = 0; x < image.Width(); ++x)
        if (image.RowAddress(y)[x] != want) return false;
    return true;
  };
  EXPECT_TRUE(everyPixelIs(Pix32(255, 40, 50, 60)));
  image.Fill(image.Box(), Pix32(1, 2, 3, 4));  // as a filter would leave it
  channel->ProcessFilters();
  EXPECT_TRUE(everyPixelIs(Pix32(255, 40, 50, 60)));
}

TEST_F(ChannelTest, ARecordRoundTripsAndOldRecordsMakeTheirMedia) {
  Channel* channel = First();
  const Bytes record = Written([&](Stream& s) { s << *channel; });
  EXPECT_EQ(record, TrackDoubles::ChannelRecord());
  // Version 8 with shown flag 0 clears the channel's on flag; the medium
  // record follows directly.
  const Bytes v8 = Cat({B16(8), B16(0), B16(0), Bytes{0}, B16(2), TrackDoubles::HostMediumRecord(1),
                        TrackDoubles::EmptyList()});
  StreamInPointer<BigEndian> in8(v8.data(), int32_t(v8.size()));
  Channel old8(&context, 1, track, &in8);
  EXPECT_EQ(in8.GetError(), noErr);
  EXPECT_EQ(in8.GetPosition(), int32_t(v8.size()));
  EXPECT_EQ(old8.GetNodeState() & kNodeOn, 0);
  EXPECT_EQ(old8.GetFaceFlip(), 2);
  EXPECT_EQ(static_cast<HostMedia*>(old8.GetMediaNode()->GetMedia())->GetSourceIndex(), 1);
  // Version 4, kind 4: a solid colour whose alpha is forced opaque, key 2.
  const Bytes v4 = Cat({B16(4), B16(0), B16(0), Bytes{2}, Bytes{4}, B32(0), B32(0), Bytes{0x00, 0x11, 0x22, 0x33}});
  StreamInPointer<BigEndian> in4(v4.data(), int32_t(v4.size()));
  Channel old4(&context, 1, track, &in4);
  EXPECT_EQ(in4.GetError(), noErr);
  EXPECT_EQ(in4.GetPosition(), int32_t(v4.size()));
  BaseMedia* colour = old4.GetMediaNode()->GetMedia();
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->GetType(), kSolidColorMedia);
  EXPECT_EQ(colour->GetKeyType(), kInvertAlpha);
  EXPECT_EQ(static_cast<SolidColorMedia*>(colour)->GetColor(), Pix32(255, 0x11, 0x22, 0x33));
  // Version 3, kind 1: the second source after an ignored word.
  const Bytes v3 = Cat({B16(3), B16(0), B16(0), Bytes{0}, Bytes{1}, B32(0), B32(0), B32(0)});
  StreamInPointer<BigEndian> in3(v3.data(), int32_t(v3.size()));
  Channel old3(&context, 1, track, &in3);
  EXPECT_EQ(in3.GetPosition(), int32_t(v3.size()));
  EXPECT_EQ(static_cast<HostMedia*>(old3.GetMediaNode()->GetMedia())->GetSourceIndex(), 1);
  // Two channels on one source share it; the medium outlives both nodes.
  EXPECT_EQ(old3.GetMediaNode()->GetMedia(), old8.GetMediaNode()->GetMedia());
  EXPECT_EQ(BaseMedia::RefCount(old3.GetMediaNode()->GetMedia()), 2);
}

TEST_F(ChannelTest, ANewChannelShowsTheSecondSourceOnceTheListHoldsATrack) {
  // The track of the fixture was made while the list was empty.
  EXPECT_EQ(static_cast<HostMedia*>(First()->GetMediaNode()->GetMedia())->GetSourceIndex(), 0);
  Channel later(&context, 2, track, nullptr);
  EXPECT_EQ(static_cast<HostMedia*>(later.GetMediaNode()->GetMedia())->GetSourceIndex(), 1);
  host.SetNumSources(1);
  Channel single(&context, 3, track, nullptr);
  EXPECT_EQ(static_cast<HostMedia*>(single.GetMediaNode()->GetMedia())->GetSourceIndex(), 0);
}

}  // namespace

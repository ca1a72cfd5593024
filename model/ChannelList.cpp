/*
 * Keeps a shape track's channels as owned pointers in a 1-based array, where a channel's position
 * is the number of the face it serves. Channels arrive through AddChannel, ChangeChannelCount or a
 * record, and the list deletes those it drops. Read empties the list once the record's header is
 * in, then hands the stream to the Channel constructor for one channel after another, and the
 * stream's error state decides when to stop.
 */
#include "ChannelList.h"

#include <memory>
#include <vector>

#include "BaseMedia.h"
#include "Channel.h"
#include "LException.h"
#include "SettingsStream.h"

namespace {
constexpr int32_t kFirstAllocation = 4;
// A version-1 record always holds this many channel records.
constexpr int16_t kOldChannelRecords = 6;
}  // namespace

ChannelList::ChannelList(EffectContext* context, int16_t, EffectTrack* track)
    : ContextDependent(context), mTrack(track), mChannels(DynamicArray::kPointerItemSize, kFirstAllocation) {}

ChannelList::~ChannelList() { RemoveAllChannels(); }

int16_t ChannelList::GetCount() const { return int16_t(mChannels.GetCount()); }

Channel* ChannelList::GetChannel(int16_t n) const {
  Channel* channel = nullptr;
  if (n >= 1 && n <= mChannels.GetCount()) mChannels.FetchItemAt(n, &channel);
  return channel;
}

void ChannelList::AddChannel(Channel* channel) {
  // Holds the channel until the array has taken its pointer, so a throw on the way deletes it. The
  // INT16_MAX limit below keeps GetCount's cast to int16_t exact.
  std::unique_ptr<Channel> held(ThrowIfNil(channel));
  if (mChannels.GetCount() >= INT16_MAX) throw LException(memFullErr);
  mChannels.InsertItemsAt(1, mChannels.GetCount() + 1, &channel);
  held.release();
}

void ChannelList::RemoveAllChannels() {
  for (int32_t i = mChannels.GetCount(); i >= 1; --i) {
    Channel* channel = GetChannel(int16_t(i));
    // The slot goes first, so the list holds no pointer to a channel that is being destroyed.
    mChannels.RemoveItemsAt(1, i);
    delete channel;
  }
}

void ChannelList::ChangeChannelCount(int16_t n) {
  if (n < 0) n = 0;
  // New faces show what the last existing one shows. They are all made, and
  // the list's room with them, before the list takes any: a growth that
  // cannot be had throws with the list as it was.
  Channel* last = GetChannel(GetCount());
  BaseMedia* shown = last != nullptr ? last->GetMediaNode()->GetMedia() : nullptr;
  const int32_t first = GetCount() + 1;
  // With 2 channels and n = 5, first is 3: channels 3 to 5 are made, three slots are opened at
  // position 3 and then filled. With n = 1 this block is skipped and the loop below deletes
  // channel 2.
  if (n >= first) {
    std::vector<std::unique_ptr<Channel>> made;
    made.reserve(size_t(n - first + 1));
    for (int32_t i = first; i <= n; ++i) {
      made.emplace_back(new Channel(GetContext(), int16_t(i), mTrack, nullptr));
      if (shown != nullptr) made.back()->GetMediaNode()->SetMedia(shown);
    }
    mChannels.InsertItemsAt(int32_t(made.size()), first, nullptr);
    for (size_t k = 0; k < made.size(); ++k)
      *static_cast<Channel**>(mChannels.GetItemPtr(first + int32_t(k))) = made[k].release();
  }
  for (int32_t i = mChannels.GetCount(); i > n; --i) {
    Channel* channel = GetChannel(int16_t(i));
    mChannels.RemoveItemsAt(1, i);
    delete channel;
  }
}

Stream& ChannelList::Read(Stream& s) {
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  const int16_t v = s.GetCurrentVersion();
  int16_t count = 0;
  s >> count;
  if (v <= 2) {
    int16_t unused = 0;
    s >> unused;
  }
  // Tested before the old channels go, so a header that cannot be read leaves them in place.
  if (s.GetError() != noErr) return s;
  RemoveAllChannels();
  if (v == 1) {
    for (int16_t i = 1; i <= kOldChannelRecords; ++i) {
      std::unique_ptr<Channel> channel(new Channel(GetContext(), i, mTrack, &s));
      if (s.GetError() != noErr) break;
      // Channels past count are read only to move the stream over their records; the unique_ptr
      // then deletes them.
      if (i <= count) AddChannel(channel.release());
    }
    return s;
  }
  for (int16_t i = 1; i <= count; ++i) {
    AddChannel(new Channel(GetContext(), i, mTrack, &s));
    if (s.GetError() != noErr) break;
  }
  return s;
}

Stream& ChannelList::Write(Stream& s) const {
  const int16_t count = GetCount();
  s << kVersion << count;
  for (int16_t i = 1; i <= count && s.GetError() == noErr; ++i) s << *GetChannel(i);
  return s;
}

Stream& operator<<(Stream& s, const ChannelList& list) { return list.Write(s); }
Stream& operator>>(Stream& s, ChannelList& list) { return list.Read(s); }

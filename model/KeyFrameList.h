// A track's keyframes and the rules that turn them into parameter values for
// the frame being rendered; the track's evaluated frame (MetaFrame); copying
// selected keyframes to and from a clipboard handle of the flavor 'VEkf'.
//
// Times are fractions of the effect: 0.0 the first frame, 1.0 the last. Now is
// the host's current frame divided by its total, computed when it is needed.
#pragma once

#include <atomic>
#include <cstdint>

#include "ContextDependent.h"
#include "DynamicArray.h"
#include "KeyFrame.h"
#include "MacTypes.h"
#include "ParamDescription.h"
#include "ParameterRecord.h"

class EffectContext;
class KeyFrameList;
class Stream;

// Clipboard flavors of keyframes.
enum : uint32_t {
  kKeyFrameFlavor = FourCC("VEkf"),
  kNothingWrittenFlavor = FourCC("????"),
};

// What a keyframe list needs of the track that owns it. The tracks implement
// it.
class KeyFrameTrack {
 public:
  // The keyframe list of the track that holds the list this track sits in (a
  // 3D container or a masked track); null when that list has no parent track.
  virtual KeyFrameList* GetParentKeyFrameList() const = 0;
  // The option of that key in the effect options of the track's action; 0
  // when it is not set.
  virtual uint32_t GetActionOption(uint32_t key) const = 0;

 protected:
  ~KeyFrameTrack() = default;
};

class KeyFrameList : public ContextDependent, public ParamDescriptionOwner {
 public:
  static const int16_t kVersion = 3;
  // The curve-time search stops after this many halvings: for very large
  // frame totals its tolerance falls below float resolution.
  static const int32_t kMaxCurveHalvings = 50;

  // Binds the context (null throws 'nilP') and keeps the track; reads the
  // list's record when a stream is given.
  KeyFrameList(EffectContext* context, KeyFrameTrack* track, Stream* stream);
  ~KeyFrameList() override;
  KeyFrameList(const KeyFrameList&) = delete;
  KeyFrameList& operator=(const KeyFrameList&) = delete;

  friend Stream& operator<<(Stream& s, const KeyFrameList& list);
  friend Stream& operator>>(Stream& s, KeyFrameList& list);

  // The parameter's record at now. Parameters 14, 15, 16, 17, 21 and 23 of a
  // track in a list with a parent track come from the parent's keyframes.
  ParameterRecord InterpolateParam(uint32_t id);
  // Evaluates the parameter at the time into out; outside the keyframes' span
  // out stays as it came. Unless includeAll, keyframes at the excluded time
  // are passed over.
  void ComputeParameter(float time, uint32_t id, ParameterRecord& out, float excluded, bool includeAll) const;

  // 1 when there is a keyframe and first time <= time <= last time.
  uint8_t IsChannelActive(float time) const;
  // The first index from `first` on whose keyframe has exactly the time; 0
  // when none.
  int32_t FindKeyFrame(float time, int32_t first) const;
  // A new empty keyframe at the time (limited to 0..1), in time order; 0 when
  // a keyframe already has that time.
  int32_t AddKeyFrame(float time);
  // id 0 deletes the keyframe at the time; another id clears that parameter
  // there.
  void DeleteKeyFrame(float time, uint32_t id);
  void DeleteSelectedKeyFrames(uint32_t id);
  // Makes sure the keyframe at the time uses the parameter, with the value
  // the other keyframes give there; answers its index.
  int32_t ActivateParam(uint32_t id, float time, int16_t kind);

  // The keyframe operations below take an index in 1..count.
  uint8_t GetParameterUsed(int32_t index, uint32_t id) const;
  uint16_t GetParameterInterpolation(uint32_t id, int32_t index) const;
  void SetParameterInterpolation(int32_t index, uint32_t id, uint16_t kind);
  // The keyframe's value when it uses the parameter, else the default.
  float GetFrameParam(int32_t index, uint32_t id) const;
  uint32_t GetOption(uint32_t key) const;

  // Leaves two empty keyframes, at 0 and at 1; a refused allocation throws
  // with the list as it was.
  void ResetTrack();
  void ResetParam(uint32_t id);
  void ResetSelectedParam(uint32_t id);
  void DeselectAllKeyFrames();
  // The first selected index; 0 when none.
  int32_t GetSelected() const;

  // Copies the selected keyframes (those using id, or all for id 0) into the
  // handle *out (made when null) and answers 'VEkf'; '????' when nothing is
  // selected or the copy could not be written whole, *out then as it was.
  // A null out writes nothing.
  uint32_t WriteSelection(Handle* out, uint32_t id);
  // Inserts the keyframes of a clipboard handle at now: whole keyframes for
  // id 0, else only that parameter's records. A clipboard that does not read
  // without error pastes nothing; a refused allocation throws with the list
  // as it was.
  void PasteHandle(Handle handle, uint32_t id);

  // Keyframe n (1..count; not checked).
  KeyFrame* GetFrameRef(int32_t index) const;
  int32_t GetCount() const { return mFrames->GetCount(); }
  int32_t GetCurrent() const { return mFrames->GetCurrent(); }
  void SetCurrent(int32_t index) { mFrames->SetCurrent(index); }
  KeyFrameTrack* GetTrack() const { return mTrack; }

  // The host's current frame divided by its total.
  float Now() const;

 private:
  int16_t DefaultKind() const;
  void Read(Stream& s);
  void DeleteAll();
  // Inserts the keyframe at the index (the list then owns it); deletes it and
  // throws when it cannot.
  void Insert(KeyFrame* frame, int32_t index);
  void Remove(int32_t index);
  // Grows the array by n empty slots at the end; throws -108 with nothing
  // changed when it cannot.
  void AppendSlots(int32_t n);
  void SetFrameRef(int32_t index, KeyFrame* frame);
  // The keyframe among the first count closest to the time; 0 for none.
  int32_t MyClosestNeighbor(float time, int32_t count) const;
  // Where AddKeyFrame puts a keyframe of the time among the first count.
  int32_t InsertIndex(float time, int32_t count) const;
  float CurveFraction(const ParameterRecord& a, float ta, const ParameterRecord& b, float tb, float time) const;

  DynamicArray* mFrames;
  KeyFrameTrack* mTrack;
};

// A track's evaluated parameters for the current frame: a cache of the
// source list's answers, filled one parameter at a time after ResetFrame.
//
// The cache is written only on the thread that reset it, and under the
// cache's lock, so that render jobs on worker threads may read it while the
// calling thread draws a band of its own. Workers find the values fetched
// before (GetParam or Prefetch); a value missing there is evaluated for the
// job and not stored, so a worker never writes the cache.
class MetaFrame : public KeyFrame {
 public:
  MetaFrame(Host* editorHost, KeyFrameList* source);
  MetaFrame(const MetaFrame&) = delete;
  MetaFrame& operator=(const MetaFrame&) = delete;

  // Takes the list as source and empties the cache.
  void ResetFrame(KeyFrameList* source);
  float GetParam(uint32_t id) override;
  Pix32 GetParamPix32(uint32_t id) override;
  // Stores the value under id in a record of the default kind.
  void SetParamFloat(uint32_t id, float value);
  // Fetches the parameters into the cache, before render jobs are submitted.
  void Prefetch(const uint32_t* ids, int32_t count);

  KeyFrameList* GetSource() const { return mSource; }

 private:
  ParameterValue Fetch(uint32_t id);
  void Store(const ParameterRecord& rec);

  KeyFrameList* mSource;
  std::atomic<uint32_t> mOwnerThread;
  // Readers on other threads share it; the owner's writes take it alone.
  SRWLOCK mCacheLock;
};

// The shape track (type 'shap'): the track that draws something through its
// shape, chosen by a shape type, fed by the channels of its faces. What the
// track list and the effect context use of it.
#pragma once

#include <cstdint>

#include "BaseTrack.h"

class Stream;

class EffectTrack : public BaseTrack {
 public:
  // A track of the shape type in the parent list; with a stream it reads its
  // record, else it starts with a new shape of the type.
  EffectTrack(EffectContext* context, EffectTrackList* parent, uint32_t shapeType, Stream* stream);
  ~EffectTrack() override;

  int32_t GetNodeType() override;
  void GetNameStr(unsigned char* name) const override;
  bool IsSelectable() override;
  bool HasKeyFrameList() override;
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  void Process() override;
  uint32_t GetTrackType() const override;
  void SetActionID(uint32_t shapeType) override;
  TrackAction* GetTrackAction() const override;
  // As the base; the mask's tracks then follow the new list's parent track.
  void SetParentTrackList(EffectTrackList* list) override;

  // The media of the channels load their frames again when next drawn.
  void LoadPreview();

  // New shape and 3D container tracks are named from 1 again.
  static void ResetTrackCounters();
};

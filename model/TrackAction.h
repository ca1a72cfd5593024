// What every track action has in common: a shape track works through its
// shape and a filter track through its filter slot, and both derive from
// TrackAction. It holds the action id, the options (the discrete settings
// that are not animated), the parameter tree that travels with the settings,
// and the common head of every action's record in the settings stream, which
// the shape and filter classes extend with their own fields.
#pragma once

#include <cstdint>

#include "EffectOptions.h"
#include "MacTypes.h"

class BaseTrack;
class KeyFrameList;
class ParamTabNode;
class Stream;

class TrackAction {
 public:
  static const int16_t kVersion = 3;
  // Action records of version 1 carry the old one-byte options instead.
  static const int16_t kFirstOptionsVersion = 2;
  // From version 3 on the record ends with the parameter tree (or 'empt').
  static const int16_t kFirstTreeVersion = 3;

  // No parameter tree, action id 0, no options, bound to the track (not
  // owned); with a stream the action reads its record at once.
  TrackAction(Stream* s, BaseTrack* track);
  // Deletes the parameter tree, then the options.
  virtual ~TrackAction();
  TrackAction(const TrackAction&) = delete;
  TrackAction& operator=(const TrackAction&) = delete;

  // Removes every option.
  virtual void ResetOptions();
  // Renders; the base does nothing.
  virtual void Process();
  // The string list of the action's parameter tabs; none (0) in the base.
  virtual int16_t GetTabSetID() const;
  // The parameter tree is data that travels with the settings; nothing walks
  // it, so the accessor answers none.
  virtual ParamTabNode* GetParamTree();
  // The action's name as a length-prefixed string; "None" in the base.
  virtual void GetNameStr(StringPtr name) const;
  virtual Stream& Read(Stream& s);
  virtual Stream& Write(Stream& s) const;

  // The owning track's keyframes.
  KeyFrameList* GetKeyFrameList() const;
  BaseTrack* GetTrack() const { return mTrack; }
  uint8_t GetActionID() const { return mActionId; }
  EffectOptions& GetOptions() { return mOptions; }
  const EffectOptions& GetOptions() const { return mOptions; }

 private:
  // The record. A refused version stops the reader at once without an
  // alert; the stream keeps error 5, so the record that holds this one
  // fails too.
  void ReadAction(Stream& s);
  void WriteAction(Stream& s) const;

  ParamTabNode* mParamTree;
  BaseTrack* mTrack;
  uint8_t mActionId;
  EffectOptions mOptions;
};

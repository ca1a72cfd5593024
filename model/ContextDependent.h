// The links from an object of the effect model to the effect document it
// belongs to. ContextDependent adds the effect context and the editor host of
// the current call to the host of HostDependent and forwards frame counts and
// alerts to them. A link that would be null is refused with 'nilP', so derived
// code never tests them. The host and the editor host are the same object
// seen through its two interfaces.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "MacTypes.h"

class EditorHost;
class EffectContext;
class Host;
class EffectTrackList;

class ContextDependent : public HostDependent {
 public:
  // Binds to the context and takes its host and editor host; throws 'nilP'
  // when the context, or either of its hosts, is null.
  explicit ContextDependent(EffectContext* context);
  // Takes the links of another object; throws 'nilP' when it is null or one
  // of its links is.
  explicit ContextDependent(const ContextDependent* other);
  ~ContextDependent() override;
  ContextDependent(const ContextDependent&) = default;
  ContextDependent& operator=(const ContextDependent&) = default;

  // Passes the frame count to the editor host (its answer is dropped).
  virtual void SetTotal(int32_t frames);
  // Passes the current frame to the editor host.
  virtual void SetPart(int32_t part, uint8_t flag);

  // The host of the call as a whole, where HostDependent gives only its
  // render services.
  Host* GetHost() const;
  EffectContext* GetContext() const { return mContext; }
  EditorHost* GetEditorHost() const { return mEditorHost; }
  // The effect's track list: the context's own (null when it has none).
  EffectTrackList* GetVideoTrackList() const;

  // Alert n through the editor host (shown only when that host shows alerts).
  void PostAlert(int16_t n) const;
  // The memory alert (3) through the editor host's PostAlert, so it is held
  // back as the other alerts are.
  void PostMemoryAlert() const;
  // Alert n titled with the file name through the editor host (shown only
  // during set-up and while file alerts are not silenced).
  void PostFileAlert(int16_t n, ConstStringPtr fileName) const;

 protected:
  ContextDependent() : mContext(nullptr), mEditorHost(nullptr) {}
  // Rebinds the object: the editor host becomes the host first (null throws
  // 'nilP' and changes nothing); then a null context throws 'nilP'.
  virtual void SetContext(EffectContext* context, EditorHost* editorHost);

 private:
  EffectContext* mContext;
  EditorHost* mEditorHost;
};

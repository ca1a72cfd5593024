#include "ContextDependent.h"

#include "Alerts.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "LException.h"

namespace {
const ContextDependent* LinksOf(const ContextDependent* other) {
  ThrowIfNil(other);
  ThrowIfNil(other->HostDependent::GetHost());
  ThrowIfNil(other->GetContext());
  ThrowIfNil(other->GetEditorHost());
  return other;
}
}  // namespace

ContextDependent::ContextDependent(EffectContext* context)
    : ContextDependent(static_cast<const ContextDependent*>(ThrowIfNil(context))) {
  // A context built inside another one is bound to that other context, but
  // objects built over it belong to it.
  mContext = context;
}

ContextDependent::ContextDependent(const ContextDependent* other)
    : HostDependent(LinksOf(other)->HostDependent::GetHost()), mContext(other->mContext), mEditorHost(other->mEditorHost) {}

ContextDependent::~ContextDependent() {
  mContext = nullptr;
  mEditorHost = nullptr;
}

// Only an editor host ever becomes the host of a ContextDependent (SetContext,
// or the links of another one).
Host* ContextDependent::GetHost() const { return static_cast<Host*>(HostDependent::GetHost()); }

EffectTrackList* ContextDependent::GetVideoTrackList() const { return mContext->GetTrackList(); }

void ContextDependent::SetTotal(int32_t frames) { (void)mEditorHost->SetTotal(frames); }

void ContextDependent::SetPart(int32_t part, uint8_t flag) { mEditorHost->SetPart(part, flag); }

void ContextDependent::PostAlert(int16_t n) const { mEditorHost->PostAlert(n); }

void ContextDependent::PostMemoryAlert() const { mEditorHost->PostAlert(kMemoryAlert); }

void ContextDependent::PostFileAlert(int16_t n, ConstStringPtr fileName) const {
  mEditorHost->PostFileAlert(n, fileName);
}

void ContextDependent::SetContext(EffectContext* context, EditorHost* editorHost) {
  HostDependent::SetHost(editorHost);
  ThrowIfNil(context);
  mContext = context;
  mEditorHost = editorHost;
}

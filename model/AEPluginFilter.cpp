#include "AEPluginFilter.h"

#include "EditorHost.h"
#include "SettingsStream.h"

AEPluginFilter::AEPluginFilter(EditorHost* host, Stream* stream, FilterTrack* track, uint8_t filterId)
    : BaseFilter(host, stream, track), mHandler(host, track, filterId) {
  mHandler.SetAction(this);
  if (stream != nullptr) {
    ReadAEPlugin(*stream);
  } else {
    mHandler.Initialize();
  }
}

AEPluginFilter::~AEPluginFilter() = default;

void AEPluginFilter::Process() {}

int16_t AEPluginFilter::GetTabSetID() const { return kTabSet; }

void AEPluginFilter::GetNameStr(StringPtr name) const { mHandler.GetNameString(name); }

Stream& AEPluginFilter::Read(Stream& s) {
  TrackAction::Read(s);
  if (s.GetError() != noErr) return s;
  return ReadAEPlugin(s);
}

Stream& AEPluginFilter::Write(Stream& s) const {
  TrackAction::Write(s);
  if (s.GetError() != noErr) return s;
  return WriteAEPlugin(s);
}

Stream& AEPluginFilter::ReadAEPlugin(Stream& s) {
  if (s.GetError() != noErr) return s;
  VersionSetter version(s, kVersion);
  if (version.Validate(this)) s >> mHandler;
  return s;
}

Stream& AEPluginFilter::WriteAEPlugin(Stream& s) const {
  s << kVersion;
  return s << mHandler;
}

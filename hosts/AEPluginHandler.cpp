/*
 * Binds a filter slot to a plug-in's entry point, by filter id or from a stored record, and
 * carries that record to and from the settings stream. The output record is cleared before the
 * input record is filled, because the input takes its sequence and frame data from the output. A
 * record whose plug-in is not found is kept as bytes, and writing then sends those bytes instead
 * of composing a new record. Descriptor look-ups need the handler's own copy of the parameter
 * list, which asking for the parameter count makes.
 */
#include "AEPluginHandler.h"

#include <cstring>
#include <memory>

#include "AEParamList.h"
#include "FileDescriptor.h"
#include "Host.h"
#include "LException.h"
#include "SettingsStream.h"
#include "SystemInfo.h"

namespace {

enum : int16_t { kUnboundFlag = 1, kBoundFlag = 0 };
// The answer of a parameter set-up that leaves the plug-in without a list.
enum : int32_t { kNoParamList = 512 };

}  // namespace

AEPluginHandler::AEPluginHandler(Host* host, FilterTrack* track, uint8_t filterId)
    : HostDependent(host),
      mKeyFrames(nullptr),
      mGlobalSetupDone(false),
      mSequenceSetUp(false),
      mTrack(track),
      mParamList(nullptr),
      mParams(nullptr),
      mResourceModule(nullptr),
      mCommand(0),
      mSerialNumber(0),
      mFilterId(filterId) {
  // InitializeInData copies sequence_data and frame_data out of mOutData, so these records must
  // hold zeros before the first call.
  std::memset(&mInData, 0, sizeof mInData);
  std::memset(&mOutData, 0, sizeof mOutData);
  std::memset(&mOutputLayer, 0, sizeof mOutputLayer);
  std::memset(&mEventExtra, 0, sizeof mEventExtra);
}

AEPluginHandler::~AEPluginHandler() {
  try {
    // Sent before the list is deleted: mParams, which goes with the call, points into that list.
    SequenceSetdown();
  } catch (...) {
    // A destructor reports nothing.
  }
  delete mParamList;
}

void AEPluginHandler::Initialize() {
  ClearOutData();
  mEntry.InitializeSelf();
  CPluginFilterList::GetFilterEntrypoint(mFilterId, mEntry);
  mSerialNumber = mEntry.GetSerialNumber();
  InitializeInData();
}

void AEPluginHandler::ClearOutData() { std::memset(&mOutData, 0, sizeof mOutData); }

void AEPluginHandler::InitializeInData() {
  std::memset(&mInData, 0, sizeof mInData);
  mInData.effect_ref = this;
  mInData.version_major = 3;
  mInData.version_minor = 0;
  mInData.serial_num = mSerialNumber;
  mInData.appl_id = kApplicationId;
  int32_t machine = 0;
  Gestalt(FourCC("mach"), &machine);
  mInData.what_cpu = machine;
  mInData.what_fpu = machine;
  Host* host = GetHost();
  mInData.current_time = host->GetPart();
  mInData.time_step = 1;
  mInData.total_time = host->GetTotal();
  mInData.local_time_step = 1;
  // With a step of 1, one time unit is a thirtieth of a second: a current time of 15 is half a
  // second in.
  mInData.time_scale = 30;
  mInData.downsample_x = {1, 1};
  mInData.downsample_y = {1, 1};
  mInData.pixel_aspect_ratio = {1, 1};
  mInData.sequence_data = mOutData.sequence_data;
  mInData.frame_data = mOutData.frame_data;
}

void AEPluginHandler::PrepareCalls() {
  ClearOutData();
  mSerialNumber = mEntry.GetSerialNumber();
  InitializeInData();
}

void AEPluginHandler::GetNameString(StringPtr name) const {
  static const char kDefault[] = "Plugin Filter";
  std::string text;
  CPluginFilterList::GetFilterName(mEntry.GetPluginId(), text);
  // An empty name from the list leaves the default.
  if (text.empty()) text = kDefault;
  const size_t n = text.size() < 255 ? text.size() : 255;
  // A length byte and then the text, with no terminator: the default is stored as 13 and its 13
  // characters. The caller's buffer needs 256 bytes for the longest name.
  name[0] = uint8_t(n);
  std::memcpy(name + 1, text.data(), n);
}

// ---- The record ----

Stream& AEPluginHandler::Write(Stream& s) const {
  // The kept bytes begin with their own version and flag, so nothing may be written ahead of them.
  if (!IsBound() && !mStoredRecord.empty()) {
    // A stored plug-in that is not here goes back as it came.
    s.Write(mStoredRecord.data(), int32_t(mStoredRecord.size()));
    return s;
  }
  s << kVersion;
  if (!IsBound()) return s << kUnboundFlag;
  s << kBoundFlag << uint32_t(mEntry.GetPluginId());
  std::string match, display;
  CPluginFilterList::GetFilterMatchName(mEntry.GetPluginId(), match);
  CPluginFilterList::GetFilterName(mEntry.GetPluginId(), display);
  for (const std::string* text : {&match, &display}) {
    s << int32_t(text->size());
    if (!text->empty()) s.Write(text->data(), int32_t(text->size()));
  }
  FileDescriptor file;
  mEntry.GetFileDesc(file);
  s << file;
  const int32_t count = mInData.num_params;
  s << uint32_t(count);
  for (int32_t i = 0; i < count && s.GetError() == noErr; ++i) {
    AEExtendedParamDescriptor d;
    // The cast is needed because the look-up is not const, though it changes only the descriptor
    // passed to it.
    const_cast<AEPluginHandler*>(this)->GetFullParamDescriptor(i, d);
    s << d.def.param_type << d.def.uu_id;
  }
  return s;
}

void AEPluginHandler::ReadName(Stream& s, std::string& out) {
  out.clear();
  int32_t n = 0;
  s >> n;
  if (s.GetError() != noErr || n <= 0) return;
  const int32_t left = s.BytesLeft();
  if (left != Stream::kUnknownLength && n > left) {
    // More than the stream holds: nothing is taken, the stream has ended.
    s.SetError(readErr);
    return;
  }
  // In pieces, so that only bytes that are there take room.
  char piece[4096];
  while (n > 0) {
    // A count of 10000 is read as 4096, 4096 and 1808 bytes; a read that fails drops the pieces
    // already taken.
    const int32_t k = n < int32_t(sizeof piece) ? n : int32_t(sizeof piece);
    if (s.Read(piece, k) != noErr) {
      out.clear();
      return;
    }
    out.append(piece, size_t(k));
    n -= k;
  }
}

Stream& AEPluginHandler::Read(Stream& s) {
  // Bytes kept from an earlier read would otherwise be written back in place of what this read
  // finds.
  mStoredRecord.clear();
  int16_t version = 0;
  s >> version;
  if (s.GetError() != noErr) return s;
  if (version != kVersion) {
    s.SetError(kRecordRefusedErr);
    return s;
  }
  int16_t flag = 0;
  s >> flag;
  if (s.GetError() != noErr || flag == kUnboundFlag) return s;
  if (flag != kBoundFlag) {
    // No writer makes another flag, and the record has no length to skip.
    s.SetError(kRecordRefusedErr);
    return s;
  }
  // From here the fields are read through the tap, which gathers their bytes in case the plug-in
  // is not found. Its error is copied to the caller's stream before each return below.
  StreamTap in(s);
  uint32_t pluginId = 0;
  std::string match, display;
  FileDescriptor file;
  in >> pluginId;
  ReadName(in, match);
  ReadName(in, display);
  in >> file;
  s.SetError(in.GetError());
  if (s.GetError() != noErr) return s;
  uint8_t newId = 0;
  // Only the low byte of the id counts: 0x0105 is looked up as 5.
  const bool found = CPluginFilterList::GetFilterEntrypoint(uint8_t(pluginId), match, file, newId, mEntry);
  uint32_t count = 0;
  if (found) {
    PrepareCalls();
    const int32_t known = GetParamCount();
    in >> count;
    for (uint32_t i = 0; i < count && in.GetError() == noErr; ++i) {
      if (int32_t(i) >= known) throw LException(err_AssertFailed);
      AEExtendedParamDescriptor d;
      GetFullParamDescriptor(int32_t(i), d);
      // Read to move past them; neither value is compared with the descriptor.
      int32_t type = 0, id = 0;
      in >> type >> id;
    }
    s.SetError(in.GetError());
    return s;
  }
  in >> count;
  const int32_t left = in.BytesLeft();
  if (in.GetError() == noErr) {
    // Each parameter takes 8 bytes, so 100 bytes left allow at most 12. Dividing what is left,
    // rather than multiplying the count, cannot overflow.
    if (left != Stream::kUnknownLength && count > uint32_t(left) / 8) {
      in.SetError(readErr);
    } else {
      for (uint32_t i = 0; i < count && in.GetError() == noErr; ++i) in.Skip(8);
    }
  }
  s.SetError(in.GetError());
  if (s.GetError() != noErr) return s;
  // Kept to be written back: the version, the flag, then what followed.
  mStoredRecord = {uint8_t(kVersion >> 8), uint8_t(kVersion), 0, 0};
  mStoredRecord.insert(mStoredRecord.end(), in.Bytes().begin(), in.Bytes().end());
  return s;
}

// ---- Parameters ----

int32_t AEPluginHandler::ParamsSetup() {
  if (mParamList != nullptr) return 0;
  if (!mEntry.HasParamList()) return kNoParamList;
  // Held here until the pointers are made: if that throws, the copy is freed, mParamList stays
  // null and a later call can try again.
  std::unique_ptr<AEParamListHandler> copy(new AEParamListHandler(*mEntry.GetParamListHandler()));
  mParams = copy->GetXTendedParams();
  mParamList = copy.release();
  return 0;
}

int32_t AEPluginHandler::GetParamCount() {
  ParamsSetup();
  return mInData.num_params;
}

void AEPluginHandler::GetFullParamDescriptor(int32_t index, AEExtendedParamDescriptor& out) {
  out = AEExtendedParamDescriptor();
  // The call record's count and the list's count are kept separately, so the index must lie within
  // both. By now the output is already reset, even when this throws.
  if (mParamList == nullptr || index < 0 || index >= mInData.num_params || index >= mParamList->CountParams())
    throw LException(err_AssertFailed);
  out = mParamList->GetDescriptor(index);
}

// ---- Calls ----

int32_t AEPluginHandler::SequenceSetdown() {
  if (!mSequenceSetUp) return 0;
  mCommand = PF_Cmd_SEQUENCE_SETDOWN;
  // Only the low 16 bits of the plug-in's answer count, with their sign: 0xFFFF comes back as -1.
  const int32_t result =
      int16_t(mEntry.AEPluginMain(mCommand, &mInData, &mOutData, mParams, &mOutputLayer, &mEventExtra));
  mSequenceSetUp = false;
  return result;
}

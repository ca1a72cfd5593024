#include "AEPluginHandler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <memory>

#include "AEParamList.h"
#include "Alerts.h"
#include "FileDescriptor.h"
#include "FilterTrack.h"
#include "Host.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "ParamDescription.h"
#include "PixWorld.h"
#include "SafeConvert.h"
#include "SettingsStream.h"
#include "StResFileSaver.h"
#include "SystemInfo.h"
#include "TrackAction.h"

namespace {

enum : int16_t { kUnboundFlag = 1, kBoundFlag = 0 };
// Out-flags: the plug-in asks for its dialog, or for its return message to
// be shown.
enum : int32_t { kSendDoDialog = 0x80, kDisplayErrorMessage = 0x100 };
// A callback that could not finish (no memory) answers this.
enum : int32_t { kCallbackFailed = 514 };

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
  std::memset(&mInData, 0, sizeof mInData);
  std::memset(&mOutData, 0, sizeof mOutData);
  std::memset(&mOutputLayer, 0, sizeof mOutputLayer);
  std::memset(&mEventExtra, 0, sizeof mEventExtra);
}

AEPluginHandler::~AEPluginHandler() {
  try {
    SequenceSetdown();
  } catch (...) {
    // A destructor reports nothing.
  }
  CloseResourceFile();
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
  mInData.inter = &kInteractiveAECallbacks;
  mInData.utils = &kPF_UtilCallbacks;
  mInData.effect_ref = this;
  mInData.version_major = 3;
  mInData.version_minor = 0;
  mInData.serial_num = mSerialNumber;
  mInData.appl_id = kApplicationId;
  int32_t machine = 0;
  Gestalt(FourCC("mach"), &machine);
  mInData.what_cpu = machine;
  mInData.what_fpu = machine;
  SetInDataTime();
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
  name[0] = uint8_t(n);
  std::memcpy(name + 1, text.data(), n);
}

// ---- The record ----

Stream& AEPluginHandler::Write(Stream& s) const {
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
  const bool found = CPluginFilterList::GetFilterEntrypoint(uint8_t(pluginId), match, file, newId, mEntry);
  uint32_t count = 0;
  if (found) {
    PrepareCalls();
    // The parameter set-up gives the check boxes and popups their defaults;
    // the choices the record stored win over them.
    EffectOptions* options = SlotOptions();
    EffectOptions stored;
    if (options != nullptr) stored = *options;
    const int32_t known = GetParamCount();
    if (options != nullptr)
      for (const auto& option : stored.Options()) options->SetOption(option.first, option.second.GetBits());
    in >> count;
    for (uint32_t i = 0; i < count && in.GetError() == noErr; ++i) {
      if (int32_t(i) >= known) throw LException(err_AssertFailed);
      AEExtendedParamDescriptor d;
      GetFullParamDescriptor(int32_t(i), d);
      int32_t type = 0, id = 0;
      in >> type >> id;
    }
    s.SetError(in.GetError());
    return s;
  }
  in >> count;
  const int32_t left = in.BytesLeft();
  if (in.GetError() == noErr) {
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

namespace {

// A 16.16 value as a float.
float FromFixed(int32_t v) { return float(double(v) / 65536.0); }

// A point's default in percent (16.16) as a fraction of the frame.
float PointDefault(int32_t v) { return FromFixed(v) * 0.01f; }

// The option of a check box (its default as a signed byte) or a popup (its
// default choice less one).
uint32_t OptionDefault(const PF_ParamDef& def) {
  return def.param_type == PF_Param_CHECKBOX ? uint32_t(int32_t(int8_t(def.u.bd.dephault)))
                                             : uint32_t(int32_t(def.u.pd.dephault) - 1);
}

}  // namespace

int32_t AEPluginHandler::ParamsSetup() {
  if (mParamList != nullptr) return 0;
  int32_t result = 0;
  bool called = false;
  if (!mEntry.HasParamList()) {
    SetCommand(PF_Cmd_PARAMS_SETUP);
    PF_ParamDef layer;
    std::memset(&layer, 0, sizeof layer);
    layer.param_type = PF_Param_LAYER;
    std::strcpy(layer.name, "Input Layer");
    layer.u.ld.dephault = -1;  // the effect's own layer
    AddParam(-1, &layer);
    result = ExecutePluginCall();
    called = true;
    mEntry.SetNumParams(mInData.num_params);
  }
  if (!mEntry.HasParamList()) return kAENoParamList;
  std::unique_ptr<AEParamListHandler> copy(new AEParamListHandler(*mEntry.GetParamListHandler()));
  if (!called) {
    // A slot that did not run the set-up itself counts the plug-in's
    // parameters as its list does (its record writes them all), and its
    // check boxes and popups not set yet take their defaults, as the slot
    // that ran it.
    mInData.num_params = copy->CountParams();
    if (EffectOptions* options = SlotOptions()) {
      for (int32_t i = 0; i < copy->CountDescriptors(); ++i) {
        const AEExtendedParamDescriptor& d = copy->GetDescriptor(i);
        const int32_t type = d.def.param_type;
        if ((type == PF_Param_CHECKBOX || type == PF_Param_POPUP) && options->Options().count(d.mProgramId) == 0)
          options->SetOption(d.mProgramId, OptionDefault(d.def));
      }
    }
  }
  mParams = copy->GetXTendedParams();
  mParamList = copy.release();
  return result;
}

int32_t AEPluginHandler::GetParamCount() {
  ParamsSetup();
  return mInData.num_params;
}

void AEPluginHandler::GetFullParamDescriptor(int32_t index, AEExtendedParamDescriptor& out) {
  out = AEExtendedParamDescriptor();
  if (mParamList == nullptr || index < 0 || index >= mInData.num_params || index >= mParamList->CountDescriptors())
    throw LException(err_AssertFailed);
  out = mParamList->GetDescriptor(index);
}

EffectOptions* AEPluginHandler::SlotOptions() const {
  TrackAction* action = mAction;
  if (action == nullptr && mTrack != nullptr) action = mTrack->GetTrackAction();
  return action != nullptr ? &action->GetOptions() : nullptr;
}

AEExtendedParamDescriptor& AEPluginHandler::OwnParam(int32_t index) {
  if (mParamList == nullptr || index < 0 || index >= mParamList->CountDescriptors())
    throw LException(err_AssertFailed);
  return mParamList->GetDescriptor(index);
}

void AEPluginHandler::GetParamIDs(int32_t index, const PF_ParamDef& def, uint32_t& id, uint32_t& secondId) const {
  const uint32_t base = uint32_t(mFilterId) * 65536u + uint32_t(index);
  secondId = 0;
  switch (def.param_type) {
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP:
      id = 10000u + uint32_t(index);
      break;
    case PF_Param_POINT:
      id = base;
      secondId = base + 1000u;
      break;
    default:
      id = base;
      break;
  }
}


int32_t AEPluginHandler::AddParam(int32_t index, const PF_ParamDef* def) {
  if (def == nullptr) return kAEBadParamIndex;
  if (index != -1) {
    // The plug-in may replace only a parameter it has added.
    const int32_t held = mEntry.HasParamList() ? mEntry.GetParamListHandler()->CountDescriptors() : 0;
    if (index < 0 || index >= held) return kAEBadParamIndex;
  }
  const int32_t i = mInData.num_params;
  uint32_t id = 0, secondId = 0;
  GetParamIDs(i, *def, id, secondId);
  mEntry.AddParam(index, AEExtendedParamDescriptor(*def, id, secondId));
  switch (def->param_type) {
    case PF_Param_SLIDER:
      ParamDescriptionOwner::SetParamDescriptor(
          id, ParamDescriptor(float(def->u.sd.valid_min), float(def->u.sd.valid_max), float(def->u.sd.slider_min),
                              float(def->u.sd.slider_max), float(def->u.sd.dephault), kParamNumber, id, 0));
      break;
    case PF_Param_FIX_SLIDER:
      ParamDescriptionOwner::SetParamDescriptor(
          id, ParamDescriptor(FromFixed(def->u.sd.valid_min), FromFixed(def->u.sd.valid_max),
                              FromFixed(def->u.sd.slider_min), FromFixed(def->u.sd.slider_max),
                              FromFixed(def->u.sd.dephault), kParamNumber, id, 0));
      break;
    case PF_Param_ANGLE:
      ParamDescriptionOwner::SetParamDescriptor(
          id, ParamDescriptor(-35999.0f, 35999.0f, FromFixed(def->u.sd.dephault), kParamAngle));
      break;
    case PF_Param_COLOR:
      ParamDescriptionOwner::SetParamDescriptor(
          id, ParamDescriptor(Pix32(def->u.cd.dalpha, def->u.cd.dred, def->u.cd.dgreen, def->u.cd.dblue),
                              kParamColor));
      break;
    case PF_Param_POINT: {
      const bool restrict = def->u.td.restrict_bounds != 0;
      const float min = restrict ? 0.0f : -100.0f, max = restrict ? 1.0f : 100.0f;
      const float sliderMin = restrict ? 0.0f : -1.5f, sliderMax = restrict ? 1.0f : 2.0f;
      ParamDescriptionOwner::SetParamDescriptor(
          id, ParamDescriptor(min, max, sliderMin, sliderMax, PointDefault(def->u.td.x_dephault), kParamHCoord, id, 1));
      ParamDescriptionOwner::SetParamDescriptor(
          secondId, ParamDescriptor(min, max, sliderMin, sliderMax, PointDefault(def->u.td.y_dephault), kParamVCoord,
                                    secondId, 1));
      break;
    }
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP:
      if (EffectOptions* options = SlotOptions()) options->SetOption(id, OptionDefault(*def));
      break;
    default:
      break;
  }
  mInData.num_params = i + 1;
  return 0;
}

void AEPluginHandler::UpdateParams() {
  if (mKeyFrames == nullptr || mParamList == nullptr) return;
  const int32_t count = std::min(mInData.num_params, mParamList->CountDescriptors());
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t id = uint32_t(mFilterId) * 65536u + uint32_t(i);
    const uint32_t key = 10000u + uint32_t(i);
    switch (mParamList->GetDescriptor(i).def.param_type) {
      case PF_Param_SLIDER:
      case PF_Param_FIX_SLIDER:
      case PF_Param_ANGLE:
        SetInterpolatedParam(i, mKeyFrames->InterpolateParam(id).GetValue().GetFloat(), kParamPlainValue);
        break;
      case PF_Param_COLOR:
        SetInterpolatedParam(i, Pix32(mKeyFrames->InterpolateParam(id).GetValue().GetColor()));
        break;
      case PF_Param_POINT:
        SetInterpolatedParam(i, mKeyFrames->InterpolateParam(id).GetValue().GetFloat(), kParamPointH);
        SetInterpolatedParam(i, mKeyFrames->InterpolateParam(id + 1000u).GetValue().GetFloat(), kParamPointV);
        break;
      case PF_Param_CHECKBOX:
      case PF_Param_POPUP:
        SetInterpolatedParam(i, mKeyFrames->GetOption(key));
        break;
      default:
        break;
    }
  }
}

int32_t AEPluginHandler::SetInterpolatedParam(int32_t index, uint32_t option) {
  PF_ParamDef& def = OwnParam(index).def;
  if (def.param_type == PF_Param_CHECKBOX) def.u.bd.value = int32_t(option);
  if (def.param_type == PF_Param_POPUP) def.u.pd.value = int32_t(option + 1u);
  return 0;
}

int32_t AEPluginHandler::SetInterpolatedParam(int32_t index, Pix32 color) {
  PF_ParamDef& def = OwnParam(index).def;
  if (def.param_type != PF_Param_COLOR) return 0;
  def.u.cd.alpha = 255;
  def.u.cd.red = color.red;
  def.u.cd.green = color.green;
  def.u.cd.blue = color.blue;
  return 0;
}

int32_t AEPluginHandler::SetInterpolatedParam(int32_t index, float v, ParamPointType point) {
  PF_ParamDef& def = OwnParam(index).def;
  switch (def.param_type) {
    case PF_Param_SLIDER:
      def.u.sd.value = FloorOrMinInt32(v);
      break;
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE:
      def.u.sd.value = TruncOrMinInt32(double(v) * 65536.0);
      break;
    case PF_Param_POINT:
      if (point == kParamPointH) def.u.td.x_value = TruncOrMinInt32(double(float(float(mInData.width) * v)) * 65536.0);
      if (point == kParamPointV)
        def.u.td.y_value = TruncOrMinInt32(double(float(float(mInData.height) * v)) * 65536.0);
      break;
    default:
      break;
  }
  return 0;
}

int32_t AEPluginHandler::CheckoutParam(int32_t index, int32_t, int32_t, uint32_t, PF_ParamDef* out) {
  if (mParams == nullptr) return kAENoParamList;
  if (out == nullptr || index < 0 || index >= mInData.num_params || index >= mParamList->CountParams())
    return kAEBadParamIndex;
  *out = *mParams[index];
  return 0;
}

int32_t AEPluginHandler::CheckinParam(PF_ParamDef*) { return 0; }

// ---- Calls ----

int32_t AEPluginHandler::ExecutePluginCall() {
  StResFileSaver saved;
  if (mCommand != PF_Cmd_GLOBAL_SETUP && !mGlobalSetupDone) {
    const PF_Cmd command = mCommand;
    GlobalSetup();
    mCommand = command;
  }
  mInData.global_data = mCommand == PF_Cmd_GLOBAL_SETUP ? nullptr : mEntry.GetGlobalData();
  int32_t result;
  {
    // The plug-in's module is the resource module for the call only: the
    // debrief shows the plug-in's message under the program's own caption.
    StResFileSaver plugin(OpenResourceFile());
    result = mEntry.AEPluginMain(mCommand, &mInData, &mOutData, mParams, &mOutputLayer, &mEventExtra);
  }
  if ((result & 0xFFFF) == 0) DebriefOutput();
  return int16_t(result & 0xFFFF);
}

void AEPluginHandler::DebriefOutput() {
  if (mOutData.global_data != mInData.global_data) mEntry.SetGlobalData(mOutData.global_data);
  if (mOutData.sequence_data != mInData.sequence_data) mInData.sequence_data = mOutData.sequence_data;
  if ((mOutData.out_flags & kDisplayErrorMessage) != 0) {
    // The plug-in's text, whatever it left in the buffer.
    mOutData.return_msg[sizeof mOutData.return_msg - 1] = 0;
    PostStringAlert(mOutData.return_msg);
    mOutData.out_flags &= ~kDisplayErrorMessage;
  }
}

int32_t AEPluginHandler::GlobalSetup() {
  if (mGlobalSetupDone) return 0;
  mGlobalSetupDone = true;
  SetCommand(PF_Cmd_GLOBAL_SETUP);
  const int32_t result = ExecutePluginCall();
  mInData.global_data = mOutData.global_data;
  mEntry.SetGlobalData(mOutData.global_data);
  return result;
}

int32_t AEPluginHandler::SequenceSetup(const PixWorld& input, const PixWorld& output) {
  if (mSequenceSetUp) return 0;
  SetCommand(PF_Cmd_SEQUENCE_SETUP);
  SetInputLayer(input);
  SetOutputLayer(output);
  SetInDataTime();
  SetInDataDimensions(input.Box());
  if (mParamList != nullptr) mParamList->LocalizeParams(input.Box());
  const int32_t result = ExecutePluginCall();
  mSequenceSetUp = true;
  if ((mOutData.out_flags & kSendDoDialog) != 0) mOutData.out_flags &= ~kSendDoDialog;
  // A sequence the plug-in refused gets no dialog: nothing more is sent for
  // that frame.
  if (result == 0) DoPluginDialog();
  return result;
}

int32_t AEPluginHandler::SequenceSetdown() {
  if (!mSequenceSetUp) return 0;
  SetCommand(PF_Cmd_SEQUENCE_SETDOWN);
  const int32_t result = ExecutePluginCall();
  mSequenceSetUp = false;
  return result;
}

int32_t AEPluginHandler::DoPluginDialog() {
  SetCommand(PF_Cmd_DO_DIALOG);
  return ExecutePluginCall();
}

int32_t AEPluginHandler::FrameSetup(const PixWorld& input, const PixWorld& output) {
  SetCommand(PF_Cmd_FRAME_SETUP);
  SetInputLayer(input);
  SetOutputLayer(output);
  const int32_t result = ExecutePluginCall();
  mInData.frame_data = mOutData.frame_data;
  return result;
}

int32_t AEPluginHandler::Render(const PixWorld& input, const PixWorld& output) {
  SetCommand(PF_Cmd_RENDER);
  SetInputLayer(input);
  SetOutputLayer(output);
  SetInDataTime();
  return ExecutePluginCall();
}

int32_t AEPluginHandler::FrameSetdown() {
  SetCommand(PF_Cmd_FRAME_SETDOWN);
  return ExecutePluginCall();
}

void AEPluginHandler::SetInDataTime() {
  RenderServices* host = GetHost();
  mInData.current_time = host->GetPart();
  mInData.time_step = 1;
  mInData.total_time = host->GetTotal();
  mInData.local_time_step = 1;
  mInData.time_scale = 30;
  mInData.field = 0;
  mInData.shutter_angle = 0;
}

void AEPluginHandler::SetInDataDimensions(const ShortRect& r) {
  mInData.width = int16_t(r.right - r.left);
  mInData.height = int16_t(r.bottom - r.top);
}

void AEPluginHandler::SetInputLayer(const PixWorld& world) {
  if (mParams != nullptr) PixWorld2Layer(world, mParams[0]->u.ld);
}

void AEPluginHandler::SetOutputLayer(const PixWorld& world) { PixWorld2Layer(world, mOutputLayer); }

void PixWorld2Layer(const PixWorld& world, PF_LayerDef& layer) {
  const ShortRect box = world.Box();
  layer.reserved0 = nullptr;
  layer.reserved1 = nullptr;
  layer.world_flags = 0;
  layer.data = world.GetBaseAddr();
  layer.rowbytes = world.GetRowBytes();
  layer.width = int16_t(box.right - box.left);
  layer.height = int16_t(box.bottom - box.top);
  layer.extent_hint = {box.top, box.left, box.bottom, box.right};
  layer.platform_ref = nullptr;
  layer.dephault = 0;
}

namespace {

// Image row by image row, each world in its own row order, every pixel's
// four bytes reversed (blue, green, red, alpha <-> alpha, red, green, blue).
void CopyReversed(const PixWorld& from, const PixWorld& to) {
  const int32_t rows = std::min<int32_t>(from.Height(), to.Height());
  const int32_t width = std::min<int32_t>(from.Width(), to.Width());
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(from.RowAddress(y));
    uint8_t* d = reinterpret_cast<uint8_t*>(to.RowAddress(y));
    for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
      const uint8_t b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
      d[0] = b3;
      d[1] = b2;
      d[2] = b1;
      d[3] = b0;
    }
  }
}

}  // namespace

void AEPluginHandler::Process(PixWorld& frame, KeyFrameList* keys) {
  mKeyFrames = keys;
  struct Forget {
    KeyFrameList*& keys;
    ~Forget() { keys = nullptr; }
  } forget{mKeyFrames};
  ParamsSetup();
  // Without a parameter array the input layer has nowhere to go.
  if (mParams == nullptr) return;
  // Without its work image the plug-in is left out, with the memory alert.
  std::unique_ptr<PixWorld> work;
  try {
    work.reset(new PixWorld(frame.Box()));
  } catch (const LException&) {
  } catch (const std::bad_alloc&) {
  }
  if (work == nullptr || !work->HasPixels()) {
    GetHost()->PostMemoryAlert();
    return;
  }
  CopyReversed(frame, *work);
  SetInDataDimensions(work->Box());
  bool rendered = false;
  if (SequenceSetup(*work, frame) == 0) {
    UpdateParams();
    if (FrameSetup(*work, frame) == 0) {
      Render(*work, frame);
      rendered = true;
      FrameSetdown();
    }
  }
  if (rendered) {
    CopyReversed(frame, *work);
    frame.Duplicate(*work);
  }
}

// ---- The callbacks a running plug-in makes ----

namespace {

AEPluginHandler* HandlerOf(void* ref) { return static_cast<AEPluginHandler*>(ref); }

// Runs a callback with the current resource module kept; nothing thrown
// reaches the plug-in.
template <typename F>
int32_t Callback(F f) {
  StResFileSaver saved;
  try {
    return f();
  } catch (const LException& e) {
    return e.GetErrorCode() != 0 ? int32_t(e.GetErrorCode()) : kCallbackFailed;
  } catch (...) {
    return kCallbackFailed;
  }
}

int32_t __cdecl aeCheckout_param(void* ref, int32_t index, int32_t time, int32_t step, uint32_t scale,
                                 PF_ParamDef* param) {
  return Callback([&] { return HandlerOf(ref)->CheckoutParam(index, time, step, scale, param); });
}

int32_t __cdecl aeCheckin_param(void* ref, PF_ParamDef* param) {
  return Callback([&] { return HandlerOf(ref)->CheckinParam(param); });
}

int32_t __cdecl aeAdd_param(void* ref, int32_t index, PF_ParamDef* def) {
  return Callback([&] { return HandlerOf(ref)->AddParam(index, def); });
}

int32_t __cdecl aeAbort(void*) {
  return Callback([] { return 0; });
}

int32_t __cdecl aeProgress(void*, int32_t, int32_t) {
  return Callback([] { return 0; });
}

int32_t __cdecl aeRegister_ui(void*, _PF_CustomUIInfo*) {
  return Callback([] { return 0; });
}

int32_t __cdecl aeCheckout_layer_audio(void*, int32_t, int32_t, int32_t, uint32_t, void**) {
  return Callback([] { return 0; });
}

int32_t __cdecl aeCheckin_layer_audio(void*, void*) {
  return Callback([] { return 0; });
}

int32_t __cdecl aeGet_audio_data(void*, void*, void**, int32_t*) {
  return Callback([] { return 0; });
}

}  // namespace

const PF_InteractCallbacks kInteractiveAECallbacks = {
    aeCheckout_param,      aeCheckin_param,       aeAdd_param,      aeAbort, aeProgress, aeRegister_ui,
    aeCheckout_layer_audio, aeCheckin_layer_audio, aeGet_audio_data, {},      {}};

const _PF_UtilCallbacks kPF_UtilCallbacks = {};

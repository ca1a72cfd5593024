// The host side of the After Effects plug-in interface for one filter slot
// (AEPluginFilter): it binds the slot to a plug-in of the plug-in list,
// keeps the plug-in's parameters, drives the plug-in, and owns the slot's
// plug-in record in the settings stream.
//
// The program never fills the plug-in list, so in the product a handler is
// never bound: it reads a stored plug-in record, writes it back as it was
// read, answers the slot's name and is destroyed without calling anything.
// Bound (the list holds the plug-in), it runs the plug-in's parameter
// set-up, keeps the slot's values under program ids of its parameters and
// renders frames through the plug-in's commands (Process).
//
// The plug-in record, big-endian:
//   int16   version, 42
//   int16   flag: 1 no plug-in (the record ends), 0 the fields follow
//   uint32  plug-in id (the low byte is used)
//   int32 n, n bytes   match name
//   int32 n, n bytes   display name
//   the library file's record (FileDescriptor, under the slot's version)
//   uint32  parameter count, then per parameter int32 type, int32 identifier
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AEParamList.h"
#include "AEPluginTypes.h"
#include "HostDependent.h"
#include "MacTypes.h"
#include "Pixel.h"
#include "PluginFilterList.h"

class EffectOptions;
class FilterTrack;
class Host;
class KeyFrameList;
class PixWorld;
class Stream;
class TrackAction;

// The answers the host gives of its own: a parameter set-up that leaves the
// plug-in without a list (and a check-out without parameters), and a
// parameter index from the plug-in outside its list.
enum : int32_t { kAENoParamList = 512, kAEBadParamIndex = 513 };

class AEPluginHandler : public HostDependent {
 public:
  static const int16_t kVersion = 42;
  // The application id the host tells the plug-in.
  static const int32_t kApplicationId = int32_t(FourCC("VEfx"));

  // Bound to nothing yet; a null host throws 'nilP'.
  AEPluginHandler(Host* host, FilterTrack* track, uint8_t filterId);
  // Sends the sequence set-down when a sequence is set up, then lets the
  // parameter list and the entry point go.
  ~AEPluginHandler() override;
  AEPluginHandler(const AEPluginHandler&) = delete;
  AEPluginHandler& operator=(const AEPluginHandler&) = delete;

  // The slot that owns the handler: its options take the check boxes' and
  // popups' defaults (the track's action is not the slot yet while the slot
  // is being made). Without one, the track's action.
  void SetAction(TrackAction* action) { mAction = action; }

  // For a slot made without a stream: binds the plug-in of the filter id.
  // With no plug-in under the id, the serial-number lookup throws 'asrt'.
  void Initialize();
  virtual Stream& Read(Stream& s);
  virtual Stream& Write(Stream& s) const;
  // The slot's display name: "Plugin Filter", or the plug-in's display name
  // when the list has one for it.
  void GetNameString(StringPtr name) const;

  bool IsBound() const { return mEntry.IsBound(); }
  // The bytes of the plug-in record as read, kept while no plug-in is bound
  // to write them back; empty when there are none.
  const std::vector<uint8_t>& GetStoredRecord() const { return mStoredRecord; }

  // ---- Parameters ----
  // The parameter count of the bound plug-in, after its parameter set-up.
  int32_t GetParamCount();
  // Descriptor `index` of the handler's own list; 'asrt' without one or
  // outside the count.
  void GetFullParamDescriptor(int32_t index, AEExtendedParamDescriptor& out);
  // Runs on the first need of the parameter list: without a list of the
  // plug-in yet, the input layer is added and the plug-in adds its own
  // (command 4); then the handler copies the plug-in's list. Answers the
  // plug-in's result, 0 without a call, 512 when the plug-in has no list.
  int32_t ParamsSetup();
  // One parameter of the set-up (the add-param callback): counts it, gives
  // it its program ids, its row of the parameter table or its option, and
  // adds it to the plug-in's list (index -1 appends, another replaces). An
  // index outside the plug-in's list answers kAEBadParamIndex and changes
  // nothing.
  int32_t AddParam(int32_t index, const PF_ParamDef* def);
  // The program id (parameter id or option key) of parameter `index`, and
  // the vertical value's id of a point (0 otherwise).
  void GetParamIDs(int32_t index, const PF_ParamDef& def, uint32_t& id, uint32_t& secondId) const;
  // The slot's values at the keyframe list's time into the parameters.
  void UpdateParams();
  // Check box v, popup v + 1.
  int32_t SetInterpolatedParam(int32_t index, uint32_t option);
  // Opaque, in the plug-in's byte order.
  int32_t SetInterpolatedParam(int32_t index, Pix32 color);
  // Slider floor(v); fixed slider and angle v x 65536 truncated; a point's
  // fraction of the frame as 16.16 pixels.
  int32_t SetInterpolatedParam(int32_t index, float v, ParamPointType point);
  // Copies parameter `index` as set for the frame; 512 without parameters,
  // kAEBadParamIndex outside them.
  int32_t CheckoutParam(int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale, PF_ParamDef* out);
  int32_t CheckinParam(PF_ParamDef* def);

  // ---- Calls ----
  // Renders one frame in place through the plug-in, the slot's values taken
  // from the keyframe list. A frame the plug-in did not render stays as it
  // was.
  virtual void Process(PixWorld& frame, KeyFrameList* keys);
  int32_t GlobalSetup();
  int32_t SequenceSetup(const PixWorld& input, const PixWorld& output);
  // Sends the sequence set-down only while a sequence is set up.
  int32_t SequenceSetdown();
  int32_t DoPluginDialog();
  int32_t FrameSetup(const PixWorld& input, const PixWorld& output);
  int32_t Render(const PixWorld& input, const PixWorld& output);
  int32_t FrameSetdown();

  const PF_InData& GetInData() const { return mInData; }
  const PF_OutData& GetOutData() const { return mOutData; }
  // The parameter array handed to the plug-in; null before the set-up.
  PF_ParamList GetParams() const { return mParams; }
  bool IsSequenceSetUp() const { return mSequenceSetUp; }

 private:
  // One call of the plug-in with the current command; answers the low 16
  // bits of its result.
  int32_t ExecutePluginCall();
  void SetCommand(PF_Cmd command) { mCommand = command; }
  void ClearOutData();
  void InitializeInData();
  void SetInDataTime();
  void SetInDataDimensions(const ShortRect& r);
  void DebriefOutput();
  void SetInputLayer(const PixWorld& world);
  void SetOutputLayer(const PixWorld& world);
  HMODULE OpenResourceFile() const { return mEntry.GetModule(); }
  void CloseResourceFile() {}
  // The descriptor of parameter `index` in the handler's own list; 'asrt'
  // without one or outside it.
  AEExtendedParamDescriptor& OwnParam(int32_t index);
  // The options of the slot; null when there is none.
  EffectOptions* SlotOptions() const;
  // After binding: the call records for the plug-in.
  void PrepareCalls();
  // Reads a name of the record: an int32 count, then that many bytes.
  static void ReadName(Stream& s, std::string& out);

  CPluginFilterEntrypoint mEntry;
  KeyFrameList* mKeyFrames;
  bool mGlobalSetupDone;
  bool mSequenceSetUp;
  FilterTrack* mTrack;
  AEParamListHandler* mParamList;
  PF_ParamList mParams;
  HMODULE mResourceModule;
  PF_Cmd mCommand;
  PF_InData mInData;
  PF_OutData mOutData;
  PF_LayerDef mOutputLayer;
  PF_EventExtra mEventExtra;
  int32_t mSerialNumber;
  uint8_t mFilterId;
  std::vector<uint8_t> mStoredRecord;
  TrackAction* mAction = nullptr;
};

// The world as a plug-in layer: its first row in memory, its row length,
// size and box; the row order is not changed.
void PixWorld2Layer(const PixWorld& world, PF_LayerDef& layer);

// The callbacks handed to every plug-in in its in-data.
extern const PF_InteractCallbacks kInteractiveAECallbacks;
extern const _PF_UtilCallbacks kPF_UtilCallbacks;

inline Stream& operator>>(Stream& s, AEPluginHandler& h) { return h.Read(s); }
inline Stream& operator<<(Stream& s, const AEPluginHandler& h) { return h.Write(s); }

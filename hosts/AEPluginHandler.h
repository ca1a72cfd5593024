// The host side of the After Effects plug-in interface for one filter slot
// (AEPluginFilter): it binds the slot to a plug-in of the plug-in list,
// keeps the plug-in's parameters, drives the plug-in, and owns the slot's
// plug-in record in the settings stream.
//
// The plug-in list is never filled, so a handler is never bound: it reads a
// stored plug-in record, writes it back as it was read, answers the slot's
// name and is destroyed without calling anything.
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

#include "AEPluginTypes.h"
#include "HostDependent.h"
#include "MacTypes.h"
#include "PluginFilterList.h"

class AEExtendedParamDescriptor;
class AEParamListHandler;
class FilterTrack;
class Host;
class KeyFrameList;
class Stream;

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
  // Copies the plug-in's parameter list (0) when it has one; 512 when it
  // has none.
  int32_t ParamsSetup();

  // ---- Calls ----
  // Sends the sequence set-down only while a sequence is set up.
  int32_t SequenceSetdown();

 private:
  void ClearOutData();
  void InitializeInData();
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
};

inline Stream& operator>>(Stream& s, AEPluginHandler& h) { return h.Read(s); }
inline Stream& operator<<(Stream& s, const AEPluginHandler& h) { return h.Write(s); }

// The After Effects plug-ins known to the program: their library files, the
// plug-in filters by filter id, and the binding of a slot's handler to one
// plug-in (its entry point).
//
// Both lists start empty and nothing in the program fills them (there is no
// scan for plug-ins), so every lookup misses and no library is loaded. The
// loading and binding paths work as soon as the lists hold plug-ins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AEPluginTypes.h"
#include "FileDescriptor.h"

class AEExtendedParamDescriptor;
class AEParamListHandler;

// A plug-in library file and its module once loaded. Named by its index in
// sPluginLibList; -1 is none.
class CAEPluginLibrary {
 public:
  CAEPluginLibrary() : mModule(nullptr) {}
  explicit CAEPluginLibrary(const FileDescriptor& file) : mFile(file), mModule(nullptr) {}
  CAEPluginLibrary(const CAEPluginLibrary& other) : mFile(other.mFile), mModule(other.mModule) {}
  CAEPluginLibrary& operator=(const CAEPluginLibrary& other) = default;

  // -1 answers null; an index outside the list throws 'asrt'.
  static CAEPluginLibrary* GetAEPluginLibrary(int32_t index);
  // Loads the library from its file's full path. A failure that the system
  // reports with an error code throws 'asrt'; one without leaves it unloaded.
  void Load();
  void Unload();
  bool IsLoaded() const { return mModule != nullptr; }
  HMODULE GetModule() const { return mModule; }
  const FileDescriptor& GetFile() const { return mFile; }

  // The libraries; each loaded one is freed at program exit.
  struct List : std::vector<CAEPluginLibrary> {
    ~List();
  };
  static List sPluginLibList;

 private:
  FileDescriptor mFile;
  HMODULE mModule;
};

class CPluginFilterEntrypoint;

// One plug-in filter.
class CPluginFilterDescriptor {
 public:
  CPluginFilterDescriptor();
  // Copied only while it carries no parameter list (a copy shares it).
  CPluginFilterDescriptor(const CPluginFilterDescriptor& other);
  CPluginFilterDescriptor& operator=(const CPluginFilterDescriptor&) = delete;
  ~CPluginFilterDescriptor();

  // Binds the entry point to this plug-in; true (and one more use) when it
  // is bound.
  bool ResolveEntrypoint(CPluginFilterEntrypoint& entry);
  void GetName(std::string& out) const { out = name; }
  void GetMatchName(std::string& out) const { out = matchName; }
  // The parameter list, made empty on first use.
  AEParamListHandler* GetParamListHandler();
  bool HasParamList() const { return mParamList != nullptr; }
  void AddParam(int32_t index, const AEExtendedParamDescriptor& d);
  bool SetNumParams(int32_t count);

  FileDescriptor file;
  char name[32];
  char matchName[32];
  int32_t library;
  uint8_t filterId;
  std::string entryName;
  int32_t serialNumber;
  bool hasGlobalData;
  PF_Handle globalData;
  int32_t useCount;

 private:
  AEParamListHandler* mParamList;
};

// The plug-in filters by filter id (all operations static).
class CPluginFilterList {
 public:
  // The entry of the id; an id not in the map throws 'asrt'.
  static CPluginFilterDescriptor& GetFilterDescriptor(uint8_t id);
  // Binds the entry point to the plug-in of the id, or makes it a fresh
  // one; whether it is bound.
  static bool GetFilterEntrypoint(uint8_t id, CPluginFilterEntrypoint& entry);
  // The plug-in of a stored slot: by id when that entry has the match name,
  // else by match name (newId reports its id). False, entry and newId
  // untouched, when neither finds one. The file takes no part.
  static bool GetFilterEntrypoint(uint8_t id, const std::string& matchName, const FileDescriptor& file,
                                  uint8_t& newId, CPluginFilterEntrypoint& entry);
  // The first entry in ascending id order with the match name.
  static bool MatchFilterName(const std::string& matchName, uint8_t& id);
  // Empty for an id not in the map.
  static void GetFilterName(uint8_t id, std::string& out);
  static void GetFilterMatchName(uint8_t id, std::string& out);
  static int32_t GetSerialNumber(uint8_t id);
  static PF_Handle GetGlobalData(uint8_t id);
  static void SetGlobalData(uint8_t id, PF_Handle data);
  static AEParamListHandler* GetParamListHandler(uint8_t id);
  static bool HasParamList(uint8_t id);
  static void AddParam(uint8_t id, int32_t index, const AEExtendedParamDescriptor& d);
  static bool SetNumParams(uint8_t id, int32_t count);

  static std::map<uint32_t, CPluginFilterDescriptor> sPluginFilterMap;
};

// A handler's binding to one plug-in: bound when it names a library and its
// entry function is resolved.
class CPluginFilterEntrypoint {
 public:
  CPluginFilterEntrypoint();
  CPluginFilterEntrypoint(const CPluginFilterEntrypoint&) = delete;
  // Copies library, plug-in id and name; a bound source is resolved anew.
  CPluginFilterEntrypoint& operator=(const CPluginFilterEntrypoint& other);
  virtual ~CPluginFilterEntrypoint();

  bool IsBound() const { return mLibrary != -1 && mResolved; }
  void InitializeSelf() { mEntry = nullptr; }
  void ReleaseEntrypoint();
  // Binds to the export of the library; a non-zero answer of the
  // resolution throws with that code.
  void ResolveEntrypoint(int32_t library, uint8_t pluginId, const std::string& entryName);
  int16_t ResolveEntrypoint();
  int32_t AEPluginMain(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamList params, PF_LayerDef* output,
                       PF_EventExtra* extra);
  // An empty descriptor without a library.
  void GetFileDesc(FileDescriptor& out) const;

  // The plug-in list's operations for this entry point's plug-in.
  int32_t GetSerialNumber() const { return CPluginFilterList::GetSerialNumber(mPluginId); }
  PF_Handle GetGlobalData() const { return CPluginFilterList::GetGlobalData(mPluginId); }
  void SetGlobalData(PF_Handle data) const { CPluginFilterList::SetGlobalData(mPluginId, data); }
  bool HasParamList() const { return CPluginFilterList::HasParamList(mPluginId); }
  AEParamListHandler* GetParamListHandler() const { return CPluginFilterList::GetParamListHandler(mPluginId); }
  void AddParam(int32_t index, const AEExtendedParamDescriptor& d) const {
    CPluginFilterList::AddParam(mPluginId, index, d);
  }
  bool SetNumParams(int32_t count) const { return CPluginFilterList::SetNumParams(mPluginId, count); }

  int32_t GetLibrary() const { return mLibrary; }
  uint8_t GetPluginId() const { return mPluginId; }
  const std::string& GetEntryName() const { return mName; }
  HMODULE GetModule() const { return mModule; }

 private:
  int32_t mLibrary;
  std::string mName;
  uint8_t mPluginId;
  bool mResolved;
  PF_EntryFunc mEntry;
  HMODULE mModule;
};

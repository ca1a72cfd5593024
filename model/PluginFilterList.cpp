/*
 * Finds a plug-in filter by id or match name and binds an entry point object to the function its
 * library exports. A lookup goes from the static filter map to a descriptor, whose library index,
 * filter id and export name are handed to the entry point; that loads the library on demand and
 * asks the system for the export's address. AEPluginMain can then forward commands to it. Modules
 * belong to the static library list, so releasing an entry point forgets the function but unloads
 * nothing.
 */
#include "PluginFilterList.h"

#include <cstring>
#include <memory>

#include "AEParamList.h"
#include "LException.h"

// ---- Libraries ----

CAEPluginLibrary::List CAEPluginLibrary::sPluginLibList;

// Unloading happens here and not in a destructor of the element, because copies of a
// CAEPluginLibrary share one module handle: when the vector grows, destroying the old elements
// would free modules that the new copies still use.
CAEPluginLibrary::List::~List() {
  for (CAEPluginLibrary& library : *this) library.Unload();
}

CAEPluginLibrary* CAEPluginLibrary::GetAEPluginLibrary(int32_t index) {
  if (index == -1) return nullptr;
  // The cast lets one comparison catch both ends: -2 becomes 4294967294, which is beyond any real
  // list size. The returned pointer goes into the vector, so it holds only until the list is
  // resized.
  if (uint32_t(index) >= sPluginLibList.size()) throw LException(err_AssertFailed);
  return &sPluginLibList[size_t(index)];
}

void CAEPluginLibrary::Load() {
  if (IsLoaded()) return;
  std::string path;
  mFile.GetFullPathNameA(path);
  // Clears any code left by an earlier call; otherwise a load that fails without reporting an
  // error would be taken for one that did, and would throw.
  SetLastError(0);
  mModule = LoadLibraryA(path.c_str());
  if (mModule == nullptr && GetLastError() != 0) throw LException(err_AssertFailed);
}

void CAEPluginLibrary::Unload() {
  if (!IsLoaded()) return;
  FreeLibrary(mModule);
  mModule = nullptr;
}

// ---- Descriptors ----

CPluginFilterDescriptor::CPluginFilterDescriptor()
    : name{},
      matchName{},
      library(-1),
      filterId(0),
      serialNumber(0),
      hasGlobalData(false),
      globalData(nullptr),
      useCount(0),
      mParamList(nullptr) {}

// The copy starts without a parameter list whatever the source has, since each descriptor deletes
// its own and a shared pointer would be deleted twice. The global data handle, by contrast, is
// copied as it is and refers to the same data.
CPluginFilterDescriptor::CPluginFilterDescriptor(const CPluginFilterDescriptor& other)
    : file(other.file),
      library(other.library),
      filterId(other.filterId),
      entryName(other.entryName),
      serialNumber(other.serialNumber),
      hasGlobalData(other.hasGlobalData),
      globalData(other.globalData),
      useCount(other.useCount),
      mParamList(nullptr) {
  std::memcpy(name, other.name, sizeof name);
  std::memcpy(matchName, other.matchName, sizeof matchName);
}

CPluginFilterDescriptor::~CPluginFilterDescriptor() { delete mParamList; }

bool CPluginFilterDescriptor::ResolveEntrypoint(CPluginFilterEntrypoint& entry) {
  // Throws when the library or its export cannot be had, so the use count stays as it was. With
  // library -1 nothing is thrown, but the entry remains unbound and the answer is false.
  entry.ResolveEntrypoint(library, filterId, entryName);
  if (!entry.IsBound()) return false;
  ++useCount;
  return true;
}

AEParamListHandler* CPluginFilterDescriptor::GetParamListHandler() {
  if (mParamList == nullptr) mParamList = new AEParamListHandler;
  return mParamList;
}

void CPluginFilterDescriptor::AddParam(int32_t index, const AEExtendedParamDescriptor& d) {
  GetParamListHandler()->AddParam(index, d);
}

bool CPluginFilterDescriptor::SetNumParams(int32_t count) { return GetParamListHandler()->SetNumParams(count); }

// ---- The list ----

std::map<uint32_t, CPluginFilterDescriptor> CPluginFilterList::sPluginFilterMap;

CPluginFilterDescriptor& CPluginFilterList::GetFilterDescriptor(uint8_t id) {
  auto it = sPluginFilterMap.find(id);
  if (it == sPluginFilterMap.end()) throw LException(err_AssertFailed);
  return it->second;
}

bool CPluginFilterList::GetFilterEntrypoint(uint8_t id, CPluginFilterEntrypoint& entry) {
  auto it = sPluginFilterMap.find(id);
  if (it == sPluginFilterMap.end()) {
    // Assigning an unbound entry point resets the library to -1, the id to 0 and the name to
    // empty, so the caller's object keeps no trace of its former plug-in.
    CPluginFilterEntrypoint fresh;
    entry = fresh;
    return false;
  }
  return it->second.ResolveEntrypoint(entry);
}

bool CPluginFilterList::GetFilterEntrypoint(uint8_t id, const std::string& matchName, const FileDescriptor&,
                                            uint8_t& newId, CPluginFilterEntrypoint& entry) {
  if (id != 0) {
    auto it = sPluginFilterMap.find(id);
    // An id alone is not enough: if id 5 is stored but entry 5 now has another match name, the
    // search by name below decides. Id 0 goes straight to that search.
    if (it != sPluginFilterMap.end() && matchName == it->second.matchName) {
      newId = id;
      return it->second.ResolveEntrypoint(entry);
    }
  }
  uint8_t found = 0;
  if (!MatchFilterName(matchName, found)) return false;
  newId = found;
  // The result of find is used unchecked because the id was just taken from the map; this relies
  // on map keys staying within 0 to 255, the range of the id type.
  return sPluginFilterMap.find(found)->second.ResolveEntrypoint(entry);
}

bool CPluginFilterList::MatchFilterName(const std::string& matchName, uint8_t& id) {
  for (const auto& entry : sPluginFilterMap) {
    // The comparison reads the array as a C string, so a match name must be zero-terminated and
    // can have at most 31 characters.
    if (matchName == entry.second.matchName) {
      id = uint8_t(entry.first);
      return true;
    }
  }
  return false;
}

void CPluginFilterList::GetFilterName(uint8_t id, std::string& out) {
  auto it = sPluginFilterMap.find(id);
  out = it == sPluginFilterMap.end() ? std::string() : std::string(it->second.name);
}

void CPluginFilterList::GetFilterMatchName(uint8_t id, std::string& out) {
  auto it = sPluginFilterMap.find(id);
  out = it == sPluginFilterMap.end() ? std::string() : std::string(it->second.matchName);
}

int32_t CPluginFilterList::GetSerialNumber(uint8_t id) { return GetFilterDescriptor(id).serialNumber; }

PF_Handle CPluginFilterList::GetGlobalData(uint8_t id) { return GetFilterDescriptor(id).globalData; }

void CPluginFilterList::SetGlobalData(uint8_t id, PF_Handle data) {
  CPluginFilterDescriptor& d = GetFilterDescriptor(id);
  d.globalData = data;
  // The flag records that data was set, even when the handle given is null.
  d.hasGlobalData = true;
}

AEParamListHandler* CPluginFilterList::GetParamListHandler(uint8_t id) {
  return GetFilterDescriptor(id).GetParamListHandler();
}

bool CPluginFilterList::HasParamList(uint8_t id) { return GetFilterDescriptor(id).HasParamList(); }

void CPluginFilterList::AddParam(uint8_t id, int32_t index, const AEExtendedParamDescriptor& d) {
  GetFilterDescriptor(id).AddParam(index, d);
}

bool CPluginFilterList::SetNumParams(uint8_t id, int32_t count) { return GetFilterDescriptor(id).SetNumParams(count); }

// ---- Entry points ----

CPluginFilterEntrypoint::CPluginFilterEntrypoint()
    : mLibrary(-1), mPluginId(0), mResolved(false), mEntry(nullptr), mModule(nullptr) {}

CPluginFilterEntrypoint::~CPluginFilterEntrypoint() { ReleaseEntrypoint(); }

CPluginFilterEntrypoint& CPluginFilterEntrypoint::operator=(const CPluginFilterEntrypoint& other) {
  if (this == &other) return *this;
  mLibrary = other.mLibrary;
  mPluginId = other.mPluginId;
  mName = other.mName;
  // A bound source is looked up again through the library list, which can load the library and can
  // throw after the names and numbers above were copied.
  if (other.IsBound()) {
    ResolveEntrypoint();
  } else {
    mResolved = false;
    mEntry = nullptr;
  }
  return *this;
}

// Library index, plug-in id and export name are kept, so the overload without arguments can bind
// to the same export again.
void CPluginFilterEntrypoint::ReleaseEntrypoint() {
  mEntry = nullptr;
  mResolved = false;
}

void CPluginFilterEntrypoint::ResolveEntrypoint(int32_t library, uint8_t pluginId, const std::string& entryName) {
  if (IsBound()) ReleaseEntrypoint();
  mLibrary = library;
  mPluginId = pluginId;
  mName = entryName;
  mResolved = false;
  // For library -1 the overload answers 0 without an entry function; mResolved then becomes true,
  // yet IsBound stays false because it also tests the library.
  if (const int16_t error = ResolveEntrypoint()) throw LException(error);
  mResolved = true;
}

int16_t CPluginFilterEntrypoint::ResolveEntrypoint() {
  if (mLibrary == -1) return 0;
  CAEPluginLibrary* library = CAEPluginLibrary::GetAEPluginLibrary(mLibrary);
  library->Load();
  mModule = library->GetModule();
  FARPROC entry = mModule != nullptr ? GetProcAddress(mModule, mName.c_str()) : nullptr;
  // Covers both a library that stayed unloaded and a module lacking the named export.
  if (entry == nullptr) throw LException(err_NilPointer);
  mEntry = reinterpret_cast<PF_EntryFunc>(reinterpret_cast<void*>(entry));
  mResolved = true;
  return 0;
}

int32_t CPluginFilterEntrypoint::AEPluginMain(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamList params,
                                              PF_LayerDef* output, PF_EventExtra* extra) {
  if (mEntry == nullptr) throw LException(err_NilPointer);
  return mEntry(command, in, out, params, output, extra);
}

void CPluginFilterEntrypoint::GetFileDesc(FileDescriptor& out) const {
  if (mLibrary == -1) {
    out = FileDescriptor();
    return;
  }
  out = CAEPluginLibrary::GetAEPluginLibrary(mLibrary)->GetFile();
}

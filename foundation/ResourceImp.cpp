/*
 * Finds resources in the resource module and hands them out as handles or Pascal strings. Each
 * lookup first passes the type through MapResourceType, which may replace the four characters by a
 * longer name and may throw. Most data is used in place in the module; word-swapped types are
 * first copied into own memory. The module handles are plain globals without locking, so the
 * resource instance must be set before the first lookup.
 */
#include "ResourceImp.h"

#include <cstring>

#include "LException.h"
#include "MemoryMgr.h"

namespace {
HINSTANCE gApplicationInstance = nullptr;
HINSTANCE gResourceInstance = nullptr;

// Types whose data is stored with the two bytes of every 16-bit word exchanged.
bool IsWordSwapped(const char* name) {
  static const char* const kTypes[] = {"PPob", "RidL", "TbId", "Txtr"};
  for (const char* t : kTypes) {
    // The name compared is the one after mapping, and only its first four characters count.
    if (std::strncmp(name, t, 4) == 0) return true;
  }
  return false;
}

void SwapWords(void* data, int32_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  // The bound leaves an odd last byte alone: of 5 bytes, 0 and 1 trade places, 2 and 3 do too, and
  // 4 stays.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    uint8_t b = p[i];
    p[i] = p[i + 1];
    p[i + 1] = b;
  }
}
}  // namespace

HINSTANCE GetApplicationInstance() { return gApplicationInstance; }
void SetApplicationInstance(HINSTANCE instance) { gApplicationInstance = instance; }
HINSTANCE GetResourceInstance() { return gResourceInstance; }
void SetResourceInstance(HINSTANCE instance) { gResourceInstance = instance; }

void MapResourceType(ResType type, char* name) {
  name[0] = char(type >> 24);
  name[1] = char(type >> 16);
  name[2] = char(type >> 8);
  name[3] = char(type);
  name[4] = 0;
  // name is the lookup key here and is overwritten below with the text found; without an entry the
  // four characters stand.
  HRSRC alias = FindResourceA(gResourceInstance, name, "RESTYPE");
  if (alias == nullptr) return;
  HGLOBAL loaded = LoadResource(gResourceInstance, alias);
  const char* text = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (text == nullptr) throw LException(err_NilPointer);
  DWORD size = SizeofResource(gResourceInstance, alias);
  // The text may lack a NUL, so the resource's size bounds the scan; 255 leaves room for the
  // terminator in the caller's 256 bytes.
  size_t n = strnlen(text, size < 255 ? size : 255);
  std::memcpy(name, text, n);
  name[n] = 0;
}

Handle GetResource(ResType type, int16_t id) {
  char name[256];
  MapResourceType(type, name);
  HRSRC res = FindResourceA(gResourceInstance, MAKEINTRESOURCEA(uint16_t(id)), name);
  if (res == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(gResourceInstance, res);
  void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return nullptr;
  Handle h = HandleFromResource(res, data, int32_t(SizeofResource(gResourceInstance, res)));
  if (h == nullptr) {
    // No room for the handle's record: the caller reads the error, not a
    // missing resource.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (IsWordSwapped(name)) {
    // Swap a private copy: the module's data is read-only.
    FlattenResourceHandle(h);
    // Still being resource-backed is the sign that the copy failed. The error is stored after the
    // disposal, so that nothing done there can replace it.
    if (IsResourceHandle(h)) {
      DisposeHandle(h);
      SetMemError(memFullErr);
      return nullptr;
    }
    SwapWords(*h, GetHandleSize(h));
  }
  return h;
}

Handle Get1Resource(ResType type, int16_t id) { return GetResource(type, id); }

void ReleaseResource(Handle h) { DisposeHandle(h); }

void DetachResource(Handle h) { FlattenResourceHandle(h); }

int16_t GetResAttrs(Handle) { return 8; }

// Useful only straight after a failed call: a success need not clear the code, and later system
// calls may change it.
OSErr ResError() { return OSErr(GetLastError()); }

void GetIndString(Str255 out, int16_t listId, int16_t index) {
  // Set first, so that every early return leaves an empty string.
  out[0] = 0;
  char name[256];
  MapResourceType(FourCC("STR#"), name);
  HRSRC res = FindResourceA(gResourceInstance, MAKEINTRESOURCEA(uint16_t(listId)), name);
  if (res == nullptr) {
    PostAPIErrorMessage(GetLastError(), "ResourceImp", 53);
    return;
  }
  HGLOBAL loaded = LoadResource(gResourceInstance, res);
  const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (data == nullptr) {
    PostAPIErrorMessage(GetLastError(), "ResourceImp", 60);
    return;
  }
  const size_t size = SizeofResource(gResourceInstance, res);
  if (size < 2) return;
  // Joined by hand with the low byte first: bytes 3 and 1 give 259.
  const int16_t count = int16_t(uint8_t(data[0]) | (uint8_t(data[1]) << 8));
  if (count < index) return;
  // Items are NUL-terminated, one after another; the list's size bounds the walk.
  size_t at = 2;
  // Each step passes one item and its NUL. With the items "Ab" and "C", index 2 moves at from 2 to
  // 5.
  for (int16_t i = 1; i < index && at < size; ++i) {
    at += strnlen(data + at, size - at) + 1;
  }
  // A last item without its NUL carries at one past the size, so this also ends a walk that ran
  // out of data.
  if (at >= size) return;
  size_t n = strnlen(data + at, size - at);
  // A Pascal string's length byte holds no more than 255.
  if (n > 255) n = 255;
  std::memcpy(out + 1, data + at, n);
  out[0] = uint8_t(n);
}

void ConvertSWINDResource(void*) {}

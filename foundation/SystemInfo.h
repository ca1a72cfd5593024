// System information (Gestalt), C and length-prefixed string conversion, and
// the Mac services that have no counterpart here and answer constants.
#pragma once

#include <cstdint>

#include "MacTypes.h"

OSErr Gestalt(OSType selector, int32_t* response);

// The figures Gestalt and the worker pool read, with overrides for tests.
namespace USystemInfo {
uint32_t ProcessorCount();          // logical processors

// The processors as the system lays them out for this process: the process's
// group of processors (numbers 0 to 63), the processors the process may run
// on, and the cores, each with the processors of its hardware threads and
// its efficiency class (the higher, the faster the core; every core alike
// where the processor has one kind). Made without allocating.
struct ProcessorCore {
  uint64_t processors = 0;  // one bit a hardware thread
  uint8_t efficiency = 0;
};
struct ProcessorLayout {
  static const int32_t kMaxCores = 64;
  uint64_t allowed = 0;     // the process's affinity mask; 0: not known
  int32_t coreCount = 0;    // 0 when the system reported no cores
  ProcessorCore cores[kMaxCores];
};
ProcessorLayout GetProcessorLayout();
// The processors the process may run on (at least 1): those of its affinity
// mask (the overridden layout's while there is one), or the processor count
// while that is overridden and the layout is not. A mask of none (the
// system's answer for a process whose threads span processor groups) is not
// known: the processor count. The system is asked once, at the first
// question (the pool is sized once too), and again after ClearOverrides:
// asking is a call on a server under some systems, and the hosts ask at
// every render call.
uint32_t UsableProcessorCount();
uint16_t ProcessorArchitecture();   // PROCESSOR_ARCHITECTURE_*
void GetOSVersion(uint32_t* major, uint32_t* minor);
void GetMemorySizes(uint64_t* totalPhys, uint64_t* totalVirtual);

// 0 (or an all-zero pair) returns to the real answer.
void OverrideProcessorCount(uint32_t count);
// The layout GetProcessorLayout answers (a copy is kept); null: the real one.
void OverrideProcessorLayout(const ProcessorLayout* layout);
void OverrideProcessorArchitecture(int32_t arch);   // -1: the real one
void OverrideOSVersion(uint32_t major, uint32_t minor);
void OverrideMemorySizes(uint64_t totalPhys, uint64_t totalVirtual);
// Clears the overrides above and the limit of the pixel kernels' forms
// (LaneForms::Limit).
void ClearOverrides();
}  // namespace USystemInfo

void c2pstrcpy(unsigned char* dst, const char* src);
void p2cstrcpy(char* dst, const unsigned char* src);
StringPtr c2pstr(char* s);
char* p2cstr(unsigned char* s);

int32_t VisibleLength(const void* text, int32_t length);
int16_t IUMagPString(const void* a, const void* b, int16_t aLength, int16_t bLength);

// Text measured in the current port's font ('nilP' without a current port).
// Finds where a line of text must break to fit the 16.16 width: 0 after the
// last space that fits, 1 inside a word, 2 when everything fits or not even
// the first character does (offset and width then stay as given). Start, end
// and flags are not used.
int16_t StyledLineBreak(char* text, int32_t length, int32_t start, int32_t end, int32_t flags,
                        Fixed* width, int32_t* offset);
// Cuts the string at the end, with "...", so that it fits the width; answers
// the new length. The method is not used.
int16_t TruncString(int16_t width, unsigned char* s, int16_t method);

int16_t GetSysFont();
int16_t GetAppFont();
// The number of a Mac font family that a face stands in for (kStandInFonts
// of XPort.h; the name compared without regard to case), else the system
// font's, 0.
void GetFNum(ConstStr255Param name, int16_t* number);

OSErr HMShowBalloon(const void*, Point, const Rect*, Ptr, int16_t, int16_t, int16_t);
OSErr HMRemoveBalloon();
bool HMIsBalloon();
bool HMGetBalloons();
int16_t GetSysDirection();
void SetOutlinePreferred(bool);
OSStatus GetThemeTextColor(int16_t, int16_t, bool, RGBColor*);
int16_t LMGetSysFontFam();
int16_t LMGetSysFontSize();
uint8_t LMGetHiliteMode();
void LMSetSysFontFam(int16_t);
void LMSetSysFontSize(int16_t);
void LMSetHiliteMode(uint8_t);
void LMSetLastSPExtra(int32_t);

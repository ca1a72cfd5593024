// The parameter list of a hosted After Effects plug-in: one descriptor per
// parameter as the plug-in declared it during its parameter set-up (the
// input layer first), with the program ids under which the slot keeps its
// values, and the array of pointers handed to the plug-in as its parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "AEPluginTypes.h"
#include "Pixel.h"

// Which value of a parameter a number is for.
enum ParamPointType : int32_t { kParamPlainValue = 0, kParamPointH = 1, kParamPointV = 2 };

class AEExtendedParamDescriptor {
 public:
  AEExtendedParamDescriptor();
  AEExtendedParamDescriptor(const PF_ParamDef& def, uint32_t programId, uint32_t secondProgramId);
  // A copy owns a copy of the source's choice text when the source owns one.
  AEExtendedParamDescriptor(const AEExtendedParamDescriptor& other);
  // The target owns its choice text afterwards (a popup's is copied from the
  // source's own, or from the definition's text).
  AEExtendedParamDescriptor& operator=(const AEExtendedParamDescriptor& other);
  ~AEExtendedParamDescriptor();

  bool IsLocalizedPoint() const;
  void SetAsLocalized();
  static bool HasNullParamID(const AEExtendedParamDescriptor& d) { return d.mProgramId == 0; }

  // First member: a pointer to the descriptor is a pointer to its definition.
  PF_ParamDef def;
  uint32_t mProgramId;
  uint32_t mSecondProgramId;
  bool mOwnsString;

 private:
  void TakeStringFrom(const char* text);
};

class AEParamListHandler {
 public:
  AEParamListHandler();
  AEParamListHandler(const AEParamListHandler& other);
  AEParamListHandler& operator=(const AEParamListHandler&) = delete;
  ~AEParamListHandler();

  // Index -1 appends; another index replaces that descriptor (within the
  // list). A point added has its reserved bytes cleared (not localised).
  void AddParam(int32_t index, const AEExtendedParamDescriptor& d);
  void SetCustomUIInfo(const _PF_CustomUIInfo& info);
  const _PF_CustomUIInfo& GetCustomUIInfo() const { return mCustomUI; }
  // Takes the count when the list exists and holds that many descriptors;
  // true then when every descriptor has a program id.
  bool SetNumParams(int32_t count);
  int32_t CountParams() const { return mCount; }
  // One pointer to each descriptor in list order, made on the first
  // request; null while the count is 0.
  PF_ParamList GetXTendedParams();
  const AEExtendedParamDescriptor& GetDescriptor(int32_t index) const { return (*mDescriptors)[size_t(index)]; }
  AEExtendedParamDescriptor& GetDescriptor(int32_t index) { return (*mDescriptors)[size_t(index)]; }
  // The descriptors held, counted or not.
  int32_t CountDescriptors() const { return mDescriptors == nullptr ? 0 : int32_t(mDescriptors->size()); }
  // Scales the points not yet scaled to the frame, and gives the input
  // layer (descriptor 0) the frame's size.
  void LocalizeParams(const ShortRect& frame);

 private:
  _PF_CustomUIInfo mCustomUI;
  std::vector<AEExtendedParamDescriptor>* mDescriptors;
  std::vector<PF_ParamDef*>* mPointers;
  int32_t mCount;
};

// Scales a point given in percent of the frame to 16.16 pixels of the frame,
// once: the descriptor is then marked localised. Other descriptors stay.
class ParamLocalizer {
 public:
  explicit ParamLocalizer(const ShortRect& frame) : mFrame(frame) {}
  void operator()(AEExtendedParamDescriptor& d) const;

 private:
  ShortRect mFrame;
};

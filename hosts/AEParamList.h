// The parameter list of a hosted After Effects plug-in: one descriptor per
// parameter as the plug-in declared it during its parameter set-up (the
// input layer first), with the program ids under which the slot keeps its
// values, and the array of pointers handed to the plug-in as its parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "AEPluginTypes.h"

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
  // Takes the count when the list exists and holds that many descriptors;
  // true then when every descriptor has a program id.
  bool SetNumParams(int32_t count);
  int32_t CountParams() const { return mCount; }
  // One pointer to each descriptor in list order, made on the first
  // request; null while the count is 0.
  PF_ParamList GetXTendedParams();
  const AEExtendedParamDescriptor& GetDescriptor(int32_t index) const { return (*mDescriptors)[size_t(index)]; }

 private:
  int32_t mCustomUI[11];
  std::vector<AEExtendedParamDescriptor>* mDescriptors;
  std::vector<PF_ParamDef*>* mPointers;
  int32_t mCount;
};

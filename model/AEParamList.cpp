#include "AEParamList.h"

#include <cstring>

#include "SafeConvert.h"

namespace {
// A copy of the text (an empty one for none), from new[].
char* CopyOfString(const char* text) {
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  char* copy = new char[n + 1];
  if (n != 0) std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}
}  // namespace

AEExtendedParamDescriptor::AEExtendedParamDescriptor() : mProgramId(0), mSecondProgramId(0), mOwnsString(false) {
  std::memset(&def, 0, sizeof def);
}

AEExtendedParamDescriptor::AEExtendedParamDescriptor(const PF_ParamDef& d, uint32_t programId,
                                                     uint32_t secondProgramId)
    : def(d), mProgramId(programId), mSecondProgramId(secondProgramId), mOwnsString(false) {}

AEExtendedParamDescriptor::AEExtendedParamDescriptor(const AEExtendedParamDescriptor& other)
    : def(other.def),
      mProgramId(other.mProgramId),
      mSecondProgramId(other.mSecondProgramId),
      mOwnsString(false) {
  if (other.mOwnsString && other.def.param_type == PF_Param_POPUP) TakeStringFrom(other.def.u.pd.u_names);
  mOwnsString = other.mOwnsString;
}

AEExtendedParamDescriptor& AEExtendedParamDescriptor::operator=(const AEExtendedParamDescriptor& other) {
  if (this == &other) return *this;
  // The popup's names are copied first: a refused copy leaves this
  // descriptor as it was.
  char* names = other.def.param_type == PF_Param_POPUP ? CopyOfString(other.def.u.pd.u_names) : nullptr;
  if (mOwnsString && def.param_type == PF_Param_POPUP) delete[] def.u.pd.u_names;
  def = other.def;
  mProgramId = other.mProgramId;
  mSecondProgramId = other.mSecondProgramId;
  if (def.param_type == PF_Param_POPUP) def.u.pd.u_names = names;
  mOwnsString = true;
  return *this;
}

AEExtendedParamDescriptor::~AEExtendedParamDescriptor() {
  if (mOwnsString && def.param_type == PF_Param_POPUP) delete[] def.u.pd.u_names;
}

void AEExtendedParamDescriptor::TakeStringFrom(const char* text) { def.u.pd.u_names = CopyOfString(text); }

bool AEExtendedParamDescriptor::IsLocalizedPoint() const {
  return def.param_type == PF_Param_POINT && def.u.td.reserved[0] != 0;
}

void AEExtendedParamDescriptor::SetAsLocalized() {
  if (def.param_type == PF_Param_POINT) def.u.td.reserved[0] = 1;
}

// ---- The list ----

AEParamListHandler::AEParamListHandler() : mCustomUI(), mDescriptors(nullptr), mPointers(nullptr), mCount(0) {}

AEParamListHandler::AEParamListHandler(const AEParamListHandler& other)
    : mCustomUI(other.mCustomUI), mDescriptors(nullptr), mPointers(nullptr), mCount(0) {
  if (other.mDescriptors != nullptr) mDescriptors = new std::vector<AEExtendedParamDescriptor>(*other.mDescriptors);
  SetNumParams(other.mCount);
}

AEParamListHandler::~AEParamListHandler() {
  delete mPointers;
  delete mDescriptors;
  mCount = 0;
}

void AEParamListHandler::AddParam(int32_t index, const AEExtendedParamDescriptor& d) {
  if (mDescriptors == nullptr) mDescriptors = new std::vector<AEExtendedParamDescriptor>;
  AEExtendedParamDescriptor* slot;
  if (index == -1) {
    mDescriptors->push_back(d);
    slot = &mDescriptors->back();
  } else {
    if (index < 0 || size_t(index) >= mDescriptors->size()) return;  // refused: outside the list
    (*mDescriptors)[size_t(index)] = d;
    slot = &(*mDescriptors)[size_t(index)];
  }
  if (slot->def.param_type == PF_Param_POINT) std::memset(slot->def.u.td.reserved, 0, 3);
  // The descriptors may have moved: the array is made anew on request.
  delete mPointers;
  mPointers = nullptr;
}

bool AEParamListHandler::SetNumParams(int32_t count) {
  if (mDescriptors == nullptr || count < 0 || size_t(count) != mDescriptors->size()) return false;
  mCount = count;
  for (const AEExtendedParamDescriptor& d : *mDescriptors)
    if (AEExtendedParamDescriptor::HasNullParamID(d)) return false;
  return true;
}

PF_ParamList AEParamListHandler::GetXTendedParams() {
  if (mCount == 0 || mDescriptors == nullptr) return nullptr;
  if (mPointers == nullptr) {
    std::vector<PF_ParamDef*>* made = new std::vector<PF_ParamDef*>;
    try {
      for (AEExtendedParamDescriptor& d : *mDescriptors) made->push_back(&d.def);
    } catch (...) {
      delete made;
      throw;
    }
    mPointers = made;
  }
  return mPointers->data();
}

void AEParamListHandler::SetCustomUIInfo(const _PF_CustomUIInfo& info) { mCustomUI = info; }

void AEParamListHandler::LocalizeParams(const ShortRect& frame) {
  if (mDescriptors == nullptr || mDescriptors->empty()) return;
  PF_LayerDef& input = (*mDescriptors)[0].def.u.ld;
  input.width = int16_t(frame.right - frame.left);
  input.height = int16_t(frame.bottom - frame.top);
  const ParamLocalizer localize(frame);
  for (size_t i = 1; i < mDescriptors->size(); ++i) localize((*mDescriptors)[i]);
}

namespace {

// A value in percent of the frame (16.16) as 16.16 pixels of a side.
int32_t PercentToPixels(int32_t percent, int16_t side) {
  const float fraction = float(double(float(double(percent) / 65536.0)) * 0.01);
  return TruncOrMinInt32(double(float(side)) * double(fraction) * 65536.0);
}

}  // namespace

void ParamLocalizer::operator()(AEExtendedParamDescriptor& d) const {
  if (d.def.param_type != PF_Param_POINT || d.IsLocalizedPoint()) return;
  d.def.u.td.x_value = PercentToPixels(d.def.u.td.x_value, int16_t(mFrame.right - mFrame.left));
  d.def.u.td.y_value = PercentToPixels(d.def.u.td.y_value, int16_t(mFrame.bottom - mFrame.top));
  d.SetAsLocalized();
}

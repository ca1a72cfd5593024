/*
 * Keeps an image together with the filter list that renders into it. Later replacements go through
 * SetFilterList, which deletes the old list, before MakeEmptyList supplies the next; if memory
 * runs out the owner has no list and ProcessFilters does nothing.
 */
#include "PixMapOwner.h"

#include <new>

#include "EditorHost.h"
#include "EffectTrackList.h"
#include "LException.h"

PixMapOwner::PixMapOwner(EffectContext* context) : ContextDependent(context), mFilterList(nullptr) {
  mFilterList = MakeEmptyList();
}

PixMapOwner::~PixMapOwner() { SetFilterList(nullptr); }

EffectTrackList* PixMapOwner::MakeEmptyList() {
  try {
    return new EffectTrackList(GetContext(), this, nullptr, nullptr);
  } catch (const std::bad_alloc&) {
  } catch (const LException& e) {
    // Running out of memory gives a null list; any other error code goes on to the caller.
    if (e.GetErrorCode() != memFullErr) throw;
  }
  return nullptr;
}

void PixMapOwner::SetContext(EffectContext* context, EditorHost* editorHost) {
  ContextDependent::SetContext(context, editorHost);
  FreePixels();
  SetFilterList(nullptr);
  mFilterList = MakeEmptyList();
}

void PixMapOwner::ProcessFilters() {
  if (mPixMap.HasPixels() && mFilterList != nullptr) mFilterList->Process();
}

PixWorld& PixMapOwner::GetPixMap() { return mPixMap; }

void PixMapOwner::FreeMemory() {
  if (!GetEditorHost()->IsSetUp()) FreePixels();
}

void PixMapOwner::RemoveAllFilters() {
  SetFilterList(nullptr);
  mFilterList = MakeEmptyList();
}

void PixMapOwner::SetFilterList(EffectTrackList* list) {
  if (list == mFilterList) return;
  EffectTrackList* old = mFilterList;
  // Stored before the delete, so code reached from the old list's destructor finds the new pointer
  // here.
  mFilterList = list;
  delete old;
}

#include "UReanimator.h"

#include <algorithm>

#include "LAttachable.h"
#include "LCommander.h"
#include "LControl.h"
#include "LException.h"
#include "LStream.h"
#include "LView.h"
#include "MemoryMgr.h"
#include "URegistrar.h"
#include "UMemoryMgr.h"

SObjectDefaults SObjectDefaults::Current() {
  return SObjectDefaults{LCommander::GetDefaultCommander(), LPane::sDefaultView, LAttachable::GetDefaultAttachable()};
}

void SObjectDefaults::Install() const {
  LCommander::SetDefaultCommander(commander);
  LPane::sDefaultView = view;
  LAttachable::SetDefaultAttachable(attachable);
}

namespace {
// Moves the marker to start + length, clamped to the stream.
void SetMarkerAfter(LStream* stream, int32_t start, int32_t length) {
  int64_t end = std::min<int64_t>(int64_t(start) + length, INT32_MAX);
  stream->SetMarker(int32_t(end), streamFrom_Start);
}

// One object record: the length (it counts the class ID and the class data),
// the class ID, the class data. Answers the object, or null when none was
// built. Afterwards the stream stands after the record, whatever the
// creator read.
void* ReadObject(LStream* stream, ClassIDT& ioPendingClass) {
  int32_t length = int32_t(stream->ReadBigEndian32());
  // A record too short for its class ID would put the next tag inside it,
  // or before it (a negative length could even read the same record
  // forever).
  if (length < 4) throw LException(readErr);
  int32_t start = stream->GetMarker();
  ClassIDT classID = stream->ReadBigEndian32();
  if (ioPendingClass != kNullClassID) classID = ioPendingClass;
  void* object = nullptr;
  try {
    object = URegistrar::CreateObject(classID, stream);
  } catch (...) {
    // This object is left out; the others are built.
    object = nullptr;
  }
  SetMarkerAfter(stream, start, length);
  ioPendingClass = kNullClassID;
  return object;
}

// Adds the listener to each pane of the 'RidL' list in the view that is a T.
template <class T>
void LinkListedPanes(LListener* listener, LView* view, ResIDT ridlID) {
  StResource list(FourCC("RidL"), ridlID, true);
  LHandleStream stream(list);
  // The resource holder releases the block: the stream must not dispose of
  // it, also when a read throws.
  struct Detach {
    LHandleStream& stream;
    ~Detach() { stream.DetachDataHandle(); }
  } detach{stream};

  int16_t count = int16_t(stream.ReadBigEndian16());
  for (int16_t i = 0; i < count; ++i) {
    PaneIDT id = PaneIDT(stream.ReadBigEndian32());
    LPane* pane = view != nullptr ? view->FindPaneByID(id) : nullptr;
    if (auto* linked = dynamic_cast<T*>(pane)) linked->AddListener(listener);
  }
}
}  // namespace

void* UReanimator::ReadObjects(ResType type, ResIDT id) {
  StResource resource(type, id, true);
  Handle data = resource.Get();
  StHandleLocker lock(data);
  LDataStream stream(*data, GetHandleSize(data));
  stream.ReadBigEndian16();  // the stream's version, not checked
  return ObjectsFromStream(&stream);
}

void* UReanimator::ObjectsFromStream(LStream* stream) {
  const SObjectDefaults levelDefaults = SObjectDefaults::Current();
  void* firstObject = nullptr;
  ClassIDT pendingClass = kNullClassID;
  bool levelEnds = false;
  while (!levelEnds) {
    uint32_t tag = stream->ReadBigEndian32();
    void* object = nullptr;
    switch (tag) {
      case kTagObjectData:
        // Siblings share the parents the level began with.
        levelDefaults.Install();
        object = ReadObject(stream, pendingClass);
        break;
      case kTagBeginSubs:
        // The sub-level starts from what the last object left in the
        // defaults: a view it built is the sub-objects' super view.
        object = ObjectsFromStream(stream);
        break;
      case kTagClassAlias:
        pendingClass = stream->ReadBigEndian32();
        break;
      case kTagUserData:
        stream->ReadBigEndian32();
        break;
      case kTagComment: {
        int32_t length = int32_t(stream->ReadBigEndian32());
        // A negative length would read the comment again and again.
        if (length < 0) throw LException(readErr);
        SetMarkerAfter(stream, stream->GetMarker(), length);
        break;
      }
      case kTagEndSubs:
      case kTagEndObjects:
      default:
        // Any tag the reader does not know ends the level too.
        levelEnds = true;
        break;
    }
    if (firstObject == nullptr) firstObject = object;
  }
  return firstObject;
}

LView* UReanimator::CreateView(ResIDT id, LView* superView, LCommander* superCommander) {
  LPane::sDefaultView = superView;
  LCommander::SetDefaultCommander(superCommander);
  LAttachable::SetDefaultAttachable(nullptr);
  // The first object of a view resource is a view: its creator answered its
  // address, which is its LPane's and LView's.
  auto* view = static_cast<LView*>(ThrowIfNil(ReadObjects(FourCC("PPob"), id)));
  view->FinishCreate();
  if (view->IsVisible()) view->Refresh();
  return view;
}

void UReanimator::LinkListenerToControls(LListener* listener, LView* view, ResIDT ridlID) {
  LinkListedPanes<LControl>(listener, view, ridlID);
}

void UReanimator::LinkListenerToBroadcasters(LListener* listener, LView* view, ResIDT ridlID) {
  LinkListedPanes<LBroadcaster>(listener, view, ridlID);
}

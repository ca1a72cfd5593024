// Builds objects from 'PPob' resources: a flat stream of tagged object
// records whose nesting gives the containment of panes in views and of views
// in windows. Each object is made through the class registry; its parents
// reach it through three class statics (the default commander, view and
// attachable), which the reader resets before every object of a level.
//
// An object made from a stream is answered as an untyped pointer, the
// address of the class its creator was made for (see TRegistrar): a caller
// that expects a pane or a view converts it back through that class, which
// is why every registrable pane class has LPane as its first base.
//
// 'RidL' resources are lists of pane IDs whose panes a listener is to hear.
#pragma once

#include <cstdint>

#include "FrameworkTypes.h"

class LAttachable;
class LCommander;
class LListener;
class LStream;
class LView;

// The tags of an object stream.
constexpr uint32_t kTagObjectData = FourCC("objd");
constexpr uint32_t kTagBeginSubs = FourCC("begs");
constexpr uint32_t kTagEndSubs = FourCC("ends");
constexpr uint32_t kTagEndObjects = FourCC("end.");
constexpr uint32_t kTagClassAlias = FourCC("dopl");
constexpr uint32_t kTagUserData = FourCC("user");
constexpr uint32_t kTagComment = FourCC("comm");
// No pending class substitution.
constexpr ClassIDT kNullClassID = FourCC("null");

// The three statics through which objects built from a stream find their
// parents: the default commander, view and attachable.
struct SObjectDefaults {
  LCommander* commander;
  LView* view;
  LAttachable* attachable;

  static SObjectDefaults Current();
  // Makes the three the defaults again.
  void Install() const;
};

class UReanimator {
 public:
  // Loads the resource (throwing the resource error, or -192, when it is
  // missing), reads the 16-bit stream version and the top level; answers the
  // first object built there, or null.
  static void* ReadObjects(ResType type, ResIDT id);
  // Reads one level of items, up to its end tag (or any tag it does not
  // know), and answers the first object built at that level, or null. What
  // one object's creation throws is dropped: that object is null and the
  // reading goes on after its record. A stream that ends inside a tag, a
  // length or a tag's value throws -19, as does an object length too small
  // to hold its class ID.
  static void* ObjectsFromStream(LStream* stream);
  // Builds the resource's objects into the super view and commander, then
  // finishes the first one (and refreshes it when visible); throws 'nilP'
  // when nothing was built.
  static LView* CreateView(ResIDT id, LView* superView, LCommander* superCommander);
  // For each pane ID of the 'RidL' list, the pane of that ID in the view is
  // linked to the listener when it is a control (LinkListenerToControls) or
  // any broadcaster (LinkListenerToBroadcasters); IDs that name no such pane
  // are passed over. A missing list throws as ReadObjects does.
  static void LinkListenerToControls(LListener* listener, LView* view, ResIDT ridlID);
  static void LinkListenerToBroadcasters(LListener* listener, LView* view, ResIDT ridlID);
};

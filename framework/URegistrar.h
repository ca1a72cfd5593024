// The class registry: one process-wide table from four-character class IDs
// to the creators that build objects of those classes from a resource stream
// (the PPob reader asks it for every object record, a control pane for its
// look). Registering a known ID again replaces its creator in place.
#pragma once

#include <cstdint>
#include <type_traits>

#include "FrameworkTypes.h"
#include "TArray.h"

class LStream;

// Builds an object from the stream, which stands at the start of the object's
// data; answers the object (the address of the class the creator was made
// for, as an untyped pointer) or null.
typedef void* (*ClassCreatorFunc)(LStream* stream);

struct SClassTableEntry {
  ClassIDT classID;
  ClassCreatorFunc creator;
};

class URegistrar {
 public:
  // Creates the table on the first call.
  static void RegisterClassA(ClassIDT classID, ClassCreatorFunc creator);
  // Null when there is no table or no entry for the ID; whatever the creator
  // throws passes through.
  static void* CreateObject(ClassIDT classID, LStream* stream);
  // A later registration starts a new, empty table.
  static void DisposeClassTable();

  // Null until the first registration and after DisposeClassTable.
  static TArray<SClassTableEntry>* sClassTable;
};

namespace RegistrarDetail {
template <class T, class = void>
struct HasStandardLook : std::false_type {};
template <class T>
struct HasStandardLook<T, std::void_t<decltype(T::kStandardLookID)>> : std::true_type {};
}  // namespace RegistrarDetail

// The creator of a registrable class T: T is built with its stream
// constructor, T(LStream*). A control pane class names its standard look in a
// static member kStandardLookID and is built with T(LStream*, ClassIDT).
template <class T>
class TRegistrar {
 public:
  static T* CreateFromStream(LStream* stream) {
    if constexpr (RegistrarDetail::HasStandardLook<T>::value) {
      return new T(stream, ClassIDT(T::kStandardLookID));
    } else {
      return new T(stream);
    }
  }
  // The creator kept in the table.
  static void* CreateObject(LStream* stream) { return CreateFromStream(stream); }
  static void Register(ClassIDT classID) { URegistrar::RegisterClassA(classID, &CreateObject); }
};

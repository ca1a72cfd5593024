/*
 * Keeps the creators in one array and finds them by class ID through FindEntry, which registration
 * and creation both use. Registration makes the array when there is none, so a class must be
 * registered before objects of it are asked for; until then creation answers null.
 */
#include "URegistrar.h"

#include "LComparator.h"

TArray<SClassTableEntry>* URegistrar::sClassTable = nullptr;

namespace {
// The entry's index (from 1), or 0 when the ID has none: a linear search from
// the first entry.
ArrayIndexT FindEntry(const TArray<SClassTableEntry>& table, ClassIDT classID) {
  TArrayIterator<SClassTableEntry> entries(table);
  SClassTableEntry entry{};
  while (entries.Next(entry)) {
    if (entry.classID == classID) return entries.GetCurrentIndex();
  }
  return 0;
}
}  // namespace

void URegistrar::RegisterClassA(ClassIDT classID, ClassCreatorFunc creator) {
  if (sClassTable == nullptr) {
    sClassTable = new TArray<SClassTableEntry>(nullptr, false);
    sClassTable->SetComparator(LLongComparator::GetComparator(), false);
  }
  SClassTableEntry entry{classID, creator};
  ArrayIndexT index = FindEntry(*sClassTable, classID);
  if (index != 0) {
    sClassTable->AssignItemsAt(1, index, entry);
  } else {
    sClassTable->AddItem(entry);
  }
}

void* URegistrar::CreateObject(ClassIDT classID, LStream* stream) {
  if (sClassTable == nullptr) return nullptr;
  ArrayIndexT index = FindEntry(*sClassTable, classID);
  SClassTableEntry entry{};
  // A null creator counts as not registered. The entry is a local copy, so the creator may itself
  // register or create classes while it runs.
  if (index == 0 || !sClassTable->FetchItemAt(index, entry) || entry.creator == nullptr) {
    return nullptr;
  }
  return entry.creator(stream);
}

void URegistrar::DisposeClassTable() {
  delete sClassTable;
  sClassTable = nullptr;
}

/*
 * Saves the current resource module and restores it on destruction, so guards in nested scopes
 * unwind correctly.
 */
#include "StResFileSaver.h"

#include "ResourceImp.h"

StResFileSaver::StResFileSaver() : mSaved(GetResourceInstance()) {}

StResFileSaver::StResFileSaver(HINSTANCE instance) : mSaved(GetResourceInstance()) {
  SetResourceInstance(instance);
}

StResFileSaver::~StResFileSaver() { SetResourceInstance(mSaved); }

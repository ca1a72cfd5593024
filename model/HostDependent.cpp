/*
 * The constructor and SetHost store a host only after ThrowIfNil accepts it.
 */
#include "HostDependent.h"

#include "LException.h"

HostDependent::HostDependent(Host* host) : mHost(ThrowIfNil(host)) {}

HostDependent::~HostDependent() { mHost = nullptr; }

void HostDependent::SetHost(Host* host) { mHost = ThrowIfNil(host); }

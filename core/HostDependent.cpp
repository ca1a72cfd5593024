/*
 * Stores the host pointer, passing it through ThrowIfNil at construction and on replacement.
 */
#include "HostDependent.h"

#include "LException.h"

HostDependent::HostDependent(RenderServices* host) : mHost(ThrowIfNil(host)) {}

HostDependent::~HostDependent() { mHost = nullptr; }

void HostDependent::SetHost(RenderServices* host) { mHost = ThrowIfNil(host); }

// Mac-style resources over the Win32 resources of a module: the two module
// handles of the process, resources as handles, and items of string lists.
#pragma once

#include <cstdint>

#include "MacTypes.h"

// The module whose windows and window classes the program creates.
HINSTANCE GetApplicationInstance();
void SetApplicationInstance(HINSTANCE instance);
// The module every resource is read from.
HINSTANCE GetResourceInstance();
void SetResourceInstance(HINSTANCE instance);

// The Win32 type name of a resource type: the text of the "RESTYPE" resource
// named by the four characters when there is one, else the four characters.
// `name` holds 256 bytes. Throws 'nilP' when the "RESTYPE" entry is found but
// cannot be loaded.
void MapResourceType(ResType type, char* name);

// The resource of that type and id, or null when there is none (ResError then
// tells why). A resource-backed handle over the module's data, except for the
// word-swapped types ('PPob', 'RidL', 'TbId', 'Txtr'), which answer an ordinary
// handle holding the data with the bytes of each 16-bit word exchanged back
// (null, with MemError -108, when that copy cannot be made).
Handle GetResource(ResType type, int16_t id);
Handle Get1Resource(ResType type, int16_t id);
void ReleaseResource(Handle h);
// Turns a resource-backed handle into an ordinary one the caller owns.
void DetachResource(Handle h);
int16_t GetResAttrs(Handle h);
// The system's last error, cut to 16 bits.
OSErr ResError();

// Item `index` (from 1) of the 'STR#' list `listId`; empty when the list has
// no such item. A missing list also shows the error box.
void GetIndString(Str255 out, int16_t listId, int16_t index);

// Window resources are stored in the program's byte order already.
void ConvertSWINDResource(void* windowRecord);

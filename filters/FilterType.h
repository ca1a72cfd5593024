// The one-byte id of a filter slot (the table of makers is keyed by it).
#pragma once

typedef unsigned char FilterType;

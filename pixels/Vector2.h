// The frame-point type lives with the other geometry vectors.
#pragma once

#include "Vectors.h"

// The AVX2 form of the YUY2 rows' groups, both ways (YUVBody.h).
#include "LaneForms.h"
#include "YUVLanes.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "YUVBody.h"

int32_t YUY2GroupRunsAVX2(const uint8_t* in, Pix32* out, int32_t g, int32_t groups) {
  return YUY2GroupRuns<Lanes256>(in, out, g, groups);
}

int32_t RGBGroupRunsAVX2(const Pix32* in, uint8_t* out, int32_t g, int32_t pairs) {
  return RGBGroupRuns<Lanes256>(in, out, g, pairs);
}
VKX_AVX2_END

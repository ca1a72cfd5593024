/*
 * Draws a picture-covered box for one frame, back to front. The pictures are first sorted into
 * face-number order, then InitFaces places the corners and the camera in the matrix's space, and
 * every later step asks IsVisible, which needs both, where a face lies and whether it faces the
 * camera. From those answers come the choice between one shadow for the whole box and one for each
 * face, the pass over the faces turned away, and last the pass over the facing ones. Strips drawn
 * under the shared edges keep the background from showing through where two soft face edges meet.
 */
#include "Cube.h"

#include <cmath>
#include <optional>

#include "KeyFrame.h"
#include "Lights.h"
#include "RenderServices.h"

namespace {
// Bits of the faces that face the camera, by face number.
enum : uint8_t { kFront = 1, kBack = 2, kLeft = 4, kTop = 8, kRight = 16, kBottom = 32 };

// Silhouette corners: 0..3 the front face's corners F0..F3, 4..7 the back
// face's B0..B3.
struct Silhouette {
  // An outline with fewer than six corners repeats its last one, so the polygon always has six
  // points.
  uint8_t faces;
  uint8_t corners[6];
};

// One entry for each set of faces that can be seen together: one face, two neighbours or three
// around a corner. With three, the corner they share lies inside the outline and the one opposite
// is hidden, so six remain: front, left and top leave out 0 and 6. Opposite faces together have no
// entry.
const Silhouette kSilhouettes[] = {
    {kFront, {0, 1, 2, 3, 3, 3}},
    {kBack, {4, 5, 6, 7, 7, 7}},
    {kLeft, {4, 0, 3, 7, 7, 7}},
    {kRight, {1, 5, 6, 2, 2, 2}},
    {kTop, {4, 5, 1, 0, 0, 0}},
    {kBottom, {3, 2, 6, 7, 7, 7}},
    {kFront | kLeft, {0, 1, 2, 3, 7, 4}},
    {kFront | kRight, {0, 1, 5, 6, 2, 3}},
    {kFront | kTop, {0, 4, 5, 1, 2, 3}},
    {kFront | kBottom, {0, 1, 2, 6, 7, 3}},
    {kBack | kLeft, {4, 5, 6, 7, 3, 0}},
    {kBack | kRight, {4, 5, 1, 2, 6, 7}},
    {kBack | kTop, {4, 0, 1, 5, 6, 7}},
    {kBack | kBottom, {4, 5, 6, 2, 3, 7}},
    {kLeft | kTop, {4, 5, 1, 0, 3, 7}},
    {kLeft | kBottom, {4, 0, 3, 2, 6, 7}},
    {kRight | kTop, {0, 4, 5, 6, 2, 1}},
    {kRight | kBottom, {1, 5, 6, 7, 3, 2}},
    {kFront | kLeft | kTop, {7, 4, 5, 1, 2, 3}},
    {kFront | kLeft | kBottom, {0, 1, 2, 6, 7, 4}},
    {kFront | kRight | kTop, {0, 4, 5, 6, 2, 3}},
    {kFront | kRight | kBottom, {0, 1, 5, 6, 7, 3}},
    {kBack | kLeft | kTop, {3, 0, 1, 5, 6, 7}},
    {kBack | kLeft | kBottom, {4, 5, 6, 2, 3, 0}},
    {kBack | kRight | kTop, {4, 0, 1, 2, 6, 7}},
    {kBack | kRight | kBottom, {4, 5, 1, 2, 3, 7}},
};

// How far the strip under an edge where two faces meet reaches into each
// face, in pixels: past every pixel the edge crosses (a pixel's diagonal
// from it at most), so that the strip's own soft edge lies where a face
// covers it wholly.
constexpr double kSeamReach = 2.0;

double SquaredDistance(const Vector3& a, const Vector3& b) {
  const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y), dz = double(a.z) - double(b.z);
  return dx * dx + dy * dy + dz * dz;
}

void Move(Vector3* quad, float dx, float dy, float dz) {
  for (int i = 0; i < 4; ++i) {
    quad[i].x += dx;
    quad[i].y += dy;
    quad[i].z += dz;
  }
}

void Set(Vector3* quad, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  quad[0] = a;
  quad[1] = b;
  quad[2] = c;
  quad[3] = d;
}
}  // namespace

Cube::~Cube() = default;

bool Cube::IsBlended() { return false; }

bool Cube::HasSoftBorder() { return false; }

// One picture for all six faces; the front's size then shapes the box as it does with separate
// pictures.
bool Cube::DrawOneChannelCube(const PixWorld& src, UseAlpha useAlpha, FaceFlip faceFlip, const PixWorld* matte) {
  return DrawMultiChannelCube(src, useAlpha, faceFlip, src, useAlpha, faceFlip, src, useAlpha, faceFlip, src,
                              useAlpha, faceFlip, src, useAlpha, faceFlip, src, useAlpha, faceFlip, matte);
}

// The triples of the two middle positions cross over: the fourth (right) is
// face 5, the fifth (top) face 4.
bool Cube::DrawMultiChannelCube(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip, const PixWorld& back,
                                UseAlpha backAlpha, FaceFlip backFlip, const PixWorld& left, UseAlpha leftAlpha,
                                FaceFlip leftFlip, const PixWorld& right, UseAlpha rightAlpha, FaceFlip rightFlip,
                                const PixWorld& top, UseAlpha topAlpha, FaceFlip topFlip, const PixWorld& bottom,
                                UseAlpha bottomAlpha, FaceFlip bottomFlip, const PixWorld* matte) {
  // Face number minus one is the index here, the bit position in the silhouette masks and the
  // order of Corners; the four must change together.
  const PixWorld* sources[6] = {&front, &back, &left, &top, &right, &bottom};
  const UseAlpha alphas[6] = {frontAlpha, backAlpha, leftAlpha, topAlpha, rightAlpha, bottomAlpha};
  const FaceFlip flips[6] = {frontFlip, backFlip, leftFlip, topFlip, rightFlip, bottomFlip};
  for (int i = 0; i < 6; ++i) {
    // Only the addresses are kept, so the pictures belong to the caller and must last as long as
    // the drawing.
    faceSources[i] = sources[i];
    faceAlphas[i] = alphas[i];
    faceFlips[i] = flips[i];
  }

  Vector2 frame[4];
  // The front picture alone sets the box's width and height; the other pictures are stretched to
  // their faces. Without a front picture the destination's size is used.
  SetPolyToFrame(frame, dest.Box(), front.HasPixels() ? front.Box() : dest.Box());
  InitFaces(frame, dest.Box());

  // A facing face that lets what is behind it show makes the cube see-through.
  bool seeThrough = false;
  Vector2 projected[4];
  Vector3 corners[4];
  for (int16_t face = 1; face <= 6 && !seeThrough; ++face) {
    // A facing side without a picture is a hole, so it counts as see-through as well.
    if (IsVisible(face, projected, corners) && (faceAlphas[face - 1] != 0 || !faceSources[face - 1]->HasPixels()))
      seeThrough = true;
  }
  const bool exploded = keyFrame.GetParam(49) != 0.0f;
  const bool shadow = HasShadow();
  // The outline is that of a closed, solid box. Once the sides are moved apart or something shows
  // through, each face has to cast its own shadow.
  const bool combinedShadow = shadow && !exploded && !seeThrough;
  const bool faceShadows = shadow && !combinedShadow;

  if (combinedShadow) {
    Vector2 poly[6];
    if (GetShadowPoly(poly)) DrawCombinedShadow(poly, 6, matte);
  }

  const float opacity = keyFrame.GetParam(3);
  // Parameter 45 is a percentage that thins only the facing sides: an opacity of 80 with 50 here
  // gives 40, while the far sides keep 80.
  const float facingOpacity = opacity * keyFrame.GetParam(45) * 0.01f;
  // The far sides cost drawing time and are hidden behind a closed, solid box, so they are drawn
  // only when they can show, and before the facing ones, which must cover them.
  if (exploded || keyFrame.GetParam(45) < 100.0f || opacity < 100.0f || seeThrough)
    DrawFaces(false, opacity, faceShadows, matte);
  DrawFaces(true, facingOpacity, faceShadows, matte);
  return true;
}

void Cube::DrawFaces(bool facing, float opacity, bool shadows, const PixWorld* matte) {
  Vector2 projected[4];
  Vector3 corners[4];
  bool drawable = false;
  // Also fills projected and corners for the face, which the loops below go on to use. The
  // drawable test stands last because IsVisible sets the flag.
  auto drawn = [&](int16_t face) {
    return faceSources[face - 1]->HasPixels() && IsVisible(face, projected, corners, &drawable) == facing &&
           drawable;
  };
  // All shadows of the pass come before its faces, so that no face is darkened by the shadow of a
  // neighbour drawn after it.
  if (shadows) {
    for (int16_t face = 1; face <= 6; ++face) {
      if (!drawn(face)) continue;
      // Neither drawing call takes the alpha use or the flip as an argument; the members must be
      // set for each face before it.
      useAlpha = faceAlphas[face - 1];
      faceFlip = faceFlips[face - 1];
      DrawFaceShadow(projected, *faceSources[face - 1], opacity, matte);
    }
  }
  // Under the faces, never over them: the strips may only fill what the soft edges leave open.
  if (facing) DrawSeams(opacity, matte);
  for (int16_t face = 1; face <= 6; ++face) {
    if (!drawn(face)) continue;
    const PixWorld& src = *faceSources[face - 1];
    useAlpha = faceAlphas[face - 1];
    faceFlip = faceFlips[face - 1];
    // The light is built with this plane's address, so the plane is declared first and outlives
    // it.
    Plane plane{0.0f, 0.0f, 0.0f};
    // Built in place: the light needs no memory of its own to exist.
    std::optional<CubeLight> light;
    MakeLight(light, plane, corners, src, face);
    DrawFrame(projected, dest, src, light ? &*light : nullptr, opacity, 0, matte);
  }
}

void Cube::MakeLight(std::optional<CubeLight>& light, Plane& plane, const Vector3* corners, const PixWorld& src,
                     int16_t face) {
  // The optional stays empty, and the callers then pass a null light.
  if (!HasLight()) return;
  const float depth = float(dest.Box().right - dest.Box().left) * keyFrame.GetParam(19) * 0.01f;
  // Three corners fix the plane, and their order fixes the normal's sign, so reversing the corner
  // order of a quad would turn its light round.
  Vector3 n = Cross(Minus(corners[2], corners[1]), Minus(corners[3], corners[1]));
  n.Normalize();
  plane = Plane{n.x, n.y, n.z};
  light.emplace(GetHost(), &matrix, &plane, src.Box(), dest.Box(), keyFrame, depth, face);
}

void Cube::DrawSeams(float opacity, const PixWorld* matte) {
  // The strip is laid down opaque and without a matte, so it is left out wherever it could show:
  // under a matte, with faces less than solid, or with sides moved apart, which share no edge.
  if (matte != nullptr || OpacityOfPercent(opacity) < 255 || keyFrame.GetParam(49) != 0.0f ||
      GetHost()->GetQuality() != kQualityFull)
    return;
  FacePlace places[6];
  int32_t count = 0;
  for (int16_t face = 1; face <= 6; ++face) {
    // The slot is taken for good only when count goes up; a face that is passed over leaves it to
    // be overwritten by the next.
    FacePlace& p = places[count];
    bool drawable = false;
    if (!faceSources[face - 1]->HasPixels() || faceAlphas[face - 1] != kMakeOpaque) continue;
    if (!IsVisible(face, p.projected, p.corners, &drawable) || !drawable) continue;
    p.face = face;
    ++count;
  }
  for (int32_t a = 0; a < count; ++a)
    for (int32_t b = a + 1; b < count; ++b) DrawSeam(places[a], places[b]);
}

// Draws at most one strip, astride the edge the two faces share, and nothing when they share none.
void Cube::DrawSeam(const FacePlace& first, const FacePlace& second) {
  // The edge: two neighbouring corners of the first face that are
  // neighbouring corners of the second (the same points, projected alike).
  auto same = [](const Vector2& a, const Vector2& b) { return a.v == b.v && a.h == b.h; };
  auto find = [&](const Vector2& x) {
    for (int32_t k = 0; k < 4; ++k)
      if (same(second.projected[k], x)) return k;
    return -1;
  };
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t j = (i + 1) % 4;
    const int32_t ki = find(first.projected[i]), kj = find(first.projected[j]);
    // Neighbours are accepted in either direction, since the two faces may run along their common
    // edge in opposite orders.
    if (ki < 0 || kj < 0 || !((ki + 1) % 4 == kj || (kj + 1) % 4 == ki)) continue;
    const Vector2 p = first.projected[i], q = first.projected[j];
    const double ev = double(q.v) - p.v, eh = double(q.h) - p.h;
    const double length = std::sqrt(ev * ev + eh * eh);
    // An edge seen end-on has no direction to measure a distance from, and the division below
    // needs a length above zero.
    if (!(length > 0.0)) return;
    // The share of the way from an end of the edge to a corner across from
    // it that lies the strip's reach from the edge (all of it when nearer).
    auto reach = [&](const Vector2& to) {
      // The cross product over the edge's length is the corner's distance from the edge in pixels.
      // At 8 pixels the share is 2 / 8 = 0.25; at 1 pixel it is the whole way.
      const double d = std::fabs(eh * (double(to.v) - p.v) - ev * (double(to.h) - p.h)) / length;
      return d > kSeamReach ? float(kSeamReach / d) : 1.0f;
    };
    auto toward = [](const Vector2& a, const Vector2& b, float t) {
      return Vector2(a.v + (b.v - a.v) * t, a.h + (b.h - a.h) * t);
    };
    // Each end's other neighbour in either face.
    const int32_t fi = (i + 3) % 4, fj = (j + 1) % 4;
    // Takes the neighbour that is not the edge's other end: with ki 0 and kj 1, si is 3 and sj is
    // 2.
    const int32_t si = (ki + 1) % 4 == kj ? (ki + 3) % 4 : (ki + 1) % 4;
    const int32_t sj = (kj + 1) % 4 == ki ? (kj + 3) % 4 : (kj + 1) % 4;
    const float ti = reach(first.projected[fi]), tj = reach(first.projected[fj]);
    const float ui = reach(second.projected[si]), uj = reach(second.projected[sj]);
    // Runs round the strip: the first face's side at p and q, then the second's at q and p, so the
    // edge lies between the two pairs.
    const Vector2 strip[4] = {toward(p, first.projected[fi], ti), toward(q, first.projected[fj], tj),
                              toward(q, second.projected[sj], uj), toward(p, second.projected[si], ui)};
    // Only a convex strip: the scan follows two chains from its top.
    double turn = 0.0;
    for (int32_t k = 0; k < 4; ++k) {
      const Vector2 &a = strip[k], &b = strip[(k + 1) % 4], &c = strip[(k + 2) % 4];
      const double t = (double(b.h) - a.h) * (double(c.v) - b.v) - (double(b.v) - a.v) * (double(c.h) - b.h);
      // Turns of opposite sign mean a dent or a crossing. A straight corner gives 0 and leaves the
      // direction found so far as it is.
      if (t * turn < 0.0) return;
      if (t != 0.0) turn = t;
    }
    // The first face's picture over its share of the strip, its edge's
    // pixels stretched over the second's.
    const PixWorld& src = *faceSources[first.face - 1];
    Vector2 source[4];
    CropSource(src.Box(), source, faceFlips[first.face - 1]);
    // The same shares ti and tj are taken in the picture as on screen. The last two corners lie on
    // the picture's cropped edge, so nothing beyond the crop is read.
    const Vector2 from[4] = {toward(source[i], source[fi], ti), toward(source[j], source[fj], tj), source[j],
                             source[i]};
    Plane plane{0.0f, 0.0f, 0.0f};
    std::optional<CubeLight> light;
    MakeLight(light, plane, first.corners, src, first.face);
    // The fixed 255 and kQualityFull repeat what DrawSeams has already required of the opacity and
    // the host's quality.
    dest.DistortFrame(GetHost(), src, from, strip, 255, 1, 0, 0, Pix32::Black, nullptr, light ? &*light : nullptr,
                      kQualityFull);
    // Two faces of a box have one edge in common, so the first match ends the search.
    return;
  }
}

void Cube::InitFaces(const Vector2* frame, ShortRect box) {
  const float w = float(box.right - box.left), h = float(box.bottom - box.top);
  // The depth is a percentage of the width: 50 on a width of 720 gives 360. At exactly zero only
  // the front counts as visible.
  const float depth = w * keyFrame.GetParam(19) * 0.01f;
  flat = depth == 0.0f ? 1 : 0;
  // A fraction of the width by which each side moves outward: 0.1 on 720 gives 72 pixels.
  const float e = w * keyFrame.GetParam(49);
  for (int i = 0; i < 4; ++i) {
    frontQuad[i] = Vector3(frame[i].h, frame[i].v, 0.0f);
    backQuad[i] = Vector3(frame[i].h, frame[i].v, depth);
  }
  // The sides take their corners before the front and back move.
  GetLeftQuad(leftQuad, e);
  GetRightQuad(rightQuad, e);
  GetTopQuad(topQuad, e);
  GetBottomQuad(bottomQuad, e);
  GetFrontQuad(frontQuad, e);
  GetBackQuad(backQuad, e);

  camera.x = w * keyFrame.GetParam(40);
  camera.y = h * keyFrame.GetParam(41);
  // SetPolyToFrame gives frame rows, but h counts field rows, so the camera's height is doubled to
  // match.
  if (GetHost()->GetFieldRendering()) camera.y *= 2.0f;
  camera.z = -(keyFrame.GetParam(42) * w);

  // The camera was set without the matrix and stays so; the faces are brought to it here, and the
  // centre must be taken after this step.
  for (int16_t face = 1; face <= 6; ++face) {
    Vector3* quad = Corners(face);
    for (int i = 0; i < 4; ++i) quad[i] = matrix.TransformPoint3(quad[i]);
  }
  Vector3 sum;
  for (int i = 0; i < 4; ++i) {
    sum.x += frontQuad[i].x + backQuad[i].x;
    sum.y += frontQuad[i].y + backQuad[i].y;
    sum.z += frontQuad[i].z + backQuad[i].z;
  }
  // The mean of the eight front and back corners. Those two quads move apart by equal amounts, so
  // the centre stays put when the sides are spread.
  centre = Vector3(sum.x * 0.125f, sum.y * 0.125f, sum.z * 0.125f);
  centreDistance = SquaredDistance(centre, camera);
}

void Cube::GetFrontQuad(Vector3* quad, float e) { Move(quad, 0.0f, 0.0f, -e); }

void Cube::GetBackQuad(Vector3* quad, float e) { Move(quad, 0.0f, 0.0f, e); }

void Cube::GetLeftQuad(Vector3* quad, float e) {
  // Corners are copied, not computed again, so neighbouring faces project to identical points
  // while e is 0. The exact comparison in DrawSeam depends on that.
  Set(quad, backQuad[0], frontQuad[0], frontQuad[3], backQuad[3]);
  Move(quad, -e, 0.0f, 0.0f);
}

void Cube::GetRightQuad(Vector3* quad, float e) {
  Set(quad, frontQuad[1], backQuad[1], backQuad[2], frontQuad[2]);
  Move(quad, e, 0.0f, 0.0f);
}

void Cube::GetTopQuad(Vector3* quad, float e) {
  Set(quad, frontQuad[0], frontQuad[1], backQuad[1], backQuad[0]);
  Move(quad, 0.0f, -e, 0.0f);
}

void Cube::GetBottomQuad(Vector3* quad, float e) {
  Set(quad, frontQuad[3], frontQuad[2], backQuad[2], backQuad[3]);
  Move(quad, 0.0f, e, 0.0f);
}

Vector3* Cube::Corners(int16_t face) {
  switch (face) {
    case 1: return frontQuad;
    case 2: return backQuad;
    case 3: return leftQuad;
    case 4: return topQuad;
    case 5: return rightQuad;
    default: return bottomQuad;
  }
}

bool Cube::IsFace(const Vector3* corners, Vector2* projected, bool* drawable) {
  Vector3 c;
  for (int i = 0; i < 4; ++i) {
    c.x += corners[i].x;
    c.y += corners[i].y;
    c.z += corners[i].z;
  }
  c = Vector3(c.x * 0.25f, c.y * 0.25f, c.z * 0.25f);
  // By Pythagoras, the sum is smaller only when the angle at the face's centre, between camera and
  // box centre, is obtuse, so the face looks toward the camera. With the camera 10 from the centre
  // and a face 3 in front of it, 49 + 9 = 58 is below 100; the face behind gives 169 + 9 = 178.
  // Edge-on counts as turned away.
  const bool facing = SquaredDistance(c, camera) + SquaredDistance(c, centre) < centreDistance;
  // Projected whether or not the face looks at the camera, because the far sides may be drawn too.
  // Facing and drawable are separate answers.
  const bool inFront = matrix.ProjectQuad(corners, projected);
  if (drawable != nullptr) *drawable = inFront;
  return facing;
}

// Needs the quads, camera and centre from InitFaces. Fills projected and corners even when it
// returns false.
bool Cube::IsVisible(int16_t face, Vector2* projected, Vector3* corners, bool* drawable) {
  const Vector3* quad = Corners(face);
  for (int i = 0; i < 4; ++i) corners[i] = quad[i];
  const bool facing = IsFace(corners, projected, drawable);
  const bool visible = face == 1 ? (flat != 0 || facing) : (flat == 0 && facing);
  // Back and top are stored in mirrored order as seen from outside, so their picture would read
  // reversed; swapping left and right corrects it. The 3D corners keep the stored order, so
  // relative to the box these two normals point the opposite way from the other four.
  if (face == 2 || face == 4) {
    std::swap(projected[0], projected[1]);
    std::swap(projected[2], projected[3]);
  }
  return visible;
}

bool Cube::GetShadowPoly(Vector2* poly) {
  Vector2 projected[4];
  Vector3 corners[4];
  uint8_t faces = 0;
  for (int16_t face = 1; face <= 6; ++face)
    if (IsVisible(face, projected, corners)) faces |= uint8_t(1 << (face - 1));
  for (const Silhouette& s : kSilhouettes) {
    if (s.faces != faces) continue;
    // Every corner is tested before any is projected, as a point behind the eye has no usable
    // place on screen; poly is untouched on failure.
    for (int i = 0; i < 6; ++i)
      if (!matrix.InFrontOfEye(s.corners[i] < 4 ? frontQuad[s.corners[i]] : backQuad[s.corners[i] - 4])) return false;
    for (int i = 0; i < 6; ++i)
      poly[i] = matrix.ProjectPoint(s.corners[i] < 4 ? frontQuad[s.corners[i]] : backQuad[s.corners[i] - 4]);
    return true;
  }
  return false;
}

void Cube::DrawCombinedShadow(Vector2* poly, int16_t count, const PixWorld* matte) {
  // Moves the caller's points in place.
  ShiftShadow(poly, count);
  Pix32 colour = keyFrame.GetParamPix32(17);
  colour.alpha = 255;
  const uint16_t opacity = OpacityOfProduct(keyFrame.GetParam(14) * keyFrame.GetParam(3));
  dest.DrawPolyBlob(GetHost(), poly, count, colour, opacity, GetSoftness(23), matte);
}

// The cube renderer: a box whose front face is the track's frame rectangle
// and whose back face is that rectangle pushed back by the depth (parameter
// 19, percent of the destination width), placed by the shape's matrix. Each
// of the six faces shows a face image through the flat-plane renderer's
// drawing, with its own alpha use, flip and light.
//
// Faces are numbered 1 front, 2 back, 3 left, 4 top, 5 right, 6 bottom. A
// face faces the camera when the direction from the cube's centre to the
// face's centre points towards it. Hidden faces are drawn first when they can
// show through (a cube below full opacity, facing faces below full opacity,
// an exploded cube, or a face that lets what is behind it show); then the
// facing faces, over a narrow strip under each edge where two of them meet
// (DrawSeams). The cube casts one shadow of its silhouette, or one shadow
// per face when it is exploded or can be seen through. A face with a corner
// at or behind the eye is neither drawn nor shadowed, and no silhouette
// shadow is drawn through such a corner.
#pragma once

#include <cstdint>
#include <optional>

#include "DVE.h"

class CubeLight;
struct Plane;

class Cube : public DVE {
 public:
  using DVE::DVE;
  ~Cube() override;

  // The same image on all six faces.
  bool DrawOneChannelCube(const PixWorld& src, UseAlpha useAlpha, FaceFlip faceFlip, const PixWorld* matte);
  // Six (image, alpha use, flip) triples in the order front, back, left,
  // right, top, bottom (the fourth feeds face 5, the fifth face 4), then the
  // matte. An image without pixels leaves its face out. Answers true.
  bool DrawMultiChannelCube(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip, const PixWorld& back,
                            UseAlpha backAlpha, FaceFlip backFlip, const PixWorld& left, UseAlpha leftAlpha,
                            FaceFlip leftFlip, const PixWorld& right, UseAlpha rightAlpha, FaceFlip rightFlip,
                            const PixWorld& top, UseAlpha topAlpha, FaceFlip topFlip, const PixWorld& bottom,
                            UseAlpha bottomAlpha, FaceFlip bottomFlip, const PixWorld* matte);

  // The faces' corners after the matrix, the camera, the centre and the flat
  // flag, from the frame quadrilateral and the destination box.
  void InitFaces(const Vector2* frame, ShortRect box);
  // Copies face n's transformed corners into corners, projects them into
  // projected (the back and top faces in the order 1, 0, 3, 2) and answers
  // whether the face faces the camera. *drawable, when asked for, tells
  // whether every corner lies in front of the eye.
  bool IsVisible(int16_t face, Vector2* projected, Vector3* corners, bool* drawable = nullptr);
  // The projected silhouette of the cube, six points (a silhouette of four
  // repeats its last corner). False, leaving poly as it was, when no face
  // faces the camera, when the faces that do make no silhouette, or when a
  // corner of it lies at or behind the eye.
  bool GetShadowPoly(Vector2* poly);

  bool IsBlended() override;
  bool HasSoftBorder() override;

  bool IsFlat() const { return flat != 0; }
  const Vector3& GetCamera() const { return camera; }
  const Vector3& GetCentre() const { return centre; }
  double GetCentreDistance() const { return centreDistance; }

 private:
  bool IsFace(const Vector3* corners, Vector2* projected, bool* drawable);
  // One face from the front and back corners, moved by e along its outward
  // axis (the front and back faces move themselves).
  void GetFrontQuad(Vector3* quad, float e);
  void GetBackQuad(Vector3* quad, float e);
  void GetLeftQuad(Vector3* quad, float e);
  void GetRightQuad(Vector3* quad, float e);
  void GetTopQuad(Vector3* quad, float e);
  void GetBottomQuad(Vector3* quad, float e);
  Vector3* Corners(int16_t face);
  void DrawCombinedShadow(Vector2* poly, int16_t count, const PixWorld* matte);
  // The faces that face the camera (facing) or not, each over its own
  // shadow pass when shadows is set.
  void DrawFaces(bool facing, float opacity, bool shadows, const PixWorld* matte);
  // A face as the drawing sees it: its number, its projected and its
  // transformed corners.
  struct FacePlace {
    int16_t face;
    Vector2 projected[4];
    Vector3 corners[4];
  };
  // Where two opaque facing faces meet, each covers a share of the pixels
  // the edge crosses, and the second laid over the first would let what lies
  // under both show through in the first's share: a dark or light line down
  // the edge. Before the facing faces are drawn, a strip of the face drawn
  // first is laid under each such edge, reaching two pixels into both faces:
  // it fills those pixels wholly, so that the two faces' shares make them.
  // Everywhere else the faces cover the strip wholly. Only for a cube drawn
  // at full quality and full strength, unmasked and not exploded.
  void DrawSeams(float opacity, const PixWorld* matte);
  void DrawSeam(const FacePlace& first, const FacePlace& second);
  // The light of a face, from its transformed corners, when the track is lit.
  void MakeLight(std::optional<CubeLight>& light, Plane& plane, const Vector3* corners, const PixWorld& src,
                 int16_t face);

  // Face images, alpha uses and flips by face number - 1.
  const PixWorld* faceSources[6] = {};
  UseAlpha faceAlphas[6] = {};
  FaceFlip faceFlips[6] = {};
  Vector3 frontQuad[4];
  Vector3 backQuad[4];
  Vector3 topQuad[4];
  Vector3 bottomQuad[4];
  Vector3 leftQuad[4];
  Vector3 rightQuad[4];
  Vector3 camera;
  Vector3 centre;
  double centreDistance = 0.0;
  uint8_t flat = 0;
};

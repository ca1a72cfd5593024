// The small byte codes that a channel's medium hands to the shape that
// draws it: what kind of medium it is, how its alpha is used, and how the
// face's picture is flipped or turned.
#pragma once

#include <cstdint>

// The kind of a medium.
typedef uint8_t MediaType;
enum : MediaType { kMovieFileMedia = 0, kPictureFileMedia = 1, kSolidColorMedia = 2, kHostMedia = 3 };

// The key type of a medium. For a renderer, 0 means the face is an opaque
// rectangle (its shadow and border follow the face's outline); any other
// value means the face is shaped by its image's alpha.
typedef uint8_t UseAlpha;
enum : UseAlpha { kMakeOpaque = 0, kKeepAlpha = 1, kInvertAlpha = 2 };

// How a face shows its picture: 0 as it is, 1 mirrored left to right, 2
// mirrored top to bottom, 3 turned half round, 4 a quarter turn that puts the
// picture's left edge at the top, 5 a quarter turn that puts its right edge
// at the top. Other values show the picture as it is.
typedef uint8_t FaceFlip;
enum : FaceFlip {
  kFlipNone = 0,
  kFlipLeftRight = 1,
  kFlipTopBottom = 2,
  kFlipHalfTurn = 3,
  kFlipLeftEdgeUp = 4,
  kFlipRightEdgeUp = 5,
};

// The text object a text shape may own: a text string with the outline of
// its letters as lists of points, of edges between them and of polygons
// made of those edges. A text shape draws no text and nothing in the
// program makes one; the shape deletes the one it was given with itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GeoPoint {
  float v = 0.0f;
  float h = 0.0f;
};

// An edge between two points of the text's point list (indices).
struct GeoEdge {
  int32_t from = 0;
  int32_t to = 0;
};

// A closed outline: indices into the text's edge list.
struct GeoPolygon {
  std::vector<int32_t> edges;
};

// A list that owns its items and deletes every one with itself.
template <class T>
class GeoList {
 public:
  GeoList() = default;
  GeoList(const GeoList&) = delete;
  GeoList& operator=(const GeoList&) = delete;
  ~GeoList() {
    for (T* item : mItems) delete item;
  }

  // Takes the item over; it is deleted with the list.
  void Adopt(T* item) { mItems.push_back(item); }
  int32_t Count() const { return int32_t(mItems.size()); }
  T* At(int32_t index) const { return mItems[size_t(index)]; }

 private:
  std::vector<T*> mItems;
};

class Text {
 public:
  explicit Text(std::string string) : mString(std::move(string)) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // Deletes every point, then every edge, then every polygon (the lists go
  // in the reverse order of their members), then the string.
  virtual ~Text() = default;

  const std::string& GetString() const { return mString; }
  GeoList<GeoPoint>& Points() { return mPoints; }
  GeoList<GeoEdge>& Edges() { return mEdges; }
  GeoList<GeoPolygon>& Polygons() { return mPolygons; }

 private:
  std::string mString;
  GeoList<GeoPolygon> mPolygons;
  GeoList<GeoEdge> mEdges;
  GeoList<GeoPoint> mPoints;
};

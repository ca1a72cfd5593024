// The link from an object that works on the effect document through a render
// tree (the keyframe shepherd, the browser's player, tables and application)
// to that tree, besides the tree's context and hosts.
#pragma once

#include "ContextDependent.h"

class RenderTree;

class RenderTreeDependent : public ContextDependent {
 public:
  // Takes the tree's links, then the tree; a null tree throws 'nilP'.
  explicit RenderTreeDependent(RenderTree* tree);
  ~RenderTreeDependent() override;
  RenderTreeDependent(const RenderTreeDependent&) = default;
  RenderTreeDependent& operator=(const RenderTreeDependent&) = default;

  // Rebinds the object to another tree (null throws 'nilP' and changes
  // nothing), then to that tree's context and editor host through SetContext.
  virtual void SetRenderTree(RenderTree* tree);
  RenderTree* GetRenderTree() const { return mRenderTree; }

 protected:
  RenderTreeDependent() : mRenderTree(nullptr) {}

 private:
  RenderTree* mRenderTree;
};

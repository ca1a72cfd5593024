/*
 * Keeps the tree pointer and the inherited context links in step; a null tree throws before either
 * changes, so a refused rebind leaves both intact.
 */
#include "RenderTreeDependent.h"

#include "LException.h"
#include "RenderTree.h"

RenderTreeDependent::RenderTreeDependent(RenderTree* tree)
    : ContextDependent(static_cast<const ContextDependent*>(ThrowIfNil(tree))), mRenderTree(tree) {}

RenderTreeDependent::~RenderTreeDependent() { mRenderTree = nullptr; }

void RenderTreeDependent::SetRenderTree(RenderTree* tree) {
  ThrowIfNil(tree);
  mRenderTree = tree;
  SetContext(tree->GetContext(), tree->GetEditorHost());
}

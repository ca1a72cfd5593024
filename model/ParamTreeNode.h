// The parameter tree of a track action: nested tabs whose leaves name
// parameters of the track's keyframe list, each leaf with a curve node below
// it. The action reads the tree with its record, owns it and writes it back.
#pragma once

#include <cstdint>
#include <vector>

#include "MacTypes.h"
#include "RenderTreeNode.h"

class KeyFrameList;
class Stream;

// Record tags of the tree.
enum : uint32_t {
  kParamTabTag = FourCC("ptab"),
  kParamNodeTag = FourCC("pnod"),
  kNoParamTreeTag = FourCC("empt"),
};

class ParamTreeNode : public RenderTreeNode {
 public:
  explicit ParamTreeNode(KeyFrameList* keys) : mKeyFrameList(keys) {}

  KeyFrameList* GetKeyFrameList() override { return mKeyFrameList; }
  // Reads the node's record (its tag already read) and answers the version
  // read; 0 when the version was refused.
  virtual int16_t ReadNode(Stream& s);
  // Writes the node's record, its tag included.
  virtual void WriteNode(Stream& s) const = 0;

 protected:
  // The node's own fields, after its version and node record.
  virtual void ReadFields(Stream& s) = 0;

 private:
  KeyFrameList* mKeyFrameList;
};

// A curve of a parameter (the only child of a parameter node).
class ParamCurveNode : public ParamTreeNode {
 public:
  static const int16_t kVersion = 1;
  static const uint32_t kNewSetting = 100;

  ParamCurveNode(KeyFrameList* keys, int32_t curveIndex)
      : ParamTreeNode(keys), mCurveIndex(curveIndex), mSetting(kNewSetting) {}

  int32_t GetNodeType() override { return kParamCurveNodeType; }
  void GetNameStr(unsigned char* name) const override;
  void WriteNode(Stream& s) const override;
  int32_t GetCurveIndex() const { return mCurveIndex; }
  uint32_t GetSetting() const { return mSetting; }

 protected:
  void ReadFields(Stream& s) override;

 private:
  int32_t mCurveIndex;
  uint32_t mSetting;
};

// A parameter of the track's keyframes.
class ParamNode : public ParamTreeNode {
 public:
  static const int16_t kVersion = 1;

  ParamNode(KeyFrameList* keys, uint32_t id) : ParamTreeNode(keys), mParamId(id), mCurve(keys, 1) {}

  int32_t GetNodeType() override;
  void GetNameStr(unsigned char* name) const override;
  void WriteNode(Stream& s) const override;
  uint32_t GetParamId() const { return mParamId; }
  ParamCurveNode& GetCurveNode() { return mCurve; }

 protected:
  void ReadFields(Stream& s) override;

 private:
  uint32_t mParamId;
  ParamCurveNode mCurve;
};

// A tab of nodes, in display order; the tab owns them.
class ParamTabNode : public ParamTreeNode {
 public:
  static const int16_t kVersion = 1;

  // The name is item tabId of the tab names (STR# 580).
  ParamTabNode(KeyFrameList* keys, int16_t tabId);
  ~ParamTabNode() override;
  ParamTabNode(const ParamTabNode&) = delete;
  ParamTabNode& operator=(const ParamTabNode&) = delete;

  int32_t GetNodeType() override { return kParamTabNodeType; }
  void GetNameStr(unsigned char* name) const override;
  void WriteNode(Stream& s) const override;
  // Appends the node; the tab owns it from then on.
  void InsertNode(ParamTreeNode* node);
  const std::vector<ParamTreeNode*>& GetChildren() const { return mChildren; }
  void SetName(ConstStringPtr name);

 protected:
  void ReadFields(Stream& s) override;

 private:
  std::vector<ParamTreeNode*> mChildren;
  Str255 mName;
};

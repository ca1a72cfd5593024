/*
 * Names, saves and loads the nodes of a parameter tree. A tab or parameter writes its tag,
 * version, base record and own fields, then what lies below it, depth first. On loading, the
 * parent tab consumes the tag to choose the class, and ReadNode does the rest through the virtual
 * ReadFields, so each WriteNode and ReadFields pair must keep the same field order.
 */
#include "ParamTreeNode.h"

#include <cstring>
#include <memory>

#include "KeyFrameList.h"
#include "LString.h"
#include "ParamDescription.h"
#include "SettingsStream.h"

namespace {
// String lists of the tree's names.
const int16_t kTabNames = 580;
const int16_t kCurveNames = 570;
const int16_t kParamNames = 600;
}  // namespace

// A refused version returns before any field is read, leaving the node as constructed.
int16_t ParamTreeNode::ReadNode(Stream& s) {
  VersionSetter vs(s, 1);
  if (!vs.IsValid()) return 0;
  const int16_t version = s.GetCurrentVersion();
  RenderTreeNode::Read(s);
  ReadFields(s);
  return version;
}

// ---- Curve ----

void ParamCurveNode::GetNameStr(unsigned char* name) const { GetString(kCurveNames, int16_t(mCurveIndex), name, 0); }

// Writes no tag: a curve always follows its parameter's id, so ParamNode::ReadFields calls
// ReadNode on it directly.
void ParamCurveNode::WriteNode(Stream& s) const {
  s << kVersion;
  Write(s);
  s << mCurveIndex << mSetting;
}

void ParamCurveNode::ReadFields(Stream& s) { s >> mCurveIndex >> mSetting; }

// ---- Parameter ----

int32_t ParamNode::GetNodeType() {
  // The lookup adds a number row for an id the table lacks, so such an id answers as a number
  // node.
  return ParamDescription::Get()[mParamId].mType == kParamColor ? kParamColorNode : kParamNumberNode;
}

// Parameter id 5 takes item 6 of the list.
void ParamNode::GetNameStr(unsigned char* name) const { GetString(kParamNames, int16_t(mParamId + 1), name, 0); }

void ParamNode::WriteNode(Stream& s) const {
  s << uint32_t(kParamNodeTag) << kVersion;
  Write(s);
  s << mParamId;
  mCurve.WriteNode(s);
}

void ParamNode::ReadFields(Stream& s) {
  s >> mParamId;
  mCurve.ReadNode(s);
}

// ---- Tab ----

ParamTabNode::ParamTabNode(KeyFrameList* keys, int16_t tabId) : ParamTreeNode(keys) {
  mName[0] = 0;
  GetString(kTabNames, tabId, mName, 0);
}

ParamTabNode::~ParamTabNode() {
  for (ParamTreeNode* child : mChildren) delete child;
}

// Copies the length byte and the characters it counts: a name of 3 characters takes 4 bytes.
void ParamTabNode::GetNameStr(unsigned char* name) const { std::memcpy(name, mName, size_t(mName[0]) + 1); }

void ParamTabNode::SetName(ConstStringPtr name) { std::memcpy(mName, name, size_t(name[0]) + 1); }

void ParamTabNode::InsertNode(ParamTreeNode* node) {
  // Frees the node if push_back throws.
  std::unique_ptr<ParamTreeNode> owned(node);
  mChildren.push_back(node);
  owned.release();
}

void ParamTabNode::WriteNode(Stream& s) const {
  s << uint32_t(kParamTabTag) << kVersion;
  Write(s);
  s.WritePString(mName);
  s << uint16_t(mChildren.size());
  for (const ParamTreeNode* child : mChildren) child->WriteNode(s);
}

void ParamTabNode::ReadFields(Stream& s) {
  s.ReadPString(mName);
  uint16_t count = 0;
  s >> count;
  // A child that cannot be read leaves the stream inside its record, where
  // nothing after it can be found: reading stops at the first error.
  for (uint16_t i = 0; i < count && s.GetError() == noErr; ++i) {
    uint32_t tag = 0;
    s >> tag;
    if (s.GetError() != noErr) break;
    ParamTreeNode* child;
    if (tag == kParamTabTag) {
      // The name item 1 is provisional; ReadFields replaces it with the stored name.
      child = new ParamTabNode(GetKeyFrameList(), 1);
    } else if (tag == kParamNodeTag) {
      child = new ParamNode(GetKeyFrameList(), 0);
    } else {
      s.SetError(kRecordRefusedErr);
      break;
    }
    // Inserted before it is read, so the tab already owns and will delete a child whose reading
    // fails halfway.
    InsertNode(child);
    child->ReadNode(s);
  }
}

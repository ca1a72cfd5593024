/*
 * Keeps a host's list of attachments and runs them for a message, folding their answers into one.
 * The list is built on the first add and deleted with the host. Ownership is a pointer in the
 * attachment, so RemoveAttachment updates both the list and that pointer. A static default host,
 * set by the host constructors, receives attachments built from a stream.
 */
#include "LAttachable.h"

#include "LStream.h"

LAttachable* LAttachable::sDefaultAttachable = nullptr;

LAttachable::LAttachable() : mAttachments(nullptr) { sDefaultAttachable = this; }

LAttachable::LAttachable(const LAttachable&) : mAttachments(nullptr) { sDefaultAttachable = this; }

LAttachable::~LAttachable() {
  RemoveAllAttachments();
  // An earlier host does not return as default: build A, then B, destroy B, and the default is
  // null.
  if (sDefaultAttachable == this) sDefaultAttachable = nullptr;
}

void LAttachable::AddAttachment(LAttachment* attachment, LAttachment* before, bool owns) {
  if (mAttachments == nullptr) mAttachments = new TArray<LAttachment*>;
  ArrayIndexT index = before != nullptr ? mAttachments->FetchIndexOf(before) : LArray::index_Bad;
  if (index != LArray::index_Bad) {
    mAttachments->InsertItemsAt(1, index, attachment);
  } else {
    mAttachments->AddItem(attachment);
  }
  if (owns) attachment->SetOwnerHost(this);
}

void LAttachable::RemoveAttachment(LAttachment* attachment) {
  if (mAttachments != nullptr) mAttachments->Remove(attachment);
  // An attachment listed here but owned by another host keeps that owner.
  if (attachment->GetOwnerHost() == this) attachment->SetOwnerHost(nullptr);
}

void LAttachable::RemoveAllAttachments() {
  if (mAttachments == nullptr) return;
  {
    // An owned attachment's destructor takes it out of the list on the way.
    TArrayIterator<LAttachment*> it(*mAttachments);
    LAttachment* attachment;
    while (it.Next(attachment)) {
      if (attachment->GetOwnerHost() == this) delete attachment;
    }
  }
  delete mAttachments;
  mAttachments = nullptr;
}

bool LAttachable::ExecuteAttachments(int32_t message, void* parameter) {
  bool executeHost = true;
  if (mAttachments == nullptr) return executeHost;
  TArrayIterator<LAttachment*> it(*mAttachments);
  LAttachment* attachment;
  while (it.Next(attachment)) {
    // Execute runs before the AND, so a veto does not stop later attachments: answers true, false,
    // true give false after all three ran.
    bool answer = attachment->Execute(message, parameter);
    executeHost = executeHost && answer;
  }
  return executeHost;
}

// ---------------------------------------------------------------------------

LAttachment::LAttachment(int32_t message, bool executeHost)
    : mOwnerHost(nullptr), mMessage(message), mExecuteHost(executeHost) {}

LAttachment::LAttachment(LStream* stream) : mOwnerHost(nullptr), mMessage(kMsgAny), mExecuteHost(true) {
  // The reads come before attaching: if one throws, no host is left holding a pointer to a
  // half-built object.
  mMessage = int32_t(stream->ReadBigEndian32());
  uint8_t flags[2];
  stream->ReadBlock(flags, sizeof flags);
  mExecuteHost = flags[0] != 0;
  bool hostOwns = flags[1] != 0;
  if (LAttachable* host = LAttachable::GetDefaultAttachable()) host->AddAttachment(this, nullptr, hostOwns);
}

LAttachment::~LAttachment() {
  if (mOwnerHost != nullptr) mOwnerHost->RemoveAttachment(this);
}

bool LAttachment::Execute(int32_t message, void* parameter) {
  // True is neutral in the host's AND, so an attachment cannot veto a message it does not handle.
  if (message != mMessage && mMessage != kMsgAny) return true;
  ExecuteSelf(message, parameter);
  return mExecuteHost;
}

void LAttachment::ExecuteSelf(int32_t, void*) {}

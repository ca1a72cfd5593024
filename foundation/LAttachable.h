// Attachments: small behaviour objects hung on a host (an LAttachable) and
// run when the host reaches the point named by their message. Any of them may
// veto the host's own action.
#pragma once

#include <cstdint>

#include "TArray.h"

class LAttachment;
class LStream;

// An attachment with this message runs for every message.
constexpr int32_t kMsgAny = -2;
// A pane runs its attachments with this message, and a pointer to its frame
// (a Rect in local coordinates), before it draws.
constexpr int32_t kMsgBeforeDraw = 811;

class LAttachable {
 public:
  // The new host becomes the default attachable.
  LAttachable();
  // A copy starts without attachments.
  LAttachable(const LAttachable&);
  LAttachable& operator=(const LAttachable&) { return *this; }
  virtual ~LAttachable();

  // Inserts the attachment before `before` when that is in the list, else
  // appends it; with owns set this host becomes its owner.
  virtual void AddAttachment(LAttachment* attachment, LAttachment* before = nullptr, bool owns = true);
  virtual void RemoveAttachment(LAttachment* attachment);
  // Deletes the attachments this host owns and forgets the others.
  virtual void RemoveAllAttachments();
  // Runs every attachment and answers the AND of their answers (true when
  // there are none): whether the host should do its own action.
  virtual bool ExecuteAttachments(int32_t message, void* parameter);

  const TArray<LAttachment*>* GetAttachmentsList() const { return mAttachments; }

  static LAttachable* GetDefaultAttachable() { return sDefaultAttachable; }
  static void SetDefaultAttachable(LAttachable* attachable) { sDefaultAttachable = attachable; }

  // The host that attachments built from a resource stream attach to.
  static LAttachable* sDefaultAttachable;

 protected:
  TArray<LAttachment*>* mAttachments;
};

class LAttachment {
 public:
  explicit LAttachment(int32_t message = kMsgAny, bool executeHost = true);
  // Reads the message (big-endian), the execute-host byte and the host-owns
  // byte, then attaches itself to the default attachable, if any.
  explicit LAttachment(LStream* stream);
  virtual ~LAttachment();

  virtual void SetMessage(int32_t message) { mMessage = message; }
  virtual void SetExecuteHost(bool executeHost) { mExecuteHost = executeHost; }
  virtual void SetOwnerHost(LAttachable* owner) { mOwnerHost = owner; }
  // Runs for its own message (or any, with kMsgAny) and answers execute
  // host; answers true without running for other messages.
  virtual bool Execute(int32_t message, void* parameter);

  int32_t GetMessage() const { return mMessage; }
  bool GetExecuteHost() const { return mExecuteHost; }
  LAttachable* GetOwnerHost() const { return mOwnerHost; }

  LAttachment(const LAttachment&) = delete;
  LAttachment& operator=(const LAttachment&) = delete;

 protected:
  virtual void ExecuteSelf(int32_t message, void* parameter);

  LAttachable* mOwnerHost;
  int32_t mMessage;
  bool mExecuteHost;
};

// The set-up application's two attachments. CHelpAttach shows a help balloon
// with a text of a STR# list for the pane it is attached to (the balloon
// service reports balloons off, so it never shows one); CUpdateHostAttachment
// sees every event of the application's loop and lets each one through.
#pragma once

#include <cstdint>

#include "FrameworkTypes.h"
#include "LAttachable.h"

class EditorHost;
class LPane;
class LStream;

// The help message record: a string of a STR# list.
struct HMMessageRecord {
  int16_t kind;
  int16_t strListID;
  int16_t index;
};

class CHelpAttach : public LAttachment {
 public:
  static constexpr ClassIDT kClassID = FourCC("Help");
  // The only message it answers.
  static constexpr int32_t kMsgHelp = 0x4000;
  // Kind of record: a string from a STR# list.
  static constexpr int16_t kStringFromList = 3;

  // The attachment record, then the STR# ID and the string index; the
  // message read is replaced by 0x4000.
  explicit CHelpAttach(LStream* stream);

  virtual void FillHMRecord(HMMessageRecord& record, LPane* pane);
  // Whether the pane's record shows the same string as the last one.
  virtual bool SameBalloon(LPane* pane);

  int16_t GetStrListID() const { return mStrListID; }
  int16_t GetStringIndex() const { return mStringIndex; }
  bool BalloonsPossible() const { return mBalloonsPossible; }

  // The pane whose balloon was shown last, null when none.
  static LPane* sHelpPane;

 protected:
  void ExecuteSelf(int32_t message, void* parameter) override;

 private:
  bool mBalloonsPossible;
  int16_t mStrListID;
  int16_t mStringIndex;
  int16_t mShownIndex;
};

class CUpdateHostAttachment : public LAttachment {
 public:
  // Message 810 (every event of the loop), executing the host.
  explicit CUpdateHostAttachment(EditorHost* host);
  EditorHost* GetHost() const { return mHost; }

 protected:
  void ExecuteSelf(int32_t, void*) override {}

 private:
  EditorHost* mHost;
};

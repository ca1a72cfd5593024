// The chain of commanders that menu commands and keystrokes travel. The
// application is the top of the chain; windows and the panes that take keys
// are commanders below it. Exactly one commander is the target: it gets the
// keys and is asked first about every command, which it may pass up to its
// super commander. A commander is on duty (on) while it lies on the chain from
// the target up to the top; latent marks the way back to the commander that
// was last the target inside a branch that is off duty.
//
// Every commander is an attachment host: its attachments see commands (the
// command number as the message), status queries (kMsgCommandStatus), keys
// (kMsgKeyPress) and posted actions (kMsgPostAction) first and may veto the
// commander's own handling.
#pragma once

#include <cstdint>

#include "FrameworkTypes.h"
#include "LAttachable.h"
#include "TArray.h"
#include "XTrackable.h"

class LAction;

// What a status query hands to the attachments of kMsgCommandStatus; a
// handler may rewrite the name.
struct SCommandStatus {
  bool* enabled;
  bool* usesMark;
  uint16_t* mark;  // non-zero shows a check mark
  unsigned char* name;  // length-prefixed, up to 255 characters
  CommandT command;
};

class LCommander : public virtual LAttachable {
 public:
  // Attaches to the default commander (which may be null).
  LCommander();
  explicit LCommander(LCommander* super);
  // An on-duty commander first hands the target to its super; the
  // sub-commanders are deleted, last first.
  ~LCommander() override;
  LCommander(const LCommander&) = delete;
  LCommander& operator=(const LCommander&) = delete;

  virtual void SetSuperCommander(LCommander* super);
  virtual bool AllowSubRemoval(LCommander* sub);
  // Asks every sub-commander, then itself; the save option (a four-character
  // code) passes through unchanged.
  virtual bool AttemptQuit(int32_t saveOption);
  // Makes the commander at the end of the latent path below this one the
  // target (this one when there is no latent sub).
  virtual void RestoreTarget();
  virtual LCommander* GetLatentSub() const;
  virtual void SetLatentSub(LCommander* sub);

  // Attachments first; a veto counts as handled.
  virtual bool ProcessCommand(CommandT command, void* parameter);
  // Passes the command up; false (not handled) at the top.
  virtual bool ObeyCommand(CommandT command, void* parameter);
  virtual void ProcessCommandStatus(CommandT command, bool& enabled, bool& usesMark,
                                    uint16_t& mark, unsigned char* name);
  // Passes the query up; at the top the command is disabled and unmarked.
  virtual void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                                 unsigned char* name);
  virtual bool ProcessKeyPress(const XEventRecord& event);
  virtual bool HandleKeyPress(const XEventRecord& event);
  virtual void EventKeyUp(const XEventRecord& event);
  // Passes the action up; the top performs it (Redo, Finalize) and deletes it.
  virtual void PostAction(LAction* action);

  virtual void AddSubCommander(LCommander* sub);
  virtual void RemoveSubCommander(LCommander* sub);
  virtual bool AttemptQuitSelf(int32_t saveOption);
  // Ask the super commander; the top agrees.
  virtual bool AllowBeTarget(LCommander* newTarget);
  virtual bool AllowDontBeTarget(LCommander* newTarget);
  // Hooks for subclasses.
  virtual void BeTarget() {}
  virtual void DontBeTarget() {}
  virtual void PutOnDuty(LCommander* newTarget) {}
  virtual void TakeOffDuty() {}
  virtual void AllowTargetSwitch(LCommander* newTarget) {}

  // Switches when the current target and the new one agree; answers whether
  // they did (true at once for the current target).
  static bool SwitchTarget(LCommander* newTarget);
  static void ForceTargetSwitch(LCommander* newTarget);
  // Through the target's chain; without a target the action is performed
  // and deleted at once.
  static void PostAnAction(LAction* action);

  LCommander* GetSuperCommander() const { return mSuperCommander; }
  const TArray<LCommander*>& GetSubCommanders() const { return mSubCommanders; }
  ETriState GetOnDutyState() const { return mOnDuty; }
  bool IsOnDuty() const { return mOnDuty == triState_On; }
  bool IsTarget() const { return sTarget == this; }

  static LCommander* GetTarget() { return sTarget; }
  static LCommander* GetTopCommander() { return sTopCommander; }
  static void SetTopCommander(LCommander* top) { sTopCommander = top; }
  static LCommander* GetDefaultCommander() { return sDefaultCommander; }
  static void SetDefaultCommander(LCommander* commander) { sDefaultCommander = commander; }

  static LCommander* sTarget;
  static LCommander* sTopCommander;
  static LCommander* sDefaultCommander;

 protected:
  // Sets the target and runs its BeTarget; duty states do not change.
  static void SetTarget(LCommander* newTarget);
  // Puts the chain above, then this commander on duty (top first), clearing
  // the latent marks below each commander it turns on.
  void PutChainOnDuty(LCommander* newTarget);
  // This commander and its supers go latent, up to the one whose super is
  // upTo, which goes off.
  void TakeChainOffDuty(LCommander* upTo);

  LCommander* mSuperCommander;
  TArray<LCommander*> mSubCommanders;
  ETriState mOnDuty;

 private:
  void InitCommander(LCommander* super);
  // Redo, Finalize, then delete (also when one of them throws).
  static void PerformAction(LAction* action);
};

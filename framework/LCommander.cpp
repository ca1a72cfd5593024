/*
 * Sends commands, status queries, keys and posted actions from a commander up through its supers,
 * and keeps track of the target they start from. The links run both ways: mSuperCommander carries
 * that traffic up, while mSubCommanders lists the subs that are asked before quitting and deleted
 * with their super. The shared sTarget and the duty states have to change together, which
 * ForceTargetSwitch sees to; SwitchTarget asks for consent first and then goes through it. Hooks
 * run in the middle of these changes and may move the target themselves, so sTarget is read again
 * after them.
 */
#include "LCommander.h"

#include <memory>

#include "LAction.h"

LCommander* LCommander::sTarget = nullptr;
LCommander* LCommander::sTopCommander = nullptr;
LCommander* LCommander::sDefaultCommander = nullptr;

LCommander::LCommander() : mSuperCommander(nullptr), mOnDuty(triState_Off) {
  InitCommander(sDefaultCommander);
}

LCommander::LCommander(LCommander* super) : mSuperCommander(nullptr), mOnDuty(triState_Off) {
  InitCommander(super);
}

void LCommander::InitCommander(LCommander* super) {
  mOnDuty = triState_Off;
  mSuperCommander = nullptr;
  SetSuperCommander(super);
  // The newest commander becomes the default, so commanders built in a row without a super nest:
  // application, then window below it, then pane below the window. To build a second window beside
  // the first, set the default back to the application before.
  sDefaultCommander = this;
}

LCommander::~LCommander() {
  LCommander* super = mSuperCommander;
  if (mOnDuty == triState_On) {
    if (sTarget != nullptr) {
      sTarget->DontBeTarget();
      // DontBeTarget may have moved or cleared the target, hence the second look at it.
      if (sTarget != nullptr) sTarget->TakeChainOffDuty(super);
    }
    // The super becomes the target while this commander is not among its
    // subs, so that nothing it does on becoming the target finds this one.
    LCommander::SetSuperCommander(nullptr);
    SetTarget(super);
    try {
      LCommander::SetSuperCommander(super);
    } catch (...) {
      // No room to attach again: it is detached below anyway.
    }
  }

  // Each sub leaves the list before it is deleted, so its own destructor finds nothing of itself
  // left here to remove.
  LCommander* sub = nullptr;
  while (mSubCommanders.RemoveLastItem(sub)) delete sub;

  LCommander::SetSuperCommander(nullptr);
  if (sTarget == this) {
    SetTarget(super);
    // The super's BeTarget may hand the target straight back to this dying commander. The plain
    // store ends that without running another hook.
    if (sTarget == this) sTarget = super;
  }
  if (sDefaultCommander == this) sDefaultCommander = nullptr;
  if (sTopCommander == this) sTopCommander = nullptr;
}

// ---------------------------------------------------------------------------
// The chain

void LCommander::SetSuperCommander(LCommander* super) {
  if (mSuperCommander != nullptr) mSuperCommander->RemoveSubCommander(this);
  mSuperCommander = super;
  if (super != nullptr) {
    try {
      super->AddSubCommander(this);
    } catch (...) {
      // Not in the super's list: not attached to it at all.
      mSuperCommander = nullptr;
      throw;
    }
  }
}

void LCommander::AddSubCommander(LCommander* sub) { mSubCommanders.AddItem(sub); }

void LCommander::RemoveSubCommander(LCommander* sub) { mSubCommanders.Remove(sub); }

bool LCommander::AllowSubRemoval(LCommander*) { return true; }

// ---------------------------------------------------------------------------
// Targeting

void LCommander::SetTarget(LCommander* newTarget) {
  // Stored before the hook runs, so that BeTarget already sees itself as the target and may pass
  // the target on.
  sTarget = newTarget;
  if (newTarget != nullptr) newTarget->BeTarget();
}

bool LCommander::SwitchTarget(LCommander* newTarget) {
  if (newTarget == sTarget) return true;
  bool allowed = true;
  if (sTarget != nullptr) allowed = sTarget->AllowDontBeTarget(newTarget);
  // A null target is not asked. Both questions climb their chain unless an override answers
  // sooner, so a super can refuse for the commanders below it.
  if (allowed && newTarget != nullptr) allowed = newTarget->AllowBeTarget(newTarget);
  if (allowed) ForceTargetSwitch(newTarget);
  return allowed;
}

void LCommander::ForceTargetSwitch(LCommander* newTarget) {
  if (newTarget == sTarget) return;

  if (newTarget == nullptr) {
    if (sTarget != nullptr) {
      sTarget->DontBeTarget();
      if (sTarget != nullptr) sTarget->TakeChainOffDuty(nullptr);
    }
    SetTarget(nullptr);
    return;
  }

  if (sTarget == nullptr) {
    // Duty comes before the target, so BeTarget finds the whole chain above it on duty.
    newTarget->PutChainOnDuty(newTarget);
    SetTarget(newTarget);
    return;
  }

  // The lowest commander of the new target's chain that is on duty.
  LCommander* common = newTarget;
  while (common != nullptr && common->mOnDuty != triState_On) common = common->mSuperCommander;

  // The old target lets go; one that hands the target on to a third
  // commander makes that one let go too.
  LCommander* current = sTarget;
  current->DontBeTarget();
  // If a window hands the target to a pane and the pane keeps it, the loop runs once, for the
  // pane, and stops as sTarget no longer moves.
  while (sTarget != current && sTarget != nullptr && sTarget != newTarget) {
    current = sTarget;
    current->DontBeTarget();
  }

  if (sTarget == nullptr) {
    newTarget->PutChainOnDuty(newTarget);
    SetTarget(newTarget);
  } else if (sTarget == newTarget) {
    // A hook already made the switch, so BeTarget is not run a second time.
    return;
  } else if (common == sTarget) {
    newTarget->PutChainOnDuty(newTarget);
    SetTarget(newTarget);
  } else if (common == newTarget) {
    sTarget->TakeChainOffDuty(newTarget);
    SetTarget(newTarget);
  } else {
    // With a pane in window one as target and window two wanted, the common commander is the
    // application: the pane goes latent, window one off, window two on. The application stays on
    // duty throughout and its hooks do not run.
    sTarget->TakeChainOffDuty(common);
    newTarget->PutChainOnDuty(newTarget);
    SetTarget(newTarget);
  }
}

void LCommander::PutChainOnDuty(LCommander* newTarget) {
  if (mOnDuty == triState_On) return;
  if (mSuperCommander != nullptr) mSuperCommander->PutChainOnDuty(newTarget);
  // On duty, the live chain shows the way down. A latent mark left here would mislead GetLatentSub
  // later, as it answers the first one it finds.
  TArrayIterator<LCommander*> subs(mSubCommanders);
  LCommander* sub = nullptr;
  while (subs.Next(sub)) sub->mOnDuty = triState_Off;
  mOnDuty = triState_On;
  PutOnDuty(newTarget);
}

void LCommander::TakeChainOffDuty(LCommander* upTo) {
  LCommander* commander = this;
  while (commander != nullptr) {
    // The super is read before TakeOffDuty runs, so the walk does not depend on what that hook
    // does to the links.
    LCommander* super = commander->mSuperCommander;
    bool last = super == upTo || super == nullptr;
    commander->mOnDuty = super == upTo ? triState_Off : triState_Latent;
    commander->TakeOffDuty();
    if (last) break;
    commander = super;
  }
}

void LCommander::RestoreTarget() {
  LCommander* commander = this;
  while (LCommander* latent = commander->GetLatentSub()) commander = latent;
  // The switch can still be refused, and then the target stays where it was.
  SwitchTarget(commander);
}

LCommander* LCommander::GetLatentSub() const {
  TArrayIterator<LCommander*> subs(mSubCommanders);
  LCommander* sub = nullptr;
  while (subs.Next(sub)) {
    if (sub->mOnDuty == triState_Latent) return sub;
  }
  return nullptr;
}

void LCommander::SetLatentSub(LCommander* sub) {
  if (mOnDuty == triState_On) return;
  LCommander* start = this;
  // Climbs from the sub to learn whether it lies below this commander. If it does not, or is null,
  // start stays here and just the latent mark directly below is cleared.
  for (LCommander* c = sub != nullptr ? sub->mSuperCommander : nullptr; c != nullptr;
       c = c->mSuperCommander) {
    if (c == this) {
      start = sub;
      break;
    }
  }
  // Clears the old mark at each level first, so that one path remains. For a field in a group in a
  // window, marks below the field, group and window go, then field and group turn latent;
  // RestoreTarget on the window ends at the field.
  for (LCommander* level = start;; level = level->mSuperCommander) {
    if (LCommander* latent = level->GetLatentSub()) latent->mOnDuty = triState_Off;
    if (level == this) break;
  }
  for (LCommander* c = start; c != this; c = c->mSuperCommander) c->mOnDuty = triState_Latent;
}

bool LCommander::AllowBeTarget(LCommander* newTarget) {
  return mSuperCommander == nullptr || mSuperCommander->AllowBeTarget(newTarget);
}

bool LCommander::AllowDontBeTarget(LCommander* newTarget) {
  return mSuperCommander == nullptr || mSuperCommander->AllowDontBeTarget(newTarget);
}

// ---------------------------------------------------------------------------
// Commands, keys, quitting

bool LCommander::ProcessCommand(CommandT command, void* parameter) {
  if (!ExecuteAttachments(command, parameter)) return true;
  return ObeyCommand(command, parameter);
}

bool LCommander::ObeyCommand(CommandT command, void* parameter) {
  // Goes through the super's ProcessCommand, not its ObeyCommand, so that the super's attachments
  // are asked as well.
  return mSuperCommander != nullptr && mSuperCommander->ProcessCommand(command, parameter);
}

void LCommander::ProcessCommandStatus(CommandT command, bool& enabled, bool& usesMark,
                                      uint16_t& mark, unsigned char* name) {
  // The record points at the caller's own variables, so what an attachment writes there stands
  // even when it vetoes the commander's answer.
  SCommandStatus status{&enabled, &usesMark, &mark, name, command};
  if (ExecuteAttachments(kMsgCommandStatus, &status)) {
    FindCommandStatus(command, enabled, usesMark, mark, name);
  }
}

void LCommander::FindCommandStatus(CommandT command, bool& enabled, bool& usesMark,
                                   uint16_t& mark, unsigned char* name) {
  if (mSuperCommander != nullptr) {
    mSuperCommander->ProcessCommandStatus(command, enabled, usesMark, mark, name);
  } else {
    enabled = false;
    usesMark = false;
  }
}

bool LCommander::ProcessKeyPress(const XEventRecord& event) {
  if (!ExecuteAttachments(kMsgKeyPress, const_cast<XEventRecord*>(&event))) return true;
  return HandleKeyPress(event);
}

bool LCommander::HandleKeyPress(const XEventRecord& event) {
  return mSuperCommander != nullptr && mSuperCommander->ProcessKeyPress(event);
}

void LCommander::EventKeyUp(const XEventRecord& event) {
  // Unlike key presses, releases climb without asking the attachments, and nobody reports them
  // handled.
  if (mSuperCommander != nullptr) mSuperCommander->EventKeyUp(event);
}

bool LCommander::AttemptQuit(int32_t saveOption) {
  TArrayIterator<LCommander*> subs(mSubCommanders);
  LCommander* sub = nullptr;
  // The first refusal ends the round; subs asked earlier have agreed by then, and this commander
  // itself is asked last.
  while (subs.Next(sub)) {
    if (!sub->AttemptQuit(saveOption)) return false;
  }
  return AttemptQuitSelf(saveOption);
}

bool LCommander::AttemptQuitSelf(int32_t) { return true; }

// ---------------------------------------------------------------------------
// Actions

void LCommander::PerformAction(LAction* action) {
  if (action == nullptr) return;
  std::unique_ptr<LAction> owned(action);
  action->Redo();
  action->Finalize();
}

void LCommander::PostAction(LAction* action) {
  if (!ExecuteAttachments(kMsgPostAction, action)) return;  // the attachment took it over
  // The caller gives the action up here: the top deletes it after performing it, so it must not be
  // used after posting.
  if (mSuperCommander != nullptr) {
    mSuperCommander->PostAction(action);
  } else {
    PerformAction(action);
  }
}

void LCommander::PostAnAction(LAction* action) {
  if (sTarget != nullptr) {
    sTarget->PostAction(action);
  } else {
    // Without a target no attachment gets to see the action.
    PerformAction(action);
  }
}

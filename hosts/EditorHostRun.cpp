// The run sequence, apart from the rest of the editor host: it makes the
// effect context and the render tree, so only programs that run calls link
// the render path.
#include <memory>

#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "RenderTree.h"

int16_t EditorHost::Run() {
  if (IsAbout()) return 0;
  // The destination frame never outlives the call, whatever leaves it.
  struct StEmptyDestination {
    PixWorld& world;
    ~StEmptyDestination() { world = PixWorld(); }
  } emptyDestination{mDestination};

  // A render gives the tracks' name counters back as it found them: a
  // set-up may be open on another thread, between two of its own steps (or
  // go in while the render calls the host back: CallHostBack).
  EffectTrack::StCounters counters(!IsSetUp());
  struct StRenderCounters {
    EditorHost& host;
    ~StRenderCounters() { host.mRenderCounters = nullptr; }
  } renderCounters{*this};
  if (!IsSetUp()) mRenderCounters = &counters;
  std::unique_ptr<EffectContext> context;
  int32_t shown = 0;
  try {
    InitializeMP();
    LoadPrefs();
    if (IsSetUp()) {
      const ShortRect box = {0, 0, 180, 240};
      if (!mDestination.Size(box) || !mDestination.HasPixels()) {
        PostMemoryAlert();
        return 1;
      }
      mDestination.Fill(box, Pix32::Black);
    } else if (IsExecute()) {
      mDestination = GetDestination();
    }
    shown = AlertsShown();
    context.reset(new EffectContext(this, true));
  } catch (...) {
    // The pool or the context could not be had: the user is told, and
    // nothing is drawn or set up.
    PostMemoryAlert();
    return 0;
  }
  ReportError();

  int16_t result = 0;
  if (IsSetUp()) {
    // Settings that did not read were replaced by the default effect: the
    // user is told once, by the record that refused them or here. The
    // browser then starts with no error recorded: behind one, every alert
    // would be held back and no effect chosen would be taken. The alert is
    // asked for once the host's window is disabled, with the browser's
    // opening: the same alert asked for again while the browser is made (the
    // same want of memory) is that box.
    const int16_t error = GetError();
    SetError(noErr);
    try {
      RenderTree tree(context.get());
      ErrorSetter clearedError;
      EnterModal();
      if (AlertsShown() == shown) {
        if (context->WasCutShort()) PostMemoryAlert();
        else if (error != noErr) PostAlert(AlertFor(error));
      }
      if (GetReadHandle() == nullptr) sHostNeedsUpdate = true;
      result = sDoSetup != nullptr ? sDoSetup(tree) : mEditResult;
      // Every way out gives the host's window back: one the browser did not
      // take (a quit it took from the thread's queue, a browser that could
      // not be made) as well.
      ExitModal();
      SavePrefs();
    } catch (...) {
      ExitModal();
      PostMemoryAlert();
      result = 0;
    }
  } else if (IsExecute()) {
    if (GetError() == memFullErr || context->WasCutShort()) {
      // The effect could not be had for want of memory: the user is told,
      // and no other effect is drawn in its place.
      context.reset();
      PostMemoryAlert();
      return 0;
    }
    // Settings that exist but did not read: the default effect is drawn in
    // their place, and the caller, told so, does not answer it as the host's.
    if (GetError() != noErr) mDrewInPlaceOfSettings = true;
    ErrorSetter clearedError;
    try {
      result = context->DoEffect(false);
    } catch (...) {
      PostMemoryAlert();
      result = 0;
    }
  }
  context.reset();
  return result;
}

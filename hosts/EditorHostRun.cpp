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
  // set-up may be open on another thread, between two of its own steps.
  const EffectTrack::StCounters counters(!IsSetUp());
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
  std::unique_ptr<EffectContext> context(new EffectContext(this, true));
  ReportError();

  int16_t result = 0;
  if (IsSetUp()) {
    try {
      RenderTree tree(context.get());
      ErrorSetter clearedError;
      EnterModal();
      if (GetReadHandle() == nullptr) sHostNeedsUpdate = true;
      if (sDoSetup != nullptr) {
        result = sDoSetup(tree);
      } else {
        ExitModal();
        result = mEditResult;
      }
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

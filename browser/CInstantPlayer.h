// The browser's player. It previews the whole effect to RAM when the preview
// pane can hold every frame of it and plays it in real time otherwise; while
// a preview runs, the application's loop handles the waiting messages, so the
// user can pick another effect, pause, step or close the browser meanwhile.
#pragma once

#include "CPlayer.h"

class CInstantPlayer : public CPlayer {
 public:
  explicit CInstantPlayer(RenderTree* tree);

  void PreviewToRam(CPlayerClient* client) override;
  // Lets the application handle what waits; waits for messages while paused
  // and while the previewed client cannot be seen (its window minimised),
  // so that nothing is rendered or replayed meanwhile. True ends the
  // preview: it was stopped, the player stopped idling or the loop took a
  // quit. No application throws 'nilP'.
  bool PreviewInterrupted() override;
  // A preview to RAM runs or real-time play is on.
  virtual bool IsPreviewing() const;

  // Ends whatever runs, never leaves the player paused, and empties every
  // client's cache.
  void StopPreviewToRam();

  bool KeepsPreviewing() const { return mKeepPreviewing; }

 private:
  bool mKeepPreviewing = true;
};

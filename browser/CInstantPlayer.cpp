#include "CInstantPlayer.h"

#include <windows.h>

#include <new>

#include "EditorHost.h"
#include "LApplication.h"
#include "LException.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

namespace {
// Whether a message waits for the loop; a look at the queue handles the
// messages sent to the thread, with the program's lock let go (between two
// preview frames: a call another thread makes goes in here).
bool MessageWaits() {
  const XThreadActivity::StUnlockedWait waits;
  MSG waiting;
  return PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
}
}  // namespace

CInstantPlayer::CInstantPlayer(RenderTree* tree) : CPlayer(tree) {}

bool CInstantPlayer::IsPreviewing() const { return InPreview() || IsPlaying(); }

void CInstantPlayer::PreviewToRam(CPlayerClient* client) {
  if (client == nullptr) return;
  const int32_t total = GetHost()->GetTotal();
  if (total < 0) return;
  const int32_t count = total + 1;
  int32_t* list = new (std::nothrow) int32_t[size_t(count)];
  if (list == nullptr) return;
  for (int32_t i = 0; i < count; ++i) list[i] = i;
  int32_t room = 0;
  try {
    room = client->PrepareToPreview(count, list);
  } catch (...) {
    delete[] list;
    throw;
  }
  // Only a question: what was set aside is released again.
  client->PreviewStopped();
  DisposeCache();
  delete[] list;
  if (room < count) {
    mKeepPreviewing = false;
    Start();
  } else {
    mKeepPreviewing = true;
    CPlayer::PreviewToRam(client);
  }
}

bool CInstantPlayer::PreviewInterrupted() {
  for (;;) {
    LApplication* app = dynamic_cast<LApplication*>(LCommander::GetTopCommander());
    if (app == nullptr) throw LException(err_NilPointer);
    while (IsIdling() && app->GetState() != LApplication::programState_Quitting && MessageWaits()) {
      app->ProcessWaitingEvent();
    }
    if (!IsIdling() || app->GetState() == LApplication::programState_Quitting)
      mKeepPreviewing = false;
    const CPlayerClient* client = GetPreviewedClient();
    if (!mKeepPreviewing || (!Paused() && (client == nullptr || client->IsSeen()))) break;
    // Paused, or nothing of the preview can be seen: sleep until the next
    // message rather than spin, the program's lock let go.
    const XThreadActivity::StUnlockedWait waiting;
    WaitMessage();
  }
  return !mKeepPreviewing;
}

void CInstantPlayer::StopPreviewToRam() {
  if (mKeepPreviewing)
    mKeepPreviewing = false;
  else
    Stop();
  if (Paused()) PauseResume();
  DisposeCache();
}

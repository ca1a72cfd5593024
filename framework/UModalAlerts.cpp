#include "UModalAlerts.h"

#include "LException.h"
#include "UDesktop.h"
#include "XCallLock.h"
#include "XTrackable.h"

ModalEventFilter UModalAlerts::sModalEventFilter = nullptr;

int16_t UModalAlerts::Alert(ResIDT alertID) {
  UDesktop::Deactivate();
  int16_t result;
  {
    // Shown now, between the desktop's deactivation and activation, with
    // the program's lock let go (a box is a loop of Windows' own).
    StCallUnlocked unlocked;
    result = ::Alert(alertID, reinterpret_cast<void*>(GetModalEventFilter()));
  }
  UDesktop::Activate();
  return result;
}

ModalEventFilter UModalAlerts::GetModalEventFilter() {
  return sModalEventFilter != nullptr ? sModalEventFilter : &EventFilter_ModalDialog;
}

bool UModalAlerts::EventFilter_ModalDialog(HWND, MSG*, int16_t*) { throw LException(unimpErr); }

bool UKeyFilters::IsEscapeKey(const MSG& event) { return (event.wParam & 0xFF) == VK_ESCAPE; }

bool UKeyFilters::IsCmdPeriod(const MSG& event) { return IsEscapeKey(event); }

// A device with a foreground level is let go the moment its window stops
// being the foreground window, not when the program next calls it: that is
// when the window is told it is no longer active. Until then a playing
// effect would go on shaking the stick of a program in the background. The
// window's procedure is wrapped while a foreground device names the window.
#include <map>

#include "platform/directx/dinput/DInputObjects.h"
#include "platform/win32/WinUser.h"

namespace {

struct TWatch {
  WNDPROC Saved;
  int Devices;
};

std::map<HWND, TWatch>& Watches() {
  static std::map<HWND, TWatch> watches;
  return watches;
}

bool Leaves(UINT message, WPARAM wParam) {
  return (message == WM_ACTIVATE && (wParam & 0xFFFF) == WA_INACTIVE) || (message == WM_ACTIVATEAPP && !wParam);
}

LRESULT WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto found = Watches().find(window);
  if (found == Watches().end()) return DefWindowProcA(window, message, wParam, lParam);
  const WNDPROC saved = found->second.Saved;
  if (Leaves(message, wParam)) {
    const std::vector<TDirectInputDevice*> devices = AllDevices();
    for (TDirectInputDevice* device : devices) {
      if (device->ForegroundWindow() == window) device->Lose();
    }
  }
  // A window going away takes its wrapping with it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
    Watches().erase(window);
  }
  return CallWindowProcA(saved, window, message, wParam, lParam);
}

}  // namespace

void WatchWindow(HWND window) {
  auto [watch, added] = Watches().try_emplace(window, TWatch{nullptr, 0});
  if (added) {
    watch->second.Saved =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchProc)));
    if (!watch->second.Saved) {
      Watches().erase(watch);
      return;
    }
  }
  ++watch->second.Devices;
}

void UnwatchWindow(HWND window) {
  auto watch = Watches().find(window);
  if (watch == Watches().end() || --watch->second.Devices > 0) return;
  // Only the top of the chain can be taken out; a procedure wrapped around
  // this one later keeps calling it, and it passes every message on.
  if (GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&WatchProc)) return;
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watch->second.Saved));
  Watches().erase(watch);
}

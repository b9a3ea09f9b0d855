#include "platform/vcl/ExtCtrls.h"

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Controls.h"

namespace {
constexpr const char* kTimerWindowClass = "TTimerWindow";
constexpr UINT_PTR kTimerId = 1;
}  // namespace

const TPublished& TTimer::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TTimer::Enabled, &TTimer::SetEnabled>("Enabled").Default(true),
      Prop<&TTimer::Interval, &TTimer::SetInterval>("Interval").Default(1000),
      Prop<&TTimer::OnTimer, &TTimer::SetOnTimer>("OnTimer"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  WNDCLASSA windowClass;
  windowClass.lpfnWndProc = &TTimer::TimerWindowProc;
  qk_detail::RegisterWindowClass(kTimerWindowClass, windowClass);
  FWindow = CreateWindowExA(WS_EX_TOOLWINDOW, kTimerWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr);
  if (!FWindow) throw EOutOfResources(Consts::SWindowCreate);
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
  if (!FWindow) return;
  KillTimer(FWindow, kTimerId);
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  DestroyWindow(FWindow);
}

void TTimer::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t value) {
  if (FInterval == value) return;
  FInterval = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent value) {
  FOnTimer = value;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  KillTimer(FWindow, kTimerId);
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  if (!SetTimer(FWindow, kTimerId, FInterval, nullptr)) throw EOutOfResources(Consts::SNoTimers);
}

void TTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}

LRESULT TTimer::TimerWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!timer || msg != WM_TIMER) return DefWindowProcA(window, msg, wParam, lParam);
  try {
    timer->Timer();
  } catch (...) {
    qk_detail::HandleWindowException(timer);
  }
  return 0;
}

#pragma once
// The window timer component.
//
// A TTimer fires OnTimer every Interval milliseconds through the message
// loop (WM_TIMER to a hidden window of its own), so its handler runs on the
// main thread between other messages. It runs while Enabled, Interval is not
// 0 and OnTimer is assigned; changing any of them starts it anew.

#include <cstdint>

#include "platform/rtl/Methods.h"
#include "platform/vcl/Components.h"
#include "platform/win32/WinUser.h"

class TTimer : public TComponent {
  QK_CLASS(TTimer, TComponent)
  QK_PUBLISHED
public:
  // EOutOfResources when the window system gives no window.
  explicit TTimer(TComponent* owner);

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  std::uint32_t Interval() const noexcept { return FInterval; }
  void SetInterval(std::uint32_t value);
  TNotifyEvent OnTimer() const noexcept { return FOnTimer; }
  void SetOnTimer(TNotifyEvent value);

protected:
  // Stops the timer and destroys its window.
  ~TTimer() override;
  // Fires OnTimer.
  virtual void Timer();

private:
  static LRESULT TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // EOutOfResources (Not enough timers available) when the window system refuses.
  void UpdateTimer();

  HWND FWindow = nullptr;
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};

/*
 * Runs a program's forms from creation to destruction and the message loop that drives them. A
 * form loads its stored components once constructed, joins Screen's list, and from then on reacts
 * to messages in Dispatch, which hands what it does not consume to the inherited handling.
 * TApplication has a window of no size that owns the forms' windows; its loop takes one message at
 * a time, offers keys to the controls first, and idles when the queue is empty. ShowModal runs the
 * same step in a nested loop until a result is set. Exceptions from handlers end up in
 * HandleException, which shows them in a box. Screen must exist before Application and outlive it,
 * because forms leave Screen's list while Application frees them.
 */
#include "platform/vcl/Forms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/host/Signals.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ExtDlgs.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/WinGDI.h"

// Application and Screen are null before Initialization and after Finalization, and Application is
// still null while its own constructor runs, so form code tests them before use.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
// How a form's window is shown for each WindowState.
constexpr int kShowCommands[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
// How a shown form's window changes to another WindowState.
constexpr int kStateCommands[] = {SW_SHOWNORMAL, SW_MINIMIZE, SW_SHOWMAXIMIZED};

constexpr const char* kApplicationClass = "TApplication";

// A key message's context bit: Alt was down.
constexpr LPARAM kAltDown = 0x20000000;

// The program's file name without its extension.
std::string ProgramTitle() {
  // The error-code overload does not throw: if the link cannot be read the title is simply empty.
  // A link to /opt/tools/demo.bin gives "demo".
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.stem().string();
}

// Reports a handler's exception instead of passing it on, so a raising OnCreate does not undo the
// construction of a form that is otherwise complete.
void CallGuarded(TObject* sender, TNotifyEvent event) {
  if (!event) return;
  try {
    event(sender);
  } catch (...) {
    qk_detail::HandleWindowException(sender);
  }
}
}  // namespace

// TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TCustomControl(owner), FCreateNew(false) { Init(); }

// Setting FCreateNew makes AfterConstruction skip the form resource, so a class without one can
// still be created.
TCustomForm::TCustomForm(TComponent* owner, TCreateNew) : TCustomControl(owner), FCreateNew(true) { Init(); }

// Writes the starting values straight to the fields, as nothing is loaded or shown yet. Values
// declared as defaults in TForm::Published must agree with what a new form starts with, such as
// Visible and ParentFont being false here.
void TCustomForm::Init() {
  FVisible = false;
  FColor = clBtnFace;
  // A form has its own font, the framework's default one.
  SetParentFont(false);
  FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents};
  SetBounds(0, 0, 320, 240);
}

// The form joins Screen's list before its components are read, so code that runs during loading or
// in OnCreate already finds it there.
void TCustomForm::AfterConstruction() {
  inherited::AfterConstruction();
  if (Screen) Screen->AddForm(this);
  // TForm itself has no form resource, but a class derived from it must have one unless it was
  // built with TCreateNew; a missing resource raises an error that names the class.
  if (!FCreateNew && ClassType() != TForm::StaticClass()) {
    TClass root = InheritsFrom(TForm::StaticClass()) ? TForm::StaticClass() : TCustomForm::StaticClass();
    if (!InitInheritedComponent(this, root)) RaiseResNotFound(HInstance(), ClassName(), RT_RCDATA);
  }
  // OnCreate comes after loading, so its handler can use the components of the form file.
  DoCreate();
  // A form that its form file made visible shows once it is complete.
  if (Visible()) UpdateShowing();
}

// OnDestroy runs first, while the form's components still exist and Screen still lists it; the
// inherited teardown comes last.
void TCustomForm::Destroy() {
  try {
    DoDestroy();
  } catch (...) {
    // Destruction goes on whatever OnDestroy did.
    if (Application) Application->HandleException(this);
  }
  if (Screen) Screen->RemoveForm(this);
  inherited::Destroy();
}

void TCustomForm::DoCreate() { CallGuarded(this, FOnCreate); }

// Exceptions pass through here; Destroy catches and reports them.
void TCustomForm::DoDestroy() {
  if (FOnDestroy) FOnDestroy(this);
}

// SetShowing calls this before the window is shown, so an exception from OnShow leaves the window
// hidden and reaches the caller.
void TCustomForm::DoShow() {
  if (FOnShow) FOnShow(this);
}

void TCustomForm::DoHide() {
  if (FOnHide) FOnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (FOnClose) FOnClose(this, action);
}

void TCustomForm::Activate() {
  if (FOnActivate) FOnActivate(this);
}

void TCustomForm::Deactivate() {
  if (FOnDeactivate) FOnDeactivate(this);
}

// Turns the border style into window styles. For example bsSizeable gives a caption, a thick
// frame, a system menu and both size boxes, while bsToolWindow gives a caption, a thin border and
// a system menu but no size boxes.
void TCustomForm::CreateParams(TCreateParams& params) {
  inherited::CreateParams(params);
  if (Parent()) return;  // a form on another control is a child window
  // For a window that is not a child, WndParent names its owner. Owned by the application's
  // window, the forms stay above it and are hidden when it is minimised.
  params.Style &= ~WS_CHILD;
  params.WndParent = Application ? Application->Handle() : nullptr;
  switch (FBorderStyle) {
    case bsNone: params.Style |= WS_POPUP; break;
    case bsSingle:
    case bsToolWindow: params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable:
    case bsSizeToolWin: params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      params.Style |= WS_POPUP | WS_CAPTION;
      params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) params.ExStyle |= WS_EX_TOOLWINDOW;
  if (FBorderStyle != bsNone) params.Style |= WS_SYSMENU;
  if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) params.Style |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
}

// Cases that return have consumed the message; those that break still reach the inherited handling
// at the end.
void TCustomForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    // Not passed on, since the default handling would destroy the window whatever OnCloseQuery or
    // OnClose decided.
    case WM_CLOSE: Close(); return;
    // The system uses the low four bits of the command for itself, so they are masked off before
    // comparing: 0xF022 still counts as SC_MINIMIZE, 0xF020.
    case WM_SYSCOMMAND:
      // The main form minimises the application, which hides every form.
      if ((message.WParam & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
        Application->Minimize();
        return;
      }
      break;
    case WM_ACTIVATE:
      // The low word holds the activation state and the high word is nonzero for a minimised
      // window. FActive is updated first, because the focus code and the activation handlers read
      // it.
      FActive = LoWord(message.WParam) != WA_INACTIVE;
      if (FActive) {
        if (!HiWord(message.WParam)) SetWindowFocus();  // a minimised window takes no focus
        Perform(CM_ACTIVATE);
      } else {
        // Open menus close without a choice when the form loses the activation.
        CloseMenus();
        Perform(CM_DEACTIVATE);
      }
      return;
    case CM_ACTIVATE: Activate(); return;
    case CM_DEACTIVATE: Deactivate(); return;
    case WM_SIZE:
      // A designed form keeps the state its file stores.
      if (!ComponentState().Contains(csLoading) && !ComponentState().Contains(csDesigning)) {
        // The field is written directly: SetWindowState would call ShowWindow again for a change
        // that has already happened.
        if (message.WParam == SIZE_MINIMIZED || IsIconic(Handle())) {
          FWindowState = wsMinimized;
        } else if (message.WParam == SIZE_MAXIMIZED || IsZoomed(Handle())) {
          FWindowState = wsMaximized;
        } else {
          FWindowState = wsNormal;
        }
      }
      break;
    // The object is gone after this, so nothing may touch a member on the way out.
    case CM_RELEASE: Free(this); return;
    case CM_DIALOGKEY:
      if (DialogKey(message)) return;
      break;
    case CM_DIALOGCHAR:
      // Alt+letter that no control took opens the main menu's title.
      inherited::Dispatch(message);
      // A bar height above zero implies that FMenu is set, which is why it can be used here
      // without its own test.
      if (message.Result == 0 && MenuBarHeight() > 0 && (message.LParam & kAltDown) &&
          FMenu->OpenByAccel(char(message.WParam), Handle())) {
        message.Result = 1;
      }
      return;
    default:
      if (MenuBarMessage(message)) return;
      break;
  }
  inherited::Dispatch(message);
}

// Keeps a strip for the menu bar at the top of the window, outside the client area, by answering
// the nonclient messages itself. Returns true when the message is finished with; without a bar
// everything takes the inherited path.
bool TCustomForm::MenuBarMessage(TMessage& message) {
  const std::int32_t bar = MenuBarHeight();
  if (bar == 0) return false;
  // Only the mouse messages below carry a point in LParam; for the others this value means nothing
  // and is not used.
  const TPoint screen = Point(XFromLParam(message.LParam), YFromLParam(message.LParam));
  switch (message.Msg) {
    case WM_NCCALCSIZE: {
      // WParam decides what LParam points to: the parameter block, whose first rectangle is the
      // new window area, or a single rectangle.
      RECT& client = message.WParam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(message.LParam)->rgrc[0]
                                    : *reinterpret_cast<RECT*>(message.LParam);
      // The limit keeps the client area from turning inside out in a very low window: with Top
      // 100, Bottom 110 and a bar of 20, Top becomes 110 and the client height 0.
      client.Top = std::min(client.Top + bar, client.Bottom);
      message.Result = 0;
      return true;
    }
    case WM_NCPAINT: {
      // The window's device context is needed because the client one cannot paint the bar's strip.
      HDC dc = GetWindowDC(Handle());
      FMenu->PaintBar(Handle(), dc);
      ReleaseDC(Handle(), dc);
      message.Result = 0;
      return true;
    }
    case WM_NCHITTEST: {
      RECT frame;
      GetWindowRect(Handle(), &frame);
      // Right and lower edges are excluded: a window at Y 50 with a bar of 20 claims rows 50 to
      // 69. Points elsewhere go to the inherited hit test.
      if (screen.X < frame.Left || screen.X >= frame.Right || screen.Y < frame.Top || screen.Y >= frame.Top + bar) {
        return false;
      }
      message.Result = HTMENU;
      return true;
    }
    // HTMENU comes back here as WParam when the button goes down on a point that the hit test
    // above claimed for the bar.
    case WM_NCLBUTTONDOWN:
      if (message.WParam != HTMENU) return false;
      FMenu->PressBar(Handle(), screen);
      message.Result = 0;
      return true;
    default: return false;
  }
}

// Zero means no bar, and the code for layout, painting and keys relies on that. A form placed on
// another control has none even if a menu is set.
std::int32_t TCustomForm::MenuBarHeight() {
  return !Parent() && FMenu && FMenu->HasBar() ? GetSystemMetrics(SM_CYMENU) : 0;
}

// Does nothing while loading, when Loaded settles the size later, or while destroying, when a new
// layout would be pointless.
void TCustomForm::MenuChanged() {
  const TComponentState state = ComponentState();
  if (state.Contains(csLoading) || state.Contains(csDestroying)) return;
  if (HandleAllocated()) {
    // Nothing moves or changes size here; SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE
    // again, so the client area gains or loses the bar's strip.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  Realign();
}

// Before the window exists the size is worked out from the bounds: a height of 240 with a bar of
// 20 gives 220, and never less than 0.
TRect TCustomForm::ClientRect() {
  if (HandleAllocated()) return inherited::ClientRect();
  return Rect(0, 0, Width(), std::max(0, Height() - MenuBarHeight()));
}

// The value is kept as well as applied while the form file is read, since a Menu property read
// afterwards changes how much of the window is client area.
void TCustomForm::SetClientWidth(std::int32_t value) {
  if (ComponentState().Contains(csReading)) FReadClientWidth = value;
  inherited::SetClientWidth(value);
}

void TCustomForm::SetClientHeight(std::int32_t value) {
  if (ComponentState().Contains(csReading)) FReadClientHeight = value;
  inherited::SetClientHeight(value);
}

void TCustomForm::Loaded() {
  // The menu may have come after the client size: the client size stays.
  if (FReadClientWidth >= 0) inherited::SetClientWidth(std::exchange(FReadClientWidth, -1));
  // A negative value means that none was read. The exchange puts -1 back, so a later call of
  // Loaded does not bring an old size back.
  if (FReadClientHeight >= 0) inherited::SetClientHeight(std::exchange(FReadClientHeight, -1));
  inherited::Loaded();
}

// Keys pressed with Alt are refused at once and left to other handling. GetKeyState is negative
// while a key is down, so ">= 0" reads as "not pressed".
bool TCustomForm::DialogKey(TMessage& message) {
  if (GetKeyState(VK_MENU) < 0) return false;
  const WORD key = WORD(message.WParam);
  // Tab moves forward and Shift+Tab backward, among Tab stops only. Ctrl+Tab fails this test and
  // the arrow test below, and so is returned as not handled.
  if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
    SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
    message.Result = 1;
    return true;
  }
  if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return false;
  // Arrows move among the active control's siblings, Tab stops or not.
  if (FActiveControl) {
    FActiveControl->Parent()->SelectNext(FActiveControl, key == VK_RIGHT || key == VK_DOWN, false);
    message.Result = 1;
  }
  // Arrow keys end here even without an active control, though Result is then left as it was.
  return true;
}

void TCustomForm::SetShowing(bool show) {
  if (WindowVisible() == show) return;
  if (show) {
    // Chosen before OnShow runs, so the handler can see the control and replace it.
    if (!FActiveControl) FActiveControl = FindNextControl(nullptr, true, true, false);
    DoShow();
    // In design state a form is shown at its stored bounds: its window state
    // and position are for the running program.
    const bool designing = ComponentState().Contains(csDesigning);
    // A form that opens minimised or maximised is not centred; its stored bounds stay as they are.
    if (FWindowState == wsNormal && !designing) ApplyPosition();
    ShowWindow(Handle(), kShowCommands[designing ? wsNormal : FWindowState]);
  } else {
    // Hiding reverses the order of showing: OnHide runs when the window is already out of sight.
    ShowWindow(Handle(), SW_HIDE);
    DoHide();
  }
}

// Centres the form on the screen or on another form, keeping its size. Positions not named in the
// switch leave the bounds alone.
void TCustomForm::ApplyPosition() {
  TRect area = Rect(0, 0, Screen ? Screen->Width() : GetSystemMetrics(SM_CXSCREEN),
                    Screen ? Screen->Height() : GetSystemMetrics(SM_CYSCREEN));
  TCustomForm* over = nullptr;
  switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter: break;
    // An owner that is not a form gives null, and the next case then falls back to the main form.
    case poOwnerFormCenter: over = dynamic_cast<TCustomForm*>(Owner()); [[fallthrough]];
    case poMainFormCenter:
      if (!over && Application) over = Application->MainForm();
      // A form cannot be centred on itself, so the main form is centred on the screen instead.
      if (over == this) over = nullptr;
      break;
    default: return;
  }
  if (over) area = over->BoundsRect();
  // A form of 320 by 240 on a screen of 1920 by 1080 lands at 800, 420. One larger than the area
  // gets a negative offset and sticks out equally on both sides.
  SetBounds(area.Left + (area.Right - area.Left - Width()) / 2, area.Top + (area.Bottom - area.Top - Height()) / 2,
            Width(), Height());
}

// For a modal form this only sets the result; the loop in ShowModal then asks OnCloseQuery and
// OnClose through CloseModal.
void TCustomForm::Close() {
  if (FModal) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // Hiding is what happens unless OnClose picks another action.
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the program for every action but caNone, which has already
  // returned.
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (FOnCloseQuery) FOnCloseQuery(this, canClose);
  return canClose;
}

// Posted rather than done at once, so that handlers of this form still on the call stack can
// finish before it is freed.
void TCustomForm::Release() { PostMessageA(Handle(), CM_RELEASE, 0, 0); }

// Shows the form and runs a nested message loop until a result stands. The form must be hidden,
// enabled and not already modal.
TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || FModal) throw EInvalidOperation(Consts::SCannotShowModal);
  if (!Application) throw EInvalidOperation(Consts::SNoApplication);
  // A window that kept the mouse capture would go on receiving the mouse input meant for this
  // form.
  if (GetCapture()) ReleaseCapture();
  // The other forms take no input while this one is modal.
  std::vector<HWND> disabled;
  if (Screen) {
    for (std::int32_t i = 0; i < Screen->FormCount(); ++i) {
      TCustomForm* form = Screen->Forms(i);
      if (form == this || !form->HandleAllocated() || !IsWindowVisible(form->Handle())) continue;
      // Windows that are already disabled are not recorded. With nested modal forms the inner one
      // therefore leaves disabled what the outer one had disabled.
      if (!IsWindowEnabled(form->Handle())) continue;
      EnableWindow(form->Handle(), FALSE);
      disabled.push_back(form->Handle());
    }
  }
  HWND activeWindow = GetActiveWindow();
  FModal = true;
  // Handles are kept rather than form pointers, because a form may be freed during the loop;
  // IsWindow drops those that are gone. The windows are enabled first, so the one activated
  // afterwards can take input.
  auto restore = [&] {
    for (HWND window : disabled) {
      if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    if (activeWindow && IsWindow(activeWindow) && GetActiveWindow() != activeWindow) SetActiveWindow(activeWindow);
    FModal = false;
  };
  try {
    Show();
    // Reset after Show, so a result set in OnShow is dropped.
    FModalResult = mrNone;
    try {
      do {
        // Each pass does one thing, a queued action or a message, and then looks at the result, so
        // a result is acted on before more input is handled.
        if (!RunModalAction(*this)) Application->HandleMessage();
        if (Application->Terminated()) {
          // When the program is ending the form closes with mrCancel without asking OnCloseQuery.
          FModalResult = mrCancel;
        } else if (FModalResult != mrNone) {
          // May set the result back to mrNone, which keeps the loop going.
          CloseModal();
        }
      } while (FModalResult == mrNone);
    } catch (...) {
      Hide();
      throw;
    }
    Hide();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return FModalResult;
}

namespace {
// Actions waiting for a modal loop, run in the order they were queued. Whichever modal loop turns
// next takes the first one, with its own form as the argument.
std::deque<TModalAction> ModalActions;
}

void QueueModalAction(TModalAction action) { ModalActions.push_back(std::move(action)); }
std::size_t QueuedModalActions() noexcept { return ModalActions.size(); }
void ClearModalActions() noexcept { ModalActions.clear(); }

// Runs one action, but only when no message waits, so that painting and input caused by the
// previous action come first. Returns false when nothing was run, and the caller then handles a
// message.
bool RunModalAction(TCustomForm& form) {
  MSG waiting;
  if (ModalActions.empty() || PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE)) return false;
  // Taken off the queue before it runs: an action that opens another modal form lets that form's
  // loop go on with the next one instead of repeating this.
  TModalAction action = std::move(ModalActions.front());
  ModalActions.pop_front();
  try {
    action(form);
  } catch (...) {
    // A raising action is reported and counts as run; the modal loop goes on.
    Application->HandleException(&form);
  }
  return true;
}

// A refusal by OnCloseQuery or caNone from OnClose clears the result, and the form stays open.
// With caFree the release is only posted, so the form still exists when ShowModal returns its
// result.
void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) {
    FModalResult = mrNone;
  } else if (action == caFree) {
    Release();
  }
}

// While loading, the checks are skipped, as the control may not be ready for focus yet. Null is
// accepted and leaves the form without an active control.
void TCustomForm::SetActiveControl(TWinControl* value) {
  if (FActiveControl == value) return;
  bool loading = ComponentState().Contains(csLoading);
  if (value && !loading && (value == this || GetParentForm(value) != this || !value->CanFocus())) {
    throw EInvalidOperation(Consts::SCannotFocus);
  }
  FActiveControl = value;
  if (!loading && FActive) SetWindowFocus();
}

void TCustomForm::SetFocus() {
  if (!Visible() || !Enabled()) throw EInvalidOperation(Consts::SCannotFocus);
  // Activation comes first, since the keyboard focus belongs in the active window.
  if (!FActive) SetActiveWindow(Handle());
  SetWindowFocus();
}

// The form's own window takes the focus when there is no active control or it cannot be focused,
// so key messages still reach the form.
void TCustomForm::SetWindowFocus() {
  HWND target = FActiveControl && FActiveControl->CanFocus() ? FActiveControl->Handle() : Handle();
  ::SetFocus(target);
}

// The focus may need moving even when the active control does not change, because SetActiveControl
// returns early then; hence the second check.
void TCustomForm::FocusControl(TWinControl* control) {
  const bool wasActive = FActive;
  SetActiveControl(control);
  if (!wasActive) {
    SetFocus();
  } else if (FActiveControl && !FActiveControl->Focused()) {
    SetWindowFocus();
  }
}

// Sends the exit and enter messages between the old and the new focused control. Going from an
// edit on panel A to a button on panel B, the edit and then A are left, and B and then the button
// are entered. Returns false if a handler moved the focus meanwhile.
bool TCustomForm::SetFocusedControl(TWinControl* control) {
  // A nested call raises the counter, so the outer walk sees a different number after a message
  // and stops, leaving the newer one in force.
  const std::uint32_t count = ++FFocusCount;
  if (ComponentState().Contains(csDestroying)) return true;
  if (control != this) FActiveControl = control;
  if (!FFocusedControl) FFocusedControl = this;
  // Out of the controls that do not hold the new one, then into those that do.
  while (FFocusedControl != control && !FFocusedControl->ContainsControl(control)) {
    TWinControl* leaving = FFocusedControl;
    // Moved on before CM_EXIT is sent, so that a nested call from the handler starts from the
    // right place and does not leave the same control twice.
    FFocusedControl = leaving->Parent() ? leaving->Parent() : this;
    leaving->Perform(CM_EXIT);
    if (FFocusCount != count) return false;
  }
  while (FFocusedControl != control) {
    // Climbs from the target to the control directly below the current one, so that containers are
    // entered from the outside in.
    TWinControl* entering = control;
    while (entering->Parent() != FFocusedControl) entering = entering->Parent();
    FFocusedControl = entering;
    entering->Perform(CM_ENTER);
    if (FFocusCount != count) return false;
  }
  Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
  return true;
}

// Lets go of a control that can no longer hold the focus, and of anything inside it. When the
// control is being removed, FFocusedControl moves to its parent so that it does not keep pointing
// at it.
void TCustomForm::DefocusControl(TWinControl* control, bool removing) {
  auto within = [control](const TWinControl* c) { return c && (c == control || control->ContainsControl(c)); };
  if (removing && within(FFocusedControl)) FFocusedControl = control->Parent();
  if (!within(FActiveControl)) return;
  // Asked before the field is cleared, as the answer decides whether the form's window must take
  // over the focus.
  bool hadFocus = FActiveControl->Focused();
  FActiveControl = nullptr;
  if (hadFocus && FActive && HandleAllocated() && !ComponentState().Contains(csDestroying)) ::SetFocus(Handle());
}

void TCustomForm::SetWindowState(TWindowState value) {
  if (FWindowState == value) return;
  FWindowState = value;
  // For a hidden form the state is only stored; SetShowing applies it when the form is shown.
  if (WindowVisible() && !ComponentState().Contains(csDesigning)) ShowWindow(Handle(), kStateCommands[value]);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  if (FBorderStyle == value) return;
  FBorderStyle = value;
  // The border is made of styles that CreateParams sets when a window is created, so a new window
  // is needed.
  RecreateWnd();
}

void TCustomForm::SetMenu(TMainMenu* value) {
  if (FMenu == value) return;
  // The free notification is what tells the form when its menu is destroyed; it must follow FMenu,
  // or Notification would not clear the field.
  if (FMenu) FMenu->RemoveFreeNotification(this);
  FMenu = value;
  if (value) value->FreeNotification(this);
  MenuChanged();
}

// A menu that is freed leaves the form at once, and the space of its bar goes back to the client
// area.
void TCustomForm::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FMenu) {
    FMenu = nullptr;
    MenuChanged();
  }
}

// The inherited call lists the controls; components without a parent, such as timers, are added
// here. They are listed only when this form is the root, so a form inside another does not add its
// own.
void TCustomForm::GetChildren(TGetChildProc proc, TComponent* root) {
  inherited::GetChildren(proc, root);
  if (root != this) return;
  for (std::int32_t i = 0; i < ComponentCount(); ++i) {
    TComponent* component = Components(i);
    if (!component->HasParent()) proc(component);
  }
}

// Climbs to the topmost control, so for a form placed on another form the outer one is returned.
// Null comes back for null and when the topmost control is not a form.
TCustomForm* GetParentForm(TControl* control) {
  while (control && control->Parent()) control = control->Parent();
  return dynamic_cast<TCustomForm*>(control);
}

// TForm

const TPublished& TForm::Published() noexcept {
  // A property equal to its declared default is left out of the form file, so a default that
  // differs from a new form's value would change forms when they are saved and loaded.
  static constexpr TPropInfo properties[] = {
      Prop<&TForm::ActiveControl, &TForm::SetActiveControl>("ActiveControl"),
      Prop<&TForm::BorderStyle, &TForm::SetBorderStyle>("BorderStyle").Default(bsSizeable),
      Prop<&TForm::Caption, &TForm::SetCaption>("Caption"),
      Prop<&TForm::ClientHeight, &TForm::SetClientHeight>("ClientHeight"),
      Prop<&TForm::ClientWidth, &TForm::SetClientWidth>("ClientWidth"),
      Prop<&TForm::Color, &TForm::SetColor>("Color"),
      Prop<&TForm::Enabled, &TForm::SetEnabled>("Enabled").Default(true),
      // The client size is what a form stores.
      Prop<&TForm::Height, &TForm::SetHeight>("Height").Stored(false),
      Prop<&TForm::KeyPreview, &TForm::SetKeyPreview>("KeyPreview").Default(false),
      Prop<&TForm::Menu, &TForm::SetMenu>("Menu"),
      Prop<&TForm::ParentFont, &TForm::SetParentFont>("ParentFont").Default(false),
      Prop<&TForm::PopupMenu, &TForm::SetPopupMenu>("PopupMenu"),
      Prop<&TForm::Position, &TForm::SetPosition>("Position").Default(poDesigned),
      Prop<&TForm::Visible, &TForm::SetVisible>("Visible").Default(false),
      Prop<&TForm::Width, &TForm::SetWidth>("Width").Stored(false),
      Prop<&TForm::WindowState, &TForm::SetWindowState>("WindowState").Default(wsNormal),
      Prop<&TForm::OnActivate, &TForm::SetOnActivate>("OnActivate"),
      Prop<&TForm::OnClick, &TForm::SetOnClick>("OnClick"),
      Prop<&TForm::OnClose, &TForm::SetOnClose>("OnClose"),
      Prop<&TForm::OnCloseQuery, &TForm::SetOnCloseQuery>("OnCloseQuery"),
      Prop<&TForm::OnCreate, &TForm::SetOnCreate>("OnCreate"),
      Prop<&TForm::OnDblClick, &TForm::SetOnDblClick>("OnDblClick"),
      Prop<&TForm::OnDeactivate, &TForm::SetOnDeactivate>("OnDeactivate"),
      Prop<&TForm::OnDestroy, &TForm::SetOnDestroy>("OnDestroy"),
      Prop<&TForm::OnHide, &TForm::SetOnHide>("OnHide"),
      Prop<&TForm::OnKeyDown, &TForm::SetOnKeyDown>("OnKeyDown"),
      Prop<&TForm::OnKeyPress, &TForm::SetOnKeyPress>("OnKeyPress"),
      Prop<&TForm::OnKeyUp, &TForm::SetOnKeyUp>("OnKeyUp"),
      Prop<&TForm::OnMouseDown, &TForm::SetOnMouseDown>("OnMouseDown"),
      Prop<&TForm::OnMouseMove, &TForm::SetOnMouseMove>("OnMouseMove"),
      Prop<&TForm::OnMouseUp, &TForm::SetOnMouseUp>("OnMouseUp"),
      Prop<&TForm::OnShow, &TForm::SetOnShow>("OnShow"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TScreen

std::int32_t TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }

std::int32_t TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

TCustomForm* TScreen::Forms(std::int32_t index) const {
  if (index < 0 || index >= FormCount()) throw EListError(RTLConsts::SListIndexError, {index});
  return FForms[index];
}

// The active window may belong to no form, or to one that is being destroyed and has already left
// the list; both give null.
TCustomForm* TScreen::ActiveForm() const {
  TCustomForm* form = dynamic_cast<TCustomForm*>(FindControl(GetActiveWindow()));
  return form && std::find(FForms.begin(), FForms.end(), form) != FForms.end() ? form : nullptr;
}

void TScreen::AddForm(TCustomForm* form) { FForms.push_back(form); }

// Does nothing for a form that is not in the list.
void TScreen::RemoveForm(TCustomForm* form) { std::erase(FForms, form); }

// TApplication

TApplication::TApplication(TComponent* owner) : TComponent(owner), FTitle(ProgramTitle()) {}

TApplication::~TApplication() = default;

// Creates the application's window and ties it to this object. The waking method is registered
// last, when there is a window to post to.
void TApplication::AfterConstruction() {
  inherited::AfterConstruction();
  SetMainThread();
  WNDCLASSA windowClass;
  windowClass.lpfnWndProc = &TApplication::AppWindowProc;
  qk_detail::RegisterWindowClass(kApplicationClass, windowClass);
  FHandle = CreateWindowExA(0, kApplicationClass, FTitle.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                            nullptr, nullptr, nullptr);
  if (!FHandle) throw EOutOfResources(Consts::SWindowCreate);
  // Messages sent while the window is being created arrive before this link exists; AppWindowProc
  // gives those to the default handling.
  SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Shown, though of no size, so that the forms it owns can be shown.
  ShowWindow(FHandle, SW_SHOWNA);
  SetWakeMainThread(::Method<&TApplication::WakeUp>(this));
}

void TApplication::Destroy() {
  // Once this returns no thread is inside WakeUp.
  if (::WakeMainThread == ::Method<&TApplication::WakeUp>(this)) SetWakeMainThread(nullptr);
  // The forms go while the application's window still exists, since it owns their windows.
  DestroyComponents();
  FWindowHooks.clear();
  // FHandle is cleared and the link cut before the window is destroyed, so its last messages do
  // not reach this half-destroyed object.
  if (HWND window = std::exchange(FHandle, nullptr)) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  inherited::Destroy();
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FMainForm) FMainForm = nullptr;
}

// Posting works from any thread. The empty message ends a wait in Idle, and WndProc answers it by
// running the calls that other threads have queued.
void TApplication::WakeUp(TObject*) {
  if (HWND window = FHandle) PostMessageA(window, WM_NULL, 0, 0);
}

LRESULT TApplication::AppWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!application) return DefWindowProcA(window, msg, wParam, lParam);
  TMessage message{msg, wParam, lParam, 0};
  application->WndProc(message);
  return message.Result;
}

// Exceptions are handled here because they must not travel through the window system's code that
// called the window procedure.
void TApplication::WndProc(TMessage& message) {
  try {
    message.Result = 0;
    // A hook may unhook itself or others; the ones unhooked meanwhile are skipped.
    std::vector<TWindowHook> hooks = FWindowHooks;
    for (const TWindowHook& hook : hooks) {
      if (std::find(FWindowHooks.begin(), FWindowHooks.end(), hook) == FWindowHooks.end()) continue;
      // A hook that returns true ends the handling, and the result it left in the message is
      // returned.
      if (hook(message)) return;
    }
    switch (message.Msg) {
      case WM_ACTIVATEAPP:
        DefaultHandler(message);
        FActive = message.WParam != 0;
        // Posted, so OnActivate and OnDeactivate run after the system has finished switching
        // programs.
        PostMessageA(FHandle, FActive ? CM_ACTIVATE : CM_DEACTIVATE, 0, 0);
        break;
      case CM_ACTIVATE:
        if (FOnActivate) FOnActivate(this);
        break;
      case CM_DEACTIVATE:
        if (FOnDeactivate) FOnDeactivate(this);
        break;
      case WM_SYSCOMMAND:
        switch (message.WParam & 0xFFF0) {
          case SC_MINIMIZE: Minimize(); break;
          case SC_RESTORE: Restore(); break;
          default: DefaultHandler(message); break;
        }
        break;
      case WM_CLOSE:
        // Closing the main form, rather than this window, lets OnCloseQuery refuse. Without a main
        // form the request is ignored.
        if (FMainForm) FMainForm->Close();
        break;
      case WM_NULL: CheckSynchronize(); break;
      default: DefaultHandler(message); break;
    }
  } catch (...) {
    HandleException(this);
  }
}

void TApplication::DefaultHandler(TMessage& message) {
  message.Result = DefWindowProcA(FHandle, message.Msg, message.WParam, message.LParam);
}

void TApplication::HookMainWindow(TWindowHook hook) { FWindowHooks.push_back(hook); }

// Removes one entry, so a hook added twice needs two calls; an unknown hook is ignored.
void TApplication::UnhookMainWindow(TWindowHook hook) {
  auto it = std::find(FWindowHooks.begin(), FWindowHooks.end(), hook);
  if (it != FWindowHooks.end()) FWindowHooks.erase(it);
}

// The first form to be finished becomes the main form. FMainForm is set only after Create returns,
// so OnCreate of that form still sees none, and a form created through here from inside that
// handler would become the main form instead.
TCustomForm* TApplication::CreateFormInstance(TCustomFormClass formClass) {
  TCustomForm* form = formClass.Create(this);
  if (!FMainForm) {
    form->HandleNeeded();
    FMainForm = form;
  }
  return form;
}

// Returns at once without a main form. Each message has its own guard, so an exception costs that
// message and not the loop.
void TApplication::Run() {
  if (!FMainForm) return;
  if (FShowMainForm) FMainForm->SetVisible(true);
  do {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  } while (!FTerminated);
}

// Only posts the request: FTerminated becomes true when ProcessMessage takes WM_QUIT from the
// queue.
void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::EndOnRequest() {
  if (FMainForm) {
    FMainForm->Close();
  } else {
    Terminate();
  }
}

// Takes at most one message and returns whether there was one, WM_QUIT included.
bool TApplication::ProcessMessage(MSG& msg) {
  // A signal to end the program is acted on here, in the message loop, where closing forms and
  // running their handlers is possible.
  if (TakeEndSignal()) EndOnRequest();
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  bool handled = false;
  if (FOnMessage) FOnMessage(msg, handled);
  // A key that a control has consumed is not translated, so it produces no character message.
  if (!handled && !IsKeyMsg(msg)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

// Offers a key to the framework's controls before normal dispatch and returns whether one took it.
// The window holding the mouse capture comes first, and if that is foreign the key is left alone.
bool TApplication::IsKeyMsg(const MSG& msg) {
  if (msg.message < WM_KEYDOWN || msg.message > WM_SYSCHAR) return false;
  HWND window = GetCapture();
  if (window) {
    if (!FindControl(window)) return false;
  } else {
    // The nearest window of the framework: others know no CN_ messages.
    window = msg.hwnd;
    while (window && !FindControl(window)) window = GetParent(window);
    if (!window) return false;
  }
  // Adding CN_BASE turns the message into its notification form, WM_KEYDOWN into CN_KEYDOWN for
  // instance; a nonzero answer means consumed.
  return SendMessageA(window, CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
  CheckSynchronize();
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle();
}

// Sleeps only if there is nothing left to do. A handler that sets done to false is called again
// without waiting, and so is one after which queued calls from other threads were run.
void TApplication::Idle() {
  bool done = true;
  try {
    if (FOnIdle) FOnIdle(this, done);
  } catch (...) {
    HandleException(this);
  }
  if (CheckSynchronize()) done = false;
  if (done) WaitMessage();
}

// Works on the exception being handled, so it must be called from within a catch block; elsewhere
// it returns without doing anything.
void TApplication::HandleException(TObject* sender) {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  // Ends a drag or other mouse capture, which would otherwise keep the mouse from the message box.
  if (HWND capture = GetCapture()) SendMessageA(capture, WM_CANCELMODE, 0, 0);
  try {
    // Thrown again only to sort it by type. EAbort is silent by design, and anything not derived
    // from std::exception is shown with a general text.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    if (FOnException) {
      FOnException(sender, e);
    } else {
      ShowException(e);
    }
  } catch (...) {
    Exception unknown(Consts::SUnknownException);
    if (FOnException) {
      FOnException(sender, unknown);
    } else {
      ShowException(unknown);
    }
  }
}

void TApplication::ShowException(const std::exception& e) {
  // A box inside the box's own modal loop for each tick of a raising timer
  // would stack without end and never paint; those that come meanwhile are
  // mostly the same fault again, which shows anew once this box is closed.
  if (FShowingException) {
    ++FExceptionsHeldBack;
    return;
  }
  std::string text = e.what();
  // Adds a full stop after letters and digits, which sort above '.'; "Disk full" becomes "Disk
  // full.", while "Stop!" stays as it is.
  if (!text.empty() && text.back() > '.') text += '.';
  FShowingException = true;
  try {
    MessageBox(text, FTitle, MB_OK | MB_ICONERROR);
  } catch (...) {
    FShowingException = false;
    throw;
  }
  FShowingException = false;
  // Exceptions that came while the box was open are reported together as one line on the error
  // output, and the count starts again at zero.
  if (std::int32_t held = std::exchange(FExceptionsHeldBack, 0)) {
    std::string line = FTitle + ": " + Format(Consts::SExceptionsHeldBack, {held}) + ".\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

// The active form owns the box, or the application's window if there is none. The window that was
// active before is activated again afterwards.
int TApplication::MessageBox(std::string_view text, std::string_view caption, UINT flags) {
  TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
  HWND owner = active ? active->Handle() : FHandle;
  HWND activeWindow = GetActiveWindow();
  int answer = MessageBoxForm(owner, text, caption, flags);
  if (activeWindow && IsWindow(activeWindow) && GetActiveWindow() != activeWindow) SetActiveWindow(activeWindow);
  return answer;
}

void TApplication::Minimize() {
  if (IsIconic(FHandle)) return;
  SetActiveWindow(FHandle);
  ShowWindow(FHandle, SW_MINIMIZE);
}

void TApplication::Restore() {
  if (!IsIconic(FHandle)) return;
  SetActiveWindow(FHandle);
  ShowWindow(FHandle, SW_RESTORE);
  // The application's window was activated for the restore, so the activation is handed on to the
  // main form if it is visible.
  if (FMainForm && FMainForm->HandleAllocated() && IsWindowVisible(FMainForm->Handle())) {
    SetActiveWindow(FMainForm->Handle());
  }
}

void TApplication::SetTitle(std::string_view value) {
  FTitle = value;
  // A title set before the window exists is only stored; creation uses it.
  if (FHandle) SetWindowTextA(FHandle, FTitle.c_str());
}

// The unit

namespace {
std::terminate_handler PreviousTerminate = nullptr;

// An exception that nothing caught (one that escaped start-up, before or
// after the message loop) is shown as the application shows any other, and
// the program ends with a failure code instead of aborting.
[[noreturn]] void ShowUncaughtException() {
  std::exception_ptr error = std::current_exception();
  // Termination without an exception in flight is not ours to show, so the earlier handler gets
  // it, with abort as the last resort.
  if (!error) {
    if (PreviousTerminate) PreviousTerminate();
    std::abort();
  }
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    bool shown = false;
    try {
      if (Application) {
        Application->ShowException(e);
        shown = true;
      }
    } catch (...) {
    }
    // The error output is the fallback when there is no application or showing the box itself
    // failed.
    if (!shown) std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "%s\n", std::string(Consts::SUnknownException).c_str());
  }
  // _Exit skips destructors and does not write out buffered output, so the streams are flushed
  // first.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

void Initialization() {
  // The graphics interface gives the window system its paint device
  // contexts when it is first used; forms paint from their first message.
  GdiFlush();
  Screen = New<TScreen>(nullptr);
  try {
    Application = New<TApplication>(nullptr);
  } catch (...) {
    // If the application cannot be created Screen is freed again, so a failed start leaves neither
    // object behind.
    FreeAndNil(Screen);
    throw;
  }
  PreviousTerminate = std::set_terminate(ShowUncaughtException);
  CatchEndSignals();
}

// Application goes first, with its forms, while Application and Screen
// still name the objects being freed.
void Finalization() {
  // The signals and the terminate handler are given back first, as both lead to code that uses
  // Application.
  ReleaseEndSignals();
  std::set_terminate(PreviousTerminate);
  Free(Application);
  Application = nullptr;
  Free(Screen);
  Screen = nullptr;
}
}  // namespace

// The framework's units whose classes form files name. Forms knows them, so
// a form file naming a class of one the program did not start says which.
constexpr const TUnit* kControlUnits[] = {&StdCtrlsUnit, &ExtCtrlsUnit, &ComCtrlsUnit, &SpinUnit,
                                          &ButtonsUnit,  &MenusUnit,    &DialogsUnit,  &ExtDlgsUnit};

// With constinit the table is complete before any code runs, so it can be read during static
// initialisation in whatever order that happens.
constinit const TUnit FormsUnit{
    .Name = "Forms", .Initialization = Initialization, .Finalization = Finalization, .Knows = kControlUnits};

#pragma once
// Forms, the application and the screen.
//
// A form is a top-level control whose window is owned by the application's
// window: forms have no taskbar button of their own (unless WS_EX_APPWINDOW)
// and minimising the application hides them all. A form class other than
// TForm itself is filled from the program's form resource named after its
// class when it is made; CreateNew makes one without:
//
//   class TMainForm : public TForm {
//     QK_CLASS(TMainForm, TForm)
//     QK_PUBLISHED
//   public:
//     using TForm::TForm;
//     TTimer* Timer = nullptr;                 // published field, set by the reader
//     void TimerTimer(TObject* Sender);        // published method, named by OnTimer
//   protected:
//     ~TMainForm() override = default;
//   };
//
//   int main() {
//     TUnitScope units({&FormsUnit});           // makes Application and Screen
//     RegisterClass(ClassOf<TTimer>());         // the classes its form file names
//     TMainForm* mainForm = nullptr;
//     Application->CreateForm(ClassOf<TMainForm>(), mainForm);
//     Application->Run();                       // until the main form closes
//   }
//
// Application and Screen exist while the unit FormsUnit is started: its
// initialisation makes Screen, then Application with its window (so a
// test chooses its host first); its finalisation frees Application, and with
// it the forms it owns, then Screen, and sets both to nil. A test starts the
// unit for each test (TUnitScope), after UseHost("headless").
//
// While the unit is started, an exception that nothing catches (one that
// escapes main) is shown like any other (ShowException) and the program
// exits with EXIT_FAILURE.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Units.h"
#include "platform/vcl/Controls.h"

QK_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize);
QK_ENUM(TWindowState, wsNormal, wsMinimized, wsMaximized);
QK_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin);
// Where a form is put when it is shown. The window system has no default
// placement of its own, so the poDefault values keep the designed bounds.
QK_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
        poMainFormCenter, poOwnerFormCenter);

using TModalResult = std::int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;
inline constexpr TModalResult mrCancel = IDCANCEL;
inline constexpr TModalResult mrAbort = IDABORT;
inline constexpr TModalResult mrRetry = IDRETRY;
inline constexpr TModalResult mrIgnore = IDIGNORE;
inline constexpr TModalResult mrYes = IDYES;
inline constexpr TModalResult mrNo = IDNO;

class TMainMenu;

using TCloseEvent = TMethod<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TMethod<void(TObject* Sender, bool& CanClose)>;

// The tag of the form constructor that reads no form resource:
// New<TForm>(Application, CreateNew).
struct TCreateNew {};
inline constexpr TCreateNew CreateNew{};

class TCustomForm : public TCustomControl {
  QK_CLASS(TCustomForm, TCustomControl)
public:
  // A form filled from its class's form resource (EResNotFound for a class
  // other than TForm that has none).
  explicit TCustomForm(TComponent* owner);
  // A form without a form resource.
  TCustomForm(TComponent* owner, TCreateNew);
  // Joins the screen, reads the form resource, runs OnCreate and shows the
  // form when the resource made it visible.
  void AfterConstruction() override;

  // Asks OnCloseQuery, then OnClose, and does what its action says: the
  // main form's closing terminates the application. A modal form only sets
  // ModalResult to mrCancel, which ends ShowModal.
  void Close();
  virtual bool CloseQuery();
  // Frees the form once the messages waiting now are handled.
  void Release();
  // Shows the form and runs the message loop until ModalResult is set or
  // the application terminates; the other forms are disabled meanwhile.
  // EInvalidOperation for a visible or disabled form.
  TModalResult ShowModal();
  TModalResult ModalResult() const noexcept { return FModalResult; }
  void SetModalResult(TModalResult value) noexcept { FModalResult = value; }
  bool Modal() const noexcept { return FModal; }

  // The form's window is the active window.
  bool Active() const noexcept { return FActive; }
  // The control that has (or gets, when the form activates) the focus; the
  // form follows the window system's focus. One set while loading (or none:
  // the first with TabStop) is focused when the form is shown. Setting one
  // that cannot focus raises EInvalidOperation.
  TWinControl* ActiveControl() const noexcept { return FActiveControl; }
  void SetActiveControl(TWinControl* value);
  // Makes the control the active one and focuses it, activating the form.
  void FocusControl(TWinControl* control);
  // The form's OnKeyDown, OnKeyPress and OnKeyUp see every key of its
  // controls before they do.
  bool KeyPreview() const noexcept { return FKeyPreview; }
  void SetKeyPreview(bool value) noexcept { FKeyPreview = value; }
  // Activates the form and focuses its active control.
  void SetFocus() override;
  bool CanFocus() override { return Visible() && Enabled(); }
  TWindowState WindowState() const noexcept { return FWindowState; }
  void SetWindowState(TWindowState value);
  TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  TPosition Position() const noexcept { return FPosition; }
  void SetPosition(TPosition value) noexcept { FPosition = value; }
  // The menu bar; its shortcuts work from every control of the form. The
  // bar takes the top SM_CYMENU pixels of the window while the menu has a
  // visible title: setting the menu keeps the window's size, except while
  // the form is read, where the client size read stays.
  TMainMenu* Menu() const noexcept { return FMenu; }
  void SetMenu(TMainMenu* value);
  // The menu's titles changed: the bar is laid out and painted again.
  void MenuChanged();
  TRect ClientRect() override;
  // While the form is read, the client size is kept for Loaded to apply
  // once the whole form (its menu too) is there.
  void SetClientWidth(std::int32_t value);
  void SetClientHeight(std::int32_t value);

  // Streaming: the controls, then the components without a parent.
  void GetChildren(TGetChildProc proc, TComponent* root) override;

  TNotifyEvent OnCreate() const noexcept { return FOnCreate; }
  void SetOnCreate(TNotifyEvent value) noexcept { FOnCreate = value; }
  TNotifyEvent OnDestroy() const noexcept { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent value) noexcept { FOnDestroy = value; }
  TNotifyEvent OnShow() const noexcept { return FOnShow; }
  void SetOnShow(TNotifyEvent value) noexcept { FOnShow = value; }
  TNotifyEvent OnHide() const noexcept { return FOnHide; }
  void SetOnHide(TNotifyEvent value) noexcept { FOnHide = value; }
  TCloseEvent OnClose() const noexcept { return FOnClose; }
  void SetOnClose(TCloseEvent value) noexcept { FOnClose = value; }
  TCloseQueryEvent OnCloseQuery() const noexcept { return FOnCloseQuery; }
  void SetOnCloseQuery(TCloseQueryEvent value) noexcept { FOnCloseQuery = value; }
  TNotifyEvent OnActivate() const noexcept { return FOnActivate; }
  void SetOnActivate(TNotifyEvent value) noexcept { FOnActivate = value; }
  TNotifyEvent OnDeactivate() const noexcept { return FOnDeactivate; }
  void SetOnDeactivate(TNotifyEvent value) noexcept { FOnDeactivate = value; }

protected:
  ~TCustomForm() override = default;
  // OnDestroy, then leaves the screen and destroys the window.
  void Destroy() override;
  // A top-level window owned by the application's, styled by BorderStyle.
  void CreateParams(TCreateParams& params) override;
  // Tab and Shift+Tab move the focus, arrows among the active control's
  // siblings; other dialog keys go to the controls.
  void Dispatch(TMessage& message) override;
  // Shows the window as WindowState says (after OnShow, at its Position)
  // or hides it (then OnHide).
  void SetShowing(bool show) override;
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  virtual void Activate();
  virtual void Deactivate();
  void Notification(TComponent* component, TOperation operation) override;
  void Loaded() override;

private:
  void Init();
  // The menu bar's height: 0 without one.
  std::int32_t MenuBarHeight();
  // The window's non-client messages for the menu bar: true when handled.
  bool MenuBarMessage(TMessage& message);
  void CloseModal();
  void ApplyPosition();
  // Focuses the active control, or the form when it has none.
  void SetWindowFocus();
  // A control of the form got the focus: CM_EXIT to the controls it left,
  // CM_ENTER to those it came into; false when a handler moved it on.
  bool SetFocusedControl(TWinControl* control);
  // The control (or one inside it) loses the focus, or goes away.
  void DefocusControl(TWinControl* control, bool removing);
  // Tab and the arrows: true when the form's rule for the key applied.
  bool DialogKey(TMessage& message);

  bool FCreateNew;
  bool FActive = false;
  bool FModal = false;
  TModalResult FModalResult = mrNone;
  TWinControl* FActiveControl = nullptr;
  // The control that CM_ENTER reached last (the form: none).
  TWinControl* FFocusedControl = nullptr;
  std::uint32_t FFocusCount = 0;
  bool FKeyPreview = false;
  TWindowState FWindowState = wsNormal;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TPosition FPosition = poDesigned;
  TMainMenu* FMenu = nullptr;
  // The client size read from the form file; -1 when none was.
  std::int32_t FReadClientWidth = -1;
  std::int32_t FReadClientHeight = -1;
  TNotifyEvent FOnCreate;
  TNotifyEvent FOnDestroy;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
  TCloseEvent FOnClose;
  TCloseQueryEvent FOnCloseQuery;
  TNotifyEvent FOnActivate;
  TNotifyEvent FOnDeactivate;
  friend class TWinControl;
};

using TCustomFormClass = TClassOf<TCustomForm>;

// The form class that form files describe: publishes the form's properties
// and events.
class TForm : public TCustomForm {
  QK_CLASS(TForm, TCustomForm)
  QK_PUBLISHED
public:
  using TCustomForm::TCustomForm;

protected:
  ~TForm() override = default;
};

// The form a control lies on (the control itself for a form); nil when none.
TCustomForm* GetParentForm(TControl* control);

// Scripted input for modal forms, as tests drive them: each time a modal
// loop finds no message waiting, it runs the first queued action on its
// form before it idles. An action drives the controls through their real
// event paths (injected host input, Click); one that raises is handled as a
// raising event handler is: shown, and the form goes on.
using TModalAction = std::function<void(TCustomForm& form)>;
void QueueModalAction(TModalAction action);
std::size_t QueuedModalActions() noexcept;
void ClearModalActions() noexcept;
// What a modal loop calls when it has nothing to handle: true when an
// action ran. Loops of their own (menus, drop-down lists) call it too.
bool RunModalAction(TCustomForm& form);

// The desktop as the program sees it, and its forms.
class TScreen : public TComponent {
  QK_CLASS(TScreen, TComponent)
public:
  explicit TScreen(TComponent* owner) : TComponent(owner) {}

  std::int32_t Width() const;
  std::int32_t Height() const;
  // The forms that exist, in the order they were made.
  std::int32_t FormCount() const noexcept { return std::int32_t(FForms.size()); }
  TCustomForm* Forms(std::int32_t index) const;
  // The form whose window is the active window; nil when none is.
  TCustomForm* ActiveForm() const;

protected:
  ~TScreen() override = default;

private:
  void AddForm(TCustomForm* form);
  void RemoveForm(TCustomForm* form);

  std::vector<TCustomForm*> FForms;
  friend class TCustomForm;
};

using TIdleEvent = TMethod<void(TObject* Sender, bool& Done)>;
using TMessageEvent = TMethod<void(MSG& Msg, bool& Handled)>;
using TExceptionEvent = TMethod<void(TObject* Sender, const std::exception& E)>;
// A hook of the application's window: true takes the message.
using TWindowHook = TMethod<bool(TMessage& Message)>;

class TApplication : public TComponent {
  QK_CLASS(TApplication, TComponent)
public:
  explicit TApplication(TComponent* owner);
  // Makes the application's window and takes the main thread's wake-ups.
  void AfterConstruction() override;

  // A hidden popup of no size that owns the forms; it is shown, so that
  // the windows it owns can be.
  HWND Handle() const noexcept { return FHandle; }
  // The program has the desktop's focus (follows WM_ACTIVATEAPP).
  bool Active() const noexcept { return FActive; }
  // Every message of the application's window reaches the hooks first, in
  // the order they were hooked; one that answers true takes it.
  void HookMainWindow(TWindowHook hook);
  void UnhookMainWindow(TWindowHook hook);

  // Makes a form owned by the application; the first one becomes MainForm.
  template <class T>
  void CreateForm(TCustomFormClass formClass, T*& reference) {
    reference = nullptr;
    reference = As<T>(CreateFormInstance(formClass));
  }
  // Shows the main form (when ShowMainForm) and handles messages until the
  // application terminates; nothing without a main form. SIGTERM and SIGINT
  // end the program as closing the main form does, whichever loop (modal
  // ones too) takes the next message.
  void Run();
  // Posts WM_QUIT: the loop ends once it gets there.
  void Terminate();
  bool Terminated() const noexcept { return FTerminated; }
  // Handles every message waiting, then the synchronised calls of threads.
  void ProcessMessages();
  // Handles one message; with none waiting, idles: OnIdle, the synchronised
  // calls, and then, unless OnIdle set Done to false or a call ran, waits
  // for the next message.
  void HandleMessage();
  // Gives the exception being handled to OnException, or shows it; EAbort
  // is silent. Nothing outside a handler.
  void HandleException(TObject* sender);
  // A message box with the exception's message and the title. One at a
  // time: exceptions that come while one is shown (a handler that raises at
  // every timer tick goes on raising under the box) are only counted, and
  // the count goes to standard error once the box is closed.
  void ShowException(const std::exception& e);
  // A message box owned by the active form (or the application's window);
  // the answer: IDOK, IDCANCEL, IDYES, ...
  int MessageBox(std::string_view text, std::string_view caption, UINT flags = MB_OK);
  void Minimize();
  void Restore();

  // The program's file name, without extension, until set.
  const std::string& Title() const noexcept { return FTitle; }
  void SetTitle(std::string_view value);
  bool ShowMainForm() const noexcept { return FShowMainForm; }
  void SetShowMainForm(bool value) noexcept { FShowMainForm = value; }
  TCustomForm* MainForm() const noexcept { return FMainForm; }

  TIdleEvent OnIdle() const noexcept { return FOnIdle; }
  void SetOnIdle(TIdleEvent value) noexcept { FOnIdle = value; }
  TMessageEvent OnMessage() const noexcept { return FOnMessage; }
  void SetOnMessage(TMessageEvent value) noexcept { FOnMessage = value; }
  TExceptionEvent OnException() const noexcept { return FOnException; }
  void SetOnException(TExceptionEvent value) noexcept { FOnException = value; }
  TNotifyEvent OnActivate() const noexcept { return FOnActivate; }
  void SetOnActivate(TNotifyEvent value) noexcept { FOnActivate = value; }
  TNotifyEvent OnDeactivate() const noexcept { return FOnDeactivate; }
  void SetOnDeactivate(TNotifyEvent value) noexcept { FOnDeactivate = value; }

protected:
  ~TApplication() override;
  // Frees the forms, then destroys the window.
  void Destroy() override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  TCustomForm* CreateFormInstance(TCustomFormClass formClass);
  static LRESULT AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void WndProc(TMessage& message);
  void DefaultHandler(TMessage& message);
  bool ProcessMessage(MSG& msg);
  // Gives a key message to the focused control's framework part first
  // (CN_ messages): true when it took it.
  bool IsKeyMsg(const MSG& msg);
  void Idle();
  // A request from outside to end the program (SIGTERM, SIGINT): the main
  // form closes, or without one the application terminates.
  void EndOnRequest();
  // Posts WM_NULL, from a thread that queued a synchronised call.
  void WakeUp(TObject* sender);

  HWND FHandle = nullptr;
  bool FActive = false;
  bool FTerminated = false;
  bool FShowMainForm = true;
  bool FShowingException = false;
  std::int32_t FExceptionsHeldBack = 0;
  std::string FTitle;
  TCustomForm* FMainForm = nullptr;
  std::vector<TWindowHook> FWindowHooks;
  TIdleEvent FOnIdle;
  TMessageEvent FOnMessage;
  TExceptionEvent FOnException;
  TNotifyEvent FOnActivate;
  TNotifyEvent FOnDeactivate;
};

extern TApplication* Application;
extern TScreen* Screen;

// The unit that makes Application and Screen (see above).
extern const TUnit FormsUnit;

#pragma once
// Controls: components with a place on the screen, the windows of the
// framework.
//
// A TControl has bounds in its parent's client area, visibility, a caption,
// a colour, a font (its own or its parent's) and mouse events; a
// TWinControl has a window of its own (made when it is first needed) and
// children; a TGraphicControl has none and is painted by its parent. Every
// message of a control, from the window system (for a TWinControl) or from
// Perform, goes through WindowProc, which is the control's own WndProc until
// something hooks it:
//
//   void TMyHook::Install(TControl* control) {
//     FOld = control->WindowProc();                           // save the old one
//     control->SetWindowProc(Method<&TMyHook::Hooked>(this));  // install your own
//   }
//   void TMyHook::Hooked(TMessage& message) {
//     if (message.Msg == WM_SIZE) Resized();
//     FOld(message);                                          // call the old one
//   }
//   TMyHook::~TMyHook() { FControl->SetWindowProc(FOld); }     // and restore it
//
// Hooks may be removed in any order: WindowProc gives a link into the
// control's chain of procedures, and setting a saved link again takes out
// the hook that was installed over it, so the hooks above it call past it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/WinUser.h"

class TWinControl;
class TCanvas;
class TPopupMenu;

// A message as the controls handle it; a handler sets Result.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};
using TWndMethod = TMethod<void(TMessage& Message)>;

// The framework's own messages.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_ACTIVATE = CM_BASE + 0;         // a form or the application became active
inline constexpr UINT CM_DEACTIVATE = CM_BASE + 1;       // ... or stopped being active
inline constexpr UINT CM_DIALOGKEY = CM_BASE + 5;        // a key the focused control left to its form
inline constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;       // a character (or Alt+character) left to the form
inline constexpr UINT CM_FOCUSCHANGED = CM_BASE + 7;     // lParam: the control of the form that got the focus
inline constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;  // the parent's font changed (wParam nonzero: lParam is the font)
inline constexpr UINT CM_FONTCHANGED = CM_BASE + 14;     // the control's own font changed
inline constexpr UINT CM_ENTER = CM_BASE + 26;           // the focus came into the control
inline constexpr UINT CM_EXIT = CM_BASE + 27;            // ... or left it
inline constexpr UINT CM_WANTSPECIALKEY = CM_BASE + 30;  // nonzero: the control takes this dialog key itself
inline constexpr UINT CM_RELEASE = CM_BASE + 33;         // a form frees itself (posted by Release)

// Key messages as the application hands them to the focused control
// before dispatching them (CN_BASE + the WM_ number): a nonzero Result
// means the framework took the key and the message is not dispatched.
inline constexpr UINT CN_BASE = 0xBC00;
inline constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
inline constexpr UINT CN_KEYUP = CN_BASE + WM_KEYUP;
inline constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
inline constexpr UINT CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
inline constexpr UINT CN_SYSKEYUP = CN_BASE + WM_SYSKEYUP;
inline constexpr UINT CN_SYSCHAR = CN_BASE + WM_SYSCHAR;

QK_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle);
QK_ENUM(TShiftStateFlag, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble);
using TShiftState = TSet<TShiftStateFlag>;

// csAcceptsControls: other controls may be put on it (children's windows
// are clipped); csCaptureMouse: a press captures the mouse until release;
// csClickEvents: press and release inside give OnClick; csOpaque: the
// control paints all of its area, so invalidating it does not erase;
// csReplicatable: the control's image may be painted by others.
QK_ENUM(TControlStyleFlag, csAcceptsControls, csCaptureMouse, csClickEvents, csOpaque, csReplicatable);
using TControlStyle = TSet<TControlStyleFlag>;

// Where a control sits in its parent's client area: alTop and alBottom
// children are stacked against those edges at their own height and the full
// width left, alLeft and alRight against the sides at their own width, and
// an alClient child fills what remains.
QK_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient);

// Where text sits in the width of its control.
QK_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter);

// Dragging with the mouse: automatic controls start it themselves when the
// left button moves them; the target answers OnDragOver and takes OnDragDrop.
QK_ENUM(TDragMode, dmManual, dmAutomatic);
QK_ENUM(TDragState, dsDragEnter, dsDragLeave, dsDragMove);
using TDragOverEvent = TMethod<void(TObject* Sender, TObject* Source, std::int32_t X, std::int32_t Y,
                                    TDragState State, bool& Accept)>;
using TDragDropEvent = TMethod<void(TObject* Sender, TObject* Source, std::int32_t X, std::int32_t Y)>;

using TMouseEvent =
    TMethod<void(TObject* Sender, TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y)>;
using TMouseMoveEvent = TMethod<void(TObject* Sender, TShiftState Shift, std::int32_t X, std::int32_t Y)>;
// Key is a virtual-key code; setting it to 0 ends its handling.
using TKeyEvent = TMethod<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = TMethod<void(TObject* Sender, char& Key)>;

// Whether the caption's accelerator ("&X"; "&&" is a plain '&') is the key,
// without regard to case.
bool IsAccel(WORD key, std::string_view caption);

// The framework's texts.
namespace Consts {
inline constexpr std::string_view SParentRequired = "Control '%s' has no parent window";
inline constexpr std::string_view SCannotFocus = "Cannot focus a disabled or invisible window";
inline constexpr std::string_view SWindowClass = "Error creating window class";
inline constexpr std::string_view SWindowCreate = "Error creating window";
inline constexpr std::string_view SCannotShowModal = "Cannot make a visible window modal";
inline constexpr std::string_view SNoApplication = "No application to run the modal loop";
inline constexpr std::string_view SNoTimers = "Not enough timers available";
inline constexpr std::string_view SUnknownException = "Unknown exception";
inline constexpr std::string_view SExceptionsHeldBack = "Exceptions held back while the last one was shown: %d";
}  // namespace Consts

namespace qk_detail {
// The chain of a control's window procedures: the control's own WndProc at
// the bottom, each procedure set through SetWindowProc above the one it
// replaced. Links stay valid while the control lives.
class TWndChain {
public:
  explicit TWndChain(TWndMethod own);
  ~TWndChain();
  TWndChain(const TWndChain&) = delete;
  TWndChain& operator=(const TWndChain&) = delete;

  // A method that calls the procedure on top now and, after later changes,
  // whatever lies below the hooks installed over it.
  TWndMethod Current();
  // A saved link takes out the procedure installed over it; anything else
  // goes on top.
  void Set(TWndMethod method);
  void Call(TMessage& message);

private:
  struct TLink;
  void Compact();
  std::vector<std::unique_ptr<TLink>> FLinks;
  TLink* FTop;
};

// The window procedure of every framework window class: finds the control
// of the window and hands the message to its WindowProc.
LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Registers a window class of the framework once per process (EOutOfResources
// when the window system refuses it).
void RegisterWindowClass(std::string_view name, const WNDCLASSA& windowClass);
// Hands the exception being handled to the application (rethrows it when
// there is none).
void HandleWindowException(TObject* sender);
}  // namespace qk_detail

class TControl : public TComponent {
  QK_CLASS(TControl, TComponent)
  QK_PUBLISHED
public:
  explicit TControl(TComponent* owner);

  // Messages.
  TWndMethod WindowProc() { return FWindowChain.Current(); }
  void SetWindowProc(TWndMethod value);
  // Sends a message through WindowProc and gives its Result.
  LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // What is done with a message no handler took: nothing here.
  virtual void DefaultHandler(TMessage& message);

  TWinControl* Parent() const noexcept { return FParent; }
  // Moves the control to another parent's list of controls (nil: none).
  virtual void SetParent(TWinControl* value);

  // Bounds in the parent's client area (the screen's for a top-level one).
  std::int32_t Left() const noexcept { return FLeft; }
  std::int32_t Top() const noexcept { return FTop; }
  std::int32_t Width() const noexcept { return FWidth; }
  std::int32_t Height() const noexcept { return FHeight; }
  void SetLeft(std::int32_t value) { SetBounds(value, FTop, FWidth, FHeight); }
  void SetTop(std::int32_t value) { SetBounds(FLeft, value, FWidth, FHeight); }
  void SetWidth(std::int32_t value) { SetBounds(FLeft, FTop, value, FHeight); }
  void SetHeight(std::int32_t value) { SetBounds(FLeft, FTop, FWidth, value); }
  virtual void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  TRect BoundsRect() const noexcept { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
  // Descendants publish Align; setting it has the parent place its children again.
  TAlign Align() const noexcept { return FAlign; }
  void SetAlign(TAlign value);
  // The client area, from (0, 0).
  virtual TRect ClientRect();
  std::int32_t ClientWidth() { return ClientRect().Right; }
  std::int32_t ClientHeight() { return ClientRect().Bottom; }
  void SetClientWidth(std::int32_t value) { SetWidth(FWidth - ClientWidth() + value); }
  void SetClientHeight(std::int32_t value) { SetHeight(FHeight - ClientHeight() + value); }
  // The screen position of the client area's (0, 0).
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(TPoint point);
  TPoint ScreenToClient(TPoint point);

  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool value);
  // Visible and in front of its siblings; Hide makes it invisible.
  void Show();
  void Hide() { SetVisible(false); }
  virtual void BringToFront();
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  TControlStyle ControlStyle() const noexcept { return FControlStyle; }
  void SetControlStyle(TControlStyle value) noexcept { FControlStyle = value; }
  TColor Color() const noexcept { return FColor; }
  void SetColor(TColor value);
  const std::string& Caption() const noexcept { return FText; }
  void SetCaption(std::string_view value);
  const std::string& Text() const noexcept { return FText; }
  void SetText(std::string_view value) { SetCaption(value); }
  // The control's own font; setting it assigns and clears ParentFont.
  TFont* Font() const noexcept { return FFont.get(); }
  void SetFont(TFont* value) { FFont->Assign(value); }
  // The control takes its parent's font, and follows it when it changes.
  bool ParentFont() const noexcept { return FParentFont; }
  void SetParentFont(bool value);

  // Painting: Invalidate marks the control to be painted, Update paints
  // what is marked now, Repaint does both.
  virtual void Invalidate();
  virtual void Update();
  void Repaint();
  // The palette the control wants realised when it paints; nil: none.
  virtual HPALETTE GetPalette() { return nullptr; }

  TNotifyEvent OnClick() const noexcept { return FOnClick; }
  void SetOnClick(TNotifyEvent value) noexcept { FOnClick = value; }
  TNotifyEvent OnDblClick() const noexcept { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent value) noexcept { FOnDblClick = value; }
  TMouseEvent OnMouseDown() const noexcept { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent value) noexcept { FOnMouseDown = value; }
  TMouseMoveEvent OnMouseMove() const noexcept { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent value) noexcept { FOnMouseMove = value; }
  TMouseEvent OnMouseUp() const noexcept { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent value) noexcept { FOnMouseUp = value; }

  // The menu a right click on the control opens; without one, the nearest
  // parent's opens.
  TPopupMenu* PopupMenu() const noexcept { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* value);

  // Streaming: a control is written as a child of its parent.
  bool HasParent() override { return true; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* value) override;

protected:
  ~TControl() override;
  // Leaves the parent.
  void Destroy() override;
  // Every message through WindowProc ends here: Dispatch.
  virtual void WndProc(TMessage& message);
  // The message handlers: each class takes its messages and passes the
  // others (and those its handlers pass on) to its parent class; what is
  // left goes to DefaultHandler.
  virtual void Dispatch(TMessage& message);
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  virtual void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  // Changes of the control's state, for the window to follow.
  virtual void VisibleChanged();
  virtual void EnabledChanged();
  virtual void TextChanged();
  bool MouseCapture();
  void SetMouseCapture(bool value);
  // Marks the control's rectangle in the parent's window. Where the control
  // does not cover it (it is leaving the place, is hidden, or is not
  // opaque) the parent's background is erased there too.
  void InvalidateInParent(bool leaving = false);
  // An aligned control that changed asks its parent to place it again.
  void RequestAlign();
  // The font is stored in form files unless it is the parent's.
  bool IsFontStored() const noexcept { return !FParentFont; }
  void Notification(TComponent* component, TOperation operation) override;

  bool FVisible = true;
  TColor FColor = clWindow;
  TControlStyle FControlStyle{csCaptureMouse, csClickEvents};

private:
  void MouseButtonDown(const TMessage& message, TMouseButton button, TShiftState extra);
  void MouseButtonUp(const TMessage& message, TMouseButton button);
  void FontChanged(TObject* sender);
  void ParentFontChanged(const TMessage& message);
  // WM_CONTEXTMENU (wParam the window clicked, lParam the screen point):
  // the graphic child there, this control, then the parents offer their menus.
  void ContextMenu(TMessage& message);
  bool ShowPopupMenu(TPoint screen);
  // A right button's release that the window system turned into no
  // WM_CONTEXTMENU asks for one itself.
  void RequestContextMenu(std::int32_t x, std::int32_t y);

  TWinControl* FParent = nullptr;
  std::int32_t FLeft = 0;
  std::int32_t FTop = 0;
  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  TAlign FAlign = alNone;
  bool FEnabled = true;
  bool FClicked = false;
  std::string FText;
  TOwned<TFont> FFont;
  bool FParentFont = true;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  TMouseEvent FOnMouseDown;
  TMouseMoveEvent FOnMouseMove;
  TMouseEvent FOnMouseUp;
  TPopupMenu* FPopupMenu = nullptr;
  qk_detail::TWndChain FWindowChain;
  friend class TWinControl;
  friend LRESULT qk_detail::ControlWindowProc(HWND, UINT, WPARAM, LPARAM);
};

using TControlClass = TClassOf<TControl>;

// What a window is made from: CreateParams fills it, CreateWnd registers
// the class (WindowClass under WinClassName, the framework's window
// procedure in place of lpfnWndProc, which DefaultHandler calls instead) and
// makes the window.
struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  HWND WndParent = nullptr;
  void* Param = nullptr;
  WNDCLASSA WindowClass;
  std::string WinClassName;
};

class TWinControl : public TControl {
  QK_CLASS(TWinControl, TControl)
  QK_PUBLISHED
public:
  explicit TWinControl(TComponent* owner);

  // The window, made (with its parents' and its children's) when first asked for.
  HWND Handle();
  bool HandleAllocated() const noexcept { return FHandle != nullptr; }
  void HandleNeeded() { Handle(); }
  // Destroys the window and makes it again, with its children's.
  void RecreateWnd();
  // The window is shown on the screen.
  bool Showing() const;

  std::int32_t ControlCount() const noexcept { return std::int32_t(FControls.size()); }
  // The child at index (EListError outside the list), in z-order from the back.
  TControl* Controls(std::int32_t index) const;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Whether the control lies on this one, at any depth.
  bool ContainsControl(const TControl* control) const;
  // The frontmost visible graphic child at a client point; nil when none.
  TControl* ControlAtPos(TPoint pos, bool allowDisabled = false) const;

  // Focus: the control and its parents up to the form are visible and enabled.
  virtual bool CanFocus();
  bool Focused() const;
  // Makes the control its form's active control and focuses it (EInvalidOperation
  // when it cannot be focused).
  virtual void SetFocus();

  // The place among the parent's windowed children in Tab order (-1 without
  // a parent). Setting it moves the others up or down; a value out of
  // range puts the control last. A value read from a stream takes effect
  // once the stream is loaded.
  std::int32_t TabOrder() const;
  void SetTabOrder(std::int32_t value);
  // Tab and Shift+Tab stop at the control.
  bool TabStop() const noexcept { return FTabStop; }
  void SetTabStop(bool value) noexcept { FTabStop = value; }
  // Appends the windowed children in Tab order, each followed by its own.
  void GetTabOrderList(std::vector<TWinControl*>& list) const;
  // The control after (or before) current in the Tab order of this one's
  // children at any depth, wrapping around; one that can focus, with
  // TabStop when checkTabStop, a direct child when checkParent. Nil: none.
  TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) const;
  // Focuses the next control (direct children only unless checkTabStop).
  void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
  void SetParent(TWinControl* value) override;
  TRect ClientRect() override;
  TPoint ClientOrigin() override;
  void BringToFront() override;
  void Invalidate() override;
  void Update() override;
  // The default window procedure of the window's class.
  void DefaultHandler(TMessage& message) override;
  // The children that the root owns, for streaming.
  void GetChildren(TGetChildProc proc, TComponent* root) override;

  TKeyEvent OnKeyDown() const noexcept { return FOnKeyDown; }
  void SetOnKeyDown(TKeyEvent value) noexcept { FOnKeyDown = value; }
  TKeyEvent OnKeyUp() const noexcept { return FOnKeyUp; }
  void SetOnKeyUp(TKeyEvent value) noexcept { FOnKeyUp = value; }
  TKeyPressEvent OnKeyPress() const noexcept { return FOnKeyPress; }
  void SetOnKeyPress(TKeyPressEvent value) noexcept { FOnKeyPress = value; }

protected:
  ~TWinControl() override;
  // Destroys the window and frees the children.
  void Destroy() override;
  // Places the aligned children, which reading left where the file put them.
  void Loaded() override;
  // Places the visible aligned children in rect, which starts as the client
  // area and shrinks by what each takes: alTop ones by their Top, then
  // alBottom by their bottom edge, alLeft by Left, alRight by their right
  // edge, then alClient in what remains.
  virtual void AlignControls(TRect& rect);
  // Places the aligned children again; nothing while loading or destroying.
  void Realign() { AlignControl(nullptr); }
  // A child window (WS_CHILD | WS_CLIPSIBLINGS) at the bounds, in a class
  // named after the control's class.
  virtual void CreateParams(TCreateParams& params);
  // Makes the window, then the children's, and shows it when visible.
  virtual void CreateHandle();
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& params);
  // Destroys the children's windows, then this one.
  virtual void DestroyHandle();
  virtual void DestroyWnd();
  virtual void DestroyWindowHandle();
  // Mouse messages over a graphic child go to the child.
  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;
  // Paints the window itself, inside BeginPaint / EndPaint; the graphic
  // children are painted after it. Nothing here.
  virtual void PaintWindow(HDC dc);
  void PaintControls(HDC dc, const TRect& area);
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void KeyUp(WORD& key, TShiftState shift);
  virtual void KeyPress(char& key);
  // The key events, the form's first when it has KeyPreview: true when the
  // key was taken (set to 0).
  bool DoKeyDown(WORD& key, TShiftState shift);
  bool DoKeyUp(WORD& key, TShiftState shift);
  bool DoKeyPress(char& key);
  // The focus came into the control (CM_ENTER) or left it (CM_EXIT).
  virtual void DoEnter();
  virtual void DoExit();
  // Descendants publish OnEnter and OnExit.
  TNotifyEvent OnEnter() const noexcept { return FOnEnter; }
  void SetOnEnter(TNotifyEvent value) noexcept { FOnEnter = value; }
  TNotifyEvent OnExit() const noexcept { return FOnExit; }
  void SetOnExit(TNotifyEvent value) noexcept { FOnExit = value; }
  // Hands every child the message until one sets a nonzero Result.
  void Broadcast(TMessage& message);
  // Brings the window in line with Visible: made when it must be shown,
  // shown or hidden through SetShowing.
  void UpdateShowing();
  virtual void SetShowing(bool show);
  void VisibleChanged() override;
  void EnabledChanged() override;
  void TextChanged() override;
  // Takes the bounds from the window after the window system moved it, and
  // aligns again what that changed.
  void UpdateBounds();
  // The window's WS_VISIBLE style.
  bool WindowVisible() const;

private:
  void PaintHandler(TMessage& message);
  bool IsControlMouseMsg(TMessage& message);
  void PlaceAmongSiblings();
  // Runs AlignControls unless already inside it; control is the child
  // that changed (nil: none), first among children at the same place.
  void AlignControl(TControl* control);
  std::vector<TControl*> AlignedControls(TAlign align) const;
  // Moves the window to the bounds (a minimised one keeps them for its restoring).
  void MoveWindowTo(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  // The framework's part of a key before it is dispatched (CN_ messages):
  // true when the form took it as a dialog key or character.
  bool DialogKey(const TMessage& message);
  bool DialogChar(const TMessage& message);
  // The popup menus of the control and its parents, then the form's main
  // menu, take a key that is an enabled item's shortcut.
  bool IsMenuKey(const TMessage& message);
  void MoveInTabList(TWinControl* control, std::int32_t index);
  // Puts the children read from a stream at the Tab order it gave them.
  void FixupTabList();
  // The form takes the focus from the control when it can no longer have it.
  void RemoveFocus();

  HWND FHandle = nullptr;
  WNDPROC FDefWndProc = nullptr;
  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  std::int32_t FReadTabOrder = -1;
  bool FTabStop = false;
  bool FAligning = false;
  TControl* FAlignRequester = nullptr;
  TKeyEvent FOnKeyDown;
  TKeyEvent FOnKeyUp;
  TKeyPressEvent FOnKeyPress;
  TNotifyEvent FOnEnter;
  TNotifyEvent FOnExit;
  friend class TControl;
  friend class TCustomForm;
  friend LRESULT qk_detail::ControlWindowProc(HWND, UINT, WPARAM, LPARAM);
};

// A control with a window that paints itself.
class TCustomControl : public TWinControl {
  QK_CLASS(TCustomControl, TWinControl)
public:
  using TWinControl::TWinControl;
  // Draws into the window while Paint runs (no device context otherwise).
  TCanvas* Canvas();
  // Runs `measure` with the canvas on a device context and the control's
  // font: the one Paint draws on, or a memory one for the call.
  void Measuring(const std::function<void(TCanvas* canvas)>& measure);

protected:
  ~TCustomControl() override;
  // Paints the control: called on WM_PAINT with the window's device context
  // set up and the canvas's font the control's. Nothing here.
  virtual void Paint();
  // The canvas of the graphics interface takes the device context here.
  void PaintWindow(HDC dc) override;

private:
  TCanvas* FCanvas = nullptr;
};

// A control without a window, painted by its parent for its rectangle.
class TGraphicControl : public TControl {
  QK_CLASS(TGraphicControl, TControl)
public:
  using TControl::TControl;
  // Draws into the parent's window, in the control's coordinates, while
  // Paint runs (no device context otherwise).
  TCanvas* Canvas();

protected:
  ~TGraphicControl() override;
  // Paints the control when the parent paints its rectangle, the canvas's
  // font the control's. Nothing here.
  virtual void Paint();
  // WM_PAINT from the parent's painting, the parent's device context in wParam.
  void Dispatch(TMessage& message) override;

private:
  TCanvas* FCanvas = nullptr;
};

// The control whose window this is; nil for a window of no control.
TWinControl* FindControl(HWND handle);
// The shift state of a mouse message's wParam (MK_* flags), with Alt from the keyboard.
TShiftState KeysToShiftState(WPARAM keys);
// The shift state of a key message: the keyboard's Shift and Ctrl, Alt from
// the lParam's context bit or the keyboard.
TShiftState KeyDataToShiftState(LPARAM keyData);

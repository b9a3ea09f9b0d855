/*
 * Runs a DirectDraw display inside a window control and tells registered listeners about each
 * stage of its life. Initialize builds a driver object that flips or blits, sends the setup
 * notices and events, then calls Restore to load palette and surfaces; Finalize sends the matching
 * notices in reverse and frees the driver object. FormHook and Dispatch tie this to the form's and
 * the control's window messages. FBusy marks building, teardown and restoring, during which
 * drawing, resizing and nested restores do nothing. FOptions keeps the wishes, FNowOptions what
 * applies now.
 */
#include "display/QKDraw.h"

#include <algorithm>
#include <cfenv>

#include "display/QKDrawDriver.h"
#include "foundation/EveryStep.h"
#include "foundation/QKConsts.h"
#include "platform/rtl/TypInfo.h"
#include "platform/win32/Memory.h"
#include "platform/win32/WinGDI.h"

namespace {

// A missing surface counts as not lost, and so does one reporting some other error; SurfaceUsable
// is the stricter test.
bool SurfaceLost(TDirectDrawSurface* surface) {
  IDirectDrawSurface* face = TDirectDrawSurface::GetIDDSurface(surface);
  return face && face->IsLost() == DDERR_SURFACELOST;
}

bool SurfaceUsable(TDirectDrawSurface* surface) {
  IDirectDrawSurface* face = TDirectDrawSurface::GetIDDSurface(surface);
  return face && face->IsLost() == DD_OK;
}

// The first form among the control's parents.
TCustomForm* ParentFormOf(TControl* control) {
  for (TWinControl* parent = control->Parent(); parent; parent = parent->Parent()) {
    if (auto* form = dynamic_cast<TCustomForm*>(parent)) return form;
  }
  return nullptr;
}

// The options that mean nothing without do3D; SetOptions strips them whenever do3D is not in
// effect.
constexpr TQKDrawOptions k3DOptions{doRetainedMode, doHardware, doSelectDriver, doZBuffer};

}  // namespace

// Making and freeing

TCustomQKDraw::TCustomQKDraw(TComponent* owner) : inherited(owner), FDisplay(NewOwned<TQKDrawDisplay>(this)) {
  SetBounds(Left(), Top(), 100, 100);
  SetColor(clBtnFace);
  // doAllowReboot needs doFullScreen, and doDirectX7Mode, doHardware and doSelectDriver need do3D,
  // so of these six {doWaitVBlank, doCenter} come into effect. The others wait in FOptions.
  SetOptions({doAllowReboot, doWaitVBlank, doCenter, doDirectX7Mode, doHardware, doSelectDriver});
  // Set after the size: a new control keeps the 640 x 480 surface size.
  FAutoSize = true;
  // Zeroed first, so entries the system palette does not supply stay zero in both colour tables.
  TPaletteEntries system{};
  HDC dc = GetDC(nullptr);
  GetSystemPaletteEntries(dc, 0, 256, system.data());
  ReleaseDC(nullptr, dc);
  PaletteEntriesToRGBQuads(system, FColorTable);
  FDefaultColorTable = FColorTable;
}

TCustomQKDraw::~TCustomQKDraw() = default;

// Destruction goes on whatever a listener or event raised, as a form's does
// after OnDestroy: once the control has left its form, the exception goes
// to the application.
void TCustomQKDraw::Destroy() {
  TEveryStep steps;
  // Finalising comes before qkntDestroying, so listeners release their surfaces while the display
  // objects still exist and then drop their pointer to this control.
  steps.Run([&] { Finalize(); });
  steps.Run([&] { CallNotifyEvents(qkntDestroying); });
  // Unhooks the form before the inherited teardown, so no form message reaches FormHook on a
  // half-destroyed control.
  FreeAndNil(FSubClass);
  FNotifyEvents.clear();
  inherited::Destroy();
  try {
    steps.Rethrow();
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

TDirectXDrivers* TCustomQKDraw::Drivers() { return TDirectDraw::Drivers(); }

// Options in effect

void TCustomQKDraw::SetOptions(TQKDrawOptions value) {
  FOptions = value;
  if (FInitialized) {
    constexpr TQKDrawOptions kLive{doWaitVBlank, doStretch, doCenter};
    // Takes the three live options from value and the rest from what is in effect. Setting
    // {doFlip, doStretch} on a display that is up turns doStretch on and doWaitVBlank and doCenter
    // off; doFlip waits for the next Initialize.
    FNowOptions = (FNowOptions - kLive) + (value * kLive);
    if (!FNowOptions.Contains(do3D)) FNowOptions -= k3DOptions;
    return;
  }
  FNowOptions = value;
  if (!FNowOptions.Contains(doFullScreen)) {
    FNowOptions -= TQKDrawOptions{doNoWindowChange, doAllowReboot, doAllowPalette256, doFlip};
  }
  // Has to precede the doDirectX7Mode test below: with do3D absent that option is already gone
  // there.
  if (!FNowOptions.Contains(do3D)) FNowOptions -= k3DOptions + TQKDrawOptions{doDirectX7Mode};
  if (FNowOptions.Contains(doSystemMemory)) FNowOptions -= TQKDrawOptions{doFlip};
  if (FNowOptions.Contains(doDirectX7Mode)) FNowOptions -= TQKDrawOptions{doRetainedMode};
  // Taken out even with do3D set, so from here on the wish for hardware is found in FOptions
  // alone.
  FNowOptions -= TQKDrawOptions{doHardware};
}

// Initialising and finalising

void TCustomQKDraw::Initialize() {
  // Set even if the attempt fails, so FormHook does not try again by itself each time the form is
  // shown.
  FInitializeCalled = true;
  Finalize();
  if (!FForm) throw EQKDrawError(SNoForm);
  try {
    DoInitializing();
    FBusy = true;
    // Finalize returns at once without this flag. FInitialized is still false during the build, so
    // this is what lets a failed one be cleaned up.
    FFinalizeNeeded = true;
    TryFinally([&] { BuildDisplay(); }, [&] { FBusy = false; });
  } catch (...) {
    FinalizeAfterFailure();
    throw;
  }
  FInitialized = true;
  // A listener or event that raises from here on leaves nothing half made either.
  try {
    // While held, a listener that registers from inside a notice or event gets no qkntRestore of
    // its own; the Restore below sends it to everyone, so it arrives once.
    ++FRestoreHold;
    TryFinally([&] { SendInitializeNotices(); }, [&] { --FRestoreHold; });
    Restore();
  } catch (...) {
    FinalizeAfterFailure();
    throw;
  }
}

void TCustomQKDraw::BuildDisplay() {
  // Comes first because a listener may still change the driver here, as the 3D component does,
  // before the driver object exists.
  CallNotifyEvents(qkntInitializing);
  if (FNowOptions.Contains(doFlip)) {
    FDriverObject = New<TQKDrawDriverFlip>(this);
  } else {
    FDriverObject = New<TQKDrawDriverBlt>(this);
  }
  // Precedes the mode change, which DirectDraw ties to the exclusive level requested here for full
  // screen.
  SetCooperativeLevel();
  if (FNowOptions.Contains(doFullScreen)) {
    const std::int32_t width = FDisplay->Width(), height = FDisplay->Height(), bitCount = FDisplay->BitCount();
    if (!FDisplay->ChangeMode(width, height, bitCount)) throw EQKDrawError(SDisplayModeChange, {width, height, bitCount});
  }
  if (FAutoSize) {
    // The driver object is initialised after this, so the stored size already matches the control
    // when surfaces are made.
    FSurfaceWidth = Width();
    FSurfaceHeight = Height();
  }
  FDriverObject->Initialize();
}

void TCustomQKDraw::SendInitializeNotices() {
  // The size goes out before qkntInitialize, so a listener that follows it builds once at the
  // right size instead of building and then rebuilding.
  CallNotifyEvents(qkntSetSurfaceSize);
  CallNotifyEvents(qkntInitialize);
  // Each flag is set before its event, so an event that raises is still paired with its finalising
  // event.
  FCalledDoInitialize = true;
  DoInitialize();
  CallNotifyEvents(qkntInitializeSurface);
  FCalledDoInitializeSurface = true;
  DoInitializeSurface();
}

void TCustomQKDraw::Finalize() {
  if (!FFinalizeNeeded) return;
  // SurfaceWidth and SurfaceHeight read the live surface while there is one. Saving them keeps the
  // last size for the accessors and the next Initialize once it is gone.
  FSurfaceWidth = SurfaceWidth();
  FSurfaceHeight = SurfaceHeight();
  FDisplay->ClearModes();
  FBusy = true;
  TryFinally([&] { FinalizeNotices(); },
             [&] {
               FFinalizeNeeded = false;
               // Cleared before SetOptions, so the options in effect are worked out afresh and not
               // just the live three.
               FInitialized = false;
               SetOptions(FOptions);
               // Freed after all notices have gone out, since listeners may still use the surfaces
               // while they finalise.
               FreeAndNil(FDriverObject);
               FBusy = false;
             });
}

// The failure passes on, not what finalising raises, which finishes the
// teardown in any case.
void TCustomQKDraw::FinalizeAfterFailure() noexcept {
  try {
    Finalize();
  } catch (...) {
  }
}

// Events first, then notices. Every event and notice is sent whatever the
// others raised, since the surfaces go in any case: a listener that missed
// its notice would keep a surface freed under it. The first exception
// passes on afterwards.
void TCustomQKDraw::FinalizeNotices() {
  TEveryStep steps;
  // Runs an event if its initialising twin was reached, then the notice regardless. Clearing the
  // flag before firing keeps a nested call from raising the event twice. A listener can therefore
  // get qkntFinalize without qkntInitialize and must accept that.
  const auto stage = [&](bool& called, void (TCustomQKDraw::*fire)(), TQKDrawNotifyType notice) {
    steps.Run([&] {
      if (!called) return;
      called = false;
      (this->*fire)();
    });
    steps.Run([&] { CallNotifyEvents(notice); });
  };
  // The reverse of SendInitializeNotices: surface stage first, then the display stage.
  stage(FCalledDoInitializeSurface, &TCustomQKDraw::DoFinalizeSurface, qkntFinalizeSurface);
  stage(FCalledDoInitialize, &TCustomQKDraw::DoFinalize, qkntFinalize);
  steps.Rethrow();
}

void TCustomQKDraw::DoFinalize() {
  if (OnFinalize) OnFinalize(this);
}
void TCustomQKDraw::DoFinalizeSurface() {
  if (OnFinalizeSurface) OnFinalizeSurface(this);
}
void TCustomQKDraw::DoInitialize() {
  if (OnInitialize) OnInitialize(this);
}
void TCustomQKDraw::DoInitializeSurface() {
  if (OnInitializeSurface) OnInitializeSurface(this);
}
void TCustomQKDraw::DoInitializing() {
  if (OnInitializing) OnInitializing(this);
}
void TCustomQKDraw::DoRestoreSurface() {
  if (OnRestoreSurface) OnRestoreSurface(this);
}

// Listeners

// Listeners may unregister themselves or others while a notice goes round:
// each one registered when the notice started is called, last first, as
// long as it is still registered when its turn comes. Every listener hears
// the notice whatever another one raised; the first exception passes on
// once all have been called.
void TCustomQKDraw::CallNotifyEvents(TQKDrawNotifyType type) {
  const std::vector<TQKDrawNotifyEvent> listeners = FNotifyEvents;
  TEveryStep steps;
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
    // With A, B and C registered, C is called first. If it unregisters B, B is skipped here and A
    // still hears the notice. One added during the round is not in the copy and is not called.
    if (std::find(FNotifyEvents.begin(), FNotifyEvents.end(), *it) == FNotifyEvents.end()) continue;
    steps.Run([&] { (*it)(this, type); });
  }
  steps.Rethrow();
}

void TCustomQKDraw::RegisterNotifyEvent(TQKDrawNotifyEvent notifyEvent) {
  // Registering twice leaves one entry. On a display that is up the listener is finalised first,
  // then built again by the calls below, and it moves to the end of the list, where rounds begin.
  UnRegisterNotifyEvent(notifyEvent);
  FNotifyEvents.push_back(notifyEvent);
  // Brings a latecomer to the current state in the order the others went through: size,
  // initialise, surfaces, restore.
  notifyEvent(this, qkntSetSurfaceSize);
  if (!FInitialized) return;
  notifyEvent(this, qkntInitialize);
  if (FCalledDoInitializeSurface) notifyEvent(this, qkntInitializeSurface);
  if (FRestoreHold == 0) notifyEvent(this, qkntRestore);
}

void TCustomQKDraw::UnRegisterNotifyEvent(TQKDrawNotifyEvent notifyEvent) {
  auto it = std::find(FNotifyEvents.begin(), FNotifyEvents.end(), notifyEvent);
  if (it == FNotifyEvents.end()) return;
  // Removed before it is notified, so a notice round started from its handler no longer reaches
  // it.
  FNotifyEvents.erase(it);
  // Both notices, whatever the first raised: the listener lets go of all it holds.
  TEveryStep steps;
  if (FCalledDoInitializeSurface) steps.Run([&] { notifyEvent(this, qkntFinalizeSurface); });
  if (FInitialized) steps.Run([&] { notifyEvent(this, qkntFinalize); });
  steps.Rethrow();
}

// The window and the form

void TCustomQKDraw::SetCooperativeLevel() {
  if (!FDDraw) return;
  // The form's window is preferred because DirectDraw expects a top-level window for exclusive
  // mode.
  HWND window = FForm ? FForm->Handle() : Handle();
  DWORD level = DDSCL_NORMAL;
  if (FNowOptions.Contains(doFullScreen)) {
    level = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX;
    if (FNowOptions.Contains(doNoWindowChange)) level |= DDSCL_NOWINDOWCHANGES;
    if (FNowOptions.Contains(doAllowReboot)) level |= DDSCL_ALLOWREBOOT;
  }
  // The flags add up: full screen with doAllowReboot gives the three base flags plus
  // DDSCL_ALLOWREBOOT, otherwise DDSCL_NORMAL goes alone.
  FDDraw->SetQKResult(FDDraw->GetIDraw()->SetCooperativeLevel(window, level));
}

void TCustomQKDraw::FlipToGDI() {
  if (FInitialized && FNowOptions.Contains(doFullScreen) && FNowOptions.Contains(doFlip)) {
    // Brings the surface GDI draws on to the front. With page flipping the other buffer may be
    // showing, and menus or dialogs would be hidden.
    FDDraw->SetQKResult(FDDraw->GetIDraw()->FlipToGDISurface());
  }
}

void TCustomQKDraw::FormHook(TMessage& message, TWndMethod defWindowProc) {
  switch (message.Msg) {
    case WM_DESTROY:
      // Must run before the default handling, while the window the cooperative level was set on
      // still exists.
      Finalize();
      defWindowProc(message);
      return;
    case WM_ACTIVATE:
      // The low word of WParam carries the activation state; the high word is the minimised flag
      // and must be masked off.
      if (WORD(message.WParam & 0xFFFF) == WA_INACTIVE) FlipToGDI();
      defWindowProc(message);
      return;
    case WM_INITMENU:
      FlipToGDI();
      defWindowProc(message);
      return;
    case WM_WINDOWPOSCHANGED: {
      // Default handling goes first, so the form has taken its new position before the display is
      // built.
      defWindowProc(message);
      const auto* position = reinterpret_cast<const WINDOWPOS*>(message.LParam);
      // Builds the display when the form is first shown, unless Initialize has already been
      // called.
      if (position && (position->flags & SWP_SHOWWINDOW) && FAutoInitialize && !FInitializeCalled) Initialize();
      return;
    }
    default:
      defWindowProc(message);
  }
}

void TCustomQKDraw::SetParent(TWinControl* value) {
  inherited::SetParent(value);
  FForm = nullptr;
  // The old form's hook goes before a new one is made, so just one form feeds FormHook. At design
  // time the control is left with neither form nor hook.
  FreeAndNil(FSubClass);
  if (ComponentState().Contains(csDesigning)) return;
  if (TCustomForm* form = ParentFormOf(this)) {
    FForm = form;
    FSubClass = New<TControlSubClass>(form, Method<&TCustomQKDraw::FormHook>(this));
  }
}

void TCustomQKDraw::Dispatch(TMessage& message) {
  if (message.Msg == WM_QUERYNEWPALETTE && PaletteChanged(true)) {
    // PaletteChanged(true) restores the surfaces and returns true; the result 1 tells Windows that
    // the palette was realised.
    message.Result = 1;
    return;
  }
  inherited::Dispatch(message);
  // A new window: the clipper and the cooperative level follow it.
  if (message.Msg == WM_CREATE && FInitialized && !FBusy) {
    // The clipper and the cooperative level both refer to a window handle, which is stale once the
    // control's window is created anew.
    if (FClipper) FClipper->SetWindowHandle(Handle());
    SetCooperativeLevel();
  }
}

bool TCustomQKDraw::PaletteChanged(bool foreground) {
  if (!foreground) return false;
  Restore();
  return true;
}

void TCustomQKDraw::Loaded() {
  inherited::Loaded();
  if (FAutoSize) {
    // Stored directly, as the bounds read from the form file are now final; the notice below
    // passes the size on to listeners.
    FSurfaceWidth = Width();
    FSurfaceHeight = Height();
  }
  CallNotifyEvents(qkntSetSurfaceSize);
  // With a form hooked, initialising is left to FormHook and waits until the form is shown.
  if (FAutoInitialize && !ComponentState().Contains(csDesigning) && !FSubClass) Initialize();
}

// Surfaces

bool TCustomQKDraw::CheckSurfaces() {
  if (!FInitialized || FBusy || !TDirectDrawSurface::GetIDDSurface(FPrimary)) return false;
  if (!SurfaceLost(FPrimary) && !SurfaceLost(FSurface)) return true;
  Restore();
  // Asks more than the test above: any error, not just loss, makes the answer false after a
  // restore attempt.
  return SurfaceUsable(FPrimary) && SurfaceUsable(FSurface);
}

bool TCustomQKDraw::CanDraw() {
  return FInitialized && !FBusy && TDirectDrawSurface::GetIDDSurface(FSurface) && CheckSurfaces();
}

// A display mode that cannot be read has no bit count, and cannot animate.
bool TCustomQKDraw::CanPaletteAnimation() {
  if (!FInitialized || FBusy || !FNowOptions.Contains(doFullScreen)) return false;
  const DWORD bitCount = FDDraw->GetDisplayMode().ddpfPixelFormat.dwRGBBitCount;
  // Palette animation needs pixels that are palette indexes: 8 bits pass, 16 do not.
  return bitCount > 0 && bitCount <= 8;
}

void TCustomQKDraw::Restore() {
  if (!FInitialized || FBusy) return;
  // Handlers run below may call Restore, Flip or SetSize; with this set, those calls return
  // without doing anything.
  FBusy = true;
  TryFinally(
      [&] {
        // If the surfaces cannot come back yet, no listener is told to reload; the second function
        // still clears FBusy.
        if (!FDriverObject->RestoreSurfaces()) return;
        FPrimary->SetPalette(FPalette);
        FSurface->SetPalette(FPalette);
        // Listeners and OnRestoreSurface run with the default colours in the palette, and
        // FColorTable goes in once they are done.
        ApplyColorTable(FDefaultColorTable);
        CallNotifyEvents(qkntRestore);
        DoRestoreSurface();
        ApplyColorTable(FColorTable);
      },
      [&] { FBusy = false; });
}

void TCustomQKDraw::ApplyColorTable(const TRGBQuads& table) {
  if (!FInitialized || !FPalette) return;
  const TPaletteEntries entries = MakePaletteEntries(table, FNowOptions.Contains(doAllowPalette256));
  FPalette->SetEntries(0, 256, entries.data());
}

void TCustomQKDraw::UpdatePalette() {
  // Waits for the blank when the driver does not synchronise palette changes itself, so new
  // colours do not appear partway down a frame.
  if (FInitialized && FNowOptions.Contains(doWaitVBlank) && !(FDDraw->DriverCaps().dwPalCaps & DDPCAPS_VSYNC)) {
    FDDraw->SetQKResult(FDDraw->GetIDraw()->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr));
  }
  ApplyColorTable(FColorTable);
}

void TCustomQKDraw::Flip() {
  if (FInitialized && !FBusy && CheckSurfaces()) FDriverObject->Flip();
}

// Sizes

void TCustomQKDraw::SetSize(std::int32_t width, std::int32_t height) {
  // Ending early on an unchanged size also stops AutoSize from sending notices for a mere move of
  // the control.
  if ((width == SurfaceWidth() && height == SurfaceHeight()) || FBusy) return;
  if (FInitialized) {
    bool resized = false;
    try {
      resized = FDriverObject->SetSize(width, height);
    } catch (...) {
      // A resize that raises may leave surfaces half replaced, so the display is taken down
      // completely before the failure passes on.
      FinalizeAfterFailure();
      throw;
    }
    // The driver object declined the change, so listeners hear nothing and the old size stands.
    if (!resized) return;
  } else {
    FSurfaceWidth = width;
    FSurfaceHeight = height;
  }
  CallNotifyEvents(qkntSetSurfaceSize);
}

std::int32_t TCustomQKDraw::SurfaceWidth() const {
  return TDirectDrawSurface::GetIDDSurface(FSurface) ? FSurface->GetWidth() : FSurfaceWidth;
}

std::int32_t TCustomQKDraw::SurfaceHeight() const {
  return TDirectDrawSurface::GetIDDSurface(FSurface) ? FSurface->GetHeight() : FSurfaceHeight;
}

namespace {
// While a form file is read, width and height arrive one at a time. They are stored without a
// notice, and Loaded sends a single one for the pair.
bool Reading(const TComponent* component) {
  return component->ComponentState().Contains(csLoading) || component->ComponentState().Contains(csReading);
}
}  // namespace

void TCustomQKDraw::SetSurfaceWidth(std::int32_t value) {
  if (Reading(this)) {
    FSurfaceWidth = value;
    return;
  }
  SetSize(value, SurfaceHeight());
}

void TCustomQKDraw::SetSurfaceHeight(std::int32_t value) {
  if (Reading(this)) {
    FSurfaceHeight = value;
    return;
  }
  SetSize(SurfaceWidth(), value);
}

void TCustomQKDraw::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  if (value) SetSize(Width(), Height());
}

void TCustomQKDraw::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  inherited::SetBounds(left, top, width, height);
  // Reads the size back from the control rather than using the arguments, so whatever the
  // inherited call settled on is what counts.
  if (FAutoSize && !FBusy) SetSize(Width(), Height());
}

void TCustomQKDraw::SetDriver(const GUID* value) {
  // Null is not readable and is stored as it is, as are the small constants DirectDraw accepts in
  // place of a GUID pointer. A readable GUID is copied, so the caller's may go away and FDriver
  // points at this control's own field.
  if (IsBadHugeReadPtr(value, sizeof(GUID))) {
    FDriver = value;
    return;
  }
  FDriverGUID = *value;
  FDriver = &FDriverGUID;
}

// Retained mode and painting

void TCustomQKDraw::Render() {
  if (!FInitialized || !FNowOptions.Contains(do3D) || !FNowOptions.Contains(doRetainedMode)) return;
  // Rendering starts and ends with no floating-point exception flags raised.
  std::feclearexcept(FE_ALL_EXCEPT);
  FD3D.Viewport->Clear();
  FD3D.Viewport->Render(FD3D.Scene.Get());
  FD3D.D3DRMDevice->Update();
  std::feclearexcept(FE_ALL_EXCEPT);
}

void TCustomQKDraw::Paint() {
  if (ComponentState().Contains(csDesigning)) {
    PaintDesigner();
    return;
  }
  // Painting shows what is there without waiting for the vertical blank.
  const bool waitVBlank = FNowOptions.Contains(doWaitVBlank);
  // Changes the options in effect directly, so FOptions keeps the wish. The second function puts
  // the flag back even if Flip raises, and just when it was there before.
  FNowOptions -= TQKDrawOptions{doWaitVBlank};
  TryFinally([&] { Flip(); }, [&] {
    if (waitVBlank) FNowOptions += TQKDrawOptions{doWaitVBlank};
  });
  const bool inVideoMemory = FSurface && (FSurface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
  if (Parent() && FInitialized && inVideoMemory) Parent()->Invalidate();
}

void TCustomQKDraw::PaintDesigner() {
  inherited::Paint();
  TCanvas* canvas = Canvas();
  canvas->Pen()->SetColor(clBlack);
  canvas->Pen()->SetStyle(psDash);
  // A clear brush draws the dashed outline without filling over what the inherited Paint drew.
  canvas->Brush()->SetStyle(bsClear);
  canvas->Rectangle(0, 0, Width(), Height());
  canvas->Pen()->SetColor(TColor(0x808080));
  canvas->Pen()->SetStyle(psSolid);
  canvas->MoveTo(0, 0);
  canvas->LineTo(Width(), Height());
  canvas->MoveTo(0, Height());
  canvas->LineTo(Width(), 0);
  const std::string text = Format("(%s)", {ClassName()});
  canvas->Brush()->SetColor(clBtnFace);
  // Solid again, so the label covers the crossing lines behind it.
  canvas->Brush()->SetStyle(bsSolid);
  // Half the leftover space goes on each side: text 40 wide in a control 100 wide starts at 30.
  canvas->TextOut((Width() - canvas->TextWidth(text)) / 2, (Height() - canvas->TextHeight(text)) / 2, text);
}

// Form files

const TPublished& TQKDraw::Published() noexcept {
  // The surface sizes pass through their setters, which store them quietly during loading. Their
  // defaults, 480 and 640, are the surface size a new control starts with.
  static constexpr TPropInfo properties[] = {
      Prop<&TQKDraw::Align, &TQKDraw::SetAlign>("Align").Default(alNone),
      Prop<&TQKDraw::AutoInitialize, &TQKDraw::SetAutoInitialize>("AutoInitialize"),
      Prop<&TQKDraw::AutoSize, &TQKDraw::SetAutoSize>("AutoSize"),
      Prop<&TQKDraw::Color, &TQKDraw::SetColor>("Color").Default(clWindow),
      Prop<&TQKDraw::Display, &TQKDraw::SetDisplay>("Display"),
      Prop<&TQKDraw::Enabled, &TQKDraw::SetEnabled>("Enabled").Default(true),
      Prop<&TQKDraw::Options, &TQKDraw::SetOptions>("Options"),
      Prop<&TQKDraw::SurfaceHeight, &TQKDraw::SetSurfaceHeight>("SurfaceHeight").Default(480),
      Prop<&TQKDraw::SurfaceWidth, &TQKDraw::SetSurfaceWidth>("SurfaceWidth").Default(640),
      Prop<&TQKDraw::Visible, &TQKDraw::SetVisible>("Visible").Default(true),
      Prop<&TQKDraw::OnClick, &TQKDraw::SetOnClick>("OnClick"),
      Prop<&TQKDraw::OnDblClick, &TQKDraw::SetOnDblClick>("OnDblClick"),
      Prop<&TQKDraw::OnFinalize>("OnFinalize"),
      Prop<&TQKDraw::OnFinalizeSurface>("OnFinalizeSurface"),
      Prop<&TQKDraw::OnInitialize>("OnInitialize"),
      Prop<&TQKDraw::OnInitializeSurface>("OnInitializeSurface"),
      Prop<&TQKDraw::OnInitializing>("OnInitializing"),
      Prop<&TQKDraw::OnKeyDown, &TQKDraw::SetOnKeyDown>("OnKeyDown"),
      Prop<&TQKDraw::OnKeyPress, &TQKDraw::SetOnKeyPress>("OnKeyPress"),
      Prop<&TQKDraw::OnKeyUp, &TQKDraw::SetOnKeyUp>("OnKeyUp"),
      Prop<&TQKDraw::OnMouseDown, &TQKDraw::SetOnMouseDown>("OnMouseDown"),
      Prop<&TQKDraw::OnMouseMove, &TQKDraw::SetOnMouseMove>("OnMouseMove"),
      Prop<&TQKDraw::OnMouseUp, &TQKDraw::SetOnMouseUp>("OnMouseUp"),
      Prop<&TQKDraw::OnRestoreSurface>("OnRestoreSurface"),
  };
  static constexpr TPublished published{properties};
  return published;
}

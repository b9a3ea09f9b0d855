#include "foundation/QKClass.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/win32/MMSystem.h"
#include "platform/win32/Memory.h"
#include "platform/win32/Modules.h"

namespace {

double CosineTable[256];

struct TLoadedLibrary {
  std::string Name;  // lower case
  HMODULE Handle;
};

// Made on the first load, freed once every unit has ended; in load order.
std::vector<TLoadedLibrary>* Libraries = nullptr;

void FillCosineTable() {
  for (int i = 0; i < 256; ++i) {
    long double angle = i * (1.0L / 256) * 2 * std::numbers::pi_v<long double>;
    CosineTable[i] = double(std::cos(angle));
  }
}

// Whether the library may go: one that exports DllCanUnloadNow says so,
// since objects it made (a program's TOwned, a global) may outlive the units.
bool CanUnload(HMODULE handle) {
  using TCanUnloadNow = HRESULT (*)();
  auto canUnloadNow = reinterpret_cast<TCanUnloadNow>(GetProcAddress(handle, "DllCanUnloadNow"));
  return !canUnloadNow || canUnloadNow() == S_OK;
}

// A library still in use stays, and is looked at again when the units end
// the next time; at the process's end it is never unloaded.
void FreeLibraries() {
  if (!Libraries) return;
  std::erase_if(*Libraries, [](const TLoadedLibrary& library) {
    if (!CanUnload(library.Handle)) return false;
    FreeLibrary(library.Handle);
    return true;
  });
  if (!Libraries->empty()) return;
  delete Libraries;
  Libraries = nullptr;
}

HMODULE LibraryHandle(std::string_view fileName) {
  if (!Libraries) Libraries = new std::vector<TLoadedLibrary>;
  std::string name = AnsiLowerCase(fileName);
  for (const TLoadedLibrary& library : *Libraries) {
    if (AnsiSameText(library.Name, name)) return library.Handle;
  }
  HMODULE handle = LoadLibraryA(std::string(fileName).c_str());
  if (!handle) throw Exception(SDLLNotLoaded, {fileName});
  Libraries->push_back({std::move(name), handle});
  return handle;
}

// The components that forms own call into the libraries while the forms are
// freed, which Forms does at its end, before or after this unit's: the
// libraries go when no unit is left.
void Finalization() { AfterLastUnit(FreeLibraries); }

constexpr const TUnit* kUses[] = {&QKConstsUnit};
// Form files make the frame timer by its class name.
constexpr TClassFn kClasses[] = {&TQKTimer::StaticClass};

}  // namespace

constinit const TUnit QKClassUnit{.Name = "QKClass",
                                  .Initialization = FillCosineTable,
                                  .Finalization = Finalization,
                                  .Uses = kUses,
                                  .Classes = kClasses};

TRect WideRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) noexcept {
  return {left, top, WrapAdd(left, width), WrapAdd(top, height)};
}

double Cos256(std::int32_t angle) noexcept { return CosineTable[angle & 255]; }

double Sin256(std::int32_t angle) noexcept { return CosineTable[WrapAdd(angle, 192) & 255]; }

FARPROC QKLoadLibrary(std::string_view fileName, std::string_view funcName) {
  HMODULE handle = LibraryHandle(fileName);
  FARPROC address = GetProcAddress(handle, std::string(funcName).c_str());
  if (!address) throw Exception(SDLLNotLoaded, {fileName});
  return address;
}

// TDirectX

void TDirectX::SetQKResult(HRESULT value) {
  FQKResult = value;
  if (value != 0) Check();
}

// TDirectXDriver

void TDirectXDriver::SetGUID(TGUID* value) noexcept {
  if (IsBadHugeReadPtr(value, sizeof(TGUID))) {
    FGUID = value;
    return;
  }
  FGUID2 = *value;
  FGUID = &FGUID2;
}

// TDirectXDrivers

TDirectXDrivers::TDirectXDrivers() : TCollection(ClassOf<TDirectXDriver>()) {}

TDirectXDriver* TDirectXDrivers::GetDriver(std::int32_t index) const { return As<TDirectXDriver>(Items(index)); }

// The name hash

std::int32_t qk_detail::NameHash(std::string_view name) {
  std::string s = AnsiLowerCase(name);
  std::uint32_t h = std::uint32_t(s.size()) * 16;
  if (s.size() >= 2) h += std::uint8_t(s[s.size() - 2]) + std::uint8_t(s[0]);
  return std::int32_t(h & 255);
}

// THashCollectionItem

THashCollectionItem::THashCollectionItem(TCollection* collection) : TCollectionItem(collection) {
  // The inherited constructor appended the item.
  if (THashCollection* hash = HashCollection()) {
    FIndex = hash->Count() - 1;
    Link(hash);
  }
}

THashCollectionItem::~THashCollectionItem() {
  if (THashCollection* hash = HashCollection()) {
    for (std::int32_t i = FIndex + 1; i < hash->Count(); ++i) --static_cast<THashCollectionItem*>(hash->Items(i))->FIndex;
    Unlink(hash);
  }
}

THashCollection* THashCollectionItem::HashCollection() const noexcept {
  return dynamic_cast<THashCollection*>(Collection());
}

void THashCollectionItem::Link(THashCollection* collection) {
  FBucket = qk_detail::NameHash(FName);
  THashCollectionItem*& head = collection->FHash[FBucket];
  if (head) {
    head->FPrevious = this;
    FNext = head;
  }
  head = this;
}

void THashCollectionItem::Unlink(THashCollection* collection) {
  if (FPrevious) {
    FPrevious->FNext = FNext;
    if (FNext) FNext->FPrevious = FPrevious;
  } else {
    collection->FHash[FBucket] = FNext;
    if (FNext) FNext->FPrevious = nullptr;
  }
  FPrevious = nullptr;
  FNext = nullptr;
}

void THashCollectionItem::Renumber(THashCollection* collection, std::int32_t first) {
  for (std::int32_t i = first; i < collection->Count(); ++i) {
    static_cast<THashCollectionItem*>(collection->Items(i))->FIndex = i;
  }
}

void THashCollectionItem::SetName(std::string_view value) {
  if (FName == value) return;
  FName = value;
  if (THashCollection* hash = HashCollection()) {
    Unlink(hash);
    Link(hash);
  }
}

void THashCollectionItem::Assign(TPersistent* source) {
  if (auto* item = dynamic_cast<THashCollectionItem*>(source)) {
    SetName(item->FName);
    return;
  }
  inherited::Assign(source);
}

std::string THashCollectionItem::GetDisplayName() { return FName.empty() ? inherited::GetDisplayName() : FName; }

void THashCollectionItem::SetIndex(std::int32_t value) {
  // The cached index is kept only inside a hash collection; elsewhere the
  // position itself is asked.
  THashCollection* hash = HashCollection();
  std::int32_t old = hash ? FIndex : Index();
  if (value == old) return;
  inherited::SetIndex(value);
  if (hash) Renumber(hash, Min(old, value));
}

void THashCollectionItem::SetCollection(TCollection* value) {
  THashCollection* old = HashCollection();
  std::int32_t oldIndex = FIndex;
  inherited::SetCollection(value);  // refuses before anything changes
  if (Collection() == old) return;
  if (old) {
    Unlink(old);
    Renumber(old, oldIndex);
  }
  if (THashCollection* hash = HashCollection()) {
    FIndex = hash->Count() - 1;
    Link(hash);
  }
}

const TPublished& THashCollectionItem::Published() noexcept {
  static constexpr TPropInfo properties[] = {Prop<&THashCollectionItem::Name, &THashCollectionItem::SetName>("Name")};
  static constexpr TPublished published{properties};
  return published;
}

// THashCollection

THashCollection::THashCollection(TCollectionItemClass itemClass)
    : TCollection(TClassOf<THashCollectionItem>::Cast(itemClass)) {}

std::int32_t THashCollection::IndexOf(std::string_view name) const {
  for (THashCollectionItem* item = FHash[qk_detail::NameHash(name)]; item; item = item->FNext) {
    if (AnsiSameText(item->FName, name)) return item->FIndex;
  }
  return -1;
}

// TControlSubClass

TControlSubClass::TControlSubClass(TControl* control, TControlSubClassProc hook)
    : FControl(control), FDefWndProc(control->WindowProc()), FHook(hook) {
  FControl->SetWindowProc(Method<&TControlSubClass::WndProc>(this));
}

// Setting the saved procedure again takes this hook out of the control's
// chain wherever it stands, so hooks may go in any order.
TControlSubClass::~TControlSubClass() { FControl->SetWindowProc(FDefWndProc); }

void TControlSubClass::WndProc(TMessage& message) {
  // The hook may free this object (and make a new one) while it runs.
  TControlSubClassProc hook = FHook;
  TWndMethod saved = FDefWndProc;
  hook(message, saved);
}

// TCustomQKTimer

TCustomQKTimer::TCustomQKTimer(TComponent* owner) : TComponent(owner) {
  SetInterval(1000);
  if (Application) Application->HookMainWindow(Method<&TCustomQKTimer::AppProc>(this));
}

void TCustomQKTimer::Destroy() {
  Stop();
  if (Application) Application->UnhookMainWindow(Method<&TCustomQKTimer::AppProc>(this));
  inherited::Destroy();
}

void TCustomQKTimer::Loaded() {
  inherited::Loaded();
  if (!ComponentState().Contains(csDesigning) && FEnabled) Start();
}

void TCustomQKTimer::SetActiveOnly(bool value) {
  if (FActiveOnly == value) return;
  FActiveOnly = value;
  bool active = Application && Application->Active();
  if (!FRunning || active) return;
  // Inactive application: a timer that now runs only while active stops;
  // one that now runs regardless starts again (it would otherwise wait for
  // an activation that no longer resumes it).
  if (value) {
    Suspend();
  } else {
    Resume();
  }
}

void TCustomQKTimer::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) return;
  if (value) {
    Start();
  } else {
    Stop();
  }
}

void TCustomQKTimer::SetInterval(std::uint32_t value) {
  if (FInterval == value) return;
  std::int32_t signedValue = std::int32_t(value);
  FInterval = std::uint32_t(Max(signedValue, 0));
  FDivisor = Max(signedValue, 1);
}

void TCustomQKTimer::DoActivate() {
  if (OnActivate) OnActivate(this);
}

void TCustomQKTimer::DoDeactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomQKTimer::DoTimer(std::int32_t lagCount) {
  if (OnTimer) OnTimer(this, lagCount);
}

void TCustomQKTimer::Start() {
  Stop();
  if (!FActiveOnly || (Application && Application->Active())) Resume();
  FRunning = true;
}

void TCustomQKTimer::Stop() {
  if (!FRunning) return;
  Suspend();
  FRunning = false;
}

void TCustomQKTimer::Resume() {
  FLastCall = FSecondStart = timeGetTime();
  if (Application) Application->SetOnIdle(Method<&TCustomQKTimer::AppIdle>(this));
}

void TCustomQKTimer::Suspend() {
  if (Application) Application->SetOnIdle(nullptr);
}

bool TCustomQKTimer::AppProc(TMessage& message) {
  if (message.Msg == CM_ACTIVATE) {
    DoActivate();
    if (FRunning && FActiveOnly) Resume();
  } else if (message.Msg == CM_DEACTIVATE) {
    DoDeactivate();
    if (FRunning && FActiveOnly) Suspend();
  }
  return false;
}

void TCustomQKTimer::AppIdle(TObject*, bool& done) {
  done = false;
  DWORD now = timeGetTime();
  std::int32_t elapsed = std::int32_t(now - FLastCall);
  if (elapsed < std::int32_t(FInterval)) return;
  FLastCall = now;
  std::int32_t lagCount = Max(elapsed / FDivisor, 1);
  ++FCallsThisSecond;
  std::int32_t second = Max(std::int32_t(now - FSecondStart), 1);
  if (second >= 1000) {
    FFrameRate = std::int32_t(Round(double(FCallsThisSecond) * 1000 / second));
    FCallsThisSecond = 0;
    FSecondStart = now;
  }
  DoTimer(lagCount);
}

const TPublished& TQKTimer::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKTimer::ActiveOnly, &TQKTimer::SetActiveOnly>("ActiveOnly"),
      Prop<&TQKTimer::Enabled, &TQKTimer::SetEnabled>("Enabled"),
      Prop<&TQKTimer::Interval, &TQKTimer::SetInterval>("Interval"),
      Prop<&TQKTimer::OnActivate>("OnActivate"),
      Prop<&TQKTimer::OnDeactivate>("OnDeactivate"),
      Prop<&TQKTimer::OnTimer>("OnTimer"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TQKForm

namespace {
// The living TQKForms: while there is one, the application window stays out
// of the taskbar.
std::int32_t QKFormCount = 0;

void SetApplicationToolWindow(bool on) {
  HWND window = Application->Handle();
  LONG style = GetWindowLongA(window, GWL_EXSTYLE);
  SetWindowLongA(window, GWL_EXSTYLE, on ? style | LONG(WS_EX_TOOLWINDOW) : style & ~LONG(WS_EX_TOOLWINDOW));
}
}  // namespace

TQKForm::TQKForm(TComponent* owner) : TForm(owner) { Joined(); }

TQKForm::TQKForm(TComponent* owner, TCreateNew) : TForm(owner, CreateNew) { Joined(); }

void TQKForm::Joined() {
  ++QKFormCount;
  SetApplicationToolWindow(true);
}

void TQKForm::Destroy() {
  if (--QKFormCount == 0) SetApplicationToolWindow(false);
  inherited::Destroy();
}

void TQKForm::CreateParams(TCreateParams& params) {
  inherited::CreateParams(params);
  params.ExStyle |= WS_EX_APPWINDOW;
}

void TQKForm::StoreWindow() {
  FPlacement.length = sizeof(WINDOWPLACEMENT);
  FPlacementStored = GetWindowPlacement(Handle(), &FPlacement);
}

void TQKForm::RestoreWindow() {
  if (!FPlacementStored) return;
  SetWindowPlacement(Handle(), &FPlacement);
  FPlacementStored = false;
}

// Minimising through the system menu minimises the form itself, where the
// framework would minimise the whole application.
void TQKForm::Dispatch(TMessage& message) {
  if (message.Msg == WM_SYSCOMMAND && (message.WParam & 0xFFF0) == SC_MINIMIZE) {
    DefaultHandler(message);
    SetWindowState(wsMinimized);
    return;
  }
  inherited::Dispatch(message);
}

namespace {
constexpr std::string_view SNotComponentResourceFile = "%s is not %s: %s";
}  // namespace

void LoadComponentResourceFile(std::string_view fileName, std::string_view kind,
                               const std::function<void(TStream* stream)>& load) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  try {
    load(file.get());
  } catch (const EFilerError& e) {
    throw EFilerError(SNotComponentResourceFile, {ExtractFileName(fileName), kind, e.Message});
  }
}

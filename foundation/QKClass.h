#pragma once
// The small helpers and base classes under every DirectX-facing part of the
// library: integer and rectangle helpers, a 256-step cosine table, the loader
// through which every DirectX function is reached, the base of the DirectX
// object wrappers, the records of enumerated drivers, the hook on a form's
// messages, the frame timer that drives a game's frames from idle time, a
// form base class with its own taskbar button, and a named collection that
// finds its items by a hash of their names.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinTypes.h"
#include "platform/win32/WinUser.h"

constexpr std::int32_t Max(std::int32_t a, std::int32_t b) noexcept { return b > a ? b : a; }
constexpr std::int32_t Min(std::int32_t a, std::int32_t b) noexcept { return b < a ? b : a; }

// All four edges count as inside.
constexpr bool PointInRect(const TPoint& p, const TRect& r) noexcept {
  return p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom;
}
// R1 lies within R2, edges included.
constexpr bool RectInRect(const TRect& r1, const TRect& r2) noexcept {
  return r1.Left >= r2.Left && r1.Right <= r2.Right && r1.Top >= r2.Top && r1.Bottom <= r2.Bottom;
}
// The rectangles share area; touching edges do not overlap.
constexpr bool OverlapRect(const TRect& r1, const TRect& r2) noexcept {
  return r1.Left < r2.Right && r1.Right > r2.Left && r1.Top < r2.Bottom && r1.Bottom > r2.Top;
}
// (left, top, left + width, top + height); the sums wrap around.
TRect WideRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) noexcept;

// Cosine and sine of an angle in 256 steps to the turn, from a table.
double Cos256(std::int32_t angle) noexcept;
double Sin256(std::int32_t angle) noexcept;

// Kept for programs written against it; it does nothing.
inline void ReleaseCom(const void*) noexcept {}

// The address of the function funcName of the library fileName. Each library
// is loaded once, on first use, keyed by its file name without regard to
// case, and stays loaded after the unit ends until no unit is left
// (AfterLastUnit): the forms that Forms frees at its end still call into it,
// whichever order the units were named in. A library that exports
// DllCanUnloadNow stays loaded while that answers S_FALSE (objects it made
// still live), until the units end again or for the rest of the process. A
// library that cannot be loaded
// or a function it does not export raises Exception "%s not loaded" with the
// library's file name; a library that failed to load is tried again next
// time. Callers keep no addresses and ask at every call.
FARPROC QKLoadLibrary(std::string_view fileName, std::string_view funcName);

QK_EXCEPTION(EDirectXError, Exception);

// The base of the DirectX object wrappers: it keeps the last result.
class TDirectX : public TPersistent {
  QK_CLASS(TDirectX, TPersistent)
public:
  TDirectX() = default;
  HRESULT QKResult() const noexcept { return FQKResult; }
  // Stores a DirectX call's result; a failure (non-zero) is then checked.
  void SetQKResult(HRESULT value);

protected:
  ~TDirectX() override = default;
  // Called for every non-zero result; wrappers decide what it means.
  virtual void Check() {}

private:
  HRESULT FQKResult = 0;
};

// One driver that a DirectX enumeration reported.
class TDirectXDriver : public TCollectionItem {
  QK_CLASS(TDirectXDriver, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;

  // Nil for the primary or default driver.
  TGUID* GUID() const noexcept { return FGUID; }
  // Keeps its own copy of a readable GUID, so the item does not depend on
  // the enumeration's memory; anything else (nil, a special value) is kept
  // as it was given.
  void SetGUID(TGUID* value) noexcept;
  const std::string& Description() const noexcept { return FDescription; }
  void SetDescription(std::string_view value) { FDescription = value; }
  const std::string& DriverName() const noexcept { return FDriverName; }
  void SetDriverName(std::string_view value) { FDriverName = value; }

protected:
  ~TDirectXDriver() override = default;

private:
  TGUID* FGUID = nullptr;
  TGUID FGUID2;
  std::string FDescription;
  std::string FDriverName;
};

class TDirectXDrivers : public TCollection {
  QK_CLASS(TDirectXDrivers, TCollection)
public:
  TDirectXDrivers();
  // EListError for an index outside, EInvalidCast for another item class.
  TDirectXDriver* GetDriver(std::int32_t index) const;

protected:
  ~TDirectXDrivers() override = default;
};

class THashCollection;

// An item of a THashCollection: named, found by its name's hash, and
// knowing its own place without searching.
class THashCollectionItem : public TCollectionItem {
  QK_CLASS(THashCollectionItem, TCollectionItem)
  QK_PUBLISHED
public:
  explicit THashCollectionItem(TCollection* collection);

  const std::string& Name() const noexcept { return FName; }
  // Relinks the item under its new name; an equal name (with case) does
  // nothing.
  void SetName(std::string_view value);
  // Only the name is taken from another hash item.
  void Assign(TPersistent* source) override;
  void SetIndex(std::int32_t value) override;
  // Leaves the old collection's chains and numbering, joins the new one's.
  void SetCollection(TCollection* value) override;

protected:
  // Renumbers the items after this one and leaves its chain.
  ~THashCollectionItem() override;
  std::string GetDisplayName() override;

private:
  THashCollection* HashCollection() const noexcept;
  void Link(THashCollection* collection);
  void Unlink(THashCollection* collection);
  // Every item from `first` on gets its position again.
  static void Renumber(THashCollection* collection, std::int32_t first);

  std::int32_t FBucket = 0;
  std::int32_t FIndex = 0;
  std::string FName;
  THashCollectionItem* FPrevious = nullptr;
  THashCollectionItem* FNext = nullptr;
  friend class THashCollection;
};

// A collection of named items found by name in one hash and a short walk.
// Its item class is a THashCollectionItem descendant (EInvalidCast
// otherwise).
class THashCollection : public TCollection {
  QK_CLASS(THashCollection, TCollection)
public:
  explicit THashCollection(TCollectionItemClass itemClass);
  // The place of the item named `name` without regard to case (the one
  // named or renamed last of equal names); -1 when there is none.
  std::int32_t IndexOf(std::string_view name) const;

protected:
  ~THashCollection() override = default;

private:
  THashCollectionItem* FHash[256] = {};
  friend class THashCollectionItem;
};

// Hooks a control's message handling: every message goes to the hook with
// the handling that was in place before, which the hook calls when and if it
// wants. Several hooks on one control may be freed in any order (the
// control's chain of procedures takes a hook out wherever it stands).
using TControlSubClassProc = TMethod<void(TMessage& message, TWndMethod defWindowProc)>;

class TControlSubClass : public TObject {
  QK_CLASS(TControlSubClass, TObject)
public:
  TControlSubClass(TControl* control, TControlSubClassProc hook);

protected:
  // Puts the saved handling back.
  ~TControlSubClass() override;

private:
  void WndProc(TMessage& message);

  TControl* FControl;
  TWndMethod FDefWndProc;
  TControlSubClassProc FHook;
};

// The frame timer: runs in the application's idle time and reports how many
// intervals passed since its last call.
using TQKTimerEvent = TMethod<void(TObject* sender, std::int32_t lagCount)>;

class TCustomQKTimer : public TComponent {
  QK_CLASS(TCustomQKTimer, TComponent)
public:
  explicit TCustomQKTimer(TComponent* owner);

  bool ActiveOnly() const noexcept { return FActiveOnly; }
  void SetActiveOnly(bool value);
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  // Timer calls in the last measured second; 0 until one was measured.
  std::int32_t FrameRate() const noexcept { return FFrameRate; }
  std::uint32_t Interval() const noexcept { return FInterval; }
  // Values of 2^31 and more count as negative and store 0.
  void SetInterval(std::uint32_t value);

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TQKTimerEvent OnTimer;

protected:
  ~TCustomQKTimer() override = default;
  void Destroy() override;
  void Loaded() override;
  virtual void DoActivate();
  virtual void DoDeactivate();
  virtual void DoTimer(std::int32_t lagCount);

private:
  bool AppProc(TMessage& message);
  void AppIdle(TObject* sender, bool& done);
  void Start();
  void Stop();
  void Resume();
  void Suspend();

  bool FActiveOnly = true;
  bool FEnabled = true;
  std::int32_t FFrameRate = 0;
  bool FRunning = false;
  std::uint32_t FInterval = 0;
  std::int32_t FDivisor = 1;
  std::int32_t FCallsThisSecond = 0;
  DWORD FLastCall = 0;
  DWORD FSecondStart = 0;
};

class TQKTimer : public TCustomQKTimer {
  QK_CLASS(TQKTimer, TCustomQKTimer)
  QK_PUBLISHED
public:
  using TCustomQKTimer::TCustomQKTimer;

protected:
  ~TQKTimer() override = default;
};

// A form with its own taskbar button that minimises itself, not the
// application, and can store and restore its window placement.
class TQKForm : public TForm {
  QK_CLASS(TQKForm, TForm)
public:
  explicit TQKForm(TComponent* owner);
  TQKForm(TComponent* owner, TCreateNew);
  // Keeps the window's placement (minimised, maximised, normal bounds).
  void StoreWindow();
  // Puts a stored placement back, once.
  void RestoreWindow();

protected:
  ~TQKForm() override = default;
  void Destroy() override;
  void CreateParams(TCreateParams& params) override;
  void Dispatch(TMessage& message) override;

private:
  void Joined();

  bool FPlacementStored = false;
  WINDOWPLACEMENT FPlacement;
};

// The image-list, wave-list and effect files: the file opened for reading
// and handed to `load`. A reading error is raised again naming the file and
// what it should have been ("an image-list file"), the cause behind.
void LoadComponentResourceFile(std::string_view fileName, std::string_view kind,
                               const std::function<void(TStream* stream)>& load);

namespace qk_detail {
// The bucket of a name: (length * 16 + next-to-last + first character) and
// 255, of the lower-cased name.
std::int32_t NameHash(std::string_view name);
}  // namespace qk_detail

// Fills the cosine table when it starts; frees every library QKLoadLibrary
// loaded that is not in use, in the order of loading, when it ends.
extern const TUnit QKClassUnit;

// The display control: options in effect, initialising and finalising with
// their notices, listeners, lost surfaces, palette animation and form files.

#include "display/QKDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/tests/QKDrawFixture.h"
#include "foundation/QKConsts.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinGDI.h"

namespace {

using TLog = std::vector<std::string>;

// Drives one control, Draw, on the fixture's Form and checks it from three sides: its accessors, a
// shared log of notices and events, and the list of live COM objects. Listen registers a named
// listener that writes into the same log as the control's events, so the order across both can be
// compared. TakeLog hands over the log and empties it, so tests call it just before the step of
// interest. Action hooks on listeners and on Events let a test raise, unregister or paint in the
// middle of a notice. A second fixture starts already initialised, with one listener holding a
// surface and another that raises on demand.
class QKDrawTest : public QKDrawFixture {
protected:
  // Full screen at 640 x 480 and the bit count, through the flipping driver.
  void InitializeFullScreen(std::int32_t bitCount) {
    // Bit count and options have to be in place before Initialize, which chooses the mode from
    // them. The options are added to those already set, so an option a test turned on earlier
    // survives, and calling this on an initialised control makes the display anew.
    Draw->Display()->SetBitCount(bitCount);
    Draw->SetOptions(Draw->Options() + TQKDrawOptions{doFullScreen, doFlip});
    Draw->Initialize();
  }
  // Nothing of DirectDraw is left and the control can be initialised again.
  void ExpectNothingMade() {
    EXPECT_FALSE(Draw->Initialized());
    EXPECT_EQ(Draw->DDraw(), nullptr);
    EXPECT_EQ(Draw->Primary(), nullptr);
    EXPECT_EQ(Draw->Surface(), nullptr);
    // Catches objects that no accessor above would show, such as a clipper or a 3D device left by
    // a step that got halfway.
    EXPECT_TRUE(ComLiveObjects().empty());
  }
};

// ---------------------------------------------------------------------------
// Making the control and its options.

TEST_F(QKDrawTest, StartsWithItsDefaultsAndTheSystemPalette) {
  EXPECT_EQ(Draw->Options().ToBits(), 0x348Cu);
  // Of the six options set by default only these two count for a plain window: doAllowReboot needs
  // full screen, doDirectX7Mode and doSelectDriver need do3D, and doHardware is not in effect
  // before initialising.
  EXPECT_EQ(Draw->NowOptions(), (TQKDrawOptions{doWaitVBlank, doCenter}));
  EXPECT_EQ(Draw->Color(), clBtnFace);
  EXPECT_TRUE(Draw->AutoSize());
  EXPECT_EQ(Draw->SurfaceWidth(), 320);  // it follows the control's size
  EXPECT_EQ(Draw->SurfaceHeight(), 240);
  EXPECT_FALSE(Draw->Initialized());
  EXPECT_EQ(Draw->DDraw(), nullptr);
  EXPECT_EQ(Draw->Driver(), nullptr);

  TPaletteEntries system{};
  HDC dc = GetDC(nullptr);
  GetSystemPaletteEntries(dc, 0, 256, system.data());
  ReleaseDC(nullptr, dc);
  // Windows keeps the first ten and last ten palette entries for its static colours, so both ends
  // of each range are compared. The entries between may belong to any application.
  for (int i : {0, 9, 246, 255}) {
    EXPECT_EQ(Draw->ColorTable()[i].rgbRed, system[i].peRed) << i;
    EXPECT_EQ(Draw->ColorTable()[i].rgbBlue, system[i].peBlue) << i;
  }
  EXPECT_EQ(std::memcmp(&Draw->ColorTable(), &Draw->DefaultColorTable(), sizeof(TRGBQuads)), 0);

  TQKDraw* fresh = New<TQKDraw>(Form);
  EXPECT_EQ(fresh->Width(), 100);
  EXPECT_EQ(fresh->Height(), 100);
  EXPECT_EQ(fresh->SurfaceWidth(), 640);  // a new control keeps the declared surface size
}

TEST_F(QKDrawTest, OptionsInEffectWhileNotInitialised) {
  // The rows pin how one option depends on another. doFlip and the window, reboot and palette
  // options need doFullScreen; the 3D options need do3D; doSystemMemory cancels doFlip; and
  // doDirectX7Mode cancels doRetainedMode. In the fifth row do3D is present, so everything stays
  // except doRetainedMode, while the sixth row, without doDirectX7Mode, keeps it.
  struct TCase {
    TQKDrawOptions Set, InEffect;
  } cases[] = {
      {{doFlip, do3D, doHardware}, {do3D}},
      {{doFullScreen, doFlip, doNoWindowChange, doAllowReboot, doAllowPalette256},
       {doFullScreen, doFlip, doNoWindowChange, doAllowReboot, doAllowPalette256}},
      {{doNoWindowChange, doAllowReboot, doAllowPalette256, doFlip, doStretch}, {doStretch}},
      {{doDirectX7Mode, doRetainedMode, doSelectDriver, doZBuffer}, {}},
      {{do3D, doDirectX7Mode, doRetainedMode, doSelectDriver, doZBuffer}, {do3D, doDirectX7Mode, doSelectDriver, doZBuffer}},
      {{do3D, doRetainedMode}, {do3D, doRetainedMode}},
      {{doFullScreen, doFlip, doSystemMemory}, {doFullScreen, doSystemMemory}},
  };
  // The control stays uninitialised throughout, so each SetOptions works out the whole set afresh.
  // Options must still return exactly what was set, with the ineffective options included, or they
  // would be lost when the option they depend on is turned on later.
  for (const TCase& c : cases) {
    Draw->SetOptions(c.Set);
    EXPECT_EQ(Draw->Options(), c.Set);
    EXPECT_EQ(Draw->NowOptions().ToBits(), c.InEffect.ToBits()) << c.Set.ToBits();
  }
}

TEST_F(QKDrawTest, WhileInitialisedOnlyFlipPlacementAndTheBlankWaitChangeAtOnce) {
  Draw->SetOptions({doCenter});
  Draw->Initialize();
  // Starting from doCenter alone, doCenter goes and doStretch and doWaitVBlank arrive at once,
  // while doFullScreen, do3D and doZBuffer are stored but stay out of effect because they need
  // different DirectDraw objects.
  Draw->SetOptions({doStretch, doWaitVBlank, doFullScreen, do3D, doZBuffer});
  EXPECT_EQ(Draw->NowOptions(), (TQKDrawOptions{doStretch, doWaitVBlank}));
  EXPECT_FALSE(Draw->DDraw()->GetDisplayMode().dwWidth == 640);  // still windowed on the desktop
  // No Finalize is needed in between: Initialize on an initialised control starts over and takes
  // up the stored options.
  Draw->SetOptions({doFullScreen});
  Draw->Initialize();
  EXPECT_TRUE(Draw->NowOptions().Contains(doFullScreen));
  EXPECT_EQ(Draw->DDraw()->GetDisplayMode().dwWidth, 640u);
}

TEST_F(QKDrawTest, TheDriverGUIDIsTheControlsOwnCopy) {
  GUID guid{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  Draw->SetDriver(&guid);
  ASSERT_NE(Draw->Driver(), nullptr);
  EXPECT_NE(Draw->Driver(), &guid);
  // Changing the caller's variable shows that the contents were copied; had only the pointer been
  // kept, Data1 would now read 0.
  guid.Data1 = 0;
  EXPECT_EQ(Draw->Driver()->Data1, 0x12345678u);
  Draw->SetDriver(nullptr);
  EXPECT_EQ(Draw->Driver(), nullptr);
}

// ---------------------------------------------------------------------------
// Notices.

TEST_F(QKDrawTest, InitializeAndFinalizeTellListenersAndEventsInOrder) {
  Listen("A");
  // A listener is told the surface size on registering, even before there is a display, so it need
  // not ask for it.
  EXPECT_EQ(TakeLog(), TLog{"A:qkntSetSurfaceSize"});
  Draw->Initialize();
  // OnInitializing comes before the listeners, but the later events come after them, so a handler
  // can rely on what the listeners have set up. Finalising runs the other way: each event precedes
  // its notice, while the listeners still hold their resources.
  EXPECT_EQ(TakeLog(), (TLog{"OnInitializing", "A:qkntInitializing", "A:qkntSetSurfaceSize", "A:qkntInitialize",
                             "OnInitialize", "A:qkntInitializeSurface", "OnInitializeSurface", "A:qkntRestore",
                             "OnRestoreSurface"}));
  Draw->Finalize();
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalizeSurface", "A:qkntFinalizeSurface", "OnFinalize", "A:qkntFinalize"}));
  // Finalising twice is allowed and the second call is silent, so callers need not check
  // Initialized first.
  Draw->Finalize();
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(QKDrawTest, ListenersHearLastRegisteredFirstAndLateOnesCatchUp) {
  Listen("A");
  Listen("B");
  TakeLog();
  Draw->Initialize();
  const TLog log = TakeLog();
  // Entry 0 is the event; entries 1 to 4 are two notices with two listeners each. The end of the
  // range is exclusive, hence 5.
  const TLog notices(log.begin() + 1, log.begin() + 5);  // after OnInitializing
  EXPECT_EQ(notices, (TLog{"B:qkntInitializing", "A:qkntInitializing", "B:qkntSetSurfaceSize", "A:qkntSetSurfaceSize"}));

  // Only the newcomer is called, neither A and B nor the events. It gets the notices it needs to
  // reach the current state, without qkntInitializing, whose moment has passed.
  TDrawListener* late = Listen("C");
  EXPECT_EQ(TakeLog(), (TLog{"C:qkntSetSurfaceSize", "C:qkntInitialize", "C:qkntInitializeSurface", "C:qkntRestore"}));
  // Leaving an initialised display brings the closing notices, so the listener can free what it
  // made from the display's objects.
  Draw->UnRegisterNotifyEvent(late->Event());
  EXPECT_EQ(TakeLog(), (TLog{"C:qkntFinalizeSurface", "C:qkntFinalize"}));
  Draw->UnRegisterNotifyEvent(late->Event());  // not registered: nothing
  EXPECT_TRUE(TakeLog().empty());

  // Registering A again: it leaves, comes back up to date and is now the last registered.
  Draw->RegisterNotifyEvent(Listeners[0]->Event());
  EXPECT_EQ(TakeLog(), (TLog{"A:qkntFinalizeSurface", "A:qkntFinalize", "A:qkntSetSurfaceSize", "A:qkntInitialize",
                             "A:qkntInitializeSurface", "A:qkntRestore"}));
  // A now comes before B, since the calling order follows the latest registration. The event still
  // comes last.
  Draw->Restore();
  EXPECT_EQ(TakeLog(), (TLog{"A:qkntRestore", "B:qkntRestore", "OnRestoreSurface"}));
}

TEST_F(QKDrawTest, AListenerRegisteredDuringInitialisingGetsItsRestoreWithTheOthers) {
  TDrawListener* a = Listen("A");
  // L joins in the middle of the qkntInitialize round. It catches up with the size and
  // qkntInitialize at once, and that round does not call it again. The surface and restore notices
  // are still ahead, so L gets them once each in the normal rounds, before A because it registered
  // later.
  a->Action = [this](TCustomQKDraw*, TQKDrawNotifyType type) {
    if (type == qkntInitialize) Listen("L");
  };
  TakeLog();
  Draw->Initialize();
  EXPECT_EQ(TakeLog(), (TLog{"OnInitializing", "A:qkntInitializing", "A:qkntSetSurfaceSize", "A:qkntInitialize",
                             "L:qkntSetSurfaceSize", "L:qkntInitialize", "OnInitialize", "L:qkntInitializeSurface",
                             "A:qkntInitializeSurface", "OnInitializeSurface", "L:qkntRestore", "A:qkntRestore",
                             "OnRestoreSurface"}));
}

// A listener may unregister itself or others while a notice goes round:
// every listener still registered is called once, a removed one never.
TEST_F(QKDrawTest, UnregisteringDuringANoticeSkipsNobodyAndCallsNoFreedListener) {
  // Indices follow registration, but notices run backwards: C, B, A. In the second row C (2) is
  // heard first and removes and frees B (1) before its turn, which leaves C and A. In the third
  // row B removes C, which has already been called, so all three names appear.
  struct TCase {
    const char* Name;
    int Remover;  // the listener (0 = A, first registered) that acts on qkntRestore
    int Removed;
    bool FreeIt;
    TLog Expected;
  } cases[] = {
      {"itself", 1, 1, false, {"C:qkntRestore", "B:qkntRestore", "A:qkntRestore"}},
      {"one not yet called", 2, 1, true, {"C:qkntRestore", "A:qkntRestore"}},
      {"one already called", 1, 2, true, {"C:qkntRestore", "B:qkntRestore", "A:qkntRestore"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Listeners.clear();
    // Clearing Listeners frees those of the previous round, which is allowed only because the end
    // of the loop has unregistered them.
    std::vector<TDrawListener*> l = {Listen("A"), Listen("B"), Listen("C")};
    Draw->Initialize();
    TDrawListener* removed = l[c.Removed];
    const bool freeIt = c.FreeIt;
    // The listener is unregistered before it is freed, since unregistering still calls it with the
    // closing notices. The row where a listener removes itself does not free it, because its own
    // Action is running at that moment.
    l[c.Remover]->Action = [&, removed, freeIt](TCustomQKDraw* sender, TQKDrawNotifyType type) {
      if (type != qkntRestore) return;
      sender->UnRegisterNotifyEvent(removed->Event());
      if (freeIt) {
        for (auto& owned : Listeners) {
          // Resetting the slot instead of erasing it leaves the vector's size alone while the loop
          // walks over it.
          if (owned.get() == removed) owned.reset();
        }
      }
    };
    TakeLog();
    Draw->Restore();
    TLog log = TakeLog();
    // Unregistering from an initialised display also logs qkntFinalizeSurface and qkntFinalize for
    // the removed listener, and the event logs OnRestoreSurface. Those are dropped so that only
    // the restore round is compared.
    std::erase_if(log, [](const std::string& s) { return !s.ends_with("qkntRestore"); });
    EXPECT_EQ(log, c.Expected);
    // The action holds a pointer to a listener that may be freed by now, so it must not run again.
    // The remover itself is still alive in every row.
    l[c.Remover]->Action = nullptr;
    Draw->Finalize();
    // The removed pointer may dangle, so it is only compared and never followed; that listener is
    // already unregistered.
    for (TDrawListener* listener : l) {
      if (listener != removed) Draw->UnRegisterNotifyEvent(listener->Event());
    }
  }
}

// ---------------------------------------------------------------------------
// Failures while initialising.

TEST_F(QKDrawTest, WithoutAFormInitializeFailsAndBuildsNothing) {
  // Form owns this control, but no parent is set. Ownership alone does not give it a form to
  // display on.
  TQKDraw* loose = New<TQKDraw>(Form);
  EXPECT_EQ(MessageOf<EQKDrawError>([&] { loose->Initialize(); }), SNoForm);
  EXPECT_FALSE(loose->Initialized());
  EXPECT_TRUE(ComLiveObjects().empty());
}

// Whatever raises, from the DirectDraw objects or from a listener or event
// after the display was marked initialised, the control finalises: no
// object is left and the control is not initialised, and a later
// Initialize works.
TEST_F(QKDrawTest, AFailureInAnyStepLeavesNothingMade) {
  // Each row uses either Failing or Raiser, never both. The rows with Raiser expect the plain text
  // \"raised\", which shows that the listener's exception comes out unchanged, while the injected
  // failures come out as the control's own messages.
  struct TCase {
    const char* Name;
    TQKDrawOptions Options;
    const char* Failing;  // injected into this call, 100 times
    const char* Raiser;   // or a notice or event that raises
    std::string Message;
  } cases[] = {
      {"DirectDraw", {}, "DirectDrawCreate", "", "DirectDraw cannot be initialized"},
      {"DirectDraw 7", {doDirectX7Mode}, "DirectDrawCreateEx", "", "DirectDraw cannot be initialized"},
      {"primary", {}, "IDirectDraw::CreateSurface", "", "Primary Surface cannot be made"},
      {"clipper", {}, "IDirectDraw::CreateClipper", "", "Clipper cannot be made"},
      {"display mode", {doFullScreen}, "IDirectDraw::SetDisplayMode", "", "Display mode cannot be changed (640x480 8bit)"},
      {"3D device", {do3D, doDirectX7Mode}, "IDirect3D::CreateDevice", "", "IDirect3DDevice7 cannot be made"},
      {"retained mode", {do3D, doRetainedMode}, "Direct3DRMCreate", "", "Direct3D RetainedMode cannot be initialized"},
      {"OnInitializing", {}, "", "OnInitializing", "raised"},
      {"qkntInitializing", {}, "", "A:qkntInitializing", "raised"},
      {"qkntInitialize", {}, "", "A:qkntInitialize", "raised"},
      {"OnInitialize", {}, "", "OnInitialize", "raised"},
      {"OnInitializeSurface", {}, "", "OnInitializeSurface", "raised"},
      {"qkntRestore", {}, "", "A:qkntRestore", "raised"},
      {"OnRestoreSurface", {}, "", "OnRestoreSurface", "raised"},
  };
  TDrawListener* a = Listen("A");
  std::string raiser;
  auto raise = [&](const std::string& what) {
    if (what == raiser) throw EQKDrawError("raised");
  };
  // The \"A:\" prefix spells notices as the log does, so one raiser string can name either a
  // listener's notice or an event.
  a->Action = [&](TCustomQKDraw*, TQKDrawNotifyType type) {
    raise("A:" + std::string(EnumInfo<TQKDrawNotifyType>().NameOf(type)));
  };
  Events->Action = raise;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Draw->SetOptions(c.Options);
    raiser = c.Raiser;
    // The count is high so that a second attempt within the same Initialize fails as well. The
    // injection is cleared before the retry below, which has to succeed.
    if (*c.Failing) InjectFailure(c.Failing, DDERR_GENERIC, 100);
    EXPECT_EQ(MessageOf<Exception>([&] { Draw->Initialize(); }), c.Message);
    ClearInjectedFailures();
    ExpectNothingMade();
    raiser.clear();
    // Retrying with the same options shows that the failed attempt left no state behind that
    // blocks a new one.
    Draw->Initialize();
    EXPECT_TRUE(Draw->Initialized());
    Draw->Finalize();
  }
  // The back surface, too large for either memory.
  Draw->SetAutoSize(false);
  // Automatic sizing has to be off first, or the surface would follow the control's size and the
  // width of 20000 would not hold.
  Draw->SetSize(20000, 10);
  EXPECT_EQ(MessageOf<EQKDrawError>([&] { Draw->Initialize(); }), "Surface cannot be made");
  ExpectNothingMade();
}

// ---------------------------------------------------------------------------
// Failures while finalising: the surfaces go whatever raises, so every
// listener and event hears every notice, and the first exception passes on
// afterwards.

// A listener that keeps a surface from qkntInitialize to qkntFinalize, as an
// image list does, freeing the one it still holds before it makes another.
class QKDrawFinalizeTest : public QKDrawFixture {
protected:
  // A fatal assertion in the base SetUp only returns from that function, so without this check the
  // code below could use a control that was never made.
  void SetUp() override {
    QKDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    Keeper = Listen("K");
    // Kept lives between the two notices. If qkntFinalize were skipped, the surface would outlast
    // its DirectDraw object and the next qkntInitialize would free it too late.
    Keeper->Action = [this](TCustomQKDraw* draw, TQKDrawNotifyType type) {
      if (type == qkntInitialize) {
        Free(Kept);
        Kept = New<TDirectDrawSurface>(draw->DDraw());
        Kept->SetSize(4, 4);
      }
      // Setting the pointer to null matters as much as freeing: the Free at the next
      // qkntInitialize would otherwise act on a surface already gone.
      if (type == qkntFinalize) FreeAndNil(Kept);
    };
    // Because A is called before K, a notice that raises in A has not reached K yet. K's entry in
    // the log then proves that the round went on.
    Raiser = Listen("A");  // registered last: heard first
    Raiser->Action = [this](TCustomQKDraw*, TQKDrawNotifyType type) {
      RaiseIfNamed("A:" + std::string(EnumInfo<TQKDrawNotifyType>().NameOf(type)));
    };
    Events->Action = [this](const std::string& what) { RaiseIfNamed(what); };
    // Raising is still empty here, so initialising succeeds, and each test begins with a live
    // display, a kept surface and an empty log.
    Draw->Initialize();
    TakeLog();
  }
  // Raises an exception whose message names the notice or event.
  void RaiseIfNamed(const std::string& what) {
    if (std::find(Raising.begin(), Raising.end(), what) != Raising.end()) throw EQKDrawError(what);
  }

  TDrawListener* Keeper = nullptr;
  TDrawListener* Raiser = nullptr;
  // Made and freed by Keeper's action; null whenever the display is finalised.
  TDirectDrawSurface* Kept = nullptr;
  // Log names that raise when they come up; several may be listed to make more than one step fail
  // in a single call.
  std::vector<std::string> Raising;
};

TEST_F(QKDrawFinalizeTest, EveryListenerAndEventHearsFinalizeWhateverRaises) {
  // Names are listed in the order the notices occur. In the last row three steps raise, but only
  // \"A:qkntFinalizeSurface\", the earliest, reaches the caller.
  const struct {
    std::vector<std::string> Raising;  // the first one is the exception that passes on
  } cases[] = {{{"OnFinalizeSurface"}},
               {{"A:qkntFinalizeSurface"}},
               {{"OnFinalize"}},
               {{"A:qkntFinalize"}},
               {{"A:qkntFinalizeSurface", "OnFinalize", "A:qkntFinalize"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Raising.front());
    Raising = c.Raising;
    EXPECT_EQ(MessageOf<EQKDrawError>([&] { Draw->Finalize(); }), c.Raising.front());
    // The same full log is expected for every row: an exception changes neither the order nor who
    // is called, and a step is logged before it raises.
    EXPECT_EQ(TakeLog(), (TLog{"OnFinalizeSurface", "A:qkntFinalizeSurface", "K:qkntFinalizeSurface", "OnFinalize",
                               "A:qkntFinalize", "K:qkntFinalize"}));
    EXPECT_EQ(Kept, nullptr);
    EXPECT_FALSE(Draw->Initialized());
    EXPECT_TRUE(ComLiveObjects().empty());
    // The keeper has nothing left to free twice.
    Raising.clear();
    // The next row needs an initialised display again, and the assertion below makes sure K really
    // holds a surface for it to free.
    Draw->Initialize();
    ASSERT_NE(Kept, nullptr);
    TakeLog();
  }
}

TEST_F(QKDrawFinalizeTest, AListenerThatRaisesWhileUnregisteringStillHearsQkntFinalize) {
  // The capture copies the old action before the assignment replaces it, so the new one wraps it.
  // Only qkntFinalizeSurface raises; qkntFinalize still reaches the old action and frees the
  // surface.
  Keeper->Action = [keep = Keeper->Action](TCustomQKDraw* draw, TQKDrawNotifyType type) {
    if (type == qkntFinalizeSurface) throw EQKDrawError("raised");
    keep(draw, type);
  };
  EXPECT_EQ(MessageOf<EQKDrawError>([&] { Draw->UnRegisterNotifyEvent(Keeper->Event()); }), "raised");
  EXPECT_EQ(TakeLog(), (TLog{"K:qkntFinalizeSurface", "K:qkntFinalize"}));
  EXPECT_EQ(Kept, nullptr);
  Draw->Restore();
  EXPECT_EQ(TakeLog(), (TLog{"A:qkntRestore", "OnRestoreSurface"}));  // it is gone
}

// A failed Initialize finalises and passes its own failure on, not what
// finalising raised.
TEST_F(QKDrawFinalizeTest, AFailedInitializePassesItsOwnFailureOn) {
  // SetUp left the display initialised, so it is finalised while nothing raises yet. After that A
  // raises twice within one Initialize: first in qkntInitialize, then in the cleanup that follows.
  Draw->Finalize();
  Raising = {"A:qkntInitialize", "A:qkntFinalize"};
  TakeLog();
  EXPECT_EQ(MessageOf<EQKDrawError>([&] { Draw->Initialize(); }), "A:qkntInitialize");
  const TLog log = TakeLog();
  // K is called after A, so its qkntFinalize shows that the cleanup round continued past A's
  // second exception.
  EXPECT_NE(std::find(log.begin(), log.end(), "K:qkntFinalize"), log.end());
  EXPECT_EQ(Kept, nullptr);
  EXPECT_FALSE(Draw->Initialized());
  EXPECT_TRUE(ComLiveObjects().empty());
}

// Freeing the control completes, the control leaves its form, and the
// exception goes to the application as a handler's does.
TEST_F(QKDrawFinalizeTest, FreeingTheControlCompletesWhatARaisingListenerInterrupted) {
  // Two steps raise during destruction. The counts are taken now, as the control is gone by the
  // time they are compared.
  Raising = {"A:qkntFinalize", "A:qkntDestroying"};
  const std::size_t boxes = HeadlessHost().MessageBoxes().size();
  const std::int32_t components = Form->ComponentCount(), controls = Form->ControlCount();
  // The control is destroyed here, so the fixture's pointer is cleared rather than left dangling.
  Free(Draw);
  Draw = nullptr;
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalizeSurface", "A:qkntFinalizeSurface", "K:qkntFinalizeSurface", "OnFinalize",
                             "A:qkntFinalize", "K:qkntFinalize", "A:qkntDestroying", "K:qkntDestroying"}));
  EXPECT_EQ(Kept, nullptr);
  // The form loses the control twice over: as owner from its components and as parent from its
  // controls.
  EXPECT_EQ(Form->ComponentCount(), components - 1);
  EXPECT_EQ(Form->ControlCount(), controls - 1);
  // One box for two exceptions: only the first is shown. The assertion also guards the call to
  // back() below.
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), boxes + 1);
  // The application adds the full stop to the message when it shows an exception.
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Text, "A:qkntFinalize.");
  EXPECT_TRUE(ComLiveObjects().empty());
}

// ---------------------------------------------------------------------------
// The form's messages.

TEST_F(QKDrawTest, TheFormsFirstShowingInitialisesOnce) {
  // CreateNew makes the form without loading a form resource, which this plain form does not have.
  TForm* form = New<TForm>(Application, CreateNew);
  form->SetBounds(0, 0, 200, 100);
  TQKDraw* draw = New<TQKDraw>(form);
  draw->SetParent(form);
  EXPECT_FALSE(draw->Initialized());
  form->Show();
  EXPECT_TRUE(draw->Initialized());
  // Finalising by hand before a second showing separates \"initialise on the first showing\" from
  // \"initialise whenever shown\". After this only an explicit Initialize brings the display back.
  draw->Finalize();
  form->Hide();
  form->Show();
  EXPECT_FALSE(draw->Initialized());  // the first call is remembered
  draw->Initialize();
  Free(form);  // its window's destruction finalises first
  EXPECT_TRUE(ComLiveObjects().empty());
}

TEST_F(QKDrawTest, DestroyingTheFormsWindowFinalises) {
  Listen("A");
  Draw->Initialize();
  TakeLog();
  // Only the window goes, not the form object or the control, so Draw can still be asked for its
  // state afterwards.
  DestroyWindow(Form->Handle());
  EXPECT_FALSE(Draw->Initialized());
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalizeSurface", "A:qkntFinalizeSurface", "OnFinalize", "A:qkntFinalize"}));
}

// ---------------------------------------------------------------------------
// Palette animation.

TEST_F(QKDrawTest, PaletteAnimationNeedsAFullScreenModeOfAtMost8Bits) {
  Draw->Initialize();
  EXPECT_FALSE(Draw->CanPaletteAnimation());  // windowed
  // The last row has a suitable depth of 8 bits but a mode that cannot be read, and the answer
  // must then be no.
  struct TCase {
    std::int32_t BitCount;
    bool ModeReadable, Expected;
  } cases[] = {{8, true, true}, {16, true, false}, {32, true, false}, {8, false, false}};
  for (const TCase& c : cases) {
    InitializeFullScreen(c.BitCount);
    // Injected only after initialising, so that it hits the query made by CanPaletteAnimation and
    // not the setting up of the display.
    if (!c.ModeReadable) InjectFailure("IDirectDraw::GetDisplayMode", DDERR_GENERIC, 10);
    EXPECT_EQ(Draw->CanPaletteAnimation(), c.Expected) << c.BitCount << " bits, readable " << c.ModeReadable;
    ClearInjectedFailures();
  }
}

TEST_F(QKDrawTest, UpdatePaletteSetsTheColourTableKeepingTheSystemEntries) {
  InitializeFullScreen(8);
  Draw->ColorTable()[50] = RGBQUAD{0x30, 0x20, 0x10, 0};  // blue, green, red
  // Entry 0 is a system entry. Blue 1, green 2 and red 3 would read back as 0x010203 if it were
  // replaced.
  Draw->ColorTable()[0] = RGBQUAD{1, 2, 3, 0};
  Draw->UpdatePalette();
  EXPECT_EQ(Draw->Palette()->GetEntry(50), 0x40302010u);  // red low, then green, blue, read-only flag
  EXPECT_NE(Draw->Palette()->GetEntry(0) & 0xFFFFFF, 0x010203u);

  // The option takes effect only with a new Initialize. The colour table outlives it, so entry 0
  // still holds the colour set above and now gets through to the palette.
  Draw->SetOptions(Draw->Options() + TQKDrawOptions{doAllowPalette256});
  Draw->Initialize();
  Draw->UpdatePalette();
  EXPECT_EQ(Draw->Palette()->GetEntry(0), 0x40010203u);
}

// ---------------------------------------------------------------------------
// Lost surfaces: the whole cycle, with what the screen shows each time.

TEST_F(QKDrawTest, AnApplicationSwitchLosesTheSurfacesAndTheListenersRefillThem) {
  // Captured by reference, so each stage can choose a new colour. The colour on screen then tells
  // a fresh refill from an old picture.
  std::uint32_t refill = 0x00FF00;
  TDrawListener* painter = Listen("P");
  painter->Action = [&](TCustomQKDraw* draw, TQKDrawNotifyType type) {
    if (type == qkntRestore) draw->Surface()->Fill(refill);
  };
  // Initialising ends with qkntRestore, so the back surface is already painted green before the
  // first Flip.
  InitializeFullScreen(32);
  ASSERT_TRUE(Draw->CanDraw());
  ASSERT_NE(HostState(), nullptr);
  Draw->Flip();
  EXPECT_EQ(HostState()->Pixels.at(0), 0x00FF00u);

  Draw->Surface()->Fill(0x123456);
  Draw->Flip();
  EXPECT_EQ(HostState()->Pixels.at(0), 0x123456u);
  EXPECT_EQ(HostState()->Pixels.at(640 * 480 - 1), 0x123456u);

  // The switch loses the surfaces without any notice from the control; the loss is dealt with at
  // the next call that needs them.
  FHooks->SwitchApplication();
  EXPECT_EQ(Draw->Surface()->GetISurface()->IsLost(), DDERR_SURFACELOST);
  refill = 0x0000FF;
  TakeLog();
  // CanDraw is more than a query: it restores lost surfaces and sends the restore notices before
  // it answers, so drawing code should call it before drawing.
  EXPECT_TRUE(Draw->CanDraw());  // restores; the listener and the event refill
  EXPECT_EQ(TakeLog(), (TLog{"P:qkntRestore", "OnRestoreSurface"}));
  Draw->Flip();
  EXPECT_EQ(HostState()->Pixels.at(0), 0x0000FFu);

  // Restores that fail leave the display quiet until one succeeds.
  FHooks->LoseSurfaces();
  // While restoring fails, CanDraw answers false and Flip returns without raising, so a drawing
  // loop can simply go on calling them.
  FHooks->FailRestores(2);
  EXPECT_FALSE(Draw->CanDraw());
  Draw->Flip();  // nothing
  refill = 0xFF0000;
  FHooks->FailRestores(0);
  // Flip restores by itself: no CanDraw comes before it, yet the screen shows the new refill
  // colour.
  Draw->Flip();
  EXPECT_EQ(HostState()->Pixels.at(0), 0xFF0000u);

  Draw->Finalize();
  EXPECT_FALSE(HostState()->FullScreen);  // the screen is given back
}

TEST_F(QKDrawTest, AWindowedDisplayRestoresWhatAModeChangeLost) {
  TDrawListener* painter = Listen("P");
  painter->Action = [&](TCustomQKDraw* draw, TQKDrawNotifyType type) {
    if (type == qkntRestore) draw->Surface()->Fill(0xABCDEF);
  };
  Draw->Initialize();
  Draw->Flip();
  EXPECT_EQ(Shown(0, 0), 0xABCDEFu);
  Draw->Surface()->Fill(0x102030);
  Draw->Flip();
  // The far corner of the 320 x 240 surface, which shows that the copy to the window reaches the
  // last row and column.
  EXPECT_EQ(Shown(319, 239), 0x102030u);
  FHooks->LoseSurfaces();
  // The fill of 0x102030 was lost with the surface, so this Flip has to restore first and shows
  // the painter's colour again.
  Draw->Flip();
  EXPECT_EQ(Shown(5, 5), 0xABCDEFu);
}

// ---------------------------------------------------------------------------
// Form files.

TEST_F(QKDrawTest, AFormFileSizesTheSurfaceToTheControlWithAutoSize) {
  // Sized leaves AutoSize out and so keeps its default of true: its declared 800 x 600 gives way
  // to the control's 200 x 150, even though the surface size comes later in the text. Fixed turns
  // AutoSize off and keeps 800 x 600.
  const char* text =
      "object F: TForm\n"
      "  Left = 0\n"
      "  Top = 0\n"
      "  object Sized: TQKDraw\n"
      "    Width = 200\n"
      "    Height = 150\n"
      "    SurfaceWidth = 800\n"
      "    SurfaceHeight = 600\n"
      "  end\n"
      "  object Fixed: TQKDraw\n"
      "    Width = 200\n"
      "    Height = 150\n"
      "    AutoSize = False\n"
      "    SurfaceWidth = 800\n"
      "    SurfaceHeight = 600\n"
      "  end\n"
      "end\n";
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  // Converting leaves the stream at its end, so it must be rewound or reading would find no data.
  binary->SetPosition(0);
  TForm* form = New<TForm>(Application, CreateNew);
  binary->ReadComponent(form);
  auto* sized = As<TQKDraw>(form->FindComponent("Sized"));
  auto* fixed = As<TQKDraw>(form->FindComponent("Fixed"));
  ASSERT_TRUE(sized && fixed);
  EXPECT_EQ(sized->SurfaceWidth(), 200);
  EXPECT_EQ(sized->SurfaceHeight(), 150);
  EXPECT_EQ(fixed->SurfaceWidth(), 800);
  EXPECT_EQ(fixed->SurfaceHeight(), 600);
  EXPECT_FALSE(sized->Initialized());  // the form's first showing does that
}

TEST_F(QKDrawTest, AFormFileKeepsTheOptionsAndTheColourAlways) {
  // With automatic sizing off the surface size is a value of its own, set here to the 640 x 480
  // that a new control starts with. That is why SurfaceWidth is missing from the text below.
  Draw->SetAutoSize(false);
  Draw->SetSize(640, 480);
  TOwned<TMemoryStream> written = NewOwned<TMemoryStream>();
  written->WriteComponent(Draw);
  written->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(written.get(), text.get());
  const std::string out = text->DataString();
  // These are the six options of a new control, written out although they were never changed. A
  // form file therefore states them in full and does not depend on the defaults of the control
  // that reads it.
  EXPECT_NE(out.find("Options = [doAllowReboot, doWaitVBlank, doCenter, doDirectX7Mode, doHardware, doSelectDriver]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Color = clBtnFace"), std::string::npos) << out;
  EXPECT_EQ(out.find("SurfaceWidth"), std::string::npos) << out;
  EXPECT_NE(out.find("Display.FixedBitCount = True"), std::string::npos) << out;
}

}  // namespace

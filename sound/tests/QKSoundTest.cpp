// The sound component on a form and the sound engine, over the DirectSound
// stand-in loaded by name, on the headless host and the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"

namespace {

std::string NameOf(TQKSoundNotifyType type) { return std::string(EnumInfo<TQKSoundNotifyType>().NameOf(type)); }

// A listener that logs "<name>:<notice>" and then runs its action, if any.
class TSoundListener : public TObject {
  QK_CLASS(TSoundListener, TObject)
public:
  TSoundListener(std::string name, std::vector<std::string>& log) : FName(std::move(name)), FLog(log) {}
  TQKSoundNotifyEvent Event() { return Method<&TSoundListener::Notify>(this); }
  std::function<void(TCustomQKSound*, TQKSoundNotifyType)> Action;

protected:
  ~TSoundListener() override = default;

private:
  void Notify(TCustomQKSound* sender, TQKSoundNotifyType type) {
    FLog.push_back(FName + ":" + NameOf(type));
    if (Action) Action(sender, type);
  }
  std::string FName;
  std::vector<std::string>& FLog;
};

// Handlers of the four events that log their names; Action runs after the log.
class TSoundEvents : public TObject {
  QK_CLASS(TSoundEvents, TObject)
public:
  explicit TSoundEvents(std::vector<std::string>& log) : FLog(log) {}
  void Attach(TCustomQKSound* sound) {
    sound->OnFinalize = Method<&TSoundEvents::Finalize>(this);
    sound->OnInitialize = Method<&TSoundEvents::Initialize>(this);
    sound->OnInitializing = Method<&TSoundEvents::Initializing>(this);
    sound->OnRestore = Method<&TSoundEvents::Restore>(this);
  }
  std::function<void(const std::string&)> Action;

protected:
  ~TSoundEvents() override = default;

private:
  void Log(const char* name) {
    FLog.push_back(name);
    if (Action) Action(name);
  }
  void Finalize(TObject*) { Log("OnFinalize"); }
  void Initialize(TObject*) { Log("OnInitialize"); }
  void Initializing(TObject*) { Log("OnInitializing"); }
  void Restore(TObject*) { Log("OnRestore"); }
  std::vector<std::string>& FLog;
};

// A form with a sound component that is not initialised yet; every test
// ends with no DirectSound object alive.
class QKSoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKSoundsUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    Form = New<TForm>(Application, CreateNew);
    Sound = New<TQKSound>(Form);
    Events = NewOwned<TSoundEvents>(Log);
    Events->Attach(Sound);
  }
  void TearDown() override {
    for (auto& listener : Listeners) {
      if (listener) listener->Action = nullptr;
    }
    if (Events) Events->Action = nullptr;
    ClearInjectedFailures();
    FUnits.reset();  // frees the forms, then the driver lists and the libraries
    Listeners.clear();
    Events.reset();
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  TSoundListener* Listen(std::string name) {
    Listeners.push_back(NewOwned<TSoundListener>(std::move(name), Log));
    Sound->RegisterNotifyEvent(Listeners.back()->Event());
    return Listeners.back().get();
  }
  std::vector<std::string> TakeLog() { return std::exchange(Log, {}); }

  // The flags the stand-in was given for a buffer made on the component's device.
  DWORD FlagsOfNewBuffer() {
    TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(Sound->DSound());
    WAVEFORMATEX format;
    MakePCMWaveFormatEx(format, 22050, 8, 1);
    buffer->SetSize(&format, 100);
    TQkDSoundTestBuffer seen{};
    EXPECT_TRUE(FHooks->Inspect(TDirectSoundBuffer::IDSBuffer(buffer.get()), seen));
    return seen.Flags;
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  TForm* Form = nullptr;
  TQKSound* Sound = nullptr;
  std::vector<std::string> Log;
  std::vector<TOwned<TSoundListener>> Listeners;
  TOwned<TSoundEvents> Events;
};

using TLog = std::vector<std::string>;

TEST_F(QKSoundTest, NoticesGoLastListenerFirstThroughTheLifecycle) {
  Listen("A");
  Listen("B");
  EXPECT_EQ(TakeLog(), TLog{});  // nothing while not initialised
  Sound->Finalize();
  EXPECT_EQ(TakeLog(), TLog{});

  Sound->Initialize();
  EXPECT_EQ(TakeLog(), (TLog{"B:dsntInitializing", "A:dsntInitializing", "OnInitializing", "B:dsntInitialize",
                             "A:dsntInitialize", "OnInitialize", "B:dsntRestore", "A:dsntRestore", "OnRestore"}));
  ASSERT_TRUE(Sound->Initialized());
  ASSERT_NE(Sound->DSound(), nullptr);
  EXPECT_TRUE(Sound->Primary()->Caps().dwFlags & DSBCAPS_PRIMARYBUFFER);

  Sound->Restore();
  EXPECT_EQ(TakeLog(), (TLog{"B:dsntRestore", "A:dsntRestore", "OnRestore"}));

  // Initialising again finalises first.
  Sound->Initialize();
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalize", "B:dsntFinalize", "A:dsntFinalize", "B:dsntInitializing",
                             "A:dsntInitializing", "OnInitializing", "B:dsntInitialize", "A:dsntInitialize",
                             "OnInitialize", "B:dsntRestore", "A:dsntRestore", "OnRestore"}));

  Sound->Finalize();
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalize", "B:dsntFinalize", "A:dsntFinalize"}));
  EXPECT_FALSE(Sound->Initialized());
  EXPECT_EQ(Sound->DSound(), nullptr);
  EXPECT_EQ(Sound->Primary(), nullptr);
  Sound->Restore();
  Sound->Finalize();
  EXPECT_EQ(TakeLog(), TLog{});

  Sound->Initialize();
  TakeLog();
  Free(Sound);  // finalises, then says it is going
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalize", "B:dsntFinalize", "A:dsntFinalize", "B:dsntDestroying",
                             "A:dsntDestroying"}));
}

TEST_F(QKSoundTest, RegisteringBringsAListenerUpToDate) {
  Sound->Initialize();
  TakeLog();
  TSoundListener* a = Listen("A");
  EXPECT_EQ(TakeLog(), (TLog{"A:dsntInitialize", "A:dsntRestore"}));
  Sound->RegisterNotifyEvent(a->Event());  // listed once: taken out, then in again
  EXPECT_EQ(TakeLog(), (TLog{"A:dsntFinalize", "A:dsntInitialize", "A:dsntRestore"}));
  Sound->Restore();
  EXPECT_EQ(TakeLog(), (TLog{"A:dsntRestore", "OnRestore"}));
  Sound->UnRegisterNotifyEvent(a->Event());
  Sound->UnRegisterNotifyEvent(a->Event());  // no longer listed: ignored
  EXPECT_EQ(TakeLog(), (TLog{"A:dsntFinalize"}));
  Sound->Finalize();
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalize"}));
  Sound->RegisterNotifyEvent(a->Event());
  Sound->UnRegisterNotifyEvent(a->Event());
  EXPECT_EQ(TakeLog(), TLog{});  // not initialised: nothing to tell
}

// Each listener registered when a notice starts is called while it is still
// registered at its turn; one taken out (and freed) before its turn is not.
TEST_F(QKSoundTest, ListenersMayUnregisterThemselvesAndOthersDuringANotice) {
  TSoundListener* a = Listen("A");
  Listen("B");
  TSoundListener* c = Listen("C");
  TSoundListener* d = Listen("D");
  d->Action = [&](TCustomQKSound* sender, TQKSoundNotifyType type) {
    if (type == dsntInitializing) sender->UnRegisterNotifyEvent(d->Event());
  };
  c->Action = [&](TCustomQKSound* sender, TQKSoundNotifyType type) {
    if (type == dsntInitialize) {
      sender->UnRegisterNotifyEvent(Listeners[1]->Event());
      Listeners[1].reset();  // B is freed: a call to it would touch freed memory
    }
    if (type == dsntDestroying) sender->UnRegisterNotifyEvent(c->Event());
  };
  a->Action = [&](TCustomQKSound* sender, TQKSoundNotifyType type) {
    if (type == dsntRestore) sender->UnRegisterNotifyEvent(c->Event());  // already called
  };
  Sound->Initialize();
  EXPECT_EQ(TakeLog(), (TLog{"D:dsntInitializing", "C:dsntInitializing", "B:dsntInitializing", "A:dsntInitializing",
                             "OnInitializing", "C:dsntInitialize", "B:dsntFinalize", "A:dsntInitialize",
                             "OnInitialize", "C:dsntRestore", "A:dsntRestore", "C:dsntFinalize", "OnRestore"}));
  Sound->Finalize();
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalize", "A:dsntFinalize"}));
  Sound->RegisterNotifyEvent(c->Event());
  Free(Sound);
  EXPECT_EQ(TakeLog(), (TLog{"C:dsntDestroying", "A:dsntDestroying"}));
}

TEST_F(QKSoundTest, FailuresBeforeTheDeviceOpensFinaliseAndPassOn) {
  Listen("A");
  // No form among the owners: nothing is sent.
  TComponent* loose = New<TComponent>(nullptr);
  TQKSound* formless = New<TQKSound>(loose);
  EXPECT_EQ(MessageOf<EQKSoundError>([&] { formless->Initialize(); }), "Form not found");
  Free(loose);

  struct TCase {
    const char* call;
    const char* message;
  };
  for (const TCase& c : {TCase{"DirectSoundCreate", "DirectSound cannot be initialized: DSERR_NODRIVER"},
                         TCase{"IDirectSound::CreateSoundBuffer", "Primary Buffer cannot be made"}}) {
    InjectFailure(c.call, DSERR_NODRIVER);
    EXPECT_EQ(MessageOf<Exception>([&] { Sound->Initialize(); }), c.message) << c.call;
    EXPECT_EQ(TakeLog(), (TLog{"A:dsntInitializing", "OnInitializing", "A:dsntFinalize"})) << c.call;
    EXPECT_FALSE(Sound->Initialized());
    EXPECT_EQ(Sound->DSound(), nullptr);
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
  }
  EXPECT_THROW(
      {
        InjectFailure("DirectSoundCreate", DSERR_NODRIVER);
        Sound->Initialize();
      },
      EDirectSoundError);
  EXPECT_THROW(
      {
        InjectFailure("IDirectSound::CreateSoundBuffer", DSERR_NODRIVER);
        Sound->Initialize();
      },
      EQKSoundError);
}

TEST_F(QKSoundTest, TheDriverIsACopyTakenAtTheNextInitialize) {
  TDirectXDrivers* drivers = TCustomQKSound::Drivers();
  ASSERT_GT(drivers->Count(), 1);  // the primary driver (no GUID), then the devices
  TDirectXDriver* device = drivers->GetDriver(drivers->Count() - 1);
  ASSERT_NE(device->GUID(), nullptr);
  GUID wanted = *device->GUID();
  Sound->SetDriver(&wanted);
  EXPECT_NE(Sound->Driver(), &wanted);
  wanted.Data1 ^= 0xFFFFFFFFu;  // the component kept the GUID as given
  ASSERT_NE(Sound->Driver(), nullptr);
  EXPECT_NE(Sound->Driver()->Data1, wanted.Data1);
  Sound->Initialize();
  EXPECT_TRUE(Sound->Initialized());

  Sound->SetDriver(&wanted);  // no such driver: taken at the next Initialize
  EXPECT_TRUE(Sound->Initialized());
  EXPECT_THROW(Sound->Initialize(), EDirectSoundError);
  Sound->SetDriver(nullptr);
  EXPECT_EQ(Sound->Driver(), nullptr);
  Sound->Initialize();
  EXPECT_TRUE(Sound->Initialized());
}

TEST_F(QKSoundTest, AnEventThatRaisesAfterTheDeviceOpensLeavesItOpen) {
  Events->Action = [](const std::string& name) {
    if (name == "OnInitialize") throw EQKSoundError("listener failed");
  };
  EXPECT_THROW(Sound->Initialize(), EQKSoundError);
  EXPECT_TRUE(Sound->Initialized());
  EXPECT_EQ(TakeLog(), (TLog{"OnInitializing", "OnInitialize"}));
  Events->Action = nullptr;
  Sound->Finalize();
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalize"}));
}

// ---------------------------------------------------------------------------
// Failures while finalising: the device goes whatever raises, so every
// listener and event hears every notice, and the first exception passes on
// afterwards.

// A listener that keeps a buffer from dsntInitialize to dsntFinalize, as a
// wave list does, freeing the one it still holds before it makes another.
// The buffer has no owner but the device, so one kept past the device's end
// is freed memory.
class QKSoundFinalizeTest : public QKSoundTest {
protected:
  void SetUp() override {
    QKSoundTest::SetUp();
    if (HasFatalFailure()) return;
    Keeper = Listen("K");
    Keeper->Action = [this](TCustomQKSound* sound, TQKSoundNotifyType type) {
      if (type == dsntInitialize) {
        Free(Kept);
        Kept = New<TDirectSoundBuffer>(sound->DSound());
        WAVEFORMATEX format;
        MakePCMWaveFormatEx(format, 22050, 8, 1);
        Kept->SetSize(&format, 100);
      }
      if (type == dsntFinalize) FreeAndNil(Kept);
    };
    Raiser = Listen("A");  // registered last: heard first
    Raiser->Action = [this](TCustomQKSound*, TQKSoundNotifyType type) { RaiseIfNamed("A:" + NameOf(type)); };
    Events->Action = [this](const std::string& what) { RaiseIfNamed(what); };
    Sound->Initialize();
    TakeLog();
  }
  // Raises an exception whose message names the notice or event.
  void RaiseIfNamed(const std::string& what) {
    if (std::find(Raising.begin(), Raising.end(), what) != Raising.end()) throw EQKSoundError(what);
  }

  TSoundListener* Keeper = nullptr;
  TSoundListener* Raiser = nullptr;
  TDirectSoundBuffer* Kept = nullptr;
  std::vector<std::string> Raising;
};

TEST_F(QKSoundFinalizeTest, EveryListenerAndEventHearsFinalizeWhateverRaises) {
  const struct {
    std::vector<std::string> Raising;  // the first one is the exception that passes on
  } cases[] = {{{"OnFinalize"}}, {{"A:dsntFinalize"}}, {{"OnFinalize", "A:dsntFinalize"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Raising.front());
    Raising = c.Raising;
    EXPECT_EQ(MessageOf<EQKSoundError>([&] { Sound->Finalize(); }), c.Raising.front());
    EXPECT_EQ(TakeLog(), (TLog{"OnFinalize", "A:dsntFinalize", "K:dsntFinalize"}));
    EXPECT_EQ(Kept, nullptr);
    EXPECT_FALSE(Sound->Initialized());
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
    // The keeper has nothing left to free twice.
    Raising.clear();
    Sound->Initialize();
    ASSERT_NE(Kept, nullptr);
    TakeLog();
  }
}

// A failed Initialize finalises and passes its own failure on, not what
// finalising raised.
TEST_F(QKSoundFinalizeTest, AFailedInitializePassesItsOwnFailureOn) {
  Sound->Finalize();
  Raising = {"A:dsntFinalize"};
  TakeLog();
  InjectFailure("DirectSoundCreate", DSERR_NODRIVER);
  EXPECT_EQ(MessageOf<Exception>([&] { Sound->Initialize(); }), "DirectSound cannot be initialized: DSERR_NODRIVER");
  EXPECT_EQ(TakeLog(),
            (TLog{"A:dsntInitializing", "K:dsntInitializing", "OnInitializing", "A:dsntFinalize", "K:dsntFinalize"}));
  EXPECT_EQ(Kept, nullptr);
  EXPECT_FALSE(Sound->Initialized());
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
}

// Freeing the component completes, the component leaves its form, and the
// exception goes to the application as a handler's does.
TEST_F(QKSoundFinalizeTest, FreeingTheComponentCompletesWhatARaisingListenerInterrupted) {
  Raising = {"A:dsntFinalize", "A:dsntDestroying"};
  const std::size_t boxes = HeadlessHost().MessageBoxes().size();
  const std::int32_t components = Form->ComponentCount();
  Free(Sound);
  Sound = nullptr;
  EXPECT_EQ(TakeLog(),
            (TLog{"OnFinalize", "A:dsntFinalize", "K:dsntFinalize", "A:dsntDestroying", "K:dsntDestroying"}));
  EXPECT_EQ(Kept, nullptr);
  EXPECT_EQ(Form->ComponentCount(), components - 1);
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), boxes + 1);
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Text, "A:dsntFinalize.");
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
}

TEST_F(QKSoundTest, OptionsSetTheFocusAtOnceAndTheLevelAtTheNextInitialize) {
  Sound->SetOptions({soStickyFocus});
  EXPECT_EQ(Sound->NowOptions(), TQKSoundOptions{soStickyFocus});
  Sound->Initialize();
  EXPECT_TRUE(FlagsOfNewBuffer() & DSBCAPS_STICKYFOCUS);
  // The normal level: what needs the priority level is refused.
  EXPECT_EQ(Sound->DSound()->ISound()->Compact(), DSERR_PRIOLEVELNEEDED);

  Sound->SetOptions({soGlobalFocus, soExclusive});
  EXPECT_EQ(Sound->NowOptions(), TQKSoundOptions{soGlobalFocus});
  const DWORD flags = FlagsOfNewBuffer();
  EXPECT_TRUE(flags & DSBCAPS_GLOBALFOCUS);
  EXPECT_FALSE(flags & DSBCAPS_STICKYFOCUS);
  EXPECT_EQ(Sound->DSound()->ISound()->Compact(), DSERR_PRIOLEVELNEEDED);

  Sound->Finalize();
  EXPECT_EQ(Sound->NowOptions(), Sound->Options());
  Sound->Initialize();
  EXPECT_EQ(Sound->NowOptions(), (TQKSoundOptions{soGlobalFocus, soExclusive}));
  EXPECT_EQ(Sound->DSound()->ISound()->Compact(), DS_OK);  // exclusive
}

TEST_F(QKSoundTest, TheFormsNewWindowGetsTheCooperativeLevelAgain) {
  Sound->Initialize();
  ASSERT_EQ(Sound->DSound()->QKResult(), DS_OK);
  InjectFailure("IDirectSound::SetCooperativeLevel", DSERR_INVALIDPARAM);
  Form->RecreateWnd();
  Form->HandleNeeded();
  EXPECT_EQ(Sound->DSound()->QKResult(), DSERR_INVALIDPARAM);
  // Once more: the hook made on the new window still follows the form.
  InjectFailure("IDirectSound::SetCooperativeLevel", DSERR_GENERIC);
  Form->RecreateWnd();
  Form->HandleNeeded();
  EXPECT_EQ(Sound->DSound()->QKResult(), DSERR_GENERIC);
  Sound->Finalize();
  Form->RecreateWnd();  // unhooked: nothing left to call
  Form->HandleNeeded();
}

TEST_F(QKSoundTest, ALostBufferRestoresThroughTheComponentOnce) {
  TSoundListener* a = Listen("A");
  Sound->Initialize();
  WAVEFORMATEX format;
  MakePCMWaveFormatEx(format, 22050, 8, 1);
  std::vector<TOwned<TDirectSoundBuffer>> buffers;
  for (int i = 0; i < 2; ++i) {
    buffers.push_back(NewOwned<TDirectSoundBuffer>(Sound->DSound()));
    buffers.back()->SetSize(&format, 100);
  }
  a->Action = [&](TCustomQKSound*, TQKSoundNotifyType type) {
    if (type != dsntRestore) return;
    for (auto& buffer : buffers) {
      buffer->Play(false);  // still lost: no second restore
      buffer->Restore();
    }
  };
  TakeLog();
  FHooks->LoseBuffers();
  // The refused Play restored everything, but it did not play and says so.
  EXPECT_FALSE(buffers[0]->Play(false));
  EXPECT_EQ(TakeLog(), (TLog{"A:dsntRestore", "OnRestore"}));
  EXPECT_TRUE(buffers[0]->Play(false));
  EXPECT_TRUE(buffers[1]->Play(false));
  EXPECT_EQ(TakeLog(), TLog{});
}

// While another program holds the device every restore fails and the
// buffer stays lost; each lost report tries again, and once the device is
// released the restore succeeds and the listener refills the buffer.
TEST_F(QKSoundTest, ARestoreFailsWhileTheDeviceIsHeldElsewhere) {
  TSoundListener* a = Listen("A");
  Sound->Initialize();
  WAVEFORMATEX format;
  MakePCMWaveFormatEx(format, 22050, 8, 1);
  TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(Sound->DSound());
  buffer->SetSize(&format, 100);
  a->Action = [&](TCustomQKSound*, TQKSoundNotifyType type) {
    if (type != dsntRestore) return;
    bool restored = buffer->Restore();
    Log.push_back(restored ? "restored" : "still lost");
    void *one = nullptr, *two = nullptr;
    DWORD bytesOne = 0, bytesTwo = 0;
    if (restored && buffer->Lock(0, 100, one, bytesOne, two, bytesTwo)) {
      std::memset(one, 0x11, bytesOne);
      buffer->UnLock();
    }
  };
  TakeLog();
  FHooks->LoseBuffers();
  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, INT_MAX);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(buffer->Play(false));
    EXPECT_EQ(buffer->QKResult(), DSERR_BUFFERLOST);
    EXPECT_EQ(TakeLog(), (TLog{"A:dsntRestore", "still lost", "OnRestore"}));
    EXPECT_EQ(buffer->Status(), DSBSTATUS_BUFFERLOST);
  }

  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, 0);  // the other program lets go
  // Still lost when it is called, so it does not play, though the restore
  // it sets off succeeds.
  EXPECT_FALSE(buffer->Play(false));
  EXPECT_EQ(TakeLog(), (TLog{"A:dsntRestore", "restored", "OnRestore"}));
  EXPECT_EQ(buffer->Status(), 0u);
  void *one = nullptr, *two = nullptr;
  DWORD bytesOne = 0, bytesTwo = 0;
  ASSERT_TRUE(buffer->Lock(0, 100, one, bytesOne, two, bytesTwo));
  EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(one), static_cast<BYTE*>(one) + bytesOne),
            std::vector<BYTE>(100, 0x11));
  buffer->UnLock();
  EXPECT_TRUE(buffer->Play(false));
  EXPECT_TRUE(buffer->Playing());
  EXPECT_EQ(TakeLog(), TLog{});
}

const char* const kFormText =
    "object F: TForm\n"
    "  object Sound: TQKSound\n"
    "    Options = [soStickyFocus]\n"
    "  end\n"
    "end\n";

TForm* ReadForm(const char* text) {
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  TForm* form = New<TForm>(Application, CreateNew);
  try {
    binary->ReadComponent(form);
  } catch (...) {
    Free(form);
    throw;
  }
  return form;
}

TEST_F(QKSoundTest, LoadingTheFormInitialisesOrRunsWithoutSound) {
  TForm* form = ReadForm(kFormText);
  auto* sound = As<TQKSound>(form->FindComponent("Sound"));
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->Initialized());
  EXPECT_EQ(sound->NowOptions(), TQKSoundOptions{soStickyFocus});
  Free(form);

  InjectFailure("DirectSoundCreate", DSERR_NODRIVER);
  form = ReadForm(kFormText);  // no device: loads all the same
  sound = As<TQKSound>(form->FindComponent("Sound"));
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->Initialized());
  Free(form);

  InjectFailure("IDirectSound::CreateSoundBuffer", DSERR_NODRIVER);
  EXPECT_EQ(MessageOf<EQKSoundError>([] { ReadForm(kFormText); }), "Primary Buffer cannot be made");
}

// Without an audio device a loaded form runs silent, and says so once.
TEST_F(QKSoundTest, LoadingWithoutAnAudioDeviceSaysSoOnce) {
  HeadlessHost().Audio().SetOutputs({});
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    TForm* form = ReadForm(kFormText);
    EXPECT_FALSE(As<TQKSound>(form->FindComponent("Sound"))->Initialized());
    Free(form);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  HeadlessHost().Audio().SetOutputs({{"Headless output", {}}});
  EXPECT_EQ(said, "No sound: DirectSound cannot be initialized: DSERR_NODRIVER; the program runs without sound\n");
}

// A Driver that holds a pointer value in place of a GUID's address (the
// values DirectDrawCreate takes: DDCREATE_HARDWAREONLY 1 and
// DDCREATE_EMULATIONONLY 2) is kept as it is and names no device.
TEST_F(QKSoundTest, ADriverPointerThatIsNoGuidsAddressNamesNoDevice) {
  for (std::uintptr_t value : {std::uintptr_t(1), std::uintptr_t(2)}) {
    const auto* special = reinterpret_cast<const GUID*>(value);
    Sound->SetDriver(special);
    EXPECT_EQ(Sound->Driver(), special);
    EXPECT_EQ(MessageOf<EDirectSoundError>([&] { Sound->Initialize(); }),
              "DirectSound cannot be initialized: DSERR_INVALIDPARAM");
    EXPECT_FALSE(Sound->Initialized());
  }
}

TEST_F(QKSoundTest, FormFilesAlwaysKeepAutoInitializeAndOptions) {
  TOwned<TMemoryStream> written = NewOwned<TMemoryStream>();
  written->WriteComponent(Sound);
  written->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(written.get(), text.get());
  EXPECT_NE(text->DataString().find("AutoInitialize = True"), std::string::npos) << text->DataString();
  EXPECT_NE(text->DataString().find("Options = []"), std::string::npos) << text->DataString();
}

// ---------------------------------------------------------------------------
// The sound engine.

// A wave of 8-bit mono at 22050 Hz that plays for `ms` milliseconds.
TOwned<TWave> ToneWave(int ms) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(22050, 8, 1);
  wave->SetSize(22050 * ms / 1000);
  return wave;
}

class SoundEngineTest : public QKSoundTest {
protected:
  void SetUp() override {
    QKSoundTest::SetUp();
    if (HasFatalFailure()) return;
    Sound->Initialize();
    Engine = New<TSoundEngine>(Sound->DSound());
  }
  void TearDown() override {
    Free(Engine);
    QKSoundTest::TearDown();
  }
  // Moves the clock by `ms` and lets the engine's timer run.
  void Pass(DWORD ms) {
    AdvanceClock(ms);
    Application->ProcessMessages();
  }
  TSoundEngine* Engine = nullptr;
};

TEST_F(SoundEngineTest, StoppedEffectsAreFreedByTheTimer) {
  TOwned<TWave> shortWave = ToneWave(100), longWave = ToneWave(2000);
  Engine->EffectWave(shortWave.get(), false, false);
  Engine->EffectWave(longWave.get(), false, false);
  Engine->EffectWave(shortWave.get(), true, false);
  ASSERT_EQ(Engine->EffectCount(), 3);
  EXPECT_TRUE(Engine->Effect(0)->Playing());
  Pass(500);
  ASSERT_EQ(Engine->EffectCount(), 2);  // the short one ended
  EXPECT_EQ(Engine->Effect(0)->Size(), longWave->Size());
  Pass(2000);
  ASSERT_EQ(Engine->EffectCount(), 1);  // the looping one plays on
  EXPECT_EQ(Engine->Effect(0)->Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  Engine->Clear();
  EXPECT_EQ(Engine->EffectCount(), 0);
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);  // the primary buffer alone
}

TEST_F(SoundEngineTest, AWaitingEffectReturnsWhenItHasStopped) {
  TOwned<TWave> wave = ToneWave(300);
  const DWORD start = GetTickCount();
  Engine->EffectWave(wave.get(), true, true);  // plays once whatever the loop
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 300u);
  EXPECT_LE(took, 320u);
  EXPECT_EQ(Engine->EffectCount(), 0);
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);
}

TEST_F(SoundEngineTest, ADisabledEngineStopsAndPlaysNothing) {
  TOwned<TWave> wave = ToneWave(2000);
  Engine->EffectWave(wave.get(), true, false);
  Engine->SetEnabled(false);
  EXPECT_EQ(Engine->EffectCount(), 0);
  const DWORD start = GetTickCount();
  Engine->EffectWave(wave.get(), false, true);
  Engine->EffectWave(wave.get(), false, false);
  EXPECT_EQ(GetTickCount(), start);
  EXPECT_EQ(Engine->EffectCount(), 0);
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);

  Engine->SetEnabled(true);
  Engine->EffectWave(wave.get(), false, false);
  Engine->SetEnabled(true);  // frees what was playing, whatever the value
  EXPECT_EQ(Engine->EffectCount(), 0);
}

TEST_F(SoundEngineTest, EffectsComeFromStreamsAndFilesAndFailuresLeaveNoBuffer) {
  TOwned<TWave> wave = ToneWave(100);
  const std::string path = (std::filesystem::temp_directory_path() / "soundcomp-effect.wav").string();
  wave->SaveToFile(path);
  Engine->EffectFile(path, false, false);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  wave->SaveToStream(stream.get());
  stream->SetPosition(0);
  Engine->EffectStream(stream.get(), false, false);
  ASSERT_EQ(Engine->EffectCount(), 2);
  EXPECT_EQ(Engine->Effect(1)->Size(), wave->Size());
  std::filesystem::remove(path);

  EXPECT_THROW(Engine->EffectFile(path, false, false), EFOpenError);
  InjectFailure("IDirectSound::CreateSoundBuffer", DSERR_OUTOFMEMORY);
  EXPECT_THROW(Engine->EffectWave(wave.get(), false, false), EDirectSoundBufferError);
  InjectFailure("IDirectSound::CreateSoundBuffer", DSERR_OUTOFMEMORY);
  EXPECT_THROW(Engine->EffectWave(wave.get(), false, true), EDirectSoundBufferError);
  EXPECT_EQ(Engine->EffectCount(), 2);
  EXPECT_EQ(Sound->DSound()->BufferCount(), 3);
}

// A cut-off file ends in a partial frame (16-bit stereo of 3003 bytes): the
// effect plays its whole frames. A file that cannot be read whole says which.
TEST_F(SoundEngineTest, EffectsOfCutOffWavesPlayTheirWholeFrames) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(22050, 16, 2);
  wave->SetSize(3003);
  for (std::int32_t i = 0; i < wave->Size(); ++i) static_cast<std::uint8_t*>(wave->Data())[i] = std::uint8_t(i * 5);
  Engine->EffectWave(wave.get(), false, false);
  ASSERT_EQ(Engine->EffectCount(), 1);
  TDirectSoundBuffer* effect = Engine->Effect(0);
  EXPECT_EQ(effect->Size(), 3000);
  void *one = nullptr, *two = nullptr;
  DWORD bytesOne = 0, bytesTwo = 0;
  ASSERT_TRUE(effect->Lock(0, 3000, one, bytesOne, two, bytesTwo));
  EXPECT_EQ(std::memcmp(one, wave->Data(), 3000), 0);
  effect->UnLock();
  EXPECT_TRUE(effect->Playing());

  // A header cut short: the error says so and names the file.
  const std::string path = (std::filesystem::temp_directory_path() / "soundcomp-cut.wav").string();
  {
    TOwned<TFileStream> file = NewOwned<TFileStream>(path, fmCreate);
    file->WriteBuffer("RIFF\0\0", 6);
  }
  EXPECT_EQ(MessageOf<EWaveStreamError>([&] { Engine->EffectFile(path, false, false); }),
            "Wave is invalid (its RIFF header is cut short at 6 bytes): " + path);
  std::filesystem::remove(path);
}

// Another program takes the device: a lost one-shot effect is over and goes
// at the next tick; a looping one waits while the device is held and then
// plays its own samples again from the start.
TEST_F(SoundEngineTest, ALostLoopingEffectPlaysAgainOnceTheDeviceIsBack) {
  TOwned<TWave> wave = ToneWave(200);
  for (std::int32_t i = 0; i < wave->Size(); ++i) static_cast<std::uint8_t*>(wave->Data())[i] = std::uint8_t(i * 3);
  Engine->EffectWave(wave.get(), false, false);
  Engine->EffectWave(wave.get(), true, false);
  wave->Clear();  // the engine keeps its own copy
  FHooks->LoseBuffers();
  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, INT_MAX);
  Pass(500);
  ASSERT_EQ(Engine->EffectCount(), 1);  // the one-shot effect went, the loop waits
  EXPECT_EQ(Engine->Effect(0)->Status(), DSBSTATUS_BUFFERLOST);
  Pass(500);
  ASSERT_EQ(Engine->EffectCount(), 1);

  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, 0);
  Pass(500);
  ASSERT_EQ(Engine->EffectCount(), 1);
  TDirectSoundBuffer* effect = Engine->Effect(0);
  EXPECT_EQ(effect->Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_LT(effect->Position(), 22050u / 10);  // from the start
  void *data1, *data2;
  DWORD size1, size2;
  ASSERT_TRUE(effect->Lock(0, DWORD(effect->Size()), data1, size1, data2, size2));
  std::vector<std::uint8_t> samples(static_cast<std::uint8_t*>(data1), static_cast<std::uint8_t*>(data1) + size1);
  effect->UnLock();
  ASSERT_EQ(samples.size(), 4410u);
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], std::uint8_t(i * 3)) << i;
  Engine->Clear();
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);
}

// Whichever goes first, each effect buffer is freed once (ASan sees a second
// free or a use of a freed one).
TEST_F(SoundEngineTest, EffectsOutliveTheDirectSoundObjectOnce) {
  TOwned<TWave> wave = ToneWave(2000);
  Engine->EffectWave(wave.get(), false, false);
  Engine->EffectWave(wave.get(), true, false);
  Sound->Finalize();  // frees the DirectSound object, and with it the effects
  EXPECT_EQ(Engine->EffectCount(), 0);
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
  Pass(500);  // the timer finds nothing left
  Engine->Clear();
  // The engine has let go of the object too: a new effect is refused, not
  // made on freed memory.
  EXPECT_EQ(MessageOf<EDirectSoundError>([&] { Engine->EffectWave(wave.get(), false, false); }),
            "IDirectSound not made");

  // Engine first, then the DirectSound object.
  Sound->Initialize();
  TSoundEngine* second = New<TSoundEngine>(Sound->DSound());
  second->EffectWave(wave.get(), true, false);
  Free(second);
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);
}

}  // namespace

// The device base: its data format, reading with one re-acquire, the
// cooperative level and the switches, over a scripted device.

#include "input/CustomInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "input/tests/InputFixture.h"

namespace {

// A DirectInput device whose reads answer from a script and that counts
// its acquisitions; it lists the objects a test gives it.
class TScriptedDevice : public IDirectInputDevice2A {
public:
  std::deque<HRESULT> Reads;  // results of the next GetDeviceState calls; DI_OK once empty
  std::vector<DIDEVICEOBJECTINSTANCEA> Objects;
  DIDATAFORMAT Format{};
  std::vector<DIOBJECTDATAFORMAT> FormatObjects;
  HRESULT FormatResult = DI_OK;
  int Acquires = 0, Unacquires = 0, States = 0;
  std::vector<DWORD> Levels;
  bool Acquired = false;

  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // AddRef and Release only count and never delete, because the tests keep these devices on the
  // stack or in the fixture. A count back at 1 shows that each reference taken was given back.
  ULONG AddRef() override { return ++FReferences; }
  ULONG Release() override { return --FReferences; }
  HRESULT GetCapabilities(DIDEVCAPS*) override { return DIERR_UNSUPPORTED; }
  // Lists the objects in the order of the vector, whatever flags are asked for, and stops as soon
  // as the callback returns zero, as DirectInput does.
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD) override {
    for (const auto& object : Objects) {
      if (!callback(&object, context)) break;
    }
    return DI_OK;
  }
  HRESULT GetProperty(const GUID*, DIPROPHEADER*) override { return DIERR_UNSUPPORTED; }
  HRESULT SetProperty(const GUID*, const DIPROPHEADER*) override { return DIERR_UNSUPPORTED; }
  HRESULT Acquire() override {
    ++Acquires;
    Acquired = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    ++Unacquires;
    Acquired = false;
    return DI_OK;
  }
  // Each call takes one result from the front of the script, so a retry meets the next entry.
  // Success fills the buffer with 0x80 and failure with 0x55, which lets a test tell real data,
  // leftover rubbish and cleared bytes apart.
  HRESULT GetDeviceState(DWORD size, void* data) override {
    ++States;
    HRESULT result = DI_OK;
    if (!Reads.empty()) {
      result = Reads.front();
      Reads.pop_front();
    }
    std::memset(data, result == DI_OK ? 0x80 : 0x55, size);  // a failed read leaves rubbish
    return result;
  }
  HRESULT GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD*, DWORD) override { return DIERR_UNSUPPORTED; }
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    // The format is recorded before FormatResult is returned, so a refused one can be inspected
    // too. The object table is copied because it belongs to the caller, but its pguid members are
    // still the caller's pointers and must be valid when a test reads through them.
    Format = *format;
    FormatObjects.assign(format->rgodf, format->rgodf + format->dwNumObjs);
    return FormatResult;
  }
  HRESULT SetEventNotification(HANDLE) override { return DIERR_UNSUPPORTED; }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    // DirectInput refuses to change the level of an acquired device; keeping that rule here makes
    // a missing Unacquire show up as a failure.
    if (Acquired) return DIERR_ACQUIRED;
    Levels.push_back(flags);
    return DI_OK;
  }
  HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA*, DWORD, DWORD) override { return DIERR_UNSUPPORTED; }
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA*) override { return DIERR_UNSUPPORTED; }
  HRESULT RunControlPanel(HWND, DWORD) override { return DIERR_UNSUPPORTED; }
  HRESULT Initialize(HINSTANCE, DWORD, REFGUID) override { return DIERR_UNSUPPORTED; }
  HRESULT CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect**, IUnknown*) override {
    return DIERR_UNSUPPORTED;
  }
  HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA, void*, DWORD) override { return DIERR_UNSUPPORTED; }
  HRESULT GetEffectInfo(DIEFFECTINFOA*, REFGUID) override { return DIERR_UNSUPPORTED; }
  HRESULT GetForceFeedbackState(DWORD*) override { return DIERR_UNSUPPORTED; }
  HRESULT SendForceFeedbackCommand(DWORD) override { return DIERR_UNSUPPORTED; }
  HRESULT EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, void*, DWORD) override {
    return DIERR_UNSUPPORTED;
  }
  HRESULT Escape(DIEFFESCAPE*) override { return DIERR_UNSUPPORTED; }
  HRESULT Poll() override { return DI_NOEFFECT; }
  HRESULT SendDeviceData(DWORD, const DIDEVICEOBJECTDATA*, DWORD*, DWORD) override { return DIERR_UNSUPPORTED; }

  int References() const noexcept { return int(FReferences); }

private:
  ULONG FReferences = 1;  // the test's own
};

// A device of the input component's whose DirectInput device a test hands it.
class TTestDevice : public TCustomInput {
  QK_CLASS(TTestDevice, TCustomInput)
public:
  using TCustomInput::TCustomInput;
  // Holding the device has to add a reference that Finalize gives back, since the tests expect the
  // scripted count to return to 1.
  void Use(IDirectInputDeviceA* device, bool forceFeedbackCapable = false) {
    FDevice = TComPtr<IDirectInputDeviceA>(device);
    FForceFeedbackCapable = forceFeedbackCapable;
  }
  // Does nothing, so the states a test sets with Report stay until Finalize clears them.
  void Update() override {}
  using TCustomInput::BuildDataFormat;
  using TCustomInput::ReadDeviceState;
  TInputDataFormat& DataFormat() { return FDataFormat; }
  void Report(TQKInputStates states) { FStates = states; }
  int Initializes = 0;
  // Counts the restarts the switches cause, then does the base's work.
  void Initialize() override {
    ++Initializes;
    inherited::Initialize();
  }

protected:
  ~TTestDevice() override = default;
};

class CustomInputTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    Input = New<TQKInput>(Form);
    Device = New<TTestDevice>(Input);
  }
  // Finalize has to run before the count is checked, and the check before the base tears down the
  // component that owns Device.
  void TearDown() override {
    Device->Finalize();
    EXPECT_EQ(Scripted.References(), 1) << "the device's reference was not given back";
    InputTest::TearDown();
  }
  TQKInput* Input = nullptr;
  TTestDevice* Device = nullptr;
  TScriptedDevice Scripted;
};

// isUp is reported as well but is no button. Indexes 1 and 30 are in range but not pressed; the
// others lie outside 0 to 31 and have to give false rather than reach another state's bit.
TEST_F(CustomInputTest, ButtonsAreTheButtonStatesAndNothingOutsideThem) {
  Device->Report({isButton1, isButton32, isUp});
  EXPECT_TRUE(Device->Buttons(0));
  EXPECT_TRUE(Device->Buttons(31));
  for (int index : {-1, 1, 30, 32, 1000, INT32_MIN}) EXPECT_FALSE(Device->Buttons(index)) << index;
}

// With one DIERR_INPUTLOST in the script, the first read fails, the device is acquired once and
// the second read finds the script empty and succeeds: two reads, one acquisition. With two such
// errors the second read fails as well and there is no third.
TEST_F(CustomInputTest, ReadsRetryOnceAfterALostOrUnacquiredDevice) {
  struct TCase {
    std::deque<HRESULT> Reads;
    bool Read;
    int States, Acquires;
  };
  const TCase cases[] = {
      {{}, true, 1, 0},
      {{DIERR_INPUTLOST}, true, 2, 1},
      {{DIERR_NOTACQUIRED}, true, 2, 1},
      {{DIERR_INPUTLOST, DIERR_INPUTLOST}, false, 2, 1},
      {{DIERR_INVALIDPARAM}, false, 1, 0},  // any other failure is not retried
      {{E_FAIL}, false, 1, 0},
  };
  for (const TCase& c : cases) {
    TScriptedDevice device;
    device.Reads = c.Reads;
    Device->Use(&device);
    BYTE state[16];
    EXPECT_EQ(Device->ReadDeviceState(sizeof(state), state), c.Read);
    EXPECT_EQ(device.States, c.States);
    EXPECT_EQ(device.Acquires, c.Acquires);
    const BYTE expected = c.Read ? 0x80 : 0;  // a failed read reads as zeros
    for (BYTE b : state) EXPECT_EQ(b, expected);
    // The device is local to this pass, so its reference has to be dropped before it goes out of
    // scope.
    Device->Finalize();
    EXPECT_EQ(device.References(), 1);
  }
}

TEST_F(CustomInputTest, WithoutADeviceTheStateReadsAsZeros) {
  BYTE state[8];
  // Filled with another value first, so that the zeros can only come from ReadDeviceState.
  std::memset(state, 0xAA, sizeof(state));
  EXPECT_FALSE(Device->ReadDeviceState(sizeof(state), state));
  for (BYTE b : state) EXPECT_EQ(b, 0);
  // Without a device there is nothing to set a format on, and that counts as success.
  EXPECT_TRUE(Device->BuildDataFormat());
}

// Builds one entry for the scripted enumeration; offset is the place the object asks for in the
// state data, and kind joins the type flags with the instance number.
DIDEVICEOBJECTINSTANCEA Object(const GUID& type, DWORD offset, DWORD kind) {
  DIDEVICEOBJECTINSTANCEA object{};
  object.dwSize = sizeof(object);
  object.guidType = type;
  object.dwOfs = offset;
  object.dwType = kind;
  return object;
}

// Five objects are listed and three are kept, in the order listed. An offset has to be below the
// data size: with 272 bytes, 271 is the last that fits.
TEST_F(CustomInputTest, TheDataFormatTakesTheObjectsOfKnownTypeInsideTheData) {
  Scripted.Objects = {
      Object(GUID_XAxis, 0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0)),
      Object(GUID_Unknown, 4, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1)),  // of unknown type: left out
      Object(GUID_Button, 271, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0)),
      Object(GUID_Button, 272, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(1)),  // at the data size: left out
      Object(GUID_POV, 32, DIDFT_POV | DIDFT_MAKEINSTANCE(0)),
  };
  Device->Use(&Scripted);
  // The test sets only the flags and the data size; the structure sizes and the object table must
  // come from the device base.
  Device->DataFormat().Format.dwFlags = DIDF_ABSAXIS;
  Device->DataFormat().Format.dwDataSize = 272;
  ASSERT_TRUE(Device->BuildDataFormat());
  EXPECT_EQ(Scripted.Format.dwSize, sizeof(DIDATAFORMAT));
  EXPECT_EQ(Scripted.Format.dwObjSize, sizeof(DIOBJECTDATAFORMAT));
  EXPECT_EQ(Scripted.Format.dwFlags, DIDF_ABSAXIS);
  EXPECT_EQ(Scripted.Format.dwDataSize, 272u);
  ASSERT_EQ(Scripted.FormatObjects.size(), 3u);
  const GUID types[] = {GUID_XAxis, GUID_Button, GUID_POV};
  const DWORD offsets[] = {0, 271, 32};
  for (std::size_t i = 0; i < 3; ++i) {
    // Compared by value through the pointer, which also shows that each entry refers to the right
    // type and not to that of a later object.
    EXPECT_EQ(*Scripted.FormatObjects[i].pguid, types[i]);
    EXPECT_EQ(Scripted.FormatObjects[i].dwOfs, offsets[i]);
    EXPECT_EQ(Scripted.FormatObjects[i].dwFlags, 0u);
  }
  EXPECT_EQ(Scripted.FormatObjects[0].dwType, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0));

  // The objects are still found, but a format the device refuses makes the whole call fail.
  Scripted.FormatResult = DIERR_INVALIDPARAM;
  EXPECT_FALSE(Device->BuildDataFormat());
}

TEST_F(CustomInputTest, ADeviceWithMoreObjectsThanTheTableFillsItAndNoMore) {
  for (DWORD n = 0; n < 300; ++n) {
    // The remainder keeps each offset below 128, well inside the 272 bytes, so only the table's
    // size can leave objects out. Instances run from 0 to 299 and the last one kept is 255, the
    // 256th.
    Scripted.Objects.push_back(Object(GUID_Button, n % 128, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(n)));
  }
  Device->Use(&Scripted);
  Device->DataFormat().Format.dwDataSize = 272;
  ASSERT_TRUE(Device->BuildDataFormat());
  ASSERT_EQ(Scripted.FormatObjects.size(), kMaxFormatObjects);
  EXPECT_EQ(Scripted.FormatObjects.back().dwType, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(255));
  EXPECT_EQ(*Scripted.FormatObjects.back().pguid, GUID_Button);
}

// Exclusive access needs both a capable device and the switch; either alone gives non-exclusive.
// ActiveOnly alone chooses foreground or background. A capable device with the switch off and
// ActiveOnly on gives 2 + 4 = 6.
TEST_F(CustomInputTest, TheCooperativeLevelFollowsForceFeedbackAndActiveOnly) {
  struct TCase {
    bool Capable, ForceFeedback, ActiveOnly;
    DWORD Level;
  };
  const TCase cases[] = {
      {true, true, true, DISCL_EXCLUSIVE | DISCL_FOREGROUND},          // 5
      {true, true, false, DISCL_EXCLUSIVE | DISCL_BACKGROUND},         // 9
      {true, false, true, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND},      // 6
      {false, true, true, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND},      // 6
      {false, false, false, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND},    // 10
  };
  for (const TCase& c : cases) {
    // The switches are set before Use because a change of ForceFeedback runs Initialize, which
    // should not happen with the scripted device already in place.
    Input->SetActiveOnly(c.ActiveOnly);
    Device->SetForceFeedback(c.ForceFeedback);
    Device->Use(&Scripted, c.Capable);
    EXPECT_EQ(Device->GetCooperativeLevel(), c.Level);
    Device->Finalize();
  }
}

TEST_F(CustomInputTest, TheLevelIsSetOnAnUnacquiredDeviceAndItsRefusalKept) {
  Device->Use(&Scripted);
  // The scripted device refuses a level while acquired, so DI_OK below shows that
  // ApplyCooperativeLevel unacquired it first.
  Scripted.Acquire();
  EXPECT_EQ(Device->ApplyCooperativeLevel(Form->Handle()), DI_OK);
  EXPECT_EQ(Scripted.Levels, (std::vector<DWORD>{DISCL_NONEXCLUSIVE | DISCL_FOREGROUND}));
  EXPECT_FALSE(Scripted.Acquired);

  struct TRefusing : TScriptedDevice {
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DIERR_INVALIDPARAM; }
  } refusing;
  Device->Use(&refusing);
  EXPECT_EQ(Device->ApplyCooperativeLevel(Form->Handle()), DIERR_INVALIDPARAM);
  EXPECT_EQ(Device->CooperativeLevelResult(), DIERR_INVALIDPARAM);
  // Drops the local device before its scope ends. The reference to Scripted went when Use replaced
  // it, which TearDown checks.
  Device->Finalize();
  EXPECT_EQ(refusing.References(), 1);
}

TEST_F(CustomInputTest, SwitchesRestartTheDeviceOnlyOnAChange) {
  // These are the values a new device already has, so neither call restarts it. The next two each
  // change a switch and add one restart.
  Device->SetEnabled(true);
  Device->SetForceFeedback(false);
  EXPECT_EQ(Device->Initializes, 0);
  Device->SetEnabled(false);
  Device->SetForceFeedback(true);
  EXPECT_EQ(Device->Initializes, 2);
  EXPECT_FALSE(Device->Enabled());
  EXPECT_TRUE(Device->ForceFeedback());
}

TEST_F(CustomInputTest, FinalizeLeavesANeverInitialisedDeviceAsItWas) {
  // Called twice because Finalize also opens each Initialize in the keyboard and the mouse, so it
  // has to bear being repeated.
  Device->Finalize();
  Device->Finalize();
  EXPECT_FALSE(Device->Initialized());
  EXPECT_EQ(Device->ButtonCount(), 0);
  EXPECT_EQ(Device->Device(), nullptr);
  EXPECT_TRUE(Device->States().Empty());
}

TEST_F(CustomInputTest, FinalizeUnacquiresAndLetsTheDeviceGo) {
  // Nothing acquires the device here: Finalize calls Unacquire once without asking whether it was
  // acquired.
  Device->Use(&Scripted, true);
  Device->Report({isUp});
  Device->Finalize();
  EXPECT_EQ(Scripted.Unacquires, 1);
  EXPECT_EQ(Device->Device(), nullptr);
  EXPECT_FALSE(Device->ForceFeedbackCapable());
  EXPECT_TRUE(Device->States().Empty());
}

}  // namespace

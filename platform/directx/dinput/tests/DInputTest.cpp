// The DirectInput stand-in, loaded as the library loads it.

#include "platform/directx/dinput/tests/DInputTestFixture.h"

namespace {

using namespace dinput_test;

// ---------------------------------------------------------------------------
// The DirectInput object and its devices.

TEST_F(DInput, CreateChecksItsArgumentsAndServesBothInterfaces) {
  // One row is one call of Create: the version passed, whether there is somewhere to put the
  // object, whether an outer object is given, and the result expected. What is the text printed
  // when a row fails.
  struct TCase {
    const char* What;
    DWORD Version;
    bool Out;
    bool Outer;
    HRESULT Result;
  };
  // Each refused row has one thing wrong, so its code is tied to that one cause. Versions 0x0300
  // and 0x0500 are accepted beside the current one, while 0x0800 and 0 fail with different codes:
  // too new is not the same error as no version.
  const TCase cases[] = {
      {"this version", DIRECTINPUT_VERSION, true, false, DI_OK},
      {"the first version", 0x0300, true, false, DI_OK},
      {"the force-feedback version", 0x0500, true, false, DI_OK},
      {"a newer version", 0x0800, true, false, DIERR_OLDDIRECTINPUTVERSION},
      {"no version", 0, true, false, DIERR_NOTINITIALIZED},
      {"aggregated", DIRECTINPUT_VERSION, true, true, DIERR_NOAGGREGATION},
      {"nowhere to put it", DIRECTINPUT_VERSION, false, false, DIERR_INVALIDPARAM},
  };
  for (const TCase& c : cases) {
    TComPtr<IDirectInputA> made;
    // The fixture's own Input serves as the outer object, since a non-null pointer is enough to
    // ask for aggregation. A row without Out passes a null address, which must be refused rather
    // than written through.
    HRESULT r = Create(nullptr, c.Version, c.Out ? made.Put() : nullptr, c.Outer ? Input.Get() : nullptr);
    EXPECT_EQ(r, c.Result) << c.What;
    // The pointer is declared inside the loop and so starts null for each row. It must be set
    // exactly when the call succeeded, which also catches a failing call that leaves an object
    // behind.
    EXPECT_EQ(made == nullptr, c.Result != DI_OK) << c.What;
  }
  // An injected failure hits one call and is then used up: the first Create below returns it, and
  // the second, with the same arguments, succeeds. The object made there stays alive until the
  // test ends and is counted below.
  InjectFailure("DirectInputCreateA", DIERR_OUTOFMEMORY);
  TComPtr<IDirectInputA> made;
  EXPECT_EQ(Create(nullptr, DIRECTINPUT_VERSION, made.Put(), nullptr), DIERR_OUTOFMEMORY);
  EXPECT_EQ(Create(nullptr, DIRECTINPUT_VERSION, made.Put(), nullptr), DI_OK);

  // The newer interface is the same object seen through a longer table, so converting it back to
  // the base gives the pointer the fixture already holds. A separate wrapper object would fail the
  // comparison.
  TComPtr<IDirectInput2A> input2;
  ASSERT_EQ(Input.Query(IID_IDirectInput2A, input2), S_OK);
  EXPECT_EQ(static_cast<IDirectInputA*>(input2.Get()), Input.Get());
  TComPtr<IDirectInput2A> input7;
  // An interface the object does not serve is refused with E_NOINTERFACE, so a program that probes
  // for it can fall back to an older one.
  EXPECT_EQ(Input.Query(IID_IDirectInput7A, input7), E_NOINTERFACE);
  // The two are the fixture's Input and the object made after the injected failure. Those from the
  // table were released at the end of their rows, and input2 is a further reference, not a further
  // object.
  EXPECT_EQ(TDInputTestHooks::LiveObjects(), 2);
}

TEST_F(DInput, EnumeratesTheSystemDevicesThenTheSticksInAttachOrder) {
  // After the axis mask come the number of hats, the number of buttons and whether the stick has
  // force feedback. Attach returns the instance GUID that the library will list.
  TGUID wheel = Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 4, true));
  TGUID pad = Attach(SmallPad());
  // Reduces the records to their instance GUIDs in the order received, so that one vector
  // comparison checks both which devices are listed and in what order.
  auto instances = [](const std::vector<DIDEVICEINSTANCEA>& devices) {
    std::vector<GUID> guids;
    for (const DIDEVICEINSTANCEA& device : devices) guids.push_back(device.guidInstance);
    return guids;
  };
  EXPECT_EQ(instances(Devices()), (std::vector<GUID>{GUID_SysKeyboard, GUID_SysMouse, wheel, pad}));

  std::vector<DIDEVICEINSTANCEA> all = Devices();
  // An assertion, not an expectation, because the checks below index up to all[3] and would read
  // past the end of a shorter list.
  ASSERT_EQ(all.size(), 4u);
  // The device type sits in the low byte and the subtype in the byte above it, hence the shift by
  // 8.
  EXPECT_EQ(all[0].dwDevType, DIDEVTYPE_KEYBOARD | (DIDEVTYPEKEYBOARD_PCENH << 8));
  EXPECT_EQ(all[1].dwDevType, DIDEVTYPE_MOUSE | (DIDEVTYPEMOUSE_TRADITIONAL << 8));
  for (const DIDEVICEINSTANCEA& device : all) {
    EXPECT_EQ(device.dwSize, sizeof(DIDEVICEINSTANCEA));
  }
  EXPECT_EQ(all[2].guidProduct, kWheel);
  EXPECT_STREQ(all[2].tszInstanceName, "Wheel");
  EXPECT_STREQ(all[2].tszProductName, "Wheel");
  // The subtype is gamepad even for this stick with a single axis and no hat: it does not follow
  // from the name or from the controls.
  EXPECT_EQ(all[2].dwDevType, DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8));
  EXPECT_NE(all[2].guidFFDriver, GUID_NULL) << "a force-feedback stick names its driver";
  EXPECT_EQ(all[3].guidFFDriver, GUID_NULL);

  // One call of EnumDevices: the type and flags to filter by, and the instances that must come
  // back, in order.
  struct TFilter {
    const char* What;
    DWORD DevType, Flags;
    std::vector<GUID> Listed;
  };
  // Type 0 sets no limit on the type, so the force-feedback row shows the flag alone dropping the
  // keyboard, the mouse and the plain pad. When type and flag are both given, a device must
  // satisfy both.
  const TFilter filters[] = {
      {"keyboards", DIDEVTYPE_KEYBOARD, 0, {GUID_SysKeyboard}},
      {"mice", DIDEVTYPE_MOUSE, 0, {GUID_SysMouse}},
      {"joysticks", DIDEVTYPE_JOYSTICK, DIEDFL_ATTACHEDONLY, {wheel, pad}},
      {"force feedback", 0, DIEDFL_FORCEFEEDBACK, {wheel}},
      {"force-feedback joysticks", DIDEVTYPE_JOYSTICK, DIEDFL_FORCEFEEDBACK, {wheel}},
      {"other devices", DIDEVTYPE_DEVICE, 0, {}},
  };
  for (const TFilter& f : filters) EXPECT_EQ(instances(Devices(f.DevType, f.Flags)), f.Listed) << f.What;

  // Sticks come and go while the program runs; the order stays the attach order.
  HeadlessHost().DetachJoystick(wheel);
  // The first detach left only the pad, so attaching the wheel again puts it last: the order goes
  // from wheel, pad to pad, wheel. The instance GUID belongs to the device's identity and not to
  // its place in the list.
  TGUID second = Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 4, true));
  EXPECT_EQ(second, wheel) << "an equal device attached again gets its instance back";
  EXPECT_EQ(instances(Devices(DIDEVTYPE_JOYSTICK)), (std::vector<GUID>{pad, wheel}));
  HeadlessHost().DetachJoystick(pad);
  EXPECT_EQ(instances(Devices()), (std::vector<GUID>{GUID_SysKeyboard, GUID_SysMouse, wheel}));

  int calls = 0;
  // The lambda captures nothing, so it can convert to the plain function pointer the interface
  // takes, and the counter travels through the context pointer instead.
  auto stopAtOnce = [](const DIDEVICEINSTANCEA*, void* count) {
    ++*static_cast<int*>(count);
    return DIENUM_STOP;
  };
  // Three devices are attached at this point, so a count of 1 proves that DIENUM_STOP ends the
  // walk. Stopping early is still a success for the caller.
  EXPECT_EQ(Input->EnumDevices(0, stopAtOnce, &calls, 0), DI_OK);
  EXPECT_EQ(calls, 1);
  // Collects whatever the refused calls might report. It has to stay empty, which shows that the
  // type and the flags are checked before the callback is first called.
  std::vector<DIDEVICEINSTANCEA> none;
  EXPECT_EQ(Input->EnumDevices(0, nullptr, nullptr, 0), DIERR_INVALIDPARAM);
  EXPECT_EQ(Input->EnumDevices(9, CollectDevice, &none, 0), DIERR_INVALIDPARAM);
  EXPECT_EQ(Input->EnumDevices(0, CollectDevice, &none, 0x8000), DIERR_INVALIDPARAM);
  EXPECT_TRUE(none.empty());
}

TEST_F(DInput, CreatesDevicesOfAttachedInstancesOnly) {
  TGUID pad = Attach(SmallPad());
  // Attached and detached again at once, to get an instance GUID that was valid but no longer
  // names a present device.
  TGUID gone = Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 1));
  HeadlessHost().DetachJoystick(gone);
  // Status is what GetDeviceStatus answers and Created what CreateDevice answers for the same
  // GUID, so the two calls are held to the same view of what is attached.
  struct TCase {
    const char* What;
    GUID Instance;
    HRESULT Status, Created;
  };
  // DI_NOTATTACHED is a success code, so a caller has to compare it exactly; SUCCEEDED would let
  // it through. CreateDevice turns the same situation into a real failure. A product GUID names a
  // model and not one attached device, so it is refused like an unknown one.
  const TCase cases[] = {
      {"keyboard", GUID_SysKeyboard, DI_OK, DI_OK},
      {"mouse", GUID_SysMouse, DI_OK, DI_OK},
      {"attached stick", pad, DI_OK, DI_OK},
      {"detached stick", gone, DI_NOTATTACHED, DIERR_DEVICENOTREG},
      {"unknown", kUnknownGuid, DI_NOTATTACHED, DIERR_DEVICENOTREG},
      {"a product, not an instance", kPad, DI_NOTATTACHED, DIERR_DEVICENOTREG},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Input->GetDeviceStatus(c.Instance), c.Status) << c.What;
    TComPtr<IDirectInputDeviceA> device;
    EXPECT_EQ(Input->CreateDevice(c.Instance, device.Put(), nullptr), c.Created) << c.What;
    EXPECT_EQ(device == nullptr, c.Created != DI_OK) << c.What;
  }
  TComPtr<IDirectInputDeviceA> device;
  EXPECT_EQ(Input->CreateDevice(GUID_SysMouse, device.Put(), Input.Get()), DIERR_NOAGGREGATION);
  EXPECT_EQ(Input->CreateDevice(GUID_SysMouse, nullptr, nullptr), DIERR_INVALIDPARAM);
  // The injected failure strikes a call that is otherwise valid, and the pointer checked
  // afterwards must still be null: a failed creation hands out nothing.
  InjectFailure("IDirectInput::CreateDevice", DIERR_OUTOFMEMORY);
  EXPECT_EQ(Input->CreateDevice(GUID_SysMouse, device.Put(), nullptr), DIERR_OUTOFMEMORY);
  EXPECT_EQ(device, nullptr);

  TComPtr<IDirectInput2A> input2;
  ASSERT_EQ(Input.Query(IID_IDirectInput2A, input2), S_OK);
  GUID found{};
  // The search goes by class and name and gives the instance GUID. The wheel was detached above,
  // so its name finds nothing, just as its GUID could not be created.
  EXPECT_EQ(input2->FindDevice(GUID_Joystick, "Pad", &found), DI_OK);
  EXPECT_EQ(found, pad);
  EXPECT_EQ(input2->FindDevice(GUID_Joystick, "Wheel", &found), DIERR_DEVICENOTREG);
}

// Both interface versions are one object with one reference count, which
// keeps its DirectInput object alive.
TEST_F(DInput, ADeviceIsOneObjectBehindBothInterfacesAndKeepsItsOwner) {
  TComPtr<IDirectInputDeviceA> device;
  ASSERT_EQ(Input->CreateDevice(GUID_SysKeyboard, device.Put(), nullptr), DI_OK);
  TComPtr<IDirectInputDevice2A> device2;
  ASSERT_EQ(device.Query(IID_IDirectInputDevice2A, device2), S_OK);
  EXPECT_EQ(static_cast<IDirectInputDeviceA*>(device2.Get()), device.Get());
  // The count runs 1 from CreateDevice, 2 after the query and 3 here. The Release through the
  // other interface then gives 2, which can only come out if both interfaces share one counter.
  EXPECT_EQ(device->AddRef(), 3u);
  EXPECT_EQ(device2->Release(), 2u);
  // COM lets a program compare IUnknown pointers to tell whether two interfaces belong to one
  // object, so the query must give the same address from either side.
  TComPtr<IUnknown> a, b;
  ASSERT_EQ(device.Query(IID_IUnknown, a), S_OK);
  ASSERT_EQ(device2.Query(IID_IUnknown, b), S_OK);
  EXPECT_EQ(a, b);
  // Drops the fixture's own reference. From here the DirectInput object lives only through the
  // device that it made.
  Input.Reset();
  EXPECT_EQ(TDInputTestHooks::LiveObjects(), 2) << "the device keeps the DirectInput object";
  // Four references to the device are left: device, device2, a and b. When the last goes, the
  // device must release its DirectInput object in turn, bringing the count of live objects to 0.
  device.Reset();
  device2.Reset();
  a.Reset();
  b.Reset();
  EXPECT_EQ(TDInputTestHooks::LiveObjects(), 0);
}

// ---------------------------------------------------------------------------
// What a device is: capabilities, device and object records.

TEST_F(DInput, CapabilitiesCountTheObjectsAndSayWhatTheDeviceIs) {
  TGUID pad = Attach(Stick(kPad, "Pad", AxisBits({THostAxis::X, THostAxis::Y, THostAxis::Rz}), 2, 10));
  TGUID wheel = Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 4, true));
  // The expected record of one device. The keyboard is not in the table because its button count
  // is taken from its own object list further down.
  struct TCase {
    const char* What;
    GUID Instance;
    DWORD Flags, DevType, Axes, Buttons, Povs;
  };
  const DWORD stick = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8);
  // The flags both sticks share. The mouse row has DIDC_ATTACHED alone, which says that it needs
  // no Poll before its state is read.
  const DWORD polled = DIDC_ATTACHED | DIDC_POLLEDDEVICE | DIDC_POLLEDDATAFORMAT;
  const TCase cases[] = {
      {"mouse", GUID_SysMouse, DIDC_ATTACHED, DIDEVTYPE_MOUSE | (DIDEVTYPEMOUSE_TRADITIONAL << 8), 3, 4, 0},
      {"pad", pad, polled, stick, 3, 10, 2},
      {"wheel", wheel,
       polled | DIDC_FORCEFEEDBACK | DIDC_FFATTACK | DIDC_FFFADE | DIDC_POSNEGCOEFFICIENTS | DIDC_POSNEGSATURATION |
           DIDC_DEADBAND | DIDC_STARTDELAY,
       stick, 1, 4, 0},
  };
  for (const TCase& c : cases) {
    TComPtr<IDirectInputDevice2A> device = Device(c.Instance);
    DIDEVCAPS caps{};
    // The caller states the size of its record before the call, and the library uses it to tell
    // which version of the structure it may fill.
    caps.dwSize = sizeof caps;
    ASSERT_EQ(device->GetCapabilities(&caps), DI_OK) << c.What;
    EXPECT_EQ(caps.dwFlags, c.Flags) << c.What;
    EXPECT_EQ(caps.dwDevType, c.DevType) << c.What;
    EXPECT_EQ(caps.dwAxes, c.Axes) << c.What;
    EXPECT_EQ(caps.dwButtons, c.Buttons) << c.What;
    EXPECT_EQ(caps.dwPOVs, c.Povs) << c.What;
  }

  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard);
  DIDEVCAPS caps;
  // Filled with 0xCD so that bytes the call leaves alone can be recognised. With the shorter size
  // set, a field beyond that size must still read 0xCDCDCDCD, or the call has written past the
  // record of an older program.
  std::memset(&caps, 0xCD, sizeof caps);
  caps.dwSize = kDIDevCapsDX3Size;
  ASSERT_EQ(keyboard->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwButtons, Objects(keyboard.Get()).size()) << "a button a key";
  EXPECT_EQ(caps.dwAxes, 0u);
  EXPECT_EQ(caps.dwFFSamplePeriod, 0xCDCDCDCDu) << "the first version's record ends before it";
  // Just the two known sizes are valid, not anything in between or above: 4 bytes less or more
  // than the full record is refused, as is 0.
  for (DWORD size : {DWORD(0), DWORD(sizeof caps - 4), DWORD(sizeof caps + 4)}) {
    caps.dwSize = size;
    EXPECT_EQ(keyboard->GetCapabilities(&caps), DIERR_INVALIDPARAM) << size;
  }
  EXPECT_EQ(keyboard->GetCapabilities(nullptr), DIERR_INVALIDPARAM);
}

TEST_F(DInput, DeviceInfoIsTheEnumeratedRecordInEitherSize) {
  TGUID wheel = Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 4, true));
  TComPtr<IDirectInputDevice2A> device = Device(wheel);
  std::vector<DIDEVICEINSTANCEA> listed = Devices(DIDEVTYPE_JOYSTICK);
  ASSERT_EQ(listed.size(), 1u);
  DIDEVICEINSTANCEA info{};
  info.dwSize = sizeof info;
  ASSERT_EQ(device->GetDeviceInfo(&info), DI_OK);
  // Compares every byte, including what follows the end of the names in their buffers, so both
  // paths must leave the unused parts of the record alike.
  EXPECT_EQ(std::memcmp(&info, &listed[0], sizeof info), 0);

  // The wheel has force feedback and therefore a driver GUID. Were the field written in spite of
  // the shorter size, the 0xCD pattern checked below would be gone.
  std::memset(static_cast<void*>(&info), 0xCD, sizeof info);
  info.dwSize = kDIDeviceInstanceDX3Size;
  ASSERT_EQ(device->GetDeviceInfo(&info), DI_OK);
  EXPECT_EQ(info.guidInstance, wheel);
  EXPECT_EQ(info.guidFFDriver.Data1, 0xCDCDCDCDu) << "the first version's record ends before it";
  info.dwSize = kDIDeviceInstanceDX3Size + 4;
  EXPECT_EQ(device->GetDeviceInfo(&info), DIERR_INVALIDPARAM);
}

TEST_F(DInput, KeyboardObjectsAreKeysAtTheirScanCodes) {
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard);
  // Maps an offset to the key's name. It is filled from the enumeration, and emplace reports false
  // when an offset is taken already, which is how two keys at one scan code are noticed.
  std::map<DWORD, std::string> keys;
  for (const DIDEVICEOBJECTINSTANCEA& key : Objects(keyboard.Get())) {
    EXPECT_EQ(key.guidType, GUID_Key);
    // For a key three numbers are one: its scan code is its offset in the 256-byte state and also
    // its instance number. An object id can therefore be built from a scan code directly.
    EXPECT_EQ(key.dwType, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(key.dwOfs));
    EXPECT_TRUE(keys.emplace(key.dwOfs, key.tszName).second) << "two keys at " << key.dwOfs;
  }
  // Samples from different parts of the keyboard, among them both Shift keys and keys that share a
  // legend with another, such as the divide key of the number pad.
  for (BYTE code : {DIK_ESCAPE, DIK_A, DIK_LSHIFT, DIK_RSHIFT, DIK_SEMICOLON, DIK_OEM_102, DIK_F12, DIK_RCONTROL,
                    DIK_DIVIDE, DIK_UP, DIK_APPS}) {
    EXPECT_TRUE(keys.count(code)) << "no key " << int(code);
  }
  EXPECT_EQ(keys[DIK_LSHIFT], "Left Shift");
  EXPECT_FALSE(keys.count(0)) << "scan code 0 is no key";
}

TEST_F(DInput, MouseAndStickObjectsSitInTheirNativeLayouts) {
  // The three fields that place an object. The defaulted comparison checks all of them, and
  // comparing whole vectors checks the order of enumeration too.
  struct TSeen {
    GUID Guid;
    DWORD Offset, Type;
    bool operator==(const TSeen&) const = default;
  };
  auto seen = [](IDirectInputDeviceA* device) {
    std::vector<TSeen> list;
    for (const DIDEVICEOBJECTINSTANCEA& o : Objects(device)) list.push_back({o.guidType, o.dwOfs, o.dwType});
    return list;
  };
  TComPtr<IDirectInputDevice2A> mouse = Device(GUID_SysMouse);
  // Instance numbers count within a kind: the axes run from 0 to 2 and the buttons start at 0
  // again. The number alone is therefore ambiguous, and the type bits are needed to name an
  // object.
  const std::vector<TSeen> mouseObjects = {
      {GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0)},
      {GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(1)},
      {GUID_ZAxis, DIMOFS_Z, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(2)},
      {GUID_Button, DIMOFS_BUTTON(0), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0)},
      {GUID_Button, DIMOFS_BUTTON(1), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(1)},
      {GUID_Button, DIMOFS_BUTTON(2), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(2)},
      {GUID_Button, DIMOFS_BUTTON(3), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(3)},
  };
  EXPECT_TRUE(seen(mouse.Get()) == mouseObjects);

  // Axes the stick lacks leave no gap in the numbering, but keep their offsets.
  TGUID pad = Attach(Stick(kPad, "Pad", AxisBits({THostAxis::X, THostAxis::Y, THostAxis::Rz, THostAxis::Slider0}), 2,
                           3, true));
  TComPtr<IDirectInputDevice2A> stick = Device(pad);
  // With force feedback, X and Y carry the actuator bit while Rz and the slider do not. The bit is
  // part of the object's type, so ids of the same axis differ between a stick with forces and one
  // without.
  const DWORD actuator = DIDFT_ABSAXIS | DIDFT_FFACTUATOR;
  // Rz follows X and Y as instance 2 and the slider as 3, although Z, Rx and Ry lie between them
  // in the native record. A program has to take the offset from the record and not work it out
  // from the instance number.
  const std::vector<TSeen> stickObjects = {
      {GUID_XAxis, DIJOFS_X, actuator | DIDFT_MAKEINSTANCE(0)},
      {GUID_YAxis, DIJOFS_Y, actuator | DIDFT_MAKEINSTANCE(1)},
      {GUID_RzAxis, DIJOFS_RZ, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(2)},
      {GUID_Slider, DIJOFS_SLIDER(0), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(3)},
      {GUID_POV, DIJOFS_POV(0), DIDFT_POV | DIDFT_MAKEINSTANCE(0)},
      {GUID_POV, DIJOFS_POV(1), DIDFT_POV | DIDFT_MAKEINSTANCE(1)},
      {GUID_Button, DIJOFS_BUTTON(0), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0)},
      {GUID_Button, DIJOFS_BUTTON(1), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(1)},
      {GUID_Button, DIJOFS_BUTTON(2), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(2)},
  };
  EXPECT_TRUE(seen(stick.Get()) == stickObjects);
  std::vector<DIDEVICEOBJECTINSTANCEA> all = Objects(stick.Get());
  EXPECT_EQ(all[0].dwFlags & DIDOI_FFACTUATOR, DIDOI_FFACTUATOR);
  EXPECT_EQ(all[2].dwFlags & DIDOI_FFACTUATOR, 0u);

  struct TFilter {
    DWORD Flags;
    std::size_t Listed;
  };
  // Kinds add up: axes and hats give 4 + 2 = 6. The actuator bit narrows instead, so axes with
  // that bit give 2 and not 4. DIDFT_AXIS covers both absolute and relative axes, and DIDFT_BUTTON
  // both push and toggle buttons.
  for (TFilter f : {TFilter{DIDFT_AXIS, 4}, TFilter{DIDFT_ABSAXIS, 4}, TFilter{DIDFT_RELAXIS, 0},
                    TFilter{DIDFT_BUTTON, 3}, TFilter{DIDFT_PSHBUTTON, 3}, TFilter{DIDFT_TGLBUTTON, 0},
                    TFilter{DIDFT_POV, 2}, TFilter{DIDFT_AXIS | DIDFT_POV, 6}, TFilter{DIDFT_FFACTUATOR, 2},
                    TFilter{DIDFT_AXIS | DIDFT_FFACTUATOR, 2}}) {
    EXPECT_EQ(Objects(stick.Get(), f.Flags).size(), f.Listed) << std::hex << f.Flags;
  }
  EXPECT_EQ(Objects(mouse.Get(), DIDFT_RELAXIS).size(), 3u);
  int calls = 0;
  auto stop = [](const DIDEVICEOBJECTINSTANCEA*, void* count) {
    ++*static_cast<int*>(count);
    return DIENUM_STOP;
  };
  EXPECT_EQ(stick->EnumObjects(stop, &calls, DIDFT_ALL), DI_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stick->EnumObjects(nullptr, nullptr, DIDFT_ALL), DIERR_INVALIDPARAM);
}

TEST_F(DInput, ObjectInfoByIdOrByTheProgramsOffset) {
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad(true)));
  DIDEVICEOBJECTINSTANCEA info{};
  info.dwSize = sizeof info;
  // The id is looked up by native offset rather than written out, because its bits depend on the
  // stick, such as the actuator bit that this one has.
  const DWORD y = TypeAt(stick.Get(), DIJOFS_Y);
  ASSERT_EQ(stick->GetObjectInfo(&info, y, DIPH_BYID), DI_OK);
  EXPECT_EQ(info.guidType, GUID_YAxis);
  EXPECT_EQ(info.dwOfs, DIJOFS_Y);
  EXPECT_STREQ(info.tszName, "Y Axis");
  EXPECT_EQ(info.dwFFMaxForce, DI_FFNOMINALMAX);

  // Offsets given by the program refer to its data format. Before one is set there is nothing to
  // look in, so even offset 0 finds no object.
  EXPECT_EQ(stick->GetObjectInfo(&info, 0, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND) << "no data format yet";
  // A 12-byte record with the Y axis at 8 and nothing else. The program asks with 8 and gets a
  // record whose dwOfs is DIJOFS_Y, so the two offsets must not be mixed up. Offset 0 is empty in
  // this format, though the native layout has X there.
  TFormat format({{&GUID_YAxis, 8, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0}}, 12);
  ASSERT_EQ(stick->SetDataFormat(&format.Format), DI_OK);
  ASSERT_EQ(stick->GetObjectInfo(&info, 8, DIPH_BYOFFSET), DI_OK);
  EXPECT_EQ(info.guidType, GUID_YAxis);
  EXPECT_EQ(info.dwOfs, DIJOFS_Y) << "the record gives the native offset";
  EXPECT_EQ(stick->GetObjectInfo(&info, 0, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);

  std::memset(static_cast<void*>(&info), 0xCD, sizeof info);
  info.dwSize = kDIDeviceObjectInstanceDX3Size;
  ASSERT_EQ(stick->GetObjectInfo(&info, y, DIPH_BYID), DI_OK);
  EXPECT_EQ(info.dwFFMaxForce, 0xCDCDCDCDu) << "the first version's record ends before it";
  struct TCase {
    const char* What;
    DWORD Size, Obj, How;
    HRESULT Result;
  };
  // Each row spoils one argument of a call that works. DIPH_DEVICE is refused because the call
  // describes one object and the whole device is not one.
  const TCase cases[] = {
      {"record too small", kDIDeviceObjectInstanceDX3Size - 4, y, DIPH_BYID, DIERR_INVALIDPARAM},
      {"record too large", sizeof info + 4, y, DIPH_BYID, DIERR_INVALIDPARAM},
      {"the device", sizeof info, 0, DIPH_DEVICE, DIERR_INVALIDPARAM},
      {"no such object", sizeof info, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(7), DIPH_BYID, DIERR_OBJECTNOTFOUND},
      {"unknown way", sizeof info, y, 7, DIERR_INVALIDPARAM},
  };
  for (const TCase& c : cases) {
    // Set again for each row, since the size belongs to the case and the record is shared by all
    // of them.
    info.dwSize = c.Size;
    EXPECT_EQ(stick->GetObjectInfo(&info, c.Obj, c.How), c.Result) << c.What;
  }
}

// ---------------------------------------------------------------------------
// Data formats.

TEST_F(DInput, DataFormatsAreCheckedAndMatchedToObjects) {
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad()));
  // DIDFT_ANYINSTANCE leaves the choice of the object to the library, which takes one of that kind
  // that no earlier entry has taken. The pad has two axes, so two open axis entries succeed and a
  // third finds none left.
  const DWORD axis = DIDFT_AXIS | DIDFT_ANYINSTANCE, button = DIDFT_BUTTON | DIDFT_ANYINSTANCE;
  const DWORD pov = DIDFT_POV | DIDFT_ANYINSTANCE;
  struct TCase {
    const char* What;
    std::vector<DIOBJECTDATAFORMAT> Entries;
    DWORD DataSize, Flags;
    HRESULT Result;
  };
  // An axis or hat takes 4 bytes at a multiple of 4, and a button 1 byte anywhere. An axis at 6
  // would end at 10 in a record of 8, and a button at 2 falls inside an axis that fills 0 to 3.
  // The whole size must be a multiple of 4. An entry without a matching object fails the format
  // unless it is marked DIDFT_OPTIONAL.
  const TCase cases[] = {
      {"X, a hat and a button", {{&GUID_XAxis, 8, axis, 0}, {nullptr, 0, button, 0}, {nullptr, 4, pov, 0}}, 12, 0,
       DI_OK},
      {"no objects", {}, 4, 0, DI_OK},
      {"size not whole DWORDs", {{&GUID_XAxis, 0, axis, 0}}, 6, 0, DIERR_INVALIDPARAM},
      {"past the end", {{&GUID_XAxis, 8, axis, 0}}, 8, 0, DIERR_INVALIDPARAM},
      {"axis across the end", {{&GUID_XAxis, 6, axis, 0}}, 8, 0, DIERR_INVALIDPARAM},
      {"axis not aligned", {{&GUID_XAxis, 2, axis, 0}}, 8, 0, DIERR_INVALIDPARAM},
      {"hat not aligned", {{nullptr, 1, pov, 0}}, 8, 0, DIERR_INVALIDPARAM},
      {"button anywhere", {{nullptr, 7, button, 0}}, 8, 0, DI_OK},
      {"two in one place", {{&GUID_XAxis, 0, axis, 0}, {nullptr, 2, button, 0}}, 8, 0, DIERR_INVALIDPARAM},
      {"an axis it lacks", {{&GUID_ZAxis, 0, axis, 0}}, 4, 0, DIERR_INVALIDPARAM},
      {"an axis it lacks, optional", {{&GUID_ZAxis, 0, axis | DIDFT_OPTIONAL, 0}}, 4, 0, DI_OK},
      {"a button it lacks", {{nullptr, 0, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(5), 0}}, 4, 0, DIERR_INVALIDPARAM},
      {"an exact button", {{nullptr, 0, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(1), 0}}, 4, 0, DI_OK},
      {"one axis twice", {{&GUID_XAxis, 0, axis, 0}, {&GUID_XAxis, 4, axis, 0}}, 8, 0, DIERR_INVALIDPARAM},
      {"any axis twice", {{nullptr, 0, axis, 0}, {nullptr, 4, axis, 0}}, 8, 0, DI_OK},
      {"any axis three times", {{nullptr, 0, axis, 0}, {nullptr, 4, axis, 0}, {nullptr, 8, axis, 0}}, 12, 0,
       DIERR_INVALIDPARAM},
      {"a relative axis", {{&GUID_XAxis, 0, DIDFT_RELAXIS | DIDFT_ANYINSTANCE, 0}}, 4, 0, DIERR_INVALIDPARAM},
      {"a force actuator", {{&GUID_XAxis, 0, axis | DIDFT_FFACTUATOR, 0}}, 4, 0, DIERR_INVALIDPARAM},
      {"both axis modes", {}, 4, DIDF_ABSAXIS | DIDF_RELAXIS, DIERR_INVALIDPARAM},
  };
  // The stick is never acquired in this test, so each row may replace the format that an accepted
  // row before it has set.
  for (const TCase& c : cases) {
    TFormat format(c.Entries, c.DataSize, c.Flags);
    EXPECT_EQ(stick->SetDataFormat(&format.Format), c.Result) << c.What;
  }
  TFormat good({{&GUID_XAxis, 0, axis, 0}}, 4);
  // A copy of a valid header in which one field at a time is spoilt. The copy points at the
  // entries of good, so good has to outlive it, and each case starts by copying it afresh.
  DIDATAFORMAT bad = good.Format;
  bad.dwSize = sizeof bad - 8;
  EXPECT_EQ(stick->SetDataFormat(&bad), DIERR_INVALIDPARAM);
  bad = good.Format;
  bad.dwObjSize = 16;
  EXPECT_EQ(stick->SetDataFormat(&bad), DIERR_INVALIDPARAM);
  bad = good.Format;
  bad.rgodf = nullptr;
  EXPECT_EQ(stick->SetDataFormat(&bad), DIERR_INVALIDPARAM);
  EXPECT_EQ(stick->SetDataFormat(nullptr), DIERR_INVALIDPARAM);

  // The standard formats suit their devices, and not the other kinds.
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard), mouse = Device(GUID_SysMouse);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  // The mouse format has entries that are not optional and that a keyboard cannot match, so it is
  // refused; in the other direction nothing is required.
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
  EXPECT_EQ(mouse->SetDataFormat(&c_dfDIKeyboard), DI_OK) << "every key is optional";
}

TEST_F(DInput, ACustomFormatGetsTheStateInItsOwnLayout) {
  TGUID pad = Attach(SmallPad());
  TComPtr<IDirectInputDevice2A> stick = Device(pad);
  // Button 1 first, the hat, then Y; X and button 0 are left out.
  TFormat format({{nullptr, 0, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(1), 0},
                  {&GUID_POV, 4, DIDFT_POV | DIDFT_ANYINSTANCE, 0},
                  {&GUID_YAxis, 8, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0}},
                 12);
  ASSERT_EQ(stick->SetDataFormat(&format.Format), DI_OK);
  ASSERT_EQ(stick->Acquire(), DI_OK);
  // X and button 0 are moved as well, although the format leaves them out. Were their values to
  // slip into the record, the checks below would notice.
  THostJoystickState state;
  state.Axes[std::size_t(THostAxis::X)] = -32768;
  state.Axes[std::size_t(THostAxis::Y)] = 32767;
  state.Povs[0] = 27000;
  state.Buttons[0] = true;
  state.Buttons[1] = true;
  ASSERT_TRUE(HeadlessHost().SetJoystickState(pad, state));
  ASSERT_EQ(stick->Poll(), DI_OK);
  std::array<BYTE, 12> bytes;
  // Filled with a value the device does not report, so that a 0 read afterwards must have been
  // written by the call. Gaps in the format are cleared, not left as the program had them.
  bytes.fill(0xEE);
  ASSERT_EQ(stick->GetDeviceState(DWORD(bytes.size()), bytes.data()), DI_OK);
  LONG y;
  DWORD hat;
  // The values are copied out because a byte array gives no promise of alignment for a DWORD or
  // LONG.
  std::memcpy(&hat, &bytes[4], 4);
  std::memcpy(&y, &bytes[8], 4);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0) << "what the format leaves out reads 0";
  EXPECT_EQ(hat, 27000u);
  // The host's full deflection of 32767 arrives as 65535, the top of the axis's default range of 0
  // to 65535.
  EXPECT_EQ(y, 65535);
  // The format cannot change while the device is acquired, even to the same one. After Unacquire
  // the same call goes through.
  EXPECT_EQ(stick->SetDataFormat(&format.Format), DIERR_ACQUIRED);
  ASSERT_EQ(stick->Unacquire(), DI_OK);
  EXPECT_EQ(stick->SetDataFormat(&format.Format), DI_OK);
}

// ---------------------------------------------------------------------------
// Cooperative levels and acquisition.

TEST_F(DInput, CooperativeLevelsNeedOneOfEachPairAndATopLevelWindow) {
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard), mouse = Device(GUID_SysMouse);
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad()));
  // Four kinds of handle: a living top-level window, a child of it, a window already destroyed,
  // and a number that was never a window. The first alone is accepted.
  HWND top = Window("top");
  HWND child = Window("child", WS_CHILD | WS_VISIBLE, top);
  HWND gone = Window("gone");
  DestroyWindow(gone);
  const HWND madeUp = reinterpret_cast<HWND>(std::intptr_t(0x5150));
  const DWORD nonexclusive = DISCL_NONEXCLUSIVE, exclusive = DISCL_EXCLUSIVE;
  const DWORD foreground = DISCL_FOREGROUND, background = DISCL_BACKGROUND;
  // The result is kept per device because the kinds differ in one row: a stick may be held
  // exclusively in the background, while the keyboard and mouse may not.
  struct TCase {
    const char* What;
    HWND Window;
    DWORD Flags;
    HRESULT Keyboard, Mouse, Stick;
  };
  // Exactly one flag of each pair must be given: exclusive or non-exclusive, foreground or
  // background. Neither and both are equally wrong, and so is an unknown bit. Bad flags give
  // DIERR_INVALIDPARAM and a bad window E_HANDLE, so a program can tell the two apart.
  const TCase cases[] = {
      {"non-exclusive background", top, nonexclusive | background, DI_OK, DI_OK, DI_OK},
      {"non-exclusive foreground", top, nonexclusive | foreground, DI_OK, DI_OK, DI_OK},
      {"exclusive foreground", top, exclusive | foreground, DI_OK, DI_OK, DI_OK},
      {"exclusive background", top, exclusive | background, DIERR_UNSUPPORTED, DIERR_UNSUPPORTED, DI_OK},
      {"without the Windows key", top, nonexclusive | foreground | DISCL_NOWINKEY, DI_OK, DI_OK, DI_OK},
      {"both of one pair", top, exclusive | nonexclusive | foreground, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM,
       DIERR_INVALIDPARAM},
      {"both of the other", top, nonexclusive | foreground | background, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM,
       DIERR_INVALIDPARAM},
      {"no foreground or background", top, nonexclusive, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM},
      {"no exclusivity", top, foreground, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM},
      {"nothing", top, 0, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM},
      {"an unknown flag", top, nonexclusive | background | 0x100, DIERR_INVALIDPARAM, DIERR_INVALIDPARAM,
       DIERR_INVALIDPARAM},
      {"no window", nullptr, nonexclusive | background, E_HANDLE, E_HANDLE, E_HANDLE},
      {"a child window", child, nonexclusive | background, E_HANDLE, E_HANDLE, E_HANDLE},
      {"a destroyed window", gone, nonexclusive | background, E_HANDLE, E_HANDLE, E_HANDLE},
      {"a made-up handle", madeUp, nonexclusive | foreground, E_HANDLE, E_HANDLE, E_HANDLE},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(keyboard->SetCooperativeLevel(c.Window, c.Flags), c.Keyboard) << c.What;
    EXPECT_EQ(mouse->SetCooperativeLevel(c.Window, c.Flags), c.Mouse) << c.What;
    EXPECT_EQ(stick->SetCooperativeLevel(c.Window, c.Flags), c.Stick) << c.What;
  }
  // While acquired the level stays as it is: the program unacquires first.
  ASSERT_EQ(keyboard->SetCooperativeLevel(top, nonexclusive | background), DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(keyboard->SetCooperativeLevel(top, exclusive | foreground), DIERR_ACQUIRED);
  ASSERT_EQ(keyboard->Unacquire(), DI_OK);
  EXPECT_EQ(keyboard->SetCooperativeLevel(top, exclusive | foreground), DI_OK);
}

TEST_F(DInput, AcquireNeedsAFormatAndAForegroundWindowInFront) {
  HWND front = Window("front"), back = Window("back");
  ASSERT_TRUE(SetForegroundWindow(front));
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard);
  EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM) << "no data format";
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  EXPECT_EQ(keyboard->Acquire(), DI_OK) << "the default level needs no window";
  // A second Acquire changes nothing and says so with DI_NOEFFECT, a success code. Acquisitions
  // are not counted, so a single Unacquire gives the device up and the next one has no effect.
  EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
  EXPECT_EQ(keyboard->Unacquire(), DI_OK);
  EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);

  // The same device and window as in the calls that follow, with just the level changed, so the
  // refusal can come from nothing but the foreground rule.
  ASSERT_EQ(keyboard->SetCooperativeLevel(back, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO) << "its window is not in front";
  ASSERT_EQ(keyboard->SetCooperativeLevel(back, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  EXPECT_EQ(keyboard->Acquire(), DI_OK) << "in the background it need not be";
  ASSERT_EQ(keyboard->Unacquire(), DI_OK);
  ASSERT_EQ(keyboard->SetCooperativeLevel(front, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  // The window is in front and the level fits, so the injected error is the sole obstacle. That
  // the next call gives DI_OK and not DI_NOEFFECT shows that the failed one left the device
  // unacquired.
  InjectFailure("IDirectInputDevice::Acquire", DIERR_GENERIC);
  EXPECT_EQ(keyboard->Acquire(), DIERR_GENERIC);
  EXPECT_EQ(keyboard->Acquire(), DI_OK);
}

// One device object per physical device holds it exclusively, whichever
// DirectInput object made it; others may still read it non-exclusively.
TEST_F(DInput, OneDeviceObjectHoldsAStickExclusively) {
  HWND window = Window("game");
  TGUID pad = Attach(SmallPad());
  TGUID wheel = Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 1));
  // A second DirectInput object. Exclusive use must be settled between device objects even when
  // they were made by different owners.
  TComPtr<IDirectInputA> other;
  ASSERT_EQ(Create(nullptr, DIRECTINPUT_VERSION, other.Put(), nullptr), DI_OK);
  // Makes a device ready to acquire, with its format and level set. It uses EXPECT because the
  // ASSERT macros return without a value and cannot stand in a lambda that returns the device.
  auto prepared = [&](const GUID& instance, IDirectInputA* input, DWORD level) {
    TComPtr<IDirectInputDevice2A> device = Device(instance, input);
    auto format = NativeFormat(device.Get(), sizeof(DIJOYSTATE2));
    EXPECT_EQ(device->SetDataFormat(&format->Format), DI_OK);
    EXPECT_EQ(device->SetCooperativeLevel(window, level), DI_OK);
    return device;
  };
  const DWORD exclusive = DISCL_EXCLUSIVE | DISCL_BACKGROUND, shared = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  TComPtr<IDirectInputDevice2A> first = prepared(pad, Input.Get(), exclusive);
  TComPtr<IDirectInputDevice2A> second = prepared(pad, other.Get(), exclusive);
  TComPtr<IDirectInputDevice2A> reader = prepared(pad, other.Get(), shared);
  TComPtr<IDirectInputDevice2A> wheelDevice = prepared(wheel, other.Get(), exclusive);
  // The first holder shuts out a second exclusive one but not the shared reader, and the wheel is
  // unaffected. Once first lets go, second can take the stick, and then first is the one refused.
  ASSERT_EQ(first->Acquire(), DI_OK);
  EXPECT_EQ(second->Acquire(), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(reader->Acquire(), DI_OK);
  EXPECT_EQ(wheelDevice->Acquire(), DI_OK) << "another stick is another device";
  ASSERT_EQ(first->Unacquire(), DI_OK);
  EXPECT_EQ(second->Acquire(), DI_OK);
  EXPECT_EQ(first->Acquire(), DIERR_OTHERAPPHASPRIO);
  // A holder that lost the device holds it no longer.
  Hooks->LoseInput();
  // Second held the stick until the loss and never called Unacquire. The loss alone must free the
  // exclusive place, or first would still be refused here.
  EXPECT_EQ(first->Acquire(), DI_OK);
  EXPECT_EQ(second->Acquire(), DIERR_OTHERAPPHASPRIO);
}

TEST_F(DInput, AnExclusiveForegroundMouseHoldsTheHostMouse) {
  HWND window = Window("game"), other = Window("other");
  ASSERT_TRUE(SetForegroundWindow(window));
  TComPtr<IDirectInputDevice2A> mouse = Device(GUID_SysMouse);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  // Having the device acquired is not enough to hold the host's mouse; the exclusive level is
  // needed as well.
  EXPECT_FALSE(HeadlessHost().MouseHeld()) << "shared, the cursor stays the desktop's";
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  EXPECT_TRUE(HeadlessHost().MouseHeld());
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  EXPECT_FALSE(HeadlessHost().MouseHeld());

  // Acquired again so that there is something to lose when the other window comes to the front.
  // The hold on the mouse is checked after the read that reports the loss.
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  ASSERT_TRUE(SetForegroundWindow(other));
  EXPECT_EQ(Read(mouse.Get()), DIERR_INPUTLOST);
  EXPECT_FALSE(HeadlessHost().MouseHeld()) << "lost, it lets the mouse go";
  ASSERT_TRUE(SetForegroundWindow(window));
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  EXPECT_TRUE(HeadlessHost().MouseHeld());
  // The device is still acquired when its last reference goes. Its release has to do what
  // Unacquire would have done, or the cursor would stay captured with no device left to free it.
  mouse.Reset();
  EXPECT_FALSE(HeadlessHost().MouseHeld()) << "released, it lets the mouse go";
}

// A foreground device loses the device when its window leaves the front,
// to another window of the program or to another program; a background one
// keeps it.
TEST_F(DInput, ForegroundDevicesAreLostWhenTheirWindowLeavesTheFront) {
  HWND game = Window("game"), tools = Window("tools");
  ASSERT_TRUE(SetForegroundWindow(game));
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(keyboard->SetCooperativeLevel(game, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  // The stick uses the background level and acts as the control: it has to go on reading while the
  // keyboard, tied to the same window, is lost.
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad()));
  auto format = NativeFormat(stick.Get(), sizeof(DIJOYSTATE2));
  ASSERT_EQ(stick->SetDataFormat(&format->Format), DI_OK);
  ASSERT_EQ(stick->SetCooperativeLevel(game, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  ASSERT_EQ(stick->Acquire(), DI_OK);

  // A way for the window to lose the front and the matching way for it to come back. The lambdas
  // hold the windows by reference, so they are valid only within this test.
  struct TSwitch {
    const char* What;
    std::function<void()> Away, Back;
  };
  const TSwitch switches[] = {
      {"another window in front", [&] { SetForegroundWindow(tools); }, [&] { SetForegroundWindow(game); }},
      {"another program in front", [&] { Inject(THostEvent::Deactivate, 0, HostOf(game)); },
       [&] { Inject(THostEvent::Activate, 0, HostOf(game)); }},
  };
  for (const TSwitch& s : switches) {
    // The loss is reported once, as DIERR_INPUTLOST, and after that the device is plainly not
    // acquired. It cannot be taken back until the window is in front again. Each pass ends with
    // the keyboard acquired, which both the next pass and the steps after the loop rely on.
    s.Away();
    EXPECT_EQ(Read(keyboard.Get()), DIERR_INPUTLOST) << s.What;
    EXPECT_EQ(Read(keyboard.Get()), DIERR_NOTACQUIRED) << s.What;
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO) << s.What;
    EXPECT_EQ(Read(stick.Get()), DI_OK) << s.What;
    s.Back();
    ASSERT_EQ(GetForegroundWindow(), game) << s.What;
    EXPECT_EQ(keyboard->Acquire(), DI_OK) << s.What;
    EXPECT_EQ(Read(keyboard.Get()), DI_OK) << s.What;
  }
  // Lost and unacquired by the program, it reports nothing lost.
  SetForegroundWindow(tools);
  // The device is already lost, so there is nothing to give up. The call does settle the pending
  // report, and the read after it says not acquired instead of input lost.
  EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
  EXPECT_EQ(Read(keyboard.Get()), DIERR_NOTACQUIRED);
}

// Foreground devices hear of their window's deactivation through its
// procedure: it is wrapped while such a device names the window, and given
// back as it was when the last one goes.
TEST_F(DInput, AWindowIsWatchedOnlyWhileAForegroundDeviceNamesIt) {
  HWND game = Window("game"), tools = Window("tools");
  // The window's own procedure, kept to compare against: it must differ while the window is
  // watched and be exactly this value again afterwards.
  const LONG_PTR own = GetWindowLongPtrA(game, GWLP_WNDPROC);
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard), mouse = Device(GUID_SysMouse);
  ASSERT_EQ(keyboard->SetCooperativeLevel(game, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(game, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  EXPECT_NE(GetWindowLongPtrA(game, GWLP_WNDPROC), own);
  // The two devices let go of the window in different ways, one by naming another window and one
  // by changing to the background level. The procedure may be restored only after both, since
  // either still needs the messages.
  ASSERT_EQ(keyboard->SetCooperativeLevel(tools, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(game, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  EXPECT_EQ(GetWindowLongPtrA(game, GWLP_WNDPROC), own) << "no device follows it any more";
  // The length of the title "game" is 4. The answer shows that the restored procedure is a working
  // one.
  EXPECT_EQ(SendMessageA(game, WM_GETTEXTLENGTH, 0, 0), 4) << "its messages still reach it";

  // A window destroyed first leaves nothing behind for its device.
  keyboard.Reset();
  mouse.Reset();
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad()));
  // The stick now watches the window, which is then destroyed under it. Releasing the stick must
  // cope with a window that no longer exists and has no procedure to give back.
  ASSERT_EQ(stick->SetCooperativeLevel(tools, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  EXPECT_TRUE(DestroyWindow(tools));
  stick.Reset();
}

TEST_F(DInput, AnotherProgramTakingTheDevicesLosesEveryAcquiredOne) {
  TGUID pad = Attach(SmallPad());
  TComPtr<IDirectInputDevice2A> keyboard = Acquired(GUID_SysKeyboard, c_dfDIKeyboard);
  TComPtr<IDirectInputDevice2A> mouse = Acquired(GUID_SysMouse, c_dfDIMouse);
  TComPtr<IDirectInputDevice2A> stick = Device(pad);
  auto format = NativeFormat(stick.Get(), sizeof(DIJOYSTATE2));
  ASSERT_EQ(stick->SetDataFormat(&format->Format), DI_OK);
  ASSERT_EQ(stick->Acquire(), DI_OK);
  // A device that has its format but was never acquired. It shows that the loss marks just the
  // devices that held something.
  TComPtr<IDirectInputDevice2A> idle = Device(GUID_SysKeyboard);
  ASSERT_EQ(idle->SetDataFormat(&c_dfDIKeyboard), DI_OK);

  Hooks->LoseInput();
  EXPECT_EQ(Read(keyboard.Get()), DIERR_INPUTLOST);
  EXPECT_EQ(Read(mouse.Get()), DIERR_INPUTLOST);
  // The stick hears of its loss through Poll, the others through a read: whichever call comes
  // first reports it.
  EXPECT_EQ(stick->Poll(), DIERR_INPUTLOST);
  EXPECT_EQ(Read(idle.Get()), DIERR_NOTACQUIRED) << "a device not acquired lost nothing";
  // After the one report, reading and polling both say not acquired. These devices have no
  // foreground level, so they can be taken back at once.
  for (IDirectInputDevice2A* device : {keyboard.Get(), mouse.Get(), stick.Get()}) {
    EXPECT_EQ(Read(device), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(Read(device), DI_OK);
  }
}

// ---------------------------------------------------------------------------
// State.

TEST_F(DInput, GetDeviceStateTakesExactlyTheFormatsSize) {
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard);
  std::array<BYTE, 300> buffer{};
  // Without acquisition the answer is DIERR_NOTACQUIRED, with or without a format, although the
  // size passed would suit the keyboard format.
  EXPECT_EQ(keyboard->GetDeviceState(256, buffer.data()), DIERR_NOTACQUIRED) << "no data format";
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  EXPECT_EQ(keyboard->GetDeviceState(256, buffer.data()), DIERR_NOTACQUIRED);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  // The size must match the format exactly. A larger buffer is refused as well, though the 300
  // bytes here would have had room for the state.
  for (DWORD size : {0u, 4u, 255u, 257u, 300u}) {
    EXPECT_EQ(keyboard->GetDeviceState(size, buffer.data()), DIERR_INVALIDPARAM) << size;
  }
  EXPECT_EQ(keyboard->GetDeviceState(256, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->GetDeviceState(256, buffer.data()), DI_OK);
  TComPtr<IDirectInputDevice2A> mouse = Acquired(GUID_SysMouse, c_dfDIMouse);
  // 12 bytes would hold the three axes without the buttons. A part of the record is not served.
  EXPECT_EQ(mouse->GetDeviceState(12, buffer.data()), DIERR_INVALIDPARAM);
  EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), buffer.data()), DI_OK);
  InjectFailure("IDirectInputDevice::GetDeviceState", DIERR_GENERIC);
  EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), buffer.data()), DIERR_GENERIC);
}

// Each key of the window system's keyboard at its scan code: the sides of
// Shift, Ctrl and Alt apart, the punctuation at its own codes.
TEST_F(DInput, TheKeyboardReadsEachKeyAtItsScanCode) {
  TComPtr<IDirectInputDevice2A> keyboard = Acquired(GUID_SysKeyboard, c_dfDIKeyboard);
  // A key as the window system names it and the scan code at which the device must show it.
  struct TCase {
    int VirtualKey;
    BYTE ScanCode;
  };
  // VK_SHIFT, which names no side, has to appear as the left Shift. Some keys that look alike have
  // codes of their own, such as the divide key of the number pad and the slash.
  const TCase cases[] = {
      {'A', DIK_A}, {'1', 0x02}, {'0', DIK_0}, {VK_RETURN, DIK_RETURN}, {VK_SPACE, DIK_SPACE},
      {VK_LSHIFT, DIK_LSHIFT}, {VK_RSHIFT, DIK_RSHIFT}, {VK_SHIFT, DIK_LSHIFT}, {VK_LCONTROL, DIK_LCONTROL},
      {VK_RCONTROL, DIK_RCONTROL}, {VK_LMENU, DIK_LMENU}, {VK_RMENU, DIK_RMENU},
      {VK_OEM_1, DIK_SEMICOLON}, {VK_OEM_PLUS, DIK_EQUALS}, {VK_OEM_COMMA, DIK_COMMA}, {VK_OEM_MINUS, DIK_MINUS},
      {VK_OEM_PERIOD, DIK_PERIOD}, {VK_OEM_2, DIK_SLASH}, {VK_OEM_3, DIK_GRAVE}, {VK_OEM_4, DIK_LBRACKET},
      {VK_OEM_5, DIK_BACKSLASH}, {VK_OEM_6, DIK_RBRACKET}, {VK_OEM_7, DIK_APOSTROPHE}, {VK_OEM_102, DIK_OEM_102},
      {VK_MULTIPLY, DIK_MULTIPLY}, {VK_DIVIDE, DIK_DIVIDE}, {VK_DECIMAL, DIK_DECIMAL}, {VK_NUMPAD0, DIK_NUMPAD0},
      {VK_F1, DIK_F1}, {VK_F5, 0x3F}, {VK_F11, DIK_F11}, {VK_F12, DIK_F12}, {VK_UP, DIK_UP}, {VK_DELETE, DIK_DELETE},
      {VK_SNAPSHOT, DIK_SYSRQ}, {VK_PAUSE, DIK_PAUSE}, {VK_LWIN, DIK_LWIN}, {VK_APPS, DIK_APPS},
  };
  for (const TCase& c : cases) {
    Inject(THostEvent::KeyDown, c.VirtualKey);
    std::array<BYTE, 256> keys = Keyboard(keyboard.Get());
    // Checks all 256 bytes and not just the expected one, so a key that shows up at a second code
    // as well is caught.
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(keys[code], code == c.ScanCode ? 0x80 : 0) << "key " << c.VirtualKey << ", scan code " << code;
    }
    // The key goes up before the next row. Left down, it would still read 0x80 there and fail the
    // check that just one key is pressed.
    Inject(THostEvent::KeyUp, c.VirtualKey);
    keys = Keyboard(keyboard.Get());
    EXPECT_EQ(keys[c.ScanCode], 0) << "key " << c.VirtualKey << " up";
  }
}

TEST_F(DInput, TheKeyboardKeepsBothShiftsApartAndLeavesThePressesToTheProgram) {
  TComPtr<IDirectInputDevice2A> keyboard = Acquired(GUID_SysKeyboard, c_dfDIKeyboard);
  Inject(THostEvent::KeyDown, VK_LSHIFT);
  Inject(THostEvent::KeyDown, VK_RSHIFT);
  std::array<BYTE, 256> keys = Keyboard(keyboard.Get());
  EXPECT_EQ(keys[DIK_LSHIFT], 0x80);
  EXPECT_EQ(keys[DIK_RSHIFT], 0x80);
  // Letting go of the left Shift must not clear the right one, which would happen if both were
  // read from a single common Shift state.
  Inject(THostEvent::KeyUp, VK_LSHIFT);
  keys = Keyboard(keyboard.Get());
  EXPECT_EQ(keys[DIK_LSHIFT], 0);
  EXPECT_EQ(keys[DIK_RSHIFT], 0x80);
  Inject(THostEvent::KeyUp, VK_RSHIFT);
  EXPECT_EQ(Keyboard(keyboard.Get())[DIK_RSHIFT], 0);

  // Reading the keyboard does not take the press the program asks for.
  GetAsyncKeyState('Q');
  Inject(THostEvent::KeyDown, 'Q');
  Inject(THostEvent::KeyUp, 'Q');
  Keyboard(keyboard.Get());
  EXPECT_EQ(GetAsyncKeyState('Q') & 1, 1);
}

// Every acquired mouse device sees all the motion since its own last read.
TEST_F(DInput, EachMouseDeviceGetsTheMotionSinceItsLastRead) {
  TComPtr<IDirectInputDevice2A> first = Acquired(GUID_SysMouse, c_dfDIMouse);
  TComPtr<IDirectInputDevice2A> second = Acquired(GUID_SysMouse, c_dfDIMouse);
  // First reads now and gets 5, -3. Second has not read yet, so after the next move of 2, 2 it
  // gets the sum 7, -1 and the whole wheel turn, while first gets just the 2, 2. One total shared
  // and cleared by whoever reads first would fail here.
  HeadlessHost().MoveMouse(5, -3);
  HeadlessHost().SpinWheel(120);
  DIMOUSESTATE state = Mouse(first.Get());
  EXPECT_EQ(state.lX, 5);
  EXPECT_EQ(state.lY, -3);
  EXPECT_EQ(state.lZ, 120);
  HeadlessHost().MoveMouse(2, 2);
  state = Mouse(second.Get());
  EXPECT_EQ(state.lX, 7);
  EXPECT_EQ(state.lY, -1);
  EXPECT_EQ(state.lZ, 120);
  state = Mouse(first.Get());
  EXPECT_EQ(state.lX, 2);
  EXPECT_EQ(state.lY, 2);
  EXPECT_EQ(state.lZ, 0);
  state = Mouse(first.Get());
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.lY, 0);

  // Left, middle and the first side button; the second side button has no
  // place in the record.
  HeadlessHost().SetMouseButtons(1 | 4 | 8 | 16);
  state = Mouse(second.Get());
  EXPECT_EQ(state.rgbButtons[0], 0x80);
  EXPECT_EQ(state.rgbButtons[1], 0);
  EXPECT_EQ(state.rgbButtons[2], 0x80);
  EXPECT_EQ(state.rgbButtons[3], 0x80);
  HeadlessHost().SetMouseButtons(0);

  // What moved before a device was acquired is not its motion.
  TComPtr<IDirectInputDevice2A> late = Device(GUID_SysMouse);
  ASSERT_EQ(late->SetDataFormat(&c_dfDIMouse), DI_OK);
  // Late has its format but is not acquired, so it must not see these 100 steps. Second, acquired
  // all along, gets 100 + 1 = 101 at its next read, while late gets 1.
  HeadlessHost().MoveMouse(100, 100);
  ASSERT_EQ(late->Acquire(), DI_OK);
  HeadlessHost().MoveMouse(1, 0);
  EXPECT_EQ(Mouse(late.Get()).lX, 1);
  EXPECT_EQ(Mouse(second.Get()).lX, 101);
}

TEST_F(DInput, AnAbsoluteMouseReportsWhereItHasGot) {
  TComPtr<IDirectInputDevice2A> mouse = Device(GUID_SysMouse);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  // A DWORD property is passed in the same record type as a range, which has room for either; the
  // header inside tells the call which of the two it is. The mode has to be set before Acquire.
  DIPROPRANGE mode = Dword(DIPH_DEVICE, 0, DIPROPAXISMODE_ABS);
  ASSERT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  HeadlessHost().MoveMouse(3, -2);
  EXPECT_EQ(Mouse(mouse.Get()).lX, 3);
  HeadlessHost().MoveMouse(4, -1);
  HeadlessHost().SpinWheel(-240);
  // Positions add up over the reads: 3 + 4 = 7 and -2 - 1 = -3. The repeated read below gives 7
  // again, since in this mode reading does not use the motion up.
  DIMOUSESTATE state = Mouse(mouse.Get());
  EXPECT_EQ(state.lX, 7);
  EXPECT_EQ(state.lY, -3);
  EXPECT_EQ(state.lZ, -240);
  EXPECT_EQ(Mouse(mouse.Get()).lX, 7);
}

// The host's -32768..32767 through each axis's range, dead zone and
// saturation; halves round away from the centre.
TEST_F(DInput, JoystickAxesGoThroughRangeDeadZoneAndSaturation) {
  TGUID pad = Attach(Stick(kPad, "Pad", AxisBits({THostAxis::X}), 0, 0));
  TComPtr<IDirectInputDevice2A> stick = Device(pad);
  auto format = NativeFormat(stick.Get(), sizeof(DIJOYSTATE2));
  ASSERT_EQ(stick->SetDataFormat(&format->Format), DI_OK);
  ASSERT_EQ(stick->Acquire(), DI_OK);
  const DWORD x = TypeAt(stick.Get(), DIJOFS_X);
  // Position is the host's value and Read what the program must get. DeadZone and Saturation are
  // in ten-thousandths of the way from the centre to the end.
  struct TCase {
    std::int32_t Position;
    LONG Min, Max;
    DWORD DeadZone, Saturation;
    LONG Read;
  };
  // With dead zone 2000 the axis rests until about 6554, so 16384 is 0.375 of the remaining way
  // and reads 375. With saturation 8000 the end is at about 26214, and 16384 / 26214 gives 625. In
  // 0..65535 the centre is 32767 and -16384 takes off 16383.5, rounded to 16384, leaving 16383.
  // The last two rows span all of LONG, where max minus min no longer fits into a LONG.
  const TCase cases[] = {
      {0, 0, 65535, 0, 10000, 32767},          {32767, 0, 65535, 0, 10000, 65535},
      {-32768, 0, 65535, 0, 10000, 0},          {16384, 0, 65535, 0, 10000, 49152},
      {-16384, 0, 65535, 0, 10000, 16383},      {16384, -1000, 1000, 0, 10000, 500},
      {100, 0, 100, 0, 10000, 50},              {6000, -1000, 1000, 2000, 10000, 0},
      {-6000, -1000, 1000, 2000, 10000, 0},     {16384, -1000, 1000, 2000, 10000, 375},
      {29000, -1000, 1000, 0, 8000, 1000},      {-29000, -1000, 1000, 0, 8000, -1000},
      {16384, -1000, 1000, 0, 8000, 625},       {16384, -1000, 1000, 2000, 8000, 500},
      {-16384, -1000, 1000, 2000, 8000, -500},  {8192, 0, 65535, 5000, 5000, 32767},
      {20000, 0, 65535, 5000, 5000, 65535},     {32767, LONG(0x80000000), 0x7FFFFFFF, 0, 10000, 0x7FFFFFFF},
      {-32768, LONG(0x80000000), 0x7FFFFFFF, 0, 10000, LONG(0x80000000)},
  };
  for (const TCase& c : cases) {
    // All three settings are written for each row, because they stay on the axis and those of the
    // row before would otherwise still apply. The stick may stay acquired while they change.
    DIPROPRANGE range = Range(DIPH_BYID, x, c.Min, c.Max);
    DIPROPRANGE dead = Dword(DIPH_BYID, x, c.DeadZone), saturation = Dword(DIPH_BYID, x, c.Saturation);
    ASSERT_EQ(stick->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    ASSERT_EQ(stick->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
    ASSERT_EQ(stick->SetProperty(DIPROP_SATURATION, &saturation.diph), DI_OK);
    THostJoystickState state;
    state.Axes[0] = c.Position;
    ASSERT_TRUE(HeadlessHost().SetJoystickState(pad, state));
    // The new position is not seen until a Poll has fetched it from the host.
    ASSERT_EQ(stick->Poll(), DI_OK);
    EXPECT_EQ(Joystick(stick.Get()).lX, c.Read)
        << c.Position << " in " << c.Min << ".." << c.Max << ", dead zone " << c.DeadZone << ", saturation "
        << c.Saturation;
  }
}

TEST_F(DInput, AStickReadsWhatTheLastPollLatched) {
  TGUID pad = Attach(Stick(kPad, "Pad", AxisBits({THostAxis::X, THostAxis::Rz, THostAxis::Slider1}), 2, 12));
  TComPtr<IDirectInputDevice2A> stick = Device(pad);
  auto format = NativeFormat(stick.Get(), sizeof(DIJOYSTATE2));
  ASSERT_EQ(stick->SetDataFormat(&format->Format), DI_OK);
  THostJoystickState state;
  // The ends of the host's range in both directions, on axes that are not neighbours in the
  // record, so that a value landing in the wrong field shows.
  state.Axes[std::size_t(THostAxis::X)] = 32767;
  state.Axes[std::size_t(THostAxis::Rz)] = -32768;
  state.Axes[std::size_t(THostAxis::Slider1)] = 32767;
  state.Povs[0] = 9000;
  state.Buttons[0] = state.Buttons[11] = true;
  ASSERT_TRUE(HeadlessHost().SetJoystickState(pad, state));
  ASSERT_EQ(stick->Acquire(), DI_OK);  // latches what the stick reads
  DIJOYSTATE2 read = Joystick(stick.Get());
  EXPECT_EQ(read.lX, 65535);
  EXPECT_EQ(read.lRz, 0);
  EXPECT_EQ(read.rglSlider[1], 65535);
  EXPECT_EQ(read.lY, 0) << "an axis the stick lacks reads 0";
  EXPECT_EQ(read.rglSlider[0], 0);
  EXPECT_EQ(read.rgdwPOV[0], 9000u);
  EXPECT_EQ(read.rgdwPOV[1], 0xFFFFFFFFu) << "centred";
  EXPECT_EQ(read.rgbButtons[0], 0x80);
  EXPECT_EQ(read.rgbButtons[1], 0);
  EXPECT_EQ(read.rgbButtons[11], 0x80);
  EXPECT_EQ(read.lVX, 0);

  // A default state is a stick at rest: axes in the centre, hats centred, buttons up. The read
  // that follows must still give the old 65535.
  ASSERT_TRUE(HeadlessHost().SetJoystickState(pad, THostJoystickState{}));
  EXPECT_EQ(Joystick(stick.Get()).lX, 65535) << "not polled yet";
  ASSERT_EQ(stick->Poll(), DI_OK);
  read = Joystick(stick.Get());
  EXPECT_EQ(read.lX, 32767);
  EXPECT_EQ(read.rgdwPOV[0], 0xFFFFFFFFu);
  EXPECT_EQ(read.rgbButtons[11], 0);

  // Relative, an absolute axis reports how far it moved between reads.
  ASSERT_EQ(stick->Unacquire(), DI_OK);
  DIPROPRANGE mode = Dword(DIPH_DEVICE, 0, DIPROPAXISMODE_REL);
  ASSERT_EQ(stick->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
  // Acquire latches the resting stick, and its 32767 becomes the point from which movement is
  // measured. Full deflection then reads 65535 - 32767 = 32768, and a second read without movement
  // gives 0.
  ASSERT_EQ(stick->Acquire(), DI_OK);
  state.Axes[std::size_t(THostAxis::X)] = 32767;
  ASSERT_TRUE(HeadlessHost().SetJoystickState(pad, state));
  ASSERT_EQ(stick->Poll(), DI_OK);
  EXPECT_EQ(Joystick(stick.Get()).lX, 65535 - 32767);
  EXPECT_EQ(Joystick(stick.Get()).lX, 0);

  TComPtr<IDirectInputDevice2A> keyboard = Acquired(GUID_SysKeyboard, c_dfDIKeyboard);
  EXPECT_EQ(keyboard->Poll(), DI_NOEFFECT) << "the keyboard is no polled device";
  ASSERT_EQ(keyboard->Unacquire(), DI_OK);
  EXPECT_EQ(keyboard->Poll(), DIERR_NOTACQUIRED);
}

// Detached, a stick's device object is lost for good; the stick plugged in
// again takes a new device object.
TEST_F(DInput, ADetachedStickIsLostForGood) {
  // Kept so that an identical stick can be plugged in again, which is what brings back the same
  // instance GUID.
  THostJoystickInfo info = SmallPad();
  // The call that is first to meet the missing stick. Poll and a read must both be able to report
  // the loss, so the whole course is run once for each.
  struct TFirstCall {
    const char* What;
    std::function<HRESULT(IDirectInputDevice2A*)> Call;
  };
  const TFirstCall firstCalls[] = {
      {"Poll", [](IDirectInputDevice2A* device) { return device->Poll(); }},
      {"GetDeviceState", [](IDirectInputDevice2A* device) { return Read(device); }},
  };
  for (const TFirstCall& first : firstCalls) {
    TGUID pad = Attach(info);
    TComPtr<IDirectInputDevice2A> stick = Device(pad);
    auto format = NativeFormat(stick.Get(), sizeof(DIJOYSTATE2));
    ASSERT_EQ(stick->SetDataFormat(&format->Format), DI_OK);
    ASSERT_EQ(stick->Acquire(), DI_OK) << first.What;
    ASSERT_TRUE(HeadlessHost().DetachJoystick(pad));
    EXPECT_EQ(first.Call(stick.Get()), DIERR_INPUTLOST) << first.What;
    EXPECT_EQ(stick->Poll(), DIERR_NOTACQUIRED) << first.What;
    EXPECT_EQ(Read(stick.Get()), DIERR_NOTACQUIRED) << first.What;
    // Unlike a device lost to another window, this one cannot be acquired again: Acquire itself
    // goes on answering DIERR_INPUTLOST, even after the stick is back.
    EXPECT_EQ(stick->Acquire(), DIERR_INPUTLOST) << first.What;
    EXPECT_EQ(Input->GetDeviceStatus(pad), DI_NOTATTACHED) << first.What;

    // The instance is the same and the DirectInput object sees it as attached, yet the old device
    // object stays dead. It still answers for its capabilities, without DIDC_ATTACHED, and a
    // program has to create a new device to go on.
    ASSERT_EQ(Attach(info), pad) << "the same stick plugged in again is the same instance";
    EXPECT_EQ(Input->GetDeviceStatus(pad), DI_OK) << first.What;
    EXPECT_EQ(stick->Acquire(), DIERR_INPUTLOST) << first.What;
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(stick->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwFlags & DIDC_ATTACHED, 0u) << first.What;
    TComPtr<IDirectInputDevice2A> fresh = Device(pad);
    ASSERT_EQ(fresh->SetDataFormat(&format->Format), DI_OK);
    EXPECT_EQ(fresh->Acquire(), DI_OK) << first.What;
    EXPECT_EQ(fresh->Poll(), DI_OK) << first.What;
    // Detached again, so that the next pass begins with no such stick present.
    ASSERT_TRUE(HeadlessHost().DetachJoystick(pad));
  }
}

// ---------------------------------------------------------------------------
// Properties.

TEST_F(DInput, PropertiesNameTheirObjectByIdByOffsetOrTheDevice) {
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad(true)));
  const DWORD x = TypeAt(stick.Get(), DIJOFS_X), y = TypeAt(stick.Get(), DIJOFS_Y);
  auto range = [&](DWORD id) {
    DIPROPRANGE record = Range(DIPH_BYID, id);
    EXPECT_EQ(stick->GetProperty(DIPROP_RANGE, &record.diph), DI_OK);
    return std::pair(record.lMin, record.lMax);
  };
  // Reads a single-value property. The value comes back in lMin, the first field after the header,
  // and the record starts with 0xDEAD so that a call which writes nothing cannot pass for an
  // answer of 0.
  auto dword = [&](const GUID* property, DWORD how = DIPH_DEVICE, DWORD obj = 0) {
    DIPROPRANGE record = Dword(how, obj, 0xDEAD);
    EXPECT_EQ(stick->GetProperty(property, &record.diph), DI_OK);
    return DWORD(record.lMin);
  };
  // The defaults.
  EXPECT_EQ(range(x), std::pair(LONG(0), LONG(65535)));
  EXPECT_EQ(dword(DIPROP_DEADZONE, DIPH_BYID, x), 0u);
  EXPECT_EQ(dword(DIPROP_SATURATION, DIPH_BYID, x), 10000u);
  EXPECT_EQ(dword(DIPROP_AXISMODE), DIPROPAXISMODE_ABS);
  EXPECT_EQ(dword(DIPROP_BUFFERSIZE), 0u);
  EXPECT_EQ(dword(DIPROP_AUTOCENTER), DIPROPAUTOCENTER_ON);
  EXPECT_EQ(dword(DIPROP_FFGAIN), 10000u);

  // By offset: the offset in the program's format, not the native one.
  DIPROPRANGE byOffset = Range(DIPH_BYOFFSET, 8, -10, 10);
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, &byOffset.diph), DIERR_OBJECTNOTFOUND) << "no data format yet";
  // Offset 0 holds a button, 8 the Y axis and 4 nothing. These give the three outcomes below: a
  // range on 8 reaches Y, on 0 it is unsupported, and on 4 there is no object. In the native
  // layout offset 0 would have been X.
  TFormat format(
      {{nullptr, 0, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0}, {&GUID_YAxis, 8, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0}}, 12);
  ASSERT_EQ(stick->SetDataFormat(&format.Format), DI_OK);
  ASSERT_EQ(stick->SetProperty(DIPROP_RANGE, &byOffset.diph), DI_OK);
  EXPECT_EQ(range(y), std::pair(LONG(-10), LONG(10)));
  EXPECT_EQ(range(x), std::pair(LONG(0), LONG(65535)));
  DIPROPRANGE onButton = Range(DIPH_BYOFFSET, 0, -10, 10);
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, &onButton.diph), DIERR_UNSUPPORTED) << "offset 0 holds a button";
  DIPROPRANGE unused = Range(DIPH_BYOFFSET, 4, -10, 10);
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, &unused.diph), DIERR_OBJECTNOTFOUND);

  // The device: every axis.
  DIPROPRANGE all = Range(DIPH_DEVICE, 0, -100, 100);
  ASSERT_EQ(stick->SetProperty(DIPROP_RANGE, &all.diph), DI_OK);
  EXPECT_EQ(range(x), std::pair(LONG(-100), LONG(100)));
  EXPECT_EQ(range(y), std::pair(LONG(-100), LONG(100)));
  DIPROPRANGE dead = Dword(DIPH_DEVICE, 0, 2500);
  ASSERT_EQ(stick->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
  EXPECT_EQ(dword(DIPROP_DEADZONE, DIPH_BYID, y), 2500u);
  DIPROPRANGE gain = Dword(DIPH_DEVICE, 0, 7000);
  ASSERT_EQ(stick->SetProperty(DIPROP_FFGAIN, &gain.diph), DI_OK);
  EXPECT_EQ(dword(DIPROP_FFGAIN), 7000u);
}

TEST_F(DInput, PropertiesRefuseWhatTheyCannotTake) {
  TComPtr<IDirectInputDevice2A> stick = Device(Attach(SmallPad(true)));
  const DWORD x = TypeAt(stick.Get(), DIJOFS_X), button = TypeAt(stick.Get(), DIJOFS_BUTTON(0));
  const DWORD hat = TypeAt(stick.Get(), DIJOFS_POV(0));
  constexpr GUID kSomeProperty{0x0F0F0F0F, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The record is held by value in the larger of the two shapes, so range rows and DWORD rows can
  // share one table.
  struct TCase {
    const char* What;
    const GUID* Property;
    DIPROPRANGE Record;
    HRESULT Result;
  };
  // Correct but for the header size, so nothing else can explain the refusal.
  DIPROPRANGE shortHeader = Range(DIPH_BYID, x, 0, 10);
  shortHeader.diph.dwHeaderSize = 8;
  // A range needs its minimum strictly below its maximum, so 5..5 is refused like 5..-5. The
  // scaled values run up to and including 10000. The record must have the size that belongs to the
  // property, and naming the device means giving 0 as the object. DIERR_UNSUPPORTED is kept for
  // properties that the object or the device does not have.
  const TCase cases[] = {
      {"a range", DIPROP_RANGE, Range(DIPH_BYID, x, -5, 5), DI_OK},
      {"an empty range", DIPROP_RANGE, Range(DIPH_BYID, x, 5, 5), DIERR_INVALIDPARAM},
      {"a range backwards", DIPROP_RANGE, Range(DIPH_BYID, x, 5, -5), DIERR_INVALIDPARAM},
      {"a button's range", DIPROP_RANGE, Range(DIPH_BYID, button, 0, 10), DIERR_UNSUPPORTED},
      {"a hat's range", DIPROP_RANGE, Range(DIPH_BYID, hat, 0, 10), DIERR_UNSUPPORTED},
      {"a short header", DIPROP_RANGE, shortHeader, DIERR_INVALIDPARAM},
      {"a range in a DWORD record", DIPROP_RANGE, Dword(DIPH_BYID, x, 10), DIERR_INVALIDPARAM},
      {"a dead zone in a range record", DIPROP_DEADZONE, Range(DIPH_BYID, x, 10, 20), DIERR_INVALIDPARAM},
      {"a dead zone past the end", DIPROP_DEADZONE, Dword(DIPH_BYID, x, 10001), DIERR_INVALIDPARAM},
      {"a full saturation", DIPROP_SATURATION, Dword(DIPH_BYID, x, 10000), DI_OK},
      {"a saturation past the end", DIPROP_SATURATION, Dword(DIPH_DEVICE, 0, 10001), DIERR_INVALIDPARAM},
      {"the device with an object", DIPROP_DEADZONE, Dword(DIPH_DEVICE, x, 100), DIERR_INVALIDPARAM},
      {"an unknown way", DIPROP_DEADZONE, Dword(7, x, 100), DIERR_INVALIDPARAM},
      {"an object it lacks", DIPROP_DEADZONE, Dword(DIPH_BYID, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(6), 100),
       DIERR_OBJECTNOTFOUND},
      {"the axis mode of an axis", DIPROP_AXISMODE, Dword(DIPH_BYID, x, DIPROPAXISMODE_REL), DIERR_INVALIDPARAM},
      {"an unknown axis mode", DIPROP_AXISMODE, Dword(DIPH_DEVICE, 0, 2), DIERR_INVALIDPARAM},
      {"a gain past the end", DIPROP_FFGAIN, Dword(DIPH_DEVICE, 0, 10001), DIERR_INVALIDPARAM},
      {"centring neither on nor off", DIPROP_AUTOCENTER, Dword(DIPH_DEVICE, 0, 2), DIERR_INVALIDPARAM},
      {"centring off", DIPROP_AUTOCENTER, Dword(DIPH_DEVICE, 0, DIPROPAUTOCENTER_OFF), DI_OK},
      {"the granularity", DIPROP_GRANULARITY, Dword(DIPH_BYID, x, 1), DIERR_UNSUPPORTED},
      {"an unknown number", MAKEDIPROP(99), Dword(DIPH_DEVICE, 0, 1), DIERR_UNSUPPORTED},
      {"a property GUID", &kSomeProperty, Dword(DIPH_DEVICE, 0, 1), DIERR_UNSUPPORTED},
  };
  for (const TCase& c : cases) {
    DIPROPRANGE record = c.Record;
    EXPECT_EQ(stick->SetProperty(c.Property, &record.diph), c.Result) << c.What;
  }
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, nullptr), DIERR_INVALIDPARAM);
  // Setting a range on the whole device is allowed, but getting one is not, since the axes may
  // differ and a single record could not answer for them.
  DIPROPRANGE whole = Range(DIPH_DEVICE, 0);
  EXPECT_EQ(stick->GetProperty(DIPROP_RANGE, &whole.diph), DIERR_INVALIDPARAM) << "each axis has its own range";

  // Devices without absolute axes or force feedback.
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard), mouse = Device(GUID_SysMouse);
  TComPtr<IDirectInputDevice2A> plain = Device(Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 1)));
  DIPROPRANGE range = Range(DIPH_DEVICE, 0, -5, 5), centring = Dword(DIPH_DEVICE, 0, DIPROPAUTOCENTER_OFF);
  // The mouse's axis is named by its id, so the refusal is about the axis being relative and not
  // about how it was addressed.
  DIPROPRANGE mouseX = Range(DIPH_BYID, TypeAt(mouse.Get(), DIMOFS_X), -5, 5);
  EXPECT_EQ(keyboard->SetProperty(DIPROP_RANGE, &range.diph), DIERR_UNSUPPORTED);
  EXPECT_EQ(mouse->SetProperty(DIPROP_RANGE, &mouseX.diph), DIERR_UNSUPPORTED) << "a relative axis has no range";
  EXPECT_EQ(plain->SetProperty(DIPROP_AUTOCENTER, &centring.diph), DIERR_UNSUPPORTED);
  EXPECT_EQ(keyboard->SetProperty(DIPROP_AUTOCENTER, &centring.diph), DIERR_UNSUPPORTED);
  EXPECT_EQ(plain->GetProperty(DIPROP_FFGAIN, &centring.diph), DIERR_UNSUPPORTED);
}

// The axes' settings change while the device is acquired; the device's mode
// and buffer do not, and centring belongs to an exclusive holder.
TEST_F(DInput, SomePropertiesWaitForTheDeviceToBeUnacquired) {
  HWND window = Window("game");
  TGUID pad = Attach(SmallPad(true));
  TComPtr<IDirectInputDevice2A> stick = Device(pad);
  auto format = NativeFormat(stick.Get(), sizeof(DIJOYSTATE2));
  ASSERT_EQ(stick->SetDataFormat(&format->Format), DI_OK);
  // No cooperative level has been set, so the stick is acquired at the default one, which is not
  // exclusive. The centring call below depends on that.
  ASSERT_EQ(stick->Acquire(), DI_OK);
  const DWORD x = TypeAt(stick.Get(), DIJOFS_X);
  DIPROPRANGE range = Range(DIPH_BYID, x, -1, 1), dead = Dword(DIPH_DEVICE, 0, 500);
  DIPROPRANGE mode = Dword(DIPH_DEVICE, 0, DIPROPAXISMODE_REL), buffer = Dword(DIPH_DEVICE, 0, 16);
  DIPROPRANGE centring = Dword(DIPH_DEVICE, 0, DIPROPAUTOCENTER_OFF);
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  EXPECT_EQ(stick->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
  EXPECT_EQ(stick->SetProperty(DIPROP_AXISMODE, &mode.diph), DIERR_ACQUIRED);
  EXPECT_EQ(stick->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph), DIERR_ACQUIRED);
  // Here the error differs from the two above: centring is not barred by acquisition as such but
  // by holding the device without exclusive use. Not acquired, or acquired exclusively, the same
  // call succeeds.
  EXPECT_EQ(stick->SetProperty(DIPROP_AUTOCENTER, &centring.diph), DIERR_NOTEXCLUSIVEACQUIRED);
  THostJoystickState state;
  state.Axes[0] = 32767;
  ASSERT_TRUE(HeadlessHost().SetJoystickState(pad, state));
  ASSERT_EQ(stick->Poll(), DI_OK);
  // Full deflection reads 1, the top of the range -1..1 set while the stick was already acquired.
  EXPECT_EQ(Joystick(stick.Get()).lX, 1) << "the new range counts at once";

  ASSERT_EQ(stick->Unacquire(), DI_OK);
  EXPECT_EQ(stick->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
  EXPECT_EQ(stick->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph), DI_OK);
  EXPECT_EQ(stick->SetProperty(DIPROP_AUTOCENTER, &centring.diph), DI_OK);
  ASSERT_EQ(stick->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  ASSERT_EQ(stick->Acquire(), DI_OK);
  EXPECT_EQ(stick->SetProperty(DIPROP_AUTOCENTER, &centring.diph), DI_OK);
  // The stick is acquired and its buffer size has been set to 16, so the refusal is not for want
  // of either.
  DIDEVICEOBJECTDATA data[4];
  DWORD count = 4;
  EXPECT_EQ(stick->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_UNSUPPORTED);
}

// ---------------------------------------------------------------------------
// Force feedback (DInputEffectTest.cpp has the effects).

TEST_F(DInput, OnlyForceFeedbackSticksTakeEffectCalls) {
  TComPtr<IDirectInputDevice2A> feedback = Device(Attach(SmallPad(true)));
  TComPtr<IDirectInputDevice2A> plain = Device(Attach(Stick(kWheel, "Wheel", AxisBits({THostAxis::X}), 0, 1)));
  TComPtr<IDirectInputDevice2A> keyboard = Device(GUID_SysKeyboard);
  int listed = 0;
  auto count = [](const DIEFFECTINFOA*, void* n) {
    ++*static_cast<int*>(n);
    return DIENUM_CONTINUE;
  };
  EXPECT_EQ(feedback->EnumEffects(count, &listed, DIEFT_ALL), DI_OK);
  EXPECT_EQ(listed, 10);
  // Back to 0, so that the check after the loop shows that the callback was never called for
  // devices that refuse the enumeration.
  listed = 0;
  for (IDirectInputDevice2A* device : {plain.Get(), keyboard.Get()}) {
    EXPECT_EQ(device->EnumEffects(count, &listed, DIEFT_ALL), DIERR_UNSUPPORTED);
    DWORD state = 0;
    EXPECT_EQ(device->GetForceFeedbackState(&state), DIERR_UNSUPPORTED);
    EXPECT_EQ(device->SendForceFeedbackCommand(DISFFC_RESET), DIERR_UNSUPPORTED);
  }
  EXPECT_EQ(listed, 0);
  // A pointer that is not null and is never followed. It lets the test see that a refused
  // CreateEffect clears the caller's pointer; a plain pointer is used because a smart one would
  // try to release the made-up address.
  IDirectInputEffect* effect = reinterpret_cast<IDirectInputEffect*>(std::intptr_t(1));
  EXPECT_EQ(plain->CreateEffect(GUID_ConstantForce, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
  EXPECT_EQ(effect, nullptr);
  TComPtr<IDirectInputEffect> made;
  // No parameters are given, and the effect is created all the same.
  EXPECT_EQ(feedback->CreateEffect(GUID_ConstantForce, nullptr, made.Put(), nullptr), DI_OK);
  EXPECT_NE(made, nullptr);
}

}  // namespace

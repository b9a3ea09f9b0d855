// Force-feedback effects of the DirectInput stand-in, played through the
// headless host's haptics: what a stick plays is read from the host's
// record, what an effect keeps through its own GetParameters.

#include <functional>
#include <memory>

#include "platform/directx/dinput/tests/DInputTestFixture.h"
#include "platform/win32/Synch.h"

namespace {

using namespace dinput_test;

// Drives force-feedback effects through their whole life: made, described, downloaded, played,
// paused, lost and released. The fixture attaches a pad and holds it exclusively, TEffect supplies
// descriptions, and the tests compare what the host has recorded (HostEffects, Playing) with what
// the effect itself answers (GetParameters, GetEffectStatus). Time moves on the process clock by
// explicit advances, so durations are checked to the millisecond. Many tests walk a table and make
// a new effect for each row, so that one row's state does not reach the next. The level below is a
// background one, so holding the pad does not depend on which window is in front.
constexpr DWORD kExclusive = DISCL_EXCLUSIVE | DISCL_BACKGROUND;

// An effect record on X and Y, named by their offsets, and the records it
// points to.
struct TEffect {
  // Effect points into these members, so a case can change an axis, a direction or the parameters
  // in place after construction. As they stand they describe a push along +X: the first axis, X,
  // gets 1 and Y gets 0.
  DWORD Axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG Direction[2] = {1, 0};
  // Carries its size but is not linked: the constructor leaves lpEnvelope null, and a case that
  // wants an envelope must set that pointer itself.
  DIENVELOPE Envelope{sizeof(DIENVELOPE), 0, 0, 0, 0};
  // Room for three conditions, one more than the pad has axes, so that the row naming three
  // conditions on two axes still points at real memory.
  std::array<BYTE, 3 * sizeof(DICONDITION)> Params{};
  DIEFFECT Effect{};

  template <class TParams>
  explicit TEffect(const TParams& params, DWORD duration = INFINITE) {
    // Here and below, sizeof takes the size of the argument, not of the Params buffer. A constant
    // force is thus passed on as 4 bytes although the buffer holds 72.
    static_assert(sizeof params <= sizeof Params);
    std::memcpy(Params.data(), &params, sizeof params);
    Effect = {sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, duration, 0, DI_FFNOMINALMAX,
              DIEB_NOTRIGGER, 0, 2, Axes, Direction, nullptr, sizeof params, Params.data(), 0};
  }
  // A copy's Effect would still point at the arrays of the object it was copied from. That is why
  // the tables make their records through functions that return a unique_ptr.
  TEffect(const TEffect&) = delete;
  TEffect& operator=(const TEffect&) = delete;
};

DICONDITION Condition(LONG offset, LONG positive, LONG negative, DWORD positiveSaturation = 10000,
                      DWORD negativeSaturation = 10000, LONG deadBand = 0) {
  return {offset, positive, negative, positiveSaturation, negativeSaturation, deadBand};
}

THostHapticCondition HostCondition(const DICONDITION& c) {
  return {c.lOffset, c.lPositiveCoefficient, c.lNegativeCoefficient, c.dwPositiveSaturation, c.dwNegativeSaturation,
          DWORD(c.lDeadBand)};
}

DWORD Status(IDirectInputEffect* effect) {
  // Starts as filler, so that a call which succeeds without writing the status is not taken for 0,
  // the status of an effect that is not playing.
  DWORD status = 0xEEEEEEEE;
  EXPECT_EQ(effect->GetEffectStatus(&status), DI_OK);
  return status;
}

// Asks for the type-specific record alone, so no axes, directions or flags need filling in. It
// fits only constant forces, because the room offered is one DICONSTANTFORCE.
LONG Magnitude(IDirectInputEffect* effect) {
  DICONSTANTFORCE constant{};
  DIEFFECT out{};
  out.dwSize = sizeof out;
  out.cbTypeSpecificParams = sizeof constant;
  out.lpvTypeSpecificParams = &constant;
  EXPECT_EQ(effect->GetParameters(&out, DIEP_TYPESPECIFICPARAMS), DI_OK);
  return constant.lMagnitude;
}

// Copies the record out, because the pointer is only counted on during the callback.
BOOL CollectInfo(const DIEFFECTINFOA* info, void* context) {
  static_cast<std::vector<DIEFFECTINFOA>*>(context)->push_back(*info);
  return DIENUM_CONTINUE;
}

// A force-feedback pad (X and Y drive it) that the fixture holds
// exclusively as `Pad`.
class DInputEffects : public DInput {
protected:
  void SetUp() override {
    DInput::SetUp();
    // A fatal assertion in the base's SetUp returns from that function only, so the failure has to
    // be asked for here before going on. The window and the stick come next because StickDevice
    // uses both.
    if (HasFatalFailure()) return;
    Game = Window("game");
    PadStick = Attach(SmallPad(true));
    Pad = StickDevice(kExclusive);
  }

  void TearDown() override {
    // Pad is a member of this class, so without this it would hold its device until the fixture's
    // destructor, after the base's TearDown has run.
    Pad.Reset();
    DInput::TearDown();
  }

  // A device of the pad with its native format, acquired at `level` (0: not acquired).
  TComPtr<IDirectInputDevice2A> StickDevice(DWORD level) {
    TComPtr<IDirectInputDevice2A> device = Device(PadStick);
    // The data format has to be set before Acquire. The native one also makes the DIJOFS_ offsets
    // name the pad's axes, which the default TEffect depends on.
    auto format = NativeFormat(device.Get(), sizeof(DIJOYSTATE2));
    EXPECT_EQ(device->SetDataFormat(&format->Format), DI_OK);
    // At level 0 the device gets its format and nothing more, and a description given to its
    // effects is kept but not downloaded.
    if (level) {
      EXPECT_EQ(device->SetCooperativeLevel(Game, level), DI_OK);
      EXPECT_EQ(device->Acquire(), DI_OK);
    }
    return device;
  }

  // Checks the exact result, not mere success: a description given to a device that is not held
  // exclusively makes the effect but answers DI_DOWNLOADSKIPPED, which the caller has to name.
  // Without a description there is nothing to download, so the result is DI_OK even on an
  // unacquired device.
  TComPtr<IDirectInputEffect> Make(REFGUID kind, const DIEFFECT* effect, HRESULT result = DI_OK,
                                   IDirectInputDevice2A* device = nullptr) {
    TComPtr<IDirectInputEffect> made;
    EXPECT_EQ((device ? device : Pad.Get())->CreateEffect(kind, effect, made.Put(), nullptr), result);
    return made;
  }
  TComPtr<IDirectInputEffect> Constant(LONG magnitude, DWORD duration = INFINITE) {
    // This record is gone when the function returns. The effect can still be started later because
    // it keeps its own copy of everything the record points to.
    TEffect record(DICONSTANTFORCE{magnitude}, duration);
    return Make(GUID_ConstantForce, &record.Effect);
  }

  // The pad's effects on the host; empty once detached.
  std::map<THostHaptic, THeadlessHost::THaptic> HostEffects() {
    const THeadlessHost::THaptics* haptics = HeadlessHost().Haptics(PadStick);
    // A copy of the host's map, so a caller sees one moment and has to ask again after each
    // change. An iterator into the returned temporary is good only within its own full expression;
    // what is needed longer must be copied out.
    return haptics ? haptics->Effects : std::map<THostHaptic, THeadlessHost::THaptic>{};
  }
  // The magnitudes of what the pad plays now.
  std::vector<std::int32_t> Playing() {
    // The magnitude serves as an effect's name here, which is why tests that play several effects
    // give each its own.
    std::vector<std::int32_t> magnitudes;
    for (const THostHapticEffect& effect : HeadlessHost().PlayingHaptics(PadStick)) {
      magnitudes.push_back(effect.Magnitude);
    }
    return magnitudes;
  }

  HWND Game = nullptr;
  TGUID PadStick;
  TComPtr<IDirectInputDevice2A> Pad;
};

// ---------------------------------------------------------------------------
// Kinds and effect objects.

TEST_F(DInputEffects, EnumEffectsListsTheKindsOfTheTypeAskedFor) {
  // The lists are compared as vectors, so the order counts as well as the content: the constant
  // force, then the waves, then the conditions.
  const std::vector<GUID> periodic = {GUID_Square, GUID_Sine, GUID_Triangle, GUID_SawtoothUp, GUID_SawtoothDown};
  const std::vector<GUID> conditions = {GUID_Spring, GUID_Damper, GUID_Inertia, GUID_Friction};
  std::vector<GUID> all = {GUID_ConstantForce};
  all.insert(all.end(), periodic.begin(), periodic.end());
  all.insert(all.end(), conditions.begin(), conditions.end());
  struct TFilter {
    const char* What;
    DWORD Type;
    std::vector<GUID> Listed;
  };
  // A type the pad does not play is no error: the call gives DI_OK and the callback is not called.
  // In the last row the added DIEFT_FFATTACK bit lies outside the type byte and must not change
  // which kinds are listed.
  const TFilter filters[] = {
      {"all", DIEFT_ALL, all},
      {"constant forces", DIEFT_CONSTANTFORCE, {GUID_ConstantForce}},
      {"periodic", DIEFT_PERIODIC, periodic},
      {"conditions", DIEFT_CONDITION, conditions},
      {"ramps", DIEFT_RAMPFORCE, {}},
      {"custom forces", DIEFT_CUSTOMFORCE, {}},
      {"the hardware's own", DIEFT_HARDWARE, {}},
      {"the type byte alone filters", DIEFT_PERIODIC | DIEFT_FFATTACK, periodic},
  };
  for (const TFilter& f : filters) {
    std::vector<DIEFFECTINFOA> infos;
    ASSERT_EQ(Pad->EnumEffects(CollectInfo, &infos, f.Type), DI_OK) << f.What;
    std::vector<GUID> listed;
    for (const DIEFFECTINFOA& info : infos) listed.push_back(info.guid);
    EXPECT_EQ(listed, f.Listed) << f.What;
  }

  std::vector<DIEFFECTINFOA> infos;
  ASSERT_EQ(Pad->EnumEffects(CollectInfo, &infos, DIEFT_ALL), DI_OK);
  for (const DIEFFECTINFOA& info : infos) {
    SCOPED_TRACE(info.tszName);
    EXPECT_EQ(info.dwSize, sizeof info);
    // Conditions react to the stick's position or movement, so they are described by coefficients,
    // saturation and a dead band. The other kinds push by themselves and can be shaped by an
    // attack and a fade.
    const bool condition = DIEFT_GETTYPE(info.dwEffType) == DIEFT_CONDITION;
    const DWORD shaping = condition ? DIEFT_POSNEGCOEFFICIENTS | DIEFT_POSNEGSATURATION | DIEFT_DEADBAND
                                    : DIEFT_FFATTACK | DIEFT_FFFADE;
    EXPECT_EQ(info.dwEffType & shaping, shaping);
    EXPECT_EQ(bool(info.dwStaticParams & DIEP_ENVELOPE), !condition) << "envelopes shape forces only";
    const DWORD needed = DIEP_DURATION | DIEP_GAIN | DIEP_AXES | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS;
    EXPECT_EQ(info.dwStaticParams & needed, needed);
    EXPECT_NE(info.tszName[0], 0);
    DIEFFECTINFOA one{};
    one.dwSize = sizeof one;
    ASSERT_EQ(Pad->GetEffectInfo(&one, info.guid), DI_OK);
    // Compares all the bytes, including those of the name buffer after its terminator, so both
    // calls have to fill the whole record alike.
    EXPECT_EQ(std::memcmp(&one, &info, sizeof one), 0) << "GetEffectInfo gives the listed record";
  }
  EXPECT_EQ(DIEFT_GETTYPE(infos[0].dwEffType), DIEFT_CONSTANTFORCE);
  // Index 4 follows from the order above: constant force 0, square 1, sine 2, triangle 3, sawtooth
  // up 4.
  EXPECT_STREQ(infos[4].tszName, "Sawtooth Up");

  DIEFFECTINFOA info{};
  info.dwSize = sizeof info;
  EXPECT_EQ(Pad->GetEffectInfo(&info, GUID_RampForce), DIERR_DEVICENOTREG) << "no ramps";
  EXPECT_EQ(Pad->GetEffectInfo(&info, kUnknownGuid), DIERR_DEVICENOTREG);
  // The kind asked for next, a sine, is one the pad does play, so only the short size can be the
  // cause of the refusal.
  info.dwSize = sizeof info - 4;
  EXPECT_EQ(Pad->GetEffectInfo(&info, GUID_Sine), DIERR_INVALIDPARAM);
  EXPECT_EQ(Pad->GetEffectInfo(nullptr, GUID_Sine), DIERR_INVALIDPARAM);
  int calls = 0;
  // Stopping early is the program's choice and no failure: the enumeration ends after one call and
  // still gives DI_OK.
  auto stop = [](const DIEFFECTINFOA*, void* count) {
    ++*static_cast<int*>(count);
    return DIENUM_STOP;
  };
  EXPECT_EQ(Pad->EnumEffects(stop, &calls, DIEFT_ALL), DI_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Pad->EnumEffects(nullptr, nullptr, DIEFT_ALL), DIERR_INVALIDPARAM);
}

// An effect is one COM object of its own kind that keeps its device alive.
TEST_F(DInputEffects, CreateEffectMakesAnObjectThatKeepsItsDevice) {
  // Starts as a non-null value, so the first refusal shows that CreateEffect itself clears the
  // pointer.
  IDirectInputEffect* out = reinterpret_cast<IDirectInputEffect*>(std::intptr_t(1));
  struct TCase {
    const char* What;
    GUID Kind;
    bool Outer;
    HRESULT Result;
  };
  const TCase cases[] = {
      {"an unknown kind", kUnknownGuid, false, DIERR_DEVICENOTREG},
      {"a kind the stick does not play", GUID_CustomForce, false, DIERR_DEVICENOTREG},
      {"aggregated", GUID_Sine, true, DIERR_NOAGGREGATION},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Pad->CreateEffect(c.Kind, nullptr, &out, c.Outer ? Input.Get() : nullptr), c.Result) << c.What;
    EXPECT_EQ(out, nullptr) << c.What;
  }
  EXPECT_EQ(Pad->CreateEffect(GUID_Sine, nullptr, nullptr, nullptr), DIERR_INVALIDPARAM);
  InjectFailure("IDirectInputDevice::CreateEffect", DIERR_OUTOFMEMORY);
  EXPECT_EQ(Pad->CreateEffect(GUID_Sine, nullptr, &out, nullptr), DIERR_OUTOFMEMORY);
  TEffect bad(DICONSTANTFORCE{1});
  // The kind is good and only the record is bad, so the refusal comes from the description.
  // Neither a pointer nor a live object may remain of it.
  bad.Effect.dwSize = 8;
  EXPECT_EQ(Pad->CreateEffect(GUID_ConstantForce, &bad.Effect, &out, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ComLiveObjectCount("IDirectInputEffect"), 0) << "a refused description leaves no object";

  // No description is needed to make an effect. It knows its kind from the start, and axes and
  // parameters can follow through SetParameters.
  TComPtr<IDirectInputEffect> effect = Make(GUID_Damper, nullptr);
  ASSERT_NE(effect, nullptr);
  GUID kind{};
  ASSERT_EQ(effect->GetEffectGuid(&kind), DI_OK);
  EXPECT_EQ(kind, GUID_Damper);
  EXPECT_EQ(effect->GetEffectGuid(nullptr), DIERR_INVALIDPARAM);
  TComPtr<IDirectInputEffect> same;
  ASSERT_EQ(effect.Query(IID_IDirectInputEffect, same), S_OK);
  EXPECT_EQ(same, effect);
  TComPtr<IDirectInputDevice2A> notADevice;
  EXPECT_EQ(effect.Query(IID_IDirectInputDevice2A, notADevice), E_NOINTERFACE);
  EXPECT_EQ(effect->Initialize(nullptr, DIRECTINPUT_VERSION, GUID_Damper), DIERR_ALREADYINITIALIZED);
  EXPECT_EQ(effect->Escape(nullptr), DIERR_UNSUPPORTED);

  // One DirectInput object, one device and one effect. Objects are counted, not references, so the
  // second pointer to the effect adds nothing.
  EXPECT_EQ(TDInputTestHooks::LiveObjects(), 3);
  Pad.Reset();
  Input.Reset();
  same.Reset();
  EXPECT_EQ(TDInputTestHooks::LiveObjects(), 3) << "the effect keeps the device, which keeps DirectInput";
  // The last reference to the effect: its release lets go of the device, and the device in turn of
  // the DirectInput object, so the count falls from 3 to 0 in one step.
  effect.Reset();
  EXPECT_EQ(TDInputTestHooks::LiveObjects(), 0);
}

// CreateEffect's description, as the host gets it: the program's axes
// placed on the stick's X and Y, directions cartesian, times in
// milliseconds (rounded up).
TEST_F(DInputEffects, TheHostPlaysTheDescriptionOnTheSticksAxes) {
  // The two conditions differ in every field, so a host record with the axes exchanged cannot pass
  // for the right one.
  const DICONDITION first = Condition(100, 2000, -3000, 9000, 8000, 50), second = Condition(-40, 500, 600);
  struct TCase {
    const char* What;
    GUID Kind;
    std::function<std::unique_ptr<TEffect>()> Record;
    std::function<void(THostHapticEffect&)> Expect;
  };
  // Expect writes the host's order, X then Y, whatever order the program names its axes in. Times
  // go in as microseconds and come out as milliseconds: the first row's 250000 becomes 250.
  const TCase cases[] = {
      {"a constant force", GUID_ConstantForce,
       [] { return std::make_unique<TEffect>(DICONSTANTFORCE{-4000}, 250000); },
       [](THostHapticEffect& e) { e.Direction = {1, 0}, e.Magnitude = -4000, e.Duration = 250; }},
      {"the axes the other way round", GUID_ConstantForce,
       [] {
         auto r = std::make_unique<TEffect>(DICONSTANTFORCE{1});
         // Y is named first and gets 3, X second and gets 7, so the host's X, Y pair is {7, 3}.
         r->Axes[0] = DIJOFS_Y, r->Axes[1] = DIJOFS_X, r->Direction[0] = 3, r->Direction[1] = 7;
         return r;
       },
       [](THostHapticEffect& e) { e.Direction = {7, 3}, e.Magnitude = 1; }},
      {"Y alone, by its id", GUID_ConstantForce,
       [&] {
         auto r = std::make_unique<TEffect>(DICONSTANTFORCE{1});
         r->Effect.dwFlags = DIEFF_OBJECTIDS | DIEFF_CARTESIAN, r->Effect.cAxes = 1;
         // An id names the axis itself and not its place in the format. With Y as the only axis,
         // the single direction -1 lands in the host's second place and X stays 0.
         r->Axes[0] = TypeAt(Pad.Get(), DIJOFS_Y), r->Direction[0] = -1;
         return r;
       },
       [](THostHapticEffect& e) { e.Direction = {0, -1}, e.Magnitude = 1; }},
      {"polar, from the east", GUID_ConstantForce,
       [] {
         auto r = std::make_unique<TEffect>(DICONSTANTFORCE{1});
         // Polar angles are hundredths of a degree, clockwise from -Y. At 9000 the X part is sin
         // 90° times 10000, which is 10000, and the Y part is -cos 90°, which is 0.
         r->Effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR, r->Direction[0] = 9000, r->Direction[1] = 0;
         return r;
       },
       [](THostHapticEffect& e) { e.Direction = {10000, 0}, e.Magnitude = 1; }},
      {"spherical, along +Y", GUID_ConstantForce,
       [] {
         auto r = std::make_unique<TEffect>(DICONSTANTFORCE{1});
         // Spherical angles turn from +X towards +Y, so the same 9000 gives cos 90° = 0 on X and
         // sin 90° = 1 on Y, scaled to {0, 10000}.
         r->Effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_SPHERICAL, r->Direction[0] = 9000, r->Direction[1] = 0;
         return r;
       },
       [](THostHapticEffect& e) { e.Direction = {0, 10000}, e.Magnitude = 1; }},
      {"an envelope and a start delay", GUID_ConstantForce,
       [] {
         auto r = std::make_unique<TEffect>(DICONSTANTFORCE{1}, 1000000);
         // The attack time of 100000 microseconds becomes 100 ms, while the fade time of 50500 is
         // 50.5 ms and is rounded up to 51. The levels, 2000 and 500, pass unchanged.
         r->Envelope = {sizeof(DIENVELOPE), 2000, 100000, 500, 50500};
         r->Effect.lpEnvelope = &r->Envelope, r->Effect.dwStartDelay = 20000;
         return r;
       },
       [](THostHapticEffect& e) {
         e.Direction = {1, 0}, e.Magnitude = 1, e.Duration = 1000, e.Delay = 20, e.Envelope = {2000, 100, 500, 51};
       }},
      {"a square wave", GUID_Square, [] { return std::make_unique<TEffect>(DIPERIODIC{7000, -1000, 9000, 20000}); },
       [](THostHapticEffect& e) {
         e.Kind = THostHapticKind::Square, e.Direction = {1, 0}, e.Magnitude = 7000, e.Offset = -1000;
         e.Phase = 9000, e.Period = 20;
       }},
      {"a sawtooth at half gain", GUID_SawtoothDown,
       [] {
         // The period of 1500 microseconds is 1.5 ms and reaches the host as 2.
         auto r = std::make_unique<TEffect>(DIPERIODIC{10000, 0, 0, 1500});
         // The gain travels beside the magnitude and is not multiplied into it: the host gets
         // 10000 and 5000, not 5000 alone.
         r->Effect.dwGain = 5000;
         return r;
       },
       [](THostHapticEffect& e) {
         e.Kind = THostHapticKind::SawtoothDown, e.Direction = {1, 0}, e.Magnitude = 10000, e.Period = 2;
         e.Gain = 5000;
       }},
      {"a spring, one condition for both axes", GUID_Spring, [&] { return std::make_unique<TEffect>(first); },
       [&](THostHapticEffect& e) {
         e.Kind = THostHapticKind::Spring, e.Direction = {1, 0};
         e.Conditions = {HostCondition(first), HostCondition(first)};
       }},
      {"a damper, a condition an axis, Y first", GUID_Damper,
       [&] {
         auto r = std::make_unique<TEffect>(std::array<DICONDITION, 2>{first, second});
         r->Axes[0] = DIJOFS_Y, r->Axes[1] = DIJOFS_X;
         return r;
       },
       [&](THostHapticEffect& e) {
         // Both the direction and the conditions are put in the host's order. The program's {1, 0}
         // with Y first means 1 on Y, hence {0, 1}; the second condition belongs to X and so comes
         // first.
         e.Kind = THostHapticKind::Damper, e.Direction = {0, 1};
         e.Conditions = {HostCondition(second), HostCondition(first)};
       }},
      {"friction on X alone", GUID_Friction,
       [&] {
         auto r = std::make_unique<TEffect>(second);
         r->Effect.cAxes = 1;
         return r;
       },
       [&](THostHapticEffect& e) {
         e.Kind = THostHapticKind::Friction, e.Direction = {1, 0};
         // Only X has a condition, and the place for Y must keep the host record's default.
         e.Conditions[0] = HostCondition(second);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TEffect> record = c.Record();
    TComPtr<IDirectInputEffect> effect = Make(c.Kind, &record->Effect);
    auto uploaded = HostEffects();
    ASSERT_EQ(uploaded.size(), 1u) << "downloaded at once: the device is held exclusively";
    // Begins with the host record's defaults, so fields a row does not mention are checked too: an
    // effect that sent a stray delay or envelope would not compare equal.
    THostHapticEffect expected;
    c.Expect(expected);
    EXPECT_EQ(uploaded.begin()->second.Effect, expected);
    EXPECT_TRUE(Playing().empty()) << "not started";
    // Has to go before the next row, which expects its own effect to be the only one on the host.
    effect.Reset();
    EXPECT_TRUE(HostEffects().empty()) << "released, it is freed on the host";
  }
}

// Offsets name axes where the program's data format puts them.
TEST_F(DInputEffects, OffsetsNameAxesInTheProgramsFormat) {
  // A data format cannot be changed while the device is acquired, so it is let go, given the new
  // format and acquired again.
  ASSERT_EQ(Pad->Unacquire(), DI_OK);
  const DWORD axis = DIDFT_AXIS | DIDFT_ANYINSTANCE;
  // The reverse of the native order: Y at offset 0 and X at 4. An effect that took offsets by the
  // native layout would read offset 0 as X.
  TFormat swapped({{&GUID_YAxis, 0, axis, 0}, {&GUID_XAxis, 4, axis, 0}}, 8);
  ASSERT_EQ(Pad->SetDataFormat(&swapped.Format), DI_OK);
  ASSERT_EQ(Pad->Acquire(), DI_OK);
  TEffect in(DICONSTANTFORCE{1});
  in.Effect.cAxes = 1;
  in.Axes[0] = 0;  // Y in this format
  in.Direction[0] = -1;
  TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &in.Effect);
  // Offset 0 meant Y, so the -1 shows up in the second place. Read by the native layout it would
  // have been {-1, 0}.
  EXPECT_EQ(HostEffects().begin()->second.Effect.Direction, (std::array<std::int32_t, 2>{0, -1}));
  DWORD named = 0xEEEEEEEE;
  DIEFFECT out{};
  out.dwSize = sizeof out;
  out.dwFlags = DIEFF_OBJECTOFFSETS;
  out.cAxes = 1;
  out.rgdwAxes = &named;
  ASSERT_EQ(effect->GetParameters(&out, DIEP_AXES), DI_OK);
  EXPECT_EQ(named, 0u);

  // An axis the format leaves out has no offset, but still its id.
  ASSERT_EQ(Pad->Unacquire(), DI_OK);
  // Offset 0 now belongs to X and Y has none. The effect holds on to the axis itself, not to the
  // offset it was named by, so it must refuse to give an offset rather than answer with the old 0.
  TFormat xOnly({{&GUID_XAxis, 0, axis, 0}}, 4);
  ASSERT_EQ(Pad->SetDataFormat(&xOnly.Format), DI_OK);
  EXPECT_EQ(effect->GetParameters(&out, DIEP_AXES), DIERR_INVALIDPARAM);
  out.dwFlags = DIEFF_OBJECTIDS;
  ASSERT_EQ(effect->GetParameters(&out, DIEP_AXES), DI_OK);
  EXPECT_EQ(named, TypeAt(Pad.Get(), DIJOFS_Y));
}

// ---------------------------------------------------------------------------
// Parameters.

// The effect keeps its own copies: the program may change and free its
// records once SetParameters returns.
TEST_F(DInputEffects, ParametersAreCopiedWithEverythingTheyPointTo) {
  struct TCase {
    const char* What;
    GUID Kind;
    std::vector<BYTE> Params;
  };
  auto bytes = [](const auto& record) {
    const auto* first = reinterpret_cast<const BYTE*>(&record);
    return std::vector<BYTE>(first, first + sizeof record);
  };
  const TCase cases[] = {
      {"a constant force", GUID_ConstantForce, bytes(DICONSTANTFORCE{-2500})},
      {"a triangle wave", GUID_Triangle, bytes(DIPERIODIC{6000, 100, 4500, 33000})},
      {"an inertia a condition an axis", GUID_Inertia,
       bytes(std::array<DICONDITION, 2>{Condition(1, 2, 3, 4, 5, 6), Condition(-7, -8, -9, 10, 11, 12)})},
  };
  // Y comes first on purpose: the axes have to come back in the program's order, not in the
  // stick's, and the directions with them.
  const DWORD axes[] = {DIJOFS_Y, DIJOFS_X};
  const LONG directions[] = {2500, -7500};
  const DIENVELOPE envelope{sizeof(DIENVELOPE), 1000, 20000, 3000, 40000};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each record gets its own heap block, so that it can really be freed while the effect lives
    // on.
    auto axesCopy = std::make_unique<DWORD[]>(2);
    auto directionCopy = std::make_unique<LONG[]>(2);
    auto envelopeCopy = std::make_unique<DIENVELOPE>(envelope);
    std::vector<BYTE> params = c.Params;
    std::memcpy(axesCopy.get(), axes, sizeof axes);
    std::memcpy(directionCopy.get(), directions, sizeof directions);
    DIEFFECT in{sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, 750000, 0, 8000, DIEB_NOTRIGGER, 0, 2,
                axesCopy.get(), directionCopy.get(), envelopeCopy.get(),
                DWORD(params.size()), params.data(), 5000};
    TComPtr<IDirectInputEffect> effect = Make(c.Kind, nullptr);
    ASSERT_EQ(effect->SetParameters(&in, DIEP_ALLPARAMS), DI_OK);
    // Taken before the records are spoiled, to be compared with what the host holds once the
    // effect has started.
    const THostHapticEffect uploaded = HostEffects().begin()->second.Effect;
    // The program scribbles over its records and frees them.
    std::memset(axesCopy.get(), 0xCD, sizeof axes);
    std::memset(envelopeCopy.get(), 0xCD, sizeof envelope);
    std::fill(params.begin(), params.end(), BYTE(0xCD));
    // The blocks are freed after the axes, the envelope and the parameters were overwritten. An
    // effect that had kept one of those pointers would then show 0xCD bytes, even where freed
    // memory still held its last contents.
    axesCopy.reset();
    directionCopy.reset();
    envelopeCopy.reset();
    params = {};

    DWORD outAxes[2] = {};
    LONG outDirections[2] = {};
    // The envelope's own dwSize is an input when reading as well, just as cAxes and
    // cbTypeSpecificParams below state how much room there is.
    DIENVELOPE outEnvelope{sizeof(DIENVELOPE), 0, 0, 0, 0};
    std::vector<BYTE> outParams(c.Params.size());
    DIEFFECT out{sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, 0, 0, 0, 0, 0, 2, outAxes, outDirections,
                 &outEnvelope, DWORD(outParams.size()), outParams.data(), 0};
    ASSERT_EQ(effect->GetParameters(&out, DIEP_ALLPARAMS), DI_OK);
    EXPECT_EQ(out.dwDuration, 750000u);
    EXPECT_EQ(out.dwGain, 8000u);
    EXPECT_EQ(out.dwStartDelay, 5000u);
    EXPECT_EQ(out.dwTriggerButton, DIEB_NOTRIGGER);
    EXPECT_EQ(std::vector<DWORD>(outAxes, outAxes + 2), std::vector<DWORD>(axes, axes + 2));
    EXPECT_EQ(std::vector<LONG>(outDirections, outDirections + 2), std::vector<LONG>(directions, directions + 2));
    EXPECT_EQ(std::memcmp(&outEnvelope, &envelope, sizeof envelope), 0);
    EXPECT_EQ(outParams, c.Params);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    EXPECT_EQ(HostEffects().begin()->second.Effect, uploaded) << "the host plays what was set";
    // Start finds that the host already has the current parameters and does not send them again,
    // so the count stays at the one upload SetParameters made.
    EXPECT_EQ(HostEffects().begin()->second.Uploads, 1) << "nothing changed since the download";
  }
}

// SetParameters reads the fields its flags name and nothing else, and
// changes what it reads on the host at once.
TEST_F(DInputEffects, SetParametersReadsOnlyWhatItsFlagsName) {
  TComPtr<IDirectInputEffect> effect = Constant(1000, 1000000);
  DIEFFECT partial{};
  partial.dwSize = sizeof partial;  // no axes, no records: only the duration is read
  partial.dwDuration = 2000000;
  ASSERT_EQ(effect->SetParameters(&partial, DIEP_DURATION), DI_OK);
  THostHapticEffect host = HostEffects().begin()->second.Effect;
  EXPECT_EQ(host.Duration, 2000u);
  EXPECT_EQ(host.Magnitude, 1000);
  EXPECT_EQ(host.Direction, (std::array<std::int32_t, 2>{1, 0}));

  DICONSTANTFORCE stronger{3000};
  partial.cbTypeSpecificParams = sizeof stronger;
  partial.lpvTypeSpecificParams = &stronger;
  // A value that would show if it were read: the next call names only the type-specific record, so
  // the duration has to stay at 2000 ms.
  partial.dwDuration = 0;
  ASSERT_EQ(effect->SetParameters(&partial, DIEP_TYPESPECIFICPARAMS), DI_OK);
  host = HostEffects().begin()->second.Effect;
  EXPECT_EQ(host.Magnitude, 3000);
  EXPECT_EQ(host.Duration, 2000u) << "the duration was not named";
  // One upload for the creation, one for the duration and one for the magnitude.
  EXPECT_EQ(HostEffects().begin()->second.Uploads, 3);

  // A nil envelope takes the envelope away.
  TEffect shaped(DICONSTANTFORCE{3000});
  shaped.Envelope = {sizeof(DIENVELOPE), 0, 100000, 0, 0};
  shaped.Effect.lpEnvelope = &shaped.Envelope;
  ASSERT_EQ(effect->SetParameters(&shaped.Effect, DIEP_ENVELOPE), DI_OK);
  // The attack time of 100000 microseconds, as the host has it in milliseconds.
  EXPECT_EQ(HostEffects().begin()->second.Effect.Envelope.AttackTime, 100u);
  shaped.Effect.lpEnvelope = nullptr;
  ASSERT_EQ(effect->SetParameters(&shaped.Effect, DIEP_ENVELOPE), DI_OK);
  EXPECT_EQ(HostEffects().begin()->second.Effect.Envelope, THostHapticEnvelope{});

  // The first version's record ends before the start delay, which is never read.
  TEffect full(DICONSTANTFORCE{4000});
  full.Effect.dwSize = kDIEffectDX5Size;
  // The block is exactly as long as the older record, so reading or writing dwStartDelay would run
  // past its end.
  auto first = std::make_unique<BYTE[]>(kDIEffectDX5Size);
  std::memcpy(first.get(), &full.Effect, kDIEffectDX5Size);
  auto* record = reinterpret_cast<DIEFFECT*>(first.get());
  ASSERT_EQ(effect->SetParameters(record, DIEP_ALLPARAMS), DI_OK);
  EXPECT_EQ(Magnitude(effect.Get()), 4000);
  // The envelope is left out because the record has no buffer for one. The copied pointers still
  // lead into the arrays of full, so the axes, directions and parameters are written there.
  EXPECT_EQ(effect->GetParameters(record, DIEP_ALLPARAMS & ~DIEP_ENVELOPE), DI_OK);
  EXPECT_EQ(record->dwDuration, INFINITE);
}

// Each row spoils one thing in a record that is otherwise accepted and tries it on an effect that
// already has good parameters. A refusal must take nothing from the record, not even fields that
// were valid by themselves.
TEST_F(DInputEffects, SetParametersRefusesBadRecordsAndKeepsWhatItHad) {
  struct TCase {
    const char* What;
    GUID Kind;
    std::function<void(TEffect&, DWORD& flags)> Change;
    HRESULT Result;
  };
  using E = TEffect&;
  using F = DWORD&;
  // The accepted rows show that the starting records are good, so a refusal is due to the row's
  // own change. The row about directions for fewer axes names DIEP_DIRECTION alone: its cAxes of 1
  // is then held against the two axes the effect already has.
  const TCase cases[] = {
      {"a good record", GUID_ConstantForce, [](E, F) {}, DI_OK},
      {"the first version's size", GUID_ConstantForce, [](E e, F) { e.Effect.dwSize = kDIEffectDX5Size; }, DI_OK},
      {"a record of no known size", GUID_ConstantForce, [](E e, F) { e.Effect.dwSize += 4; }, DIERR_INVALIDPARAM},
      {"an unknown flag", GUID_ConstantForce, [](E, F f) { f |= 0x00000400; }, DIERR_INVALIDPARAM},
      {"axes named neither way", GUID_ConstantForce, [](E e, F) { e.Effect.dwFlags = DIEFF_CARTESIAN; },
       DIERR_INVALIDPARAM},
      {"axes named both ways", GUID_ConstantForce, [](E e, F) { e.Effect.dwFlags |= DIEFF_OBJECTIDS; },
       DIERR_INVALIDPARAM},
      {"no axes", GUID_ConstantForce, [](E e, F) { e.Effect.cAxes = 0; }, DIERR_INVALIDPARAM},
      {"three axes", GUID_ConstantForce, [](E e, F) { e.Effect.cAxes = 3; }, DIERR_INVALIDPARAM},
      {"an object that drives nothing", GUID_ConstantForce, [](E e, F) { e.Axes[1] = DIJOFS_POV(0); },
       DIERR_INVALIDPARAM},
      {"an offset outside the format", GUID_ConstantForce, [](E e, F) { e.Axes[1] = 400; }, DIERR_INVALIDPARAM},
      {"one axis twice", GUID_ConstantForce, [](E e, F) { e.Axes[1] = DIJOFS_X; }, DIERR_INVALIDPARAM},
      {"offsets named as ids", GUID_ConstantForce,
       [](E e, F) { e.Effect.dwFlags = DIEFF_OBJECTIDS | DIEFF_CARTESIAN; }, DIERR_INVALIDPARAM},
      {"no coordinate system", GUID_ConstantForce, [](E e, F) { e.Effect.dwFlags = DIEFF_OBJECTOFFSETS; },
       DIERR_INVALIDPARAM},
      {"two coordinate systems", GUID_ConstantForce, [](E e, F) { e.Effect.dwFlags |= DIEFF_POLAR; },
       DIERR_INVALIDPARAM},
      {"polar on one axis", GUID_ConstantForce,
       [](E e, F) { e.Effect.cAxes = 1, e.Effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR; }, DIERR_INVALIDPARAM},
      {"no directions", GUID_ConstantForce, [](E e, F) { e.Effect.rglDirection = nullptr; }, DIERR_INVALIDPARAM},
      {"directions for fewer axes than it has", GUID_ConstantForce,
       [](E e, F f) { e.Effect.cAxes = 1, f = DIEP_DIRECTION; }, DIERR_INVALIDPARAM},
      {"a constant force of another size", GUID_ConstantForce, [](E e, F) { e.Effect.cbTypeSpecificParams = 8; },
       DIERR_INVALIDPARAM},
      {"no type-specific record", GUID_ConstantForce, [](E e, F) { e.Effect.lpvTypeSpecificParams = nullptr; },
       DIERR_INVALIDPARAM},
      {"a periodic record for a constant force", GUID_ConstantForce,
       [](E e, F) { e.Effect.cbTypeSpecificParams = sizeof(DIPERIODIC); }, DIERR_INVALIDPARAM},
      {"an envelope of another size", GUID_ConstantForce,
       [](E e, F) { e.Envelope.dwSize = 8, e.Effect.lpEnvelope = &e.Envelope; }, DIERR_INVALIDPARAM},
      {"a gain past the top", GUID_ConstantForce, [](E e, F) { e.Effect.dwGain = 10001; }, DIERR_INVALIDPARAM},
      {"a trigger button", GUID_ConstantForce, [](E e, F) { e.Effect.dwTriggerButton = DIJOFS_BUTTON(0); },
       DIERR_INVALIDPARAM},
      {"a condition an axis", GUID_Spring, [](E e, F) { e.Effect.cbTypeSpecificParams = 2 * sizeof(DICONDITION); },
       DI_OK},
      {"three conditions on two axes", GUID_Spring,
       [](E e, F) { e.Effect.cbTypeSpecificParams = 3 * sizeof(DICONDITION); }, DIERR_INVALIDPARAM},
      {"two conditions on one axis", GUID_Spring,
       [](E e, F) { e.Effect.cAxes = 1, e.Effect.cbTypeSpecificParams = 2 * sizeof(DICONDITION); },
       DIERR_INVALIDPARAM},
  };
  const DICONDITION spring = Condition(7, 7, 7);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const bool condition = c.Kind == GUID_Spring;
    // Both arms build the object in place, so this works although TEffect cannot be copied.
    TEffect good = condition ? TEffect(spring) : TEffect(DICONSTANTFORCE{1234});
    TComPtr<IDirectInputEffect> effect = Make(c.Kind, &good.Effect);
    // The constant force differs from the good one in magnitude (-1 against 1234) and in duration
    // (5 against INFINITE), so a field taken from a refused record shows up in the checks below.
    TEffect changed = condition ? TEffect(std::array<DICONDITION, 3>{spring, spring, spring})
                                : TEffect(DICONSTANTFORCE{-1}, 5);
    DWORD flags = DIEP_ALLPARAMS;
    // The buffer holds three conditions but the record claims one, which is valid. The rows raise
    // the claimed size to two or three without needing other memory.
    if (condition) changed.Effect.cbTypeSpecificParams = sizeof(DICONDITION);
    c.Change(changed, flags);
    EXPECT_EQ(effect->SetParameters(&changed.Effect, flags), c.Result);
    if (c.Result == DI_OK) continue;
    DIEFFECT out{};
    out.dwSize = sizeof out;
    ASSERT_EQ(effect->GetParameters(&out, DIEP_DURATION), DI_OK);
    EXPECT_EQ(out.dwDuration, INFINITE) << "nothing was taken";
    // Magnitude offers room for a constant force only and would not fit a spring's conditions.
    if (!condition) {
      EXPECT_EQ(Magnitude(effect.Get()), 1234);
    }
  }
  TComPtr<IDirectInputEffect> effect = Constant(1);
  EXPECT_EQ(effect->SetParameters(nullptr, DIEP_ALLPARAMS), DIERR_INVALIDPARAM);
}

// A buffer too small gets the size it needs; the rest is written.
TEST_F(DInputEffects, GetParametersSaysHowMuchRoomItNeeds) {
  const std::array<DICONDITION, 2> conditions{Condition(1, 2, 3), Condition(4, 5, 6)};
  TEffect in(conditions, 3000);
  TComPtr<IDirectInputEffect> effect = Make(GUID_Spring, &in.Effect);
  // The filler shows afterwards which buffers were left alone.
  DWORD axes[2] = {0xEEEEEEEE, 0xEEEEEEEE};
  LONG directions[2] = {LONG(0xEEEEEEEE), LONG(0xEEEEEEEE)};
  std::array<BYTE, 3 * sizeof(DICONDITION)> params;
  params.fill(0xEE);
  DIEFFECT out{sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, 0, 0, 0, 0, 0, 1, axes, directions,
               nullptr, sizeof(DICONDITION), params.data(), 0};
  const DWORD asked = DIEP_DURATION | DIEP_AXES | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS;
  // The room offered is one axis and one condition, 24 bytes, while the effect has two of each.
  // DIERR_MOREDATA answers for the whole call, yet it is no plain refusal: the counts are replaced
  // by what is needed, 2 axes and 48 bytes, and the duration is written.
  ASSERT_EQ(effect->GetParameters(&out, asked), DIERR_MOREDATA);
  EXPECT_EQ(out.cAxes, 2u);
  EXPECT_EQ(out.cbTypeSpecificParams, sizeof conditions);
  EXPECT_EQ(out.dwDuration, 3000u) << "what fits is written";
  EXPECT_EQ(axes[0], 0xEEEEEEEEu) << "nothing goes into a buffer too small";
  EXPECT_EQ(directions[0], LONG(0xEEEEEEEE));
  EXPECT_EQ(params[0], 0xEE);

  // cAxes already holds the 2 that the failed call wrote, so only the parameter room has to be
  // raised, here to 72 bytes. The call sets it back to the 48 it used and leaves the byte after
  // those untouched.
  out.cbTypeSpecificParams = DWORD(params.size());  // more than enough
  ASSERT_EQ(effect->GetParameters(&out, asked), DI_OK);
  EXPECT_EQ(out.cbTypeSpecificParams, sizeof conditions);
  EXPECT_EQ(std::memcmp(params.data(), conditions.data(), sizeof conditions), 0);
  EXPECT_EQ(params[sizeof conditions], 0xEE);
  EXPECT_EQ(std::vector<DWORD>(axes, axes + 2), (std::vector<DWORD>{DIJOFS_X, DIJOFS_Y}));
  out.dwFlags = DIEFF_OBJECTIDS | DIEFF_CARTESIAN;
  ASSERT_EQ(effect->GetParameters(&out, DIEP_AXES), DI_OK);
  EXPECT_EQ(std::vector<DWORD>(axes, axes + 2),
            (std::vector<DWORD>{TypeAt(Pad.Get(), DIJOFS_X), TypeAt(Pad.Get(), DIJOFS_Y)}));

  struct TCase {
    const char* What;
    DWORD EffectFlags, Asked;
  };
  // Each row lacks something that only its own question needs: how to name axes, a system for
  // directions, a buffer for the envelope. DIEP_START is an order to SetParameters and names
  // nothing that could be read.
  const TCase refused[] = {
      {"axes named neither way", DIEFF_CARTESIAN, DIEP_AXES},
      {"no coordinate system", DIEFF_OBJECTIDS, DIEP_DIRECTION},
      {"an envelope with nowhere to go", DIEFF_OBJECTIDS | DIEFF_CARTESIAN, DIEP_ENVELOPE},
      {"a flag that is no parameter", DIEFF_OBJECTIDS | DIEFF_CARTESIAN, DIEP_DURATION | DIEP_START},
  };
  for (const TCase& c : refused) {
    out.dwFlags = c.EffectFlags;
    EXPECT_EQ(effect->GetParameters(&out, c.Asked), DIERR_INVALIDPARAM) << c.What;
  }

  // A fresh effect holds no axes and no record.
  TComPtr<IDirectInputEffect> empty = Make(GUID_Spring, nullptr);
  out.dwFlags = DIEFF_OBJECTIDS | DIEFF_CARTESIAN;
  // The counts are both input and output, so the room is stated again before the call; the answer
  // then lowers both to 0.
  out.cAxes = 2;
  out.cbTypeSpecificParams = DWORD(params.size());
  ASSERT_EQ(empty->GetParameters(&out, asked), DI_OK);
  EXPECT_EQ(out.cAxes, 0u);
  EXPECT_EQ(out.cbTypeSpecificParams, 0u);
  // The duration an effect has before any is set.
  EXPECT_EQ(out.dwDuration, INFINITE);
}

// Directions come back in the system the program asks for: the one they
// were set in when it is among those asked, else the first asked.
TEST_F(DInputEffects, DirectionsComeBackInTheSystemAskedFor) {
  // Asked may name several systems at once, while System is the single one the answer has to be
  // in.
  struct TCase {
    DWORD Set;
    std::vector<LONG> Given;
    DWORD Asked, System;
    std::vector<LONG> Read;
  };
  // Turning a cartesian direction into an angle drops its length: {-2, 0} points along -X, a polar
  // 27000. The other way gives a vector of length 10000: polar 4500 is sin 45° on X and -cos 45°
  // on Y, {7071, -7071}. In the last two rows several systems are asked for: the one the direction
  // was set in, polar, wins in the first, and the second, set as cartesian, falls back to polar.
  const TCase cases[] = {
      {DIEFF_CARTESIAN, {3, 4}, DIEFF_CARTESIAN, DIEFF_CARTESIAN, {3, 4}},
      {DIEFF_CARTESIAN, {1, 0}, DIEFF_POLAR, DIEFF_POLAR, {9000, 0}},
      {DIEFF_CARTESIAN, {0, -5}, DIEFF_POLAR, DIEFF_POLAR, {0, 0}},
      {DIEFF_CARTESIAN, {-2, 0}, DIEFF_POLAR, DIEFF_POLAR, {27000, 0}},
      {DIEFF_CARTESIAN, {0, 1}, DIEFF_SPHERICAL, DIEFF_SPHERICAL, {9000, 0}},
      {DIEFF_POLAR, {9000, 0}, DIEFF_CARTESIAN, DIEFF_CARTESIAN, {10000, 0}},
      {DIEFF_POLAR, {4500, 0}, DIEFF_CARTESIAN, DIEFF_CARTESIAN, {7071, -7071}},
      {DIEFF_POLAR, {18000, 0}, DIEFF_SPHERICAL, DIEFF_SPHERICAL, {9000, 0}},
      {DIEFF_SPHERICAL, {27000, 0}, DIEFF_POLAR, DIEFF_POLAR, {0, 0}},
      {DIEFF_POLAR, {4500, 0}, DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL, DIEFF_POLAR, {4500, 0}},
      {DIEFF_CARTESIAN, {0, 1}, DIEFF_POLAR | DIEFF_SPHERICAL, DIEFF_POLAR, {18000, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Set << " " << c.Given[0] << "," << c.Given[1] << " as "
                                    << c.Asked);
    TEffect in(DICONSTANTFORCE{1});
    in.Effect.dwFlags = DIEFF_OBJECTOFFSETS | c.Set;
    in.Direction[0] = c.Given[0], in.Direction[1] = c.Given[1];
    TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &in.Effect);
    LONG read[2] = {};
    DIEFFECT out{};
    out.dwSize = sizeof out;
    out.dwFlags = c.Asked;
    out.cAxes = 2;
    out.rglDirection = read;
    ASSERT_EQ(effect->GetParameters(&out, DIEP_DIRECTION), DI_OK);
    // The flags are an answer too: several systems may go in, and only the one used comes back.
    EXPECT_EQ(out.dwFlags, c.System);
    EXPECT_EQ(std::vector<LONG>(read, read + 2), c.Read);
  }

  // One axis has a sign and no angle; without a direction an effect points
  // along its first axis.
  TEffect one(DICONSTANTFORCE{1});
  one.Effect.cAxes = 1;
  one.Direction[0] = -3;
  TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &one.Effect);
  LONG read[2] = {};
  DIEFFECT out{};
  out.dwSize = sizeof out;
  out.dwFlags = DIEFF_POLAR;
  out.cAxes = 2;
  out.rglDirection = read;
  // Two places are offered, so the refusal is not about room: an angle needs two axes.
  EXPECT_EQ(effect->GetParameters(&out, DIEP_DIRECTION), DIERR_INVALIDPARAM);
  out.dwFlags = DIEFF_CARTESIAN;
  ASSERT_EQ(effect->GetParameters(&out, DIEP_DIRECTION), DI_OK);
  EXPECT_EQ(out.cAxes, 1u);
  EXPECT_EQ(read[0], -3);
  TEffect axesOnly(DICONSTANTFORCE{1});
  TComPtr<IDirectInputEffect> undirected = Make(GUID_ConstantForce, nullptr);
  // The record does hold directions, but DIEP_DIRECTION is not named and they are not read. Axes
  // and parameters together make the effect complete, which is why the result is DI_OK.
  ASSERT_EQ(undirected->SetParameters(&axesOnly.Effect, DIEP_AXES | DIEP_TYPESPECIFICPARAMS), DI_OK);
  // The last reading call lowered this to 1, the number of axes of the other effect, and two are
  // needed now.
  out.cAxes = 2;
  ASSERT_EQ(undirected->GetParameters(&out, DIEP_DIRECTION), DI_OK);
  EXPECT_EQ(std::vector<LONG>(read, read + 2), (std::vector<LONG>{1, 0}));
}

// ---------------------------------------------------------------------------
// Playing.

// An effect plays its delay and its duration times its iterations on the
// process clock; an infinite one until it is stopped.
TEST_F(DInputEffects, EffectsPlayForTheirTimeOnTheClock) {
  struct TCase {
    const char* What;
    DWORD Duration, Iterations, StartDelay;
    std::vector<std::pair<std::uint64_t, bool>> Playing;  // milliseconds after the start
  };
  // The last moment playing and the first one not are checked as a pair where the end matters.
  // 500000 microseconds play at 499 ms and are over at 500; 1500 round up to 2 ms; three
  // iterations of 500 end at 1500; a delay of 100 plus 500 ends at 600.
  const TCase cases[] = {
      {"half a second", 500000, 1, 0, {{0, true}, {499, true}, {500, false}, {5000, false}}},
      {"rounded up to the millisecond", 1500, 1, 0, {{1, true}, {2, false}}},
      {"three times", 500000, 3, 0, {{500, true}, {1499, true}, {1500, false}}},
      {"after its start delay", 500000, 1, 100000, {{599, true}, {600, false}}},
      {"an infinite duration", INFINITE, 1, 0, {{10000000, true}}},
      {"infinite iterations", 1000, INFINITE, 0, {{10000000, true}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TEffect in(DICONSTANTFORCE{777}, c.Duration);
    in.Effect.dwStartDelay = c.StartDelay;
    TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &in.Effect);
    ASSERT_EQ(effect->Start(c.Iterations, 0), DI_OK);
    // The moments in the table count from here, so a row does not depend on how far earlier rows
    // have moved the clock.
    const std::uint64_t start = ClockMilliseconds();
    for (const auto& [after, playing] : c.Playing) {
      qk_detail::AdvanceClockTo(start + after);
      EXPECT_EQ(Status(effect.Get()), playing ? DIEGES_PLAYING : 0u) << after << " ms";
      // The host's own record has to agree with the status the effect reports.
      EXPECT_EQ(Playing(), playing ? std::vector<std::int32_t>{777} : std::vector<std::int32_t>{}) << after;
    }
    // Stopping is in order for an effect that has already run out as well as for the endless ones.
    ASSERT_EQ(effect->Stop(), DI_OK);
    EXPECT_EQ(Status(effect.Get()), 0u);
    EXPECT_TRUE(Playing().empty());
  }

  // Started again, an effect starts over.
  TComPtr<IDirectInputEffect> effect = Constant(5, 500000);
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  AdvanceClock(400);
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  AdvanceClock(400);
  // 800 ms after the first start but only 400 after the second. Had the first one counted, the 500
  // ms would be over by now; as it is, the effect ends 100 ms later.
  EXPECT_EQ(Status(effect.Get()), DIEGES_PLAYING);
  AdvanceClock(100);
  EXPECT_EQ(Status(effect.Get()), 0u);
  // SetParameters with DIEP_START starts it too.
  TEffect in(DICONSTANTFORCE{6}, 500000);
  // Only the type-specific record is named besides the start, so the effect keeps its earlier
  // duration.
  ASSERT_EQ(effect->SetParameters(&in.Effect, DIEP_TYPESPECIFICPARAMS | DIEP_START), DI_OK);
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{6});
}

TEST_F(DInputEffects, ASoloStartStopsTheDevicesOtherEffects) {
  // All three have an infinite duration, so none can end by itself and whatever falls silent has
  // been stopped.
  TComPtr<IDirectInputEffect> a = Constant(1), b = Constant(2), c = Constant(3);
  ASSERT_EQ(a->Start(1, 0), DI_OK);
  ASSERT_EQ(b->Start(1, 0), DI_OK);
  EXPECT_EQ(Playing(), (std::vector<std::int32_t>{1, 2}));
  ASSERT_EQ(c->Start(1, DIES_SOLO), DI_OK);
  EXPECT_EQ(Playing(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(Status(a.Get()), 0u);
  // Started again beside the solo effect, without stopping it, so the command that follows has two
  // effects to stop.
  ASSERT_EQ(a->Start(1, 0), DI_OK);
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_STOPALL), DI_OK);
  EXPECT_TRUE(Playing().empty());
  EXPECT_EQ(HostEffects().size(), 3u) << "stopped, not unloaded";
}

// Starting and downloading need the device held exclusively, and an effect
// with axes and a type-specific record.
TEST_F(DInputEffects, StartingAndDownloadingNeedTheDeviceHeldExclusively) {
  // The pad's own exclusive hold has to end first, or the exclusive device made for the last state
  // could not be acquired.
  ASSERT_EQ(Pad->Unacquire(), DI_OK);
  struct TState {
    const char* What;
    DWORD Level;
    bool Lose;
    // A loss is reported once: the first call gets DIERR_INPUTLOST and later ones
    // DIERR_NOTACQUIRED. The other states give the same answer each time.
    HRESULT First, Then;
  };
  const TState states[] = {
      {"not acquired", 0, false, DIERR_NOTACQUIRED, DIERR_NOTACQUIRED},
      {"acquired, not exclusively", DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, false, DIERR_NOTEXCLUSIVEACQUIRED,
       DIERR_NOTEXCLUSIVEACQUIRED},
      {"lost to another program", kExclusive, true, DIERR_INPUTLOST, DIERR_NOTACQUIRED},
  };
  struct TCall {
    const char* What;
    std::function<HRESULT(IDirectInputDevice2A*, IDirectInputEffect*)> Call;
  };
  TEffect start(DICONSTANTFORCE{1});
  const TCall calls[] = {
      {"Start", [](auto*, auto* effect) { return effect->Start(1, 0); }},
      {"Download", [](auto*, auto* effect) { return effect->Download(); }},
      {"Unload", [](auto*, auto* effect) { return effect->Unload(); }},
      {"Stop", [](auto*, auto* effect) { return effect->Stop(); }},
      {"SetParameters to start", [&](auto*, auto* effect) { return effect->SetParameters(&start.Effect, DIEP_START); }},
      {"GetForceFeedbackState",
       [](auto* device, auto*) {
         DWORD state;
         return device->GetForceFeedbackState(&state);
       }},
      {"SendForceFeedbackCommand",
       [](auto* device, auto*) { return device->SendForceFeedbackCommand(DISFFC_STOPALL); }},
  };
  for (const TState& s : states) {
    for (const TCall& c : calls) {
      SCOPED_TRACE(testing::Message() << s.What << ": " << c.What);
      // A new device for each call, because the first call after a loss uses up the
      // DIERR_INPUTLOST answer and the next call in the table would no longer see it.
      TComPtr<IDirectInputDevice2A> device = StickDevice(s.Level);
      TEffect in(DICONSTANTFORCE{1});
      // In the lost state the device is still held at this point, so the effect is downloaded. In
      // the other two the description is kept and the download skipped.
      TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &in.Effect, s.Lose ? DI_OK : DI_DOWNLOADSKIPPED,
                                                device.Get());
      if (s.Lose) Hooks->LoseInput();
      EXPECT_EQ(c.Call(device.Get(), effect.Get()), s.First);
      EXPECT_EQ(c.Call(device.Get(), effect.Get()), s.Then);
      EXPECT_TRUE(HostEffects().empty());
      EXPECT_EQ(effect->SetParameters(&in.Effect, DIEP_DURATION), DI_DOWNLOADSKIPPED) << "kept until held";
      // With DIEP_NODOWNLOAD no download was asked for, so none was skipped and the result is
      // plain DI_OK.
      EXPECT_EQ(effect->SetParameters(&in.Effect, DIEP_DURATION | DIEP_NODOWNLOAD), DI_OK);
    }
  }

  ASSERT_EQ(Pad->Acquire(), DI_OK);
  TEffect in(DICONSTANTFORCE{1});
  TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, nullptr);
  EXPECT_EQ(effect->Start(1, 0), DIERR_INCOMPLETEEFFECT);
  EXPECT_EQ(effect->Download(), DIERR_INCOMPLETEEFFECT);
  // The axes are kept in spite of this result, which reports only that the download could not be
  // made. Below, the type-specific record alone is added, and the effect then starts.
  EXPECT_EQ(effect->SetParameters(&in.Effect, DIEP_AXES), DIERR_INCOMPLETEEFFECT) << "no type-specific record yet";
  EXPECT_EQ(effect->SetParameters(&in.Effect, DIEP_DURATION | DIEP_NODOWNLOAD), DI_OK);
  // Being incomplete is reported before not being downloaded: this same call gives
  // DIERR_NOTDOWNLOADED once the effect has its type-specific record.
  EXPECT_EQ(effect->Start(1, DIES_NODOWNLOAD), DIERR_INCOMPLETEEFFECT);
  ASSERT_EQ(effect->SetParameters(&in.Effect, DIEP_TYPESPECIFICPARAMS | DIEP_NODOWNLOAD), DI_OK);
  EXPECT_EQ(effect->Start(1, DIES_NODOWNLOAD), DIERR_NOTDOWNLOADED);
  EXPECT_EQ(effect->Start(0, 0), DIERR_INVALIDPARAM) << "no iterations";
  EXPECT_EQ(effect->Start(1, 0x100), DIERR_INVALIDPARAM);
  EXPECT_EQ(effect->Start(1, 0), DI_OK);
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{1});
  TComPtr<IDirectInputEffect> noAxes = Make(GUID_ConstantForce, nullptr);
  EXPECT_EQ(noAxes->SetParameters(&in.Effect, DIEP_TYPESPECIFICPARAMS), DIERR_INCOMPLETEEFFECT) << "no axes yet";
}

// Letting the device go, in any way, stops its effects and unloads them;
// they keep their parameters and play again once the device is held again.
TEST_F(DInputEffects, LettingTheDeviceGoStopsAndUnloadsItsEffects) {
  HWND other = Window("other");
  ASSERT_TRUE(SetForegroundWindow(Game));
  // Frees the stick for the exclusive devices made below. The game's window is already in front,
  // as acquiring at a foreground level needs.
  ASSERT_EQ(Pad->Unacquire(), DI_OK);
  struct TCase {
    const char* What;
    DWORD Level;
    std::function<void(IDirectInputDevice2A*)> Lose, Regain;
  };
  // After the first two losses Acquire alone is enough, so they have nothing to regain. At a
  // foreground level the game's window must be brought back to the front before Acquire can
  // succeed.
  const TCase cases[] = {
      {"unacquired", kExclusive, [](auto* device) { EXPECT_EQ(device->Unacquire(), DI_OK); }, [](auto*) {}},
      {"another program takes the devices", kExclusive, [&](auto*) { Hooks->LoseInput(); }, [](auto*) {}},
      {"the window leaves the front", DISCL_EXCLUSIVE | DISCL_FOREGROUND,
       [&](auto*) { ASSERT_TRUE(SetForegroundWindow(other)); },
       [&](auto*) { ASSERT_TRUE(SetForegroundWindow(Game)); }},
      {"the program leaves the front", DISCL_EXCLUSIVE | DISCL_FOREGROUND, [&](auto*) { SetActiveWindow(nullptr); },
       [&](auto*) { ASSERT_TRUE(SetForegroundWindow(Game)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TComPtr<IDirectInputDevice2A> device = StickDevice(c.Level);
    TEffect in(DICONSTANTFORCE{42});
    TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &in.Effect, DI_OK, device.Get());
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    ASSERT_EQ(Playing(), std::vector<std::int32_t>{42});
    c.Lose(device.Get());
    // At once, before the program calls the device again.
    EXPECT_TRUE(Playing().empty());
    EXPECT_TRUE(HostEffects().empty()) << "unloaded";
    // Status and parameters can still be read although the device is no longer held; only playing
    // needs it.
    EXPECT_EQ(Status(effect.Get()), 0u);
    EXPECT_EQ(Magnitude(effect.Get()), 42) << "its parameters stay";
    c.Regain(device.Get());
    ASSERT_EQ(device->Acquire(), DI_OK);
    // Start alone is enough: it downloads the effect again, since nothing was left on the host.
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    EXPECT_EQ(Playing(), std::vector<std::int32_t>{42});
  }

  // A detached stick takes its effects with it; the device is lost for good.
  ASSERT_EQ(Pad->Acquire(), DI_OK);
  TComPtr<IDirectInputEffect> effect = Constant(9);
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  ASSERT_TRUE(HeadlessHost().DetachJoystick(PadStick));
  // Detaching is reported like any other loss, DIERR_INPUTLOST once and DIERR_NOTACQUIRED
  // afterwards.
  EXPECT_EQ(effect->Start(1, 0), DIERR_INPUTLOST);
  EXPECT_EQ(Status(effect.Get()), 0u);
  EXPECT_EQ(effect->Start(1, 0), DIERR_NOTACQUIRED);
}

TEST_F(DInputEffects, DownloadUnloadAndReleaseMoveTheEffectOnAndOffTheHost) {
  TEffect in(DICONSTANTFORCE{10});
  TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, nullptr);
  // Gives the effect everything it needs to play but leaves the host untouched, so that Download
  // can be seen to do its part alone.
  ASSERT_EQ(effect->SetParameters(&in.Effect, DIEP_ALLPARAMS | DIEP_NODOWNLOAD), DI_OK);
  EXPECT_TRUE(HostEffects().empty()) << "kept on this side";
  ASSERT_EQ(effect->Download(), DI_OK);
  ASSERT_EQ(HostEffects().size(), 1u);
  ASSERT_EQ(effect->Download(), DI_OK);
  EXPECT_EQ(HostEffects().begin()->second.Uploads, 1) << "the host has it as it is";

  // Changed without a download, the host keeps the old one until it starts.
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  TEffect changed(DICONSTANTFORCE{20});
  ASSERT_EQ(effect->SetParameters(&changed.Effect, DIEP_TYPESPECIFICPARAMS | DIEP_NODOWNLOAD), DI_OK);
  // The host still plays what it was last given. The new 20 waits in the effect until the next
  // Start, which sends it before playing.
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{10});
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{20});
  // Changed with one, a playing effect goes on with the new parameters.
  TEffect again(DICONSTANTFORCE{30});
  ASSERT_EQ(effect->SetParameters(&again.Effect, DIEP_TYPESPECIFICPARAMS), DI_OK);
  // No Start in between: the upload replaces the parameters under the playing effect without
  // stopping it.
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{30});

  ASSERT_EQ(effect->Unload(), DI_OK);
  EXPECT_TRUE(HostEffects().empty());
  EXPECT_EQ(Status(effect.Get()), 0u);
  ASSERT_EQ(effect->Start(1, 0), DI_OK) << "downloads again";
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{30});
  effect.Reset();
  EXPECT_TRUE(HostEffects().empty()) << "released, it stops and goes";
}

// ---------------------------------------------------------------------------
// The device's force feedback.

TEST_F(DInputEffects, TheDevicesStateAndCommandsReachTheHost) {
  auto state = [&] {
    DWORD flags = 0;
    EXPECT_EQ(Pad->GetForceFeedbackState(&flags), DI_OK);
    return flags;
  };
  const DWORD on = DIGFFS_POWERON | DIGFFS_ACTUATORSON;
  // The pad is held but no effect has been made, so the host has nothing loaded and nothing
  // playing.
  EXPECT_EQ(state(), on | DIGFFS_EMPTY | DIGFFS_STOPPED);
  TComPtr<IDirectInputEffect> effect = Constant(50, 1000000);
  // The new effect was downloaded when it was made, so the device is no longer empty, only
  // stopped.
  EXPECT_EQ(state(), on | DIGFFS_STOPPED);
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  EXPECT_EQ(state(), on);

  // A pause holds the effects where they are.
  AdvanceClock(400);
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_PAUSE), DI_OK);
  // A paused device reports itself stopped as well, because nothing plays at the moment.
  EXPECT_EQ(state(), on | DIGFFS_PAUSED | DIGFFS_STOPPED);
  EXPECT_TRUE(Playing().empty());
  // Time that passes during the pause does not count. The effect lasts 1000 ms and had played 400,
  // so 600 are left after the continue: it still plays at 599 and ends with the next one.
  AdvanceClock(5000);
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_CONTINUE), DI_OK);
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{50});
  AdvanceClock(599);
  EXPECT_EQ(Status(effect.Get()), DIEGES_PLAYING) << "600 ms were left";
  AdvanceClock(1);
  EXPECT_EQ(Status(effect.Get()), 0u);

  DIPROPRANGE gain = Dword(DIPH_DEVICE, 0, 6000);
  ASSERT_EQ(Pad->SetProperty(DIPROP_FFGAIN, &gain.diph), DI_OK);
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_SETACTUATORSOFF), DI_OK);
  EXPECT_EQ(state() & (DIGFFS_ACTUATORSON | DIGFFS_ACTUATORSOFF), DIGFFS_ACTUATORSOFF);
  EXPECT_EQ(HeadlessHost().Haptics(PadStick)->Gain, 0u) << "nothing is felt";
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_SETACTUATORSON), DI_OK);
  // Switching the actuators off only puts the host's gain to 0. The device keeps the 6000 the
  // program set and gives it back when they are switched on.
  EXPECT_EQ(HeadlessHost().Haptics(PadStick)->Gain, 6000u);

  // A reset unloads every effect, which stays made.
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  // Paused before the reset, to show that the reset clears the pause too and not only the effects.
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_PAUSE), DI_OK);
  ASSERT_EQ(Pad->SendForceFeedbackCommand(DISFFC_RESET), DI_OK);
  EXPECT_EQ(state(), on | DIGFFS_EMPTY | DIGFFS_STOPPED);
  EXPECT_FALSE(HeadlessHost().Haptics(PadStick)->PausedAt);
  EXPECT_TRUE(HostEffects().empty());
  ASSERT_EQ(effect->Start(1, 0), DI_OK);
  EXPECT_EQ(Playing(), std::vector<std::int32_t>{50});

  // A command is exactly one of the known bits, so none, two at once and an unknown one are all
  // refused.
  for (DWORD command : {DWORD(0), DISFFC_PAUSE | DISFFC_STOPALL, DWORD(0x40)}) {
    EXPECT_EQ(Pad->SendForceFeedbackCommand(command), DIERR_INVALIDPARAM) << command;
  }
  EXPECT_EQ(Pad->GetForceFeedbackState(nullptr), DIERR_INVALIDPARAM);
}

// The gain and the centring reach the host while the device is held
// exclusively; letting it go gives the stick back as it was.
TEST_F(DInputEffects, GainAndCentringGoToTheHostWhileHeld) {
  // A pointer to the host's live record, not a copy, so each check below sees the change the call
  // before it made.
  const THeadlessHost::THaptics* host = HeadlessHost().Haptics(PadStick);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(Pad->Unacquire(), DI_OK);
  DIPROPRANGE gain = Dword(DIPH_DEVICE, 0, 6000), centring = Dword(DIPH_DEVICE, 0, DIPROPAUTOCENTER_OFF);
  ASSERT_EQ(Pad->SetProperty(DIPROP_FFGAIN, &gain.diph), DI_OK);
  ASSERT_EQ(Pad->SetProperty(DIPROP_AUTOCENTER, &centring.diph), DI_OK);
  EXPECT_EQ(host->Gain, 10000u) << "not held";
  EXPECT_TRUE(host->Autocenter);
  // Acquiring exclusively is what sends the two stored properties to the host; setting them
  // earlier reached only the device.
  ASSERT_EQ(Pad->Acquire(), DI_OK);
  EXPECT_EQ(host->Gain, 6000u);
  EXPECT_FALSE(host->Autocenter);
  gain = Dword(DIPH_DEVICE, 0, 2500);
  ASSERT_EQ(Pad->SetProperty(DIPROP_FFGAIN, &gain.diph), DI_OK);
  EXPECT_EQ(host->Gain, 2500u);
  ASSERT_EQ(Pad->Unacquire(), DI_OK);
  // The host is back at full gain, although the device itself still keeps 2500.
  EXPECT_EQ(host->Gain, 10000u);
  EXPECT_TRUE(host->Autocenter);

  // A device held without exclusivity leaves the stick alone.
  TComPtr<IDirectInputDevice2A> shared = StickDevice(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  ASSERT_EQ(shared->SetProperty(DIPROP_FFGAIN, &gain.diph), DI_OK);
  EXPECT_EQ(host->Gain, 10000u);
}

TEST_F(DInputEffects, EnumCreatedEffectObjectsListsTheDevicesEffects) {
  TComPtr<IDirectInputEffect> a = Make(GUID_Sine, nullptr), b = Make(GUID_Spring, nullptr);
  TComPtr<IDirectInputDevice2A> other = StickDevice(0);
  // Made on another device object for the same stick, so it has to be missing from the pad's list:
  // effects are listed by device object, not by stick.
  TComPtr<IDirectInputEffect> elsewhere = Make(GUID_Sine, nullptr, DI_OK, other.Get());
  std::vector<IDirectInputEffect*> listed;
  auto collect = [](IDirectInputEffect* effect, void* context) {
    static_cast<std::vector<IDirectInputEffect*>*>(context)->push_back(effect);
    return DIENUM_CONTINUE;
  };
  ASSERT_EQ(Pad->EnumCreatedEffectObjects(collect, &listed, 0), DI_OK);
  EXPECT_EQ(listed, (std::vector<IDirectInputEffect*>{a.Get(), b.Get()}));

  // The callback may release what it is handed: here the last reference to the first.
  a->AddRef();
  // The reference added by hand outlives the smart pointer, so the effect now hangs on one loose
  // reference, which the callback below gives up.
  a.Reset();
  auto release = [](IDirectInputEffect* effect, void*) {
    effect->Release();
    // Stops after the first effect. Going on would release the second one too, whose only
    // reference belongs to b.
    return DIENUM_STOP;
  };
  ASSERT_EQ(Pad->EnumCreatedEffectObjects(release, nullptr, 0), DI_OK);
  listed.clear();
  ASSERT_EQ(Pad->EnumCreatedEffectObjects(collect, &listed, 0), DI_OK);
  EXPECT_EQ(listed, (std::vector<IDirectInputEffect*>{b.Get()}));
  EXPECT_EQ(Pad->EnumCreatedEffectObjects(collect, &listed, 1), DIERR_INVALIDPARAM);
  EXPECT_EQ(Pad->EnumCreatedEffectObjects(nullptr, nullptr, 0), DIERR_INVALIDPARAM);
}

// Every call asks the failure table first.
TEST_F(DInputEffects, EveryEffectCallCanBeMadeToFail) {
  TEffect in(DICONSTANTFORCE{1});
  TComPtr<IDirectInputEffect> effect = Make(GUID_ConstantForce, &in.Effect);
  DIEFFECT out{};
  out.dwSize = sizeof out;
  DWORD value = 0;
  GUID kind;
  DIEFFECTINFOA info{};
  info.dwSize = sizeof info;
  // Generic in its first parameter, so the one lambda can serve both enumerations although their
  // callback types differ.
  auto none = [](auto*, void*) { return DIENUM_CONTINUE; };
  struct TCall {
    const char* Method;
    std::function<HRESULT()> Call;
  };
  const TCall calls[] = {
      {"IDirectInputEffect::Initialize", [&] { return effect->Initialize(nullptr, 0x0700, GUID_ConstantForce); }},
      {"IDirectInputEffect::GetEffectGuid", [&] { return effect->GetEffectGuid(&kind); }},
      {"IDirectInputEffect::GetParameters", [&] { return effect->GetParameters(&out, DIEP_DURATION); }},
      {"IDirectInputEffect::SetParameters", [&] { return effect->SetParameters(&in.Effect, DIEP_DURATION); }},
      {"IDirectInputEffect::Start", [&] { return effect->Start(1, 0); }},
      {"IDirectInputEffect::Stop", [&] { return effect->Stop(); }},
      {"IDirectInputEffect::GetEffectStatus", [&] { return effect->GetEffectStatus(&value); }},
      {"IDirectInputEffect::Download", [&] { return effect->Download(); }},
      {"IDirectInputEffect::Unload", [&] { return effect->Unload(); }},
      {"IDirectInputEffect::Escape", [&] { return effect->Escape(nullptr); }},
      {"IDirectInputDevice::EnumEffects", [&] { return Pad->EnumEffects(none, nullptr, DIEFT_ALL); }},
      {"IDirectInputDevice::GetEffectInfo", [&] { return Pad->GetEffectInfo(&info, GUID_Sine); }},
      {"IDirectInputDevice::GetForceFeedbackState", [&] { return Pad->GetForceFeedbackState(&value); }},
      {"IDirectInputDevice::SendForceFeedbackCommand", [&] { return Pad->SendForceFeedbackCommand(DISFFC_STOPALL); }},
      {"IDirectInputDevice::EnumCreatedEffectObjects", [&] { return Pad->EnumCreatedEffectObjects(none, nullptr, 0); }},
  };
  for (const TCall& c : calls) {
    // The failure table is asked by these names, so each string must be spelled as the method
    // itself gives it.
    InjectFailure(c.Method, DIERR_GENERIC);
    EXPECT_EQ(c.Call(), DIERR_GENERIC) << c.Method;
    // Only DIERR_GENERIC is ruled out, not every failure: Initialize and Escape refuse in their
    // own way even when no failure is injected.
    EXPECT_NE(c.Call(), DIERR_GENERIC) << c.Method << ": once";
  }
  InjectFailure("IDirectInputEffect::QueryInterface", E_NOINTERFACE);
  TComPtr<IDirectInputEffect> same;
  EXPECT_EQ(effect.Query(IID_IDirectInputEffect, same), E_NOINTERFACE);
}

}  // namespace

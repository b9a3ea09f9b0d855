/*
 * Keeps a tree of force-feedback effects, each node holding its own parameters and up to two
 * DirectInput effect objects built from them. The parameter setters limit and store a value, then
 * pass it to existing objects through SendParameters, while a change of type makes the objects
 * anew. FStarted remembers that a node was started, and Playing clears it once a finite effect has
 * run out. Nodes reach the device through their root, and a re-acquired device comes back into the
 * tree through RestartAfterAcquire. Saving copies a subtree into nested collection items carried
 * by a component, and loading sends them back through the setters.
 */
#include "input/ForceFeedbackEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "input/CustomInput.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Synch.h"

namespace {
// Levels, constants and conditions are held within this limit and handed to DirectInput unscaled.
constexpr int kMaxLevel = 10000;

TPoint ClampedPoint(TPoint p) noexcept {
  return {std::clamp(p.X, -kMaxLevel, kMaxLevel), std::clamp(p.Y, -kMaxLevel, kMaxLevel)};
}

LONG Magnitude(LONG x, LONG y) noexcept { return LONG(std::sqrt(double(x) * x + double(y) * y)); }

// Milliseconds (0 or more) as the device's microseconds. A time past the
// device's range is held at its longest finite time: a wrapped product
// would end a long effect at once, and INFINITE would never end it.
DWORD Microseconds(int milliseconds) noexcept {
  constexpr std::uint64_t kLongest = INFINITE - 1;
  // The product is formed in 64 bits before it is compared: 5,000,000 ms would be 5,000,000,000,
  // past what a DWORD holds, and becomes 4,294,967,294.
  return DWORD(std::min<std::uint64_t>(std::uint64_t(std::max(milliseconds, 0)) * 1000, kLongest));
}
}  // namespace

// The tree

TForceFeedbackEffect::TForceFeedbackEffect()
    : FRoot(this),
      FParent(nullptr),
      FName("Effects"),
      FObject1(NewOwned<TForceFeedbackEffectObject>()),
      FObject2(NewOwned<TForceFeedbackEffectObject>()) {}

// The delegated constructor first sets the node up as a root of its own; the body then hangs it
// under the parent and takes over the parent's root. The child lands at the end of the parent's
// list.
TForceFeedbackEffect::TForceFeedbackEffect(TForceFeedbackEffect* parent) : TForceFeedbackEffect() {
  if (!parent) throw EForceFeedbackEffectError(SCannotMade, {"Effect without a parent"});
  FRoot = parent->FRoot;
  FParent = parent;
  FName.clear();
  parent->FChildren.push_back(this);
}

// Children go first, while this node is still whole, and then the node takes itself out of its
// parent's list. Clear depends on that second step.
void TForceFeedbackEffect::BeforeDestruction() {
  Clear();
  if (FParent) std::erase(FParent->FChildren, this);
  inherited::BeforeDestruction();
}

TForceFeedbackEffects* TForceFeedbackEffect::Root() const noexcept {
  return static_cast<TForceFeedbackEffects*>(FRoot);
}

TCustomInput* TForceFeedbackEffect::Device() const noexcept { return FRoot ? FRoot->FDevice : nullptr; }

// Each freed child erases itself from FChildren in BeforeDestruction, which is what ends the loop.
// Taking the last one spares moving the others.
void TForceFeedbackEffect::Clear() {
  while (!FChildren.empty()) Free(FChildren.back());
}

TForceFeedbackEffect* TForceFeedbackEffect::Effects(int index) const {
  if (index < 0 || index >= Count()) throw EListError(RTLConsts::SListIndexError, {index});
  return FChildren[std::size_t(index)];
}

// Names need not be unique: the first child with exactly this name wins. The result is -1 when
// there is none.
int TForceFeedbackEffect::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (FChildren[std::size_t(i)]->FName == name) return i;
  }
  return -1;
}

// Walks down one name per dot, starting among this node's children, and throws when a step finds
// nothing. For "a.b" it first looks for a child named "a.b", then for "a" and below it "b".
TForceFeedbackEffect* TForceFeedbackEffect::Find(std::string_view path) {
  TForceFeedbackEffect* node = this;
  std::string_view rest = path;
  auto notFound = [&] { return EForceFeedbackEffectError(SEffectNotFound, {path}); };
  for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
    // Trying the whole remainder first lets a last name that itself contains a dot be found.
    if (int whole = node->IndexOf(rest); whole >= 0) return node->FChildren[std::size_t(whole)];
    const int part = node->IndexOf(rest.substr(0, dot));
    if (part < 0) throw notFound();
    node = node->FChildren[std::size_t(part)];
    rest = rest.substr(dot + 1);
  }
  const int last = node->IndexOf(rest);
  if (last < 0) throw notFound();
  return node->FChildren[std::size_t(last)];
}

int TForceFeedbackEffect::Index() const {
  if (!FParent) return 0;
  auto& siblings = FParent->FChildren;
  return int(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void TForceFeedbackEffect::SetIndex(int value) {
  if (!FParent) return;
  auto& siblings = FParent->FChildren;
  // Checked against the full list before the erase, so the largest value, size - 1, becomes the
  // end of the shortened list and is still a valid place to insert. In A, B, C, moving A to 2
  // gives B, C, A.
  if (value < 0 || value >= int(siblings.size())) throw EListError(RTLConsts::SListIndexError, {value});
  std::erase(siblings, this);
  siblings.insert(siblings.begin() + value, this);
}

// A parent of another tree, none, or one inside the effect's own subtree
// would tear a tree apart or make it a cycle.
void TForceFeedbackEffect::SetParent(TForceFeedbackEffect* value) {
  if (value == FParent) return;
  bool inSubtree = false;
  // Climbs from the new parent to the root. When this is the root, every node of its tree leads
  // back to it, so the check below throws and FParent is not null at the erase.
  for (TForceFeedbackEffect* up = value; up && !inSubtree; up = up->FParent) inSubtree = up == this;
  if (!value || value->FRoot != FRoot || inSubtree) throw EForceFeedbackEffectError(SCannotChanged, {"Parent"});
  std::erase(FParent->FChildren, this);
  FParent = value;
  value->FChildren.push_back(this);
}

// Copying

void TForceFeedbackEffect::Assign(TPersistent* source) {
  auto* effect = dynamic_cast<TForceFeedbackEffect*>(source);
  if (!effect) {
    // A stream item arrives here: the inherited Assign hands the work to the source's AssignTo,
    // which knows how to fill an effect.
    inherited::Assign(source);
    return;
  }
  // Without this, Clear would free the very children that are to be copied.
  if (effect == this) return;
  Clear();
  // Without a type nothing reaches the device until the type, set last,
  // makes the device effects from every parameter at once. The type goes
  // through its setter, so that a playing effect stops and lets its device
  // effects go even when the source has no type either.
  SetEffectType(etNone);
  FName = effect->FName;
  SetAttackLevel(effect->FAttackLevel);
  SetAttackTime(effect->FAttackTime);
  SetConstant(effect->FConstant);
  SetCondition(effect->FCondition);
  SetFadeLevel(effect->FFadeLevel);
  SetFadeTime(effect->FFadeTime);
  SetPeriod(effect->FPeriod);
  SetPower(effect->FPower);
  SetTime(effect->FTime);
  SetStartDelayTime(effect->FStartDelayTime);
  SetEffectType(effect->FEffectType);
  // Each copy attaches itself to this node in its constructor and then copies its own children the
  // same way, so order and depth are kept.
  for (TForceFeedbackEffect* child : effect->FChildren) New<TForceFeedbackEffect>(this)->Assign(child);
}

// Parameters

void TForceFeedbackEffect::SetLevel(int& field, int value) {
  // Limited before the comparison, so that setting 12000 on a level already at 10000 sends nothing
  // to the device.
  value = std::clamp(value, 0, kMaxLevel);
  if (field == value) return;
  field = value;
  SendParameters();
}

void TForceFeedbackEffect::SetDuration(int& field, int value) {
  value = std::max(value, 0);
  if (field == value) return;
  field = value;
  SendParameters();
}

void TForceFeedbackEffect::SetAttackLevel(int value) { SetLevel(FAttackLevel, value); }
void TForceFeedbackEffect::SetFadeLevel(int value) { SetLevel(FFadeLevel, value); }
void TForceFeedbackEffect::SetPower(int value) { SetLevel(FPower, value); }
void TForceFeedbackEffect::SetAttackTime(int value) { SetDuration(FAttackTime, value); }
void TForceFeedbackEffect::SetFadeTime(int value) { SetDuration(FFadeTime, value); }
void TForceFeedbackEffect::SetPeriod(int value) { SetDuration(FPeriod, value); }

void TForceFeedbackEffect::SetCondition(TPoint value) {
  value = ClampedPoint(value);
  if (value == FCondition) return;
  FCondition = value;
  SendParameters();
}

void TForceFeedbackEffect::SetConstant(TPoint value) {
  value = ClampedPoint(value);
  if (value == FConstant) return;
  FConstant = value;
  SendParameters();
}

void TForceFeedbackEffect::SetEffectType(TForceFeedbackEffectType value) {
  if (value == FEffectType) return;
  FEffectType = value;
  // Stop still reaches the objects of the former type, because they are only replaced in the next
  // call. It also clears FStarted, so the new type does not begin to play by itself.
  Stop();
  CreateDeviceEffects();
}

void TForceFeedbackEffect::SetTime(int value) {
  // -1 means without end and is kept; anything lower becomes 0.
  if (value < -1) value = 0;
  if (value == FTime) return;
  FTime = value;
  // Stopped before sending, so SendParameters finds the effect not playing and leaves out
  // DIEP_START. A new time or start delay therefore ends playback, whereas a new level or force is
  // applied to the playing effect.
  Stop();
  SendParameters();
}

void TForceFeedbackEffect::SetStartDelayTime(int value) {
  value = std::max(value, 0);
  if (value == FStartDelayTime) return;
  FStartDelayTime = value;
  Stop();
  SendParameters();
}

// Device effects

namespace {
// Fills what all effect types share. Aim must have run before, because the axis count is copied
// from the holder here. The effect structure points at the holder's own arrays and envelope, so
// the holder has to stay in place while DirectInput reads them.
void FillCommon(TForceFeedbackEffectObject& holder, int attackLevel, int attackTime, int fadeLevel, int fadeTime,
                int time, int power, int startDelay, void* typeSpecific, DWORD typeSpecificSize) {
  const bool endless = time < 0;
  // An endless effect has no end to fade towards, so its fade is zeroed and its attack time is
  // used in full. A finite one has each limited to its length: an attack of 800 ms on a 500 ms
  // effect becomes 500,000 microseconds.
  holder.Envelope = {sizeof(DIENVELOPE), DWORD(attackLevel),
                     Microseconds(endless ? attackTime : std::min(attackTime, time)), endless ? 0 : DWORD(fadeLevel),
                     endless ? 0 : Microseconds(std::min(fadeTime, time))};
  DIEFFECT& e = holder.Effect;
  e.dwSize = sizeof(DIEFFECT);
  e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  e.dwDuration = time == -1 ? INFINITE : Microseconds(time);
  e.dwSamplePeriod = 0;
  e.dwGain = DWORD(power);
  e.dwTriggerButton = DIEB_NOTRIGGER;
  e.dwTriggerRepeatInterval = 0;
  e.cAxes = holder.AxisCount;
  e.rgdwAxes = holder.Axes;
  e.rglDirection = holder.Directions;
  e.lpEnvelope = &holder.Envelope;
  e.cbTypeSpecificParams = typeSpecificSize;
  e.lpvTypeSpecificParams = typeSpecific;
  e.dwStartDelay = Microseconds(startDelay);
}

// Both array entries are filled even for a single axis; axisCount decides how many DirectInput
// reads.
void Aim(TForceFeedbackEffectObject& holder, LONG x, LONG y, DWORD axisCount) {
  holder.Directions[0] = x;
  holder.Directions[1] = y;
  holder.AxisCount = axisCount;
  holder.Axes[0] = DIJOFS_X;
  holder.Axes[1] = DIJOFS_Y;
}

struct TFirstEffect {
  GUID Kind{};
  bool Found = false;
};

// Stopping at the first effect reported leaves the choice of kind to the device's own order of
// enumeration.
BOOL KeepFirstEffect(const DIEFFECTINFOA* effect, void* context) {
  auto& first = *static_cast<TFirstEffect*>(context);
  first.Kind = effect->guid;
  first.Found = true;
  return DIENUM_STOP;
}
}  // namespace

void TForceFeedbackEffect::FillParameters() {
  // Zeroing sets dwSize to 0, and only the objects the type uses get it filled again.
  // CreateEnumerated takes a zero dwSize to mean that the object is unused.
  FObject1->Effect = {};
  FObject2->Effect = {};
  // The direction is the constant with both signs turned, which leaves its length alone: a
  // constant of (3000, -4000) gives direction (-3000, 4000) and magnitude 5000.
  const LONG fx = -FConstant.X, fy = -FConstant.Y;
  auto common = [&](TForceFeedbackEffectObject& holder, void* typeSpecific, DWORD size) {
    FillCommon(holder, FAttackLevel, FAttackTime, FFadeLevel, FFadeTime, FTime, FPower, FStartDelayTime, typeSpecific,
               size);
  };
  switch (FEffectType) {
    case etConstantForce:
      Aim(*FObject1, fx, fy, 2);
      FObject1->Constant.lMagnitude = Magnitude(fx, fy);
      common(*FObject1, &FObject1->Constant, sizeof(DICONSTANTFORCE));
      break;
    case etPeriodic:
      Aim(*FObject1, fx, fy, 2);
      FObject1->Periodic = {DWORD(Magnitude(fx, fy)), 0, 0, Microseconds(FPeriod)};
      common(*FObject1, &FObject1->Periodic, sizeof(DIPERIODIC));
      break;
    case etCondition:
      // A condition takes one object per axis, the first for X and the second for Y. Here
      // FConstant is the offset of the condition, not a force, so the directions stay 0.
      Aim(*FObject1, 0, 0, 1);
      FObject1->Condition = {FConstant.X, FCondition.X, -FCondition.X, 0, 0, 0};
      common(*FObject1, &FObject1->Condition, sizeof(DICONDITION));
      Aim(*FObject2, 0, 0, 1);
      // Aim puts the X axis first; with a count of 1 only this entry is read, so it has to name Y.
      FObject2->Axes[0] = DIJOFS_Y;
      FObject2->Condition = {FConstant.Y, FCondition.Y, -FCondition.Y, 0, 0, 0};
      common(*FObject2, &FObject2->Condition, sizeof(DICONDITION));
      break;
    case etNone:
      break;
  }
}

bool TForceFeedbackEffect::CreateEnumerated(IDirectInputDevice2* device, DWORD type,
                                            TForceFeedbackEffectObject& holder) {
  if (holder.Effect.dwSize == 0) return false;
  TFirstEffect first;
  device->EnumEffects(KeepFirstEffect, &first, type);
  // On failure holder.Made stays empty, and that is how the rest of the class learns of it, since
  // the callers ignore the result.
  return first.Found && device->CreateEffect(first.Kind, &holder.Effect, holder.Made.Put(), nullptr) == DI_OK;
}

// Makes the device effects without starting them: Start calls this, so
// that an effect whose device effects cannot be made does not start itself
// over and over.
void TForceFeedbackEffect::MakeDeviceEffects() {
  // Released before the checks, so that a device without force feedback, or one with it switched
  // off, leaves no stale objects behind.
  FObject1->Release();
  FObject2->Release();
  TCustomInput* device = Device();
  if (!device || !device->Device2() || !device->ForceFeedbackCapable() || !device->ForceFeedback()) return;
  if (FEffectType == etNone) return;
  FillParameters();
  IDirectInputDevice2* device2 = device->Device2();
  switch (FEffectType) {
    case etConstantForce:
      device2->CreateEffect(GUID_ConstantForce, &FObject1->Effect, FObject1->Made.Put(), nullptr);
      break;
    case etPeriodic:
      CreateEnumerated(device2, DIEFT_PERIODIC, *FObject1);
      break;
    case etCondition:
      CreateEnumerated(device2, DIEFT_CONDITION, *FObject1);
      CreateEnumerated(device2, DIEFT_CONDITION, *FObject2);
      break;
    case etNone:
      break;
  }
}

void TForceFeedbackEffect::CreateDeviceEffects() {
  MakeDeviceEffects();
  // Only an endless effect that was already started is resumed on its new objects. A finite one
  // stays silent, as how much of it had played is not known.
  if (HasDeviceEffect() && FTime == -1 && Playing()) StartObjects();
}

void TForceFeedbackEffect::CreateAllDeviceEffects() {
  CreateDeviceEffects();
  for (TForceFeedbackEffect* child : FChildren) child->CreateAllDeviceEffects();
}

// Must run while the device still exists. Stop clears FStarted throughout the subtree, so making
// the effects again later does not resume them.
void TForceFeedbackEffect::ReleaseAllDeviceEffects() {
  Stop();
  FObject1->Release();
  FObject2->Release();
  for (TForceFeedbackEffect* child : FChildren) child->ReleaseAllDeviceEffects();
}

void TForceFeedbackEffect::SendParameters() {
  // Without device effects the value just stays in the node, and FillParameters picks it up when
  // they are made.
  if (FEffectType == etNone || !HasDeviceEffect()) return;
  FillParameters();
  // The axes are left out because DirectInput does not let them change once an effect has them.
  DWORD flags = DIEP_DURATION | DIEP_SAMPLEPERIOD | DIEP_GAIN | DIEP_TRIGGERBUTTON | DIEP_TRIGGERREPEATINTERVAL |
                DIEP_DIRECTION | DIEP_ENVELOPE | DIEP_TYPESPECIFICPARAMS | DIEP_STARTDELAY;
  // Starts a playing effect over with the new values.
  if (Playing()) flags |= DIEP_START;
  for (TForceFeedbackEffectObject* holder : {FObject1.get(), FObject2.get()}) {
    if (holder->Made) holder->Made->SetParameters(&holder->Effect, flags);
  }
}

// Playing

bool TForceFeedbackEffect::Playing() {
  if (!FStarted) return false;
  // Answered without asking the device, so that an endless effect still counts as playing after
  // the device has lost its input. CreateDeviceEffects and RestartAfterAcquire depend on this to
  // resume it.
  if (FTime == -1) return true;
  for (TForceFeedbackEffectObject* holder : {FObject1.get(), FObject2.get()}) {
    DWORD status = 0;
    if (holder->Made && holder->Made->GetEffectStatus(&status) == DI_OK && (status & DIEGES_PLAYING)) return true;
  }
  // Asking has a side effect: once no object reports that it is playing, the effect is no longer
  // counted as started.
  FStarted = false;
  return false;
}

// Starts the device effects, acquiring the device once again when it had
// lost its input; the effect counts as started only when one of them did.
void TForceFeedbackEffect::StartObjects() {
  bool started = false;
  for (TForceFeedbackEffectObject* holder : {FObject1.get(), FObject2.get()}) {
    if (!holder->Made) continue;
    HRESULT result = holder->Made->Start(1, 0);
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
      // Reacquire does nothing when the device is held back or is already being re-acquired. The
      // second Start then merely fails again and the effect does not count as started.
      if (TCustomInput* device = Device()) device->Reacquire();
      if (!holder->Made) continue;  // the re-acquire made the device effects anew
      result = holder->Made->Start(1, 0);
    }
    started = started || result == DI_OK;
  }
  FStarted = started;
}

void TForceFeedbackEffect::Start() {
  // Children start whatever this node's own type is, so a node of type etNone can serve as a
  // group.
  for (TForceFeedbackEffect* child : FChildren) child->Start();
  // Makes objects that are missing, for example because force feedback was off when the type was
  // set. With etNone none result and the next line returns.
  if (FEffectType == etNone || !HasDeviceEffect()) MakeDeviceEffects();
  if (!HasDeviceEffect()) return;
  StartObjects();
}

void TForceFeedbackEffect::Stop() {
  if (Playing()) {
    FStarted = false;
    for (TForceFeedbackEffectObject* holder : {FObject1.get(), FObject2.get()}) {
      if (holder->Made) holder->Made->Stop();
    }
  }
  // Outside the test above, because children may play while this node does not.
  for (TForceFeedbackEffect* child : FChildren) child->Stop();
}

// Takes the effects off the device but keeps the objects, unlike ReleaseAllDeviceEffects;
// DirectInput downloads them again at the next Start.
void TForceFeedbackEffect::Unload(bool recurse) {
  const bool playing = Playing();
  for (TForceFeedbackEffectObject* holder : {FObject1.get(), FObject2.get()}) {
    if (!holder->Made) continue;
    if (playing) holder->Made->Stop();
    holder->Made->Unload();
  }
  if (!recurse) return;
  for (TForceFeedbackEffect* child : FChildren) child->Unload(true);
}

void TForceFeedbackEffect::RestartAfterAcquire() {
  if (FTime == -1 && Playing()) Start();
  // The children's objects are made anew here, which can happen in the middle of a child's
  // StartObjects. That is why it looks at Made again after Reacquire.
  for (TForceFeedbackEffect* child : FChildren) child->CreateAllDeviceEffects();
}

// Streams and files

namespace {
// The carrier holds the stream's items only while it is read or written.
template <class Body>
void WithCarriedItems(TForceFeedbackEffectComponent* carrier, Body body) {
  TOwned<TCollection> items = NewOwned<TCollection>(ClassOf<TForceFeedbackEffectItem>());
  carrier->SetEffects(items.get());
  // The carrier lets go of the items even when the body throws, before the collection is destroyed
  // at the end of this function.
  TryFinally([&] { body(items.get()); }, [&] { carrier->SetEffects(nullptr); });
}
}  // namespace

void TForceFeedbackEffect::SaveToStream(TStream* stream) {
  TForceFeedbackEffectComponent* carrier = Root()->Carrier();
  WithCarriedItems(carrier, [&](TCollection* items) {
    // One item holds the whole subtree, since the item's Assign copies the children into its
    // nested collection.
    items->Add()->Assign(this);
    stream->WriteComponentRes(kForceFeedbackEffectResource, carrier);
  });
}

void TForceFeedbackEffect::LoadFromStream(TStream* stream) {
  // The item's AssignTo only adds children, so the old ones have to go first.
  Clear();
  TForceFeedbackEffectComponent* carrier = Root()->Carrier();
  WithCarriedItems(carrier, [&](TCollection* items) {
    stream->ReadComponentRes(carrier);
    Assign(items->Items(0));
  });
}

void TForceFeedbackEffect::SaveToFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(file.get());
}

void TForceFeedbackEffect::LoadFromFile(std::string_view fileName) {
  LoadComponentResourceFile(fileName, "a force-feedback effect file",
                            [this](TStream* stream) { LoadFromStream(stream); });
}

// The root

TForceFeedbackEffects::TForceFeedbackEffects(TCustomInput* device)
    : FCarrier(NewOwned<TForceFeedbackEffectComponent>(nullptr)) {
  // FDevice is a member of the base class and so cannot stand in the initialiser list. Only the
  // root's value is used, as Device goes through FRoot.
  FDevice = device;
}

void TForceFeedbackEffects::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  // A root streamed as part of its owner uses the same resource format as an effect file.
  filer->DefineBinaryProperty("Effects", Method<&TForceFeedbackEffects::LoadFromStream>(this),
                              Method<&TForceFeedbackEffects::SaveToStream>(this), true);
}

// The stream's items

TForceFeedbackEffectItem::TForceFeedbackEffectItem(TCollection* collection)
    : inherited(collection), FEffects(NewOwned<TOwnedCollection>(this, ClassOf<TForceFeedbackEffectItem>())) {}

void TForceFeedbackEffectItem::Assign(TPersistent* source) {
  auto* effect = dynamic_cast<TForceFeedbackEffect*>(source);
  if (!effect) {
    inherited::Assign(source);
    return;
  }
  Name = effect->Name();
  EffectType = effect->EffectType();
  AttackLevel = effect->AttackLevel();
  AttackTime = effect->AttackTime();
  ConditionX = effect->Condition().X;
  ConditionY = effect->Condition().Y;
  ConstantX = effect->Constant().X;
  ConstantY = effect->Constant().Y;
  FadeLevel = effect->FadeLevel();
  FadeTime = effect->FadeTime();
  Period = effect->Period();
  Power = effect->Power();
  Time = effect->Time();
  StartDelayTime = effect->StartDelayTime();
  // An item can be assigned more than once, so nested items from an earlier assignment are dropped
  // before the children are copied one level at a time.
  FEffects->Clear();
  for (int i = 0; i < effect->Count(); ++i) FEffects->Add()->Assign(effect->Effects(i));
}

void TForceFeedbackEffectItem::AssignTo(TPersistent* dest) {
  auto* effect = dynamic_cast<TForceFeedbackEffect*>(dest);
  if (!effect) {
    inherited::AssignTo(dest);
    return;
  }
  // As in TForceFeedbackEffect::Assign, the type is taken away first and set last, so the device
  // effects are made once from the full set of values.
  effect->SetEffectType(etNone);
  effect->SetName(Name);
  // Values read from a stream go through the setters and are limited there: a level of 20000
  // becomes 10000, and a time of -5 becomes 0.
  effect->SetAttackLevel(AttackLevel);
  effect->SetAttackTime(AttackTime);
  effect->SetCondition(Point(ConditionX, ConditionY));
  effect->SetConstant(Point(ConstantX, ConstantY));
  effect->SetFadeLevel(FadeLevel);
  effect->SetFadeTime(FadeTime);
  effect->SetPeriod(Period);
  effect->SetPower(Power);
  effect->SetTime(Time);
  effect->SetStartDelayTime(StartDelayTime);
  effect->SetEffectType(EffectType);
  for (int i = 0; i < FEffects->Count(); ++i) New<TForceFeedbackEffect>(effect)->Assign(FEffects->Items(i));
}

const TPublished& TForceFeedbackEffectItem::Published() noexcept {
  using I = TForceFeedbackEffectItem;
  // These names are what the stream stores, so renaming one would keep existing effect files from
  // loading.
  static constexpr TPropInfo properties[] = {
      Prop<&I::Name>("Name"),
      Prop<&I::EffectType>("EffectType"),
      Prop<&I::AttackLevel>("AttackLevel").Default(0),
      Prop<&I::AttackTime>("AttackTime").Default(0),
      Prop<&I::ConditionX>("ConditionX").Default(0),
      Prop<&I::ConditionY>("ConditionY").Default(0),
      Prop<&I::ConstantX>("ConstantX").Default(0),
      Prop<&I::ConstantY>("ConstantY").Default(0),
      Prop<&I::FadeLevel>("FadeLevel").Default(0),
      Prop<&I::FadeTime>("FadeTime").Default(0),
      Prop<&I::Period>("Period"),
      Prop<&I::Power>("Power"),
      Prop<&I::Time>("Time"),
      Prop<&I::StartDelayTime>("StartDelayTime"),
      Prop<&I::Effects>("Effects").Stored<&I::EffectsStored>(),
  };
  static constexpr TPublished published{properties};
  return published;
}

const TPublished& TForceFeedbackEffectComponent::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TForceFeedbackEffectComponent::Effects, &TForceFeedbackEffectComponent::SetEffects>("Effects"),
  };
  static constexpr TPublished published{properties};
  return published;
}

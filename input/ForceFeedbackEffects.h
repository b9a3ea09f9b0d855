#pragma once
// Force-feedback effects: every input device owns a tree of named effects.
// A node holds the parameters of one DirectInput effect (kind, strength,
// direction, envelope, duration, period, gain), makes the matching effects
// on its device, starts, stops and unloads them, and owns its children, so
// that starting a node starts its whole subtree. Only a joystick with force
// feedback gives its effects a device; the keyboard's and the mouse's trees
// are kept and saved but never play. A tree is saved as a stream (the
// effect editor's ".ffe" file, and each device's "Effects" form-file
// property).
//
//   TForceFeedbackEffect* kick = New<TForceFeedbackEffect>(joystick->Effects());
//   kick->SetName("Kick");
//   kick->SetEffectType(etConstantForce);
//   kick->SetConstant(Point(0, 8000));
//   joystick->Effects()->Find("Kick")->Start();

#include <string>
#include <string_view>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dinput/DInput.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Persistent.h"

QK_ENUM(TForceFeedbackEffectType, etNone, etConstantForce, etPeriodic, etCondition);

QK_EXCEPTION(EForceFeedbackEffectError, Exception);

class TCustomInput;
class TForceFeedbackEffects;

// One DirectInput effect and the records its description points at.
class TForceFeedbackEffectObject : public TObject {
  QK_CLASS(TForceFeedbackEffectObject, TObject)
public:
  TForceFeedbackEffectObject() = default;

  DWORD Axes[2] = {DIJOFS_X, DIJOFS_Y};
  DWORD AxisCount = 0;
  DIEFFECT Effect{};
  LONG Directions[2] = {};
  DIENVELOPE Envelope{};
  DICONSTANTFORCE Constant{};
  DICONDITION Condition{};
  DIPERIODIC Periodic{};
  TComPtr<IDirectInputEffect> Made;

  void Release() noexcept { Made.Reset(); }

protected:
  ~TForceFeedbackEffectObject() override = default;
};

class TForceFeedbackEffect : public TPersistent {
  QK_CLASS(TForceFeedbackEffect, TPersistent)
public:
  // A child appended to `parent`'s, in its tree; EForceFeedbackEffectError
  // without a parent (only a TForceFeedbackEffects is the root of a tree).
  explicit TForceFeedbackEffect(TForceFeedbackEffect* parent);
  void BeforeDestruction() override;

  void Assign(TPersistent* source) override;
  void Clear();

  int Count() const noexcept { return int(FChildren.size()); }
  // EListError outside 0 to Count - 1.
  TForceFeedbackEffect* Effects(int index) const;
  int IndexOf(std::string_view name) const;
  // The descendant named by a dotted path, a child whose whole name holds
  // the rest of the path first; EForceFeedbackEffectError when there is none.
  TForceFeedbackEffect* Find(std::string_view path);
  int Index() const;
  void SetIndex(int value);
  TForceFeedbackEffect* Parent() const noexcept { return FParent; }
  void SetParent(TForceFeedbackEffect* value);
  TForceFeedbackEffects* Root() const noexcept;

  // Playing: with device effects. Start starts the children first.
  void Start();
  void Stop();
  void Unload(bool recurse);
  bool Playing();
  void CreateDeviceEffects();
  void CreateAllDeviceEffects();
  void ReleaseAllDeviceEffects();
  void SendParameters();
  // After the device was acquired again: the root restarts when it plays
  // without end, and every child makes its device effects anew.
  void RestartAfterAcquire();
  bool HasDeviceEffect() const noexcept { return FObject1->Made || FObject2->Made; }
  const TForceFeedbackEffectObject& DeviceEffect(int index) const noexcept { return index ? *FObject2 : *FObject1; }

  void SaveToStream(TStream* stream);
  void LoadFromStream(TStream* stream);
  void SaveToFile(std::string_view fileName);
  void LoadFromFile(std::string_view fileName);

  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string_view value) { FName = value; }
  TForceFeedbackEffectType EffectType() const noexcept { return FEffectType; }
  void SetEffectType(TForceFeedbackEffectType value);
  int AttackLevel() const noexcept { return FAttackLevel; }
  void SetAttackLevel(int value);
  int AttackTime() const noexcept { return FAttackTime; }
  void SetAttackTime(int value);
  TPoint Condition() const noexcept { return FCondition; }
  void SetCondition(TPoint value);
  TPoint Constant() const noexcept { return FConstant; }
  void SetConstant(TPoint value);
  int FadeLevel() const noexcept { return FFadeLevel; }
  void SetFadeLevel(int value);
  int FadeTime() const noexcept { return FFadeTime; }
  void SetFadeTime(int value);
  int Period() const noexcept { return FPeriod; }
  void SetPeriod(int value);
  int Power() const noexcept { return FPower; }
  void SetPower(int value);
  // Milliseconds; -1 plays without end.
  int Time() const noexcept { return FTime; }
  void SetTime(int value);
  int StartDelayTime() const noexcept { return FStartDelayTime; }
  void SetStartDelayTime(int value);

protected:
  TForceFeedbackEffect();  // a root, named "Effects"
  ~TForceFeedbackEffect() override = default;
  TPersistent* GetOwner() override { return FParent; }
  // The device of the tree: the root's.
  TCustomInput* Device() const noexcept;

  TForceFeedbackEffect* FRoot;
  TCustomInput* FDevice = nullptr;  // the root's device

private:
  void SetLevel(int& field, int value);
  void SetDuration(int& field, int value);
  void FillParameters();
  void MakeDeviceEffects();
  void StartObjects();
  bool CreateEnumerated(IDirectInputDevice2* device, DWORD type, TForceFeedbackEffectObject& holder);

  TForceFeedbackEffect* FParent;
  std::vector<TForceFeedbackEffect*> FChildren;
  int FAttackLevel = 0;
  int FAttackTime = 0;
  TPoint FCondition{0, 0};
  TPoint FConstant{0, 0};
  TForceFeedbackEffectType FEffectType = etNone;
  int FFadeLevel = 0;
  int FFadeTime = 0;
  std::string FName;
  int FPeriod = 50;
  bool FStarted = false;
  int FPower = 10000;
  int FTime = 1000;
  int FStartDelayTime = 0;
  TOwned<TForceFeedbackEffectObject> FObject1;
  TOwned<TForceFeedbackEffectObject> FObject2;
};

class TForceFeedbackEffectComponent;

// The root of a device's tree, named "Effects"; it is stored in form files
// as the binary property "Effects".
class TForceFeedbackEffects : public TForceFeedbackEffect {
  QK_CLASS(TForceFeedbackEffects, TForceFeedbackEffect)
public:
  explicit TForceFeedbackEffects(TCustomInput* device);

  TCustomInput* Input() const noexcept { return FDevice; }
  TForceFeedbackEffectComponent* Carrier() const noexcept { return FCarrier.get(); }

protected:
  ~TForceFeedbackEffects() override = default;
  void DefineProperties(TFiler* filer) override;

private:
  TOwned<TForceFeedbackEffectComponent> FCarrier;
};

// A flat copy of one effect and its children, for streaming.
class TForceFeedbackEffectItem : public TCollectionItem {
  QK_CLASS(TForceFeedbackEffectItem, TCollectionItem)
  QK_PUBLISHED
public:
  explicit TForceFeedbackEffectItem(TCollection* collection);

  // From an effect: its values as they are, and an item for every child.
  void Assign(TPersistent* source) override;

  std::string Name;
  TForceFeedbackEffectType EffectType = etNone;
  int AttackLevel = 0, AttackTime = 0;
  int ConditionX = 0, ConditionY = 0, ConstantX = 0, ConstantY = 0;
  int FadeLevel = 0, FadeTime = 0;
  int Period = 0, Power = 0, Time = 0, StartDelayTime = 0;
  TCollection* Effects() const noexcept { return FEffects.get(); }
  void SetEffects(TCollection* value) { FEffects->Assign(value); }

protected:
  ~TForceFeedbackEffectItem() override = default;
  // Into an effect, through its setters, with new children for the items.
  void AssignTo(TPersistent* dest) override;

private:
  bool EffectsStored() const noexcept { return FEffects->Count() > 0; }
  TOwned<TOwnedCollection> FEffects;
};

// What a stream of effects holds: one collection of items, there only
// while the stream is read or written.
class TForceFeedbackEffectComponent : public TComponent {
  QK_CLASS(TForceFeedbackEffectComponent, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  TCollection* Effects() const noexcept { return FEffects; }
  void SetEffects(TCollection* value) noexcept { FEffects = value; }

protected:
  ~TForceFeedbackEffectComponent() override = default;

private:
  TCollection* FEffects = nullptr;
};

// The component resource that holds a stream of effects.
inline constexpr std::string_view kForceFeedbackEffectResource = "VantrelForceFeedbackEffect";

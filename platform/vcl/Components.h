#pragma once
// Components: persistent objects with an owner, a name and a state, which
// form files store.
//
// A component belongs to its owner, which frees it; its name is unique among
// the owner's components. The owner tells its components when one of them
// comes or goes (Notification), and a component can ask to be told when any
// other one goes (FreeNotification). Work that a component's destruction
// does with the whole object goes into Destroy, which calls inherited last:
//
//   void TCustomQKDraw::Destroy() {
//     Finalize();                 // the component is still whole here
//     inherited::Destroy();       // frees the owned components, leaves the owner
//   }

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Persistent.h"

QK_ENUM(TComponentStateFlag, csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating,
        csFixups, csFreeNotification, csInline, csDesignInstance);
using TComponentState = TSet<TComponentStateFlag>;
QK_ENUM(TComponentStyleFlag, csInheritable, csCheckPropAvail, csSubComponent);
using TComponentStyle = TSet<TComponentStyleFlag>;
QK_ENUM(TOperation, opInsert, opRemove);

class TComponent : public TPersistent {
  QK_CLASS(TComponent, TPersistent)
  QK_PUBLISHED
public:
  // Components are made with their owner (nil for none).
  using TCreateArgs = TConstructorArgs<TComponent*>;
  explicit TComponent(TComponent* owner);
  // Joins the owner, which validates the name and tells its components.
  void AfterConstruction() override;
  // Marks the component destroying and runs Destroy, with the object whole.
  void BeforeDestruction() final;

  TComponent* Owner() const noexcept { return FOwner; }
  std::int32_t ComponentCount() const noexcept { return std::int32_t(FComponents.size()); }
  TComponent* Components(std::int32_t index) const;
  std::int32_t ComponentIndex() const;
  void SetComponentIndex(std::int32_t value);
  const std::string& Name() const noexcept { return FName; }
  // A valid identifier (or empty), unique among the owner's components:
  // EComponentError otherwise.
  virtual void SetName(std::string_view newName);
  std::int32_t Tag() const noexcept { return FTag; }
  void SetTag(std::int32_t value) noexcept { FTag = value; }
  TComponentState ComponentState() const noexcept { return FComponentState; }
  TComponentStyle ComponentStyle() const noexcept { return FComponentStyle; }
  // Whether the component calls its event handlers: not while it is read
  // from a form file, when the form's other fields are not set yet, nor in
  // the form designer, whose handlers are placeholders.
  bool FiresEvents() const noexcept {
    return !FComponentState.Contains(csLoading) && !FComponentState.Contains(csDesigning);
  }
  // The designer's position of a component without a window.
  std::int32_t DesignInfo() const noexcept { return FDesignInfo; }
  void SetDesignInfo(std::int32_t value) noexcept { FDesignInfo = value; }

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();
  // Marks the component and its owned components csDestroying.
  void Destroying();
  // An owned component by name, without regard to case; nil when none.
  TComponent* FindComponent(std::string_view name) const;
  // Asks for Notification(this, opRemove) to reach `component` when this
  // one goes, and the other way round.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);
  std::string GetNamePath() override;

  // The components written as this one's children; none by default.
  virtual void GetChildren(TGetChildProc proc, TComponent* root);
  virtual TComponent* GetChildOwner();
  virtual TComponent* GetChildParent();
  virtual TComponent* GetParentComponent();
  virtual bool HasParent();
  virtual void SetParentComponent(TComponent* value);
  void SetDesigning(bool value, bool setChildren = true);

  virtual void ReadState(TReader* reader);
  virtual void WriteState(TWriter* writer);

protected:
  ~TComponent() override = default;
  // The original's destructor body: the component is whole; overrides call
  // inherited last. Frees the owned components and leaves the owner.
  virtual void Destroy();
  // Called once the component and all others read with it are complete.
  virtual void Loaded();
  // A component came (opInsert) or goes (opRemove); the owner passes it on
  // to all its components.
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, std::string_view curName, std::string_view newName);
  virtual void ValidateContainer(TComponent* component);
  virtual void ValidateInsert(TComponent* component);
  virtual void SetChildOrder(TComponent* child, std::int32_t order);
  virtual void Updating();
  virtual void Updated();
  void ChangeName(std::string_view newName);
  // Sets or clears the owner's published field of this component's name.
  void SetReference(bool enable);
  void DefineProperties(TFiler* filer) override;
  TPersistent* GetOwner() override { return FOwner; }

  TComponentState FComponentState;
  TComponentStyle FComponentStyle{csInheritable};

private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void ReadLeft(TReader* reader);
  void ReadTop(TReader* reader);
  void WriteLeft(TWriter* writer);
  void WriteTop(TWriter* writer);

  TComponent* FOwner;
  std::string FName;
  std::int32_t FTag = 0;
  std::int32_t FDesignInfo = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  friend class TReader;
  friend class TWriter;
};

using TComponentClass = TClassOf<TComponent>;

// Whether a name is a valid identifier: a letter or underscore, then
// letters, digits and underscores.
bool IsValidIdent(std::string_view name);

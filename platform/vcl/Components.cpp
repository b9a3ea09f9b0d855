/*
 * Keeps the ownership tree of components: an owner lists its components, finds them by name and
 * frees them with itself. AfterConstruction joins a component to its owner, and BeforeDestruction
 * marks its whole subtree as destroying before Destroy takes it apart. Arrivals and departures run
 * down the tree through Notification, while the two-way links made by FreeNotification reach
 * components under other owners. SetReference keeps the owner's field of the same name in step
 * with names and ownership. The rest holds the defaults for streaming and the design position
 * packed into FDesignInfo.
 */
#include "platform/vcl/Components.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/ClassesConsts.h"

bool IsValidIdent(std::string_view name) { return qk_detail::IsIdentifier(name); }

const TPublished& TComponent::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      // The name is stored in the component's header, not as a property.
      Prop<&TComponent::Name, &TComponent::SetName>("Name").Stored(false),
      Prop<&TComponent::Tag, &TComponent::SetTag>("Tag").Default(0),
  };
  static constexpr TPublished published{properties};
  return published;
}

TComponent::TComponent(TComponent* owner) : FOwner(owner) {}

void TComponent::AfterConstruction() {
  inherited::AfterConstruction();
  // The owner takes the component once it is whole, since taking it tells
  // every component of the owner, the new one too.
  if (TComponent* owner = FOwner) {
    // Cleared first, since InsertComponent would take a set FOwner for a former owner and announce
    // a removal that never happened.
    FOwner = nullptr;
    owner->InsertComponent(this);
  }
}

void TComponent::BeforeDestruction() {
  inherited::BeforeDestruction();
  // Already marked when the owner is being destroyed, as Destroying runs down to the components it
  // owns.
  if (!FComponentState.Contains(csDestroying)) Destroying();
  Destroy();
}

void TComponent::Destroy() {
  // Each link is cut on both sides before the other component is told, so the loop ends even if
  // that component changes the links in its Notification.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    std::erase(other->FFreeNotifies, this);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(std::int32_t index) const {
  if (index < 0 || index >= ComponentCount()) throw EListError(RTLConsts::SListIndexError, {index});
  return FComponents[index];
}

std::int32_t TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : std::int32_t(it - list.begin());
}

void TComponent::SetComponentIndex(std::int32_t value) {
  std::int32_t current = ComponentIndex();
  if (current < 0) return;
  auto& list = FOwner->FComponents;
  // Clamped to the last place, which after the erase is the end of the list. With A, B, C, D,
  // moving A to 2 leaves B, C, D and gives B, C, A, D; moving it to 9 becomes 3 and puts it last.
  value = std::clamp(value, 0, std::int32_t(list.size()) - 1);
  if (value == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + value, this);
}

void TComponent::SetName(std::string_view newName) {
  if (FName == newName) return;
  if (!newName.empty() && !IsValidIdent(newName)) throw EComponentError(RTLConsts::SInvalidName, {newName});
  if (FOwner) {
    FOwner->ValidateRename(this, FName, newName);
  } else {
    ValidateRename(nullptr, FName, newName);
  }
  // SetReference looks the field up by FName, so the old name's field is emptied before the change
  // and the new one's filled after it. The checks above come first: a refused name leaves both
  // name and field as they were.
  SetReference(false);
  ChangeName(newName);
  SetReference(true);
}

void TComponent::ChangeName(std::string_view newName) { FName = newName; }

void TComponent::ValidateRename(TComponent* component, std::string_view curName, std::string_view newName) {
  // A change of case alone passes, as the search would find the component itself. An empty new
  // name, as RemoveComponent gives, passes too.
  if (component && !SameText(curName, newName) && !newName.empty() && FindComponent(newName)) {
    throw EComponentError(RTLConsts::SDuplicateName, {newName});
  }
}

// Asks the component in return, so a throw from either side stops InsertComponent before the old
// owner has lost the component.
void TComponent::ValidateContainer(TComponent* component) { component->ValidateInsert(this); }

void TComponent::ValidateInsert(TComponent*) {}

void TComponent::InsertComponent(TComponent* component) {
  component->ValidateContainer(this);
  ValidateRename(component, "", component->FName);
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  Insert(component);
  component->SetReference(true);
  if (FComponentState.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  ValidateRename(component, component->FName, "");
  // The telling and the emptying of the field come before Remove: they need the component still in
  // the list and its FOwner still set.
  Notification(component, opRemove);
  component->SetReference(false);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) {
  std::erase(FComponents, component);
  component->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Last in, first out. Each component leaves the list before it is freed, so its own Destroy
  // finds no owner and does not remove it a second time.
  while (!FComponents.empty()) {
    TComponent* instance = FComponents.back();
    // Only a component with free notification links is announced to those remaining; the others
    // leave without a Notification.
    if (instance->FComponentState.Contains(csFreeNotification)) {
      RemoveComponent(instance);
    } else {
      Remove(instance);
    }
    Free(instance);
  }
}

void TComponent::Destroying() {
  // Stops a second walk through a subtree that is already marked.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* component : FComponents) component->Destroying();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : FComponents) {
    if (SameText(component->FName, name)) return component;
  }
  return nullptr;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A component that merely changes owners stays linked; one that goes
  // drops its links.
  if (operation == opRemove && component && component->FComponentState.Contains(csDestroying)) {
    RemoveFreeNotification(component);
  }
  // Components can leave the list while they are told: from the end, never
  // past what is left.
  for (std::size_t i = FComponents.size(); i > 0; i = std::min(i - 1, FComponents.size())) {
    // If the list shrinks from 5 to 2 while the fifth is told, i becomes min(4, 2) = 2 and the
    // second is told next.
    FComponents[i - 1]->Notification(component, operation);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  // Linked also between siblings: either may move to another owner later.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
    // Makes the link mutual and sets the flag on both. The entry is added before this call, so the
    // call coming back finds it and the recursion stops.
    component->FreeNotification(this);
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  std::erase(FFreeNotifies, component);
  std::erase(component->FFreeNotifies, this);
}

std::string TComponent::GetNamePath() { return FName; }

void TComponent::GetChildren(TGetChildProc, TComponent*) {}

TComponent* TComponent::GetChildOwner() { return nullptr; }

TComponent* TComponent::GetChildParent() { return this; }

TComponent* TComponent::GetParentComponent() { return nullptr; }

bool TComponent::HasParent() { return false; }

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) {
    FComponentState.Include(csDesigning);
  } else {
    FComponentState.Exclude(csDesigning);
  }
  if (setChildren) {
    for (TComponent* component : FComponents) component->SetDesigning(value);
  }
}

void TComponent::ReadState(TReader* reader) { reader->ReadData(this); }

void TComponent::WriteState(TWriter* writer) { writer->WriteData(this); }

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::SetChildOrder(TComponent*, std::int32_t) {}

void TComponent::Updating() { FComponentState.Include(csUpdating); }

void TComponent::Updated() { FComponentState.Exclude(csUpdating); }

void TComponent::SetReference(bool enable) {
  if (!FOwner || FName.empty()) return;
  const TFieldInfo* field = FieldAddress(FOwner->ClassType(), FName);
  // A field of a class this component does not descend from is left alone, since it would
  // otherwise hold a pointer of the wrong type.
  if (field && InheritsFrom(field->FieldClass())) field->Set(FOwner, enable ? this : nullptr);
}

// The designer's position of a component without a window: left in the
// low word, top in the high word.
void TComponent::DefineProperties(TFiler* filer) {
  // Without an ancestor the position is compared with 0, so a left or top of 0 is not marked for
  // writing. An FDesignInfo of 0x00280010 means left 16 and top 40.
  std::int32_t ancestorInfo = 0;
  if (auto* ancestor = dynamic_cast<TComponent*>(filer->Ancestor())) ancestorInfo = ancestor->FDesignInfo;
  filer->DefineProperty("Left", Method<&TComponent::ReadLeft>(this), Method<&TComponent::WriteLeft>(this),
                        (FDesignInfo & 0xFFFF) != (ancestorInfo & 0xFFFF));
  filer->DefineProperty("Top", Method<&TComponent::ReadTop>(this), Method<&TComponent::WriteTop>(this),
                        (FDesignInfo >> 16 & 0xFFFF) != (ancestorInfo >> 16 & 0xFFFF));
}

void TComponent::ReadLeft(TReader* reader) {
  // Cut to 16 bits so that a negative place cannot spill into the top's half: -8 becomes 0xFFF8.
  auto left = std::uint16_t(reader->ReadInteger());
  FDesignInfo = std::int32_t((std::uint32_t(FDesignInfo) & 0xFFFF0000u) | left);
}

void TComponent::ReadTop(TReader* reader) {
  auto top = std::uint16_t(reader->ReadInteger());
  FDesignInfo = std::int32_t((std::uint32_t(FDesignInfo) & 0xFFFFu) | std::uint32_t(top) << 16);
}

// Written without a sign: a left of -8 goes out as 65528, which ReadLeft turns back into the same
// 16 bits.
void TComponent::WriteLeft(TWriter* writer) { writer->WriteInteger(std::uint16_t(FDesignInfo)); }

void TComponent::WriteTop(TWriter* writer) { writer->WriteInteger(std::uint16_t(std::uint32_t(FDesignInfo) >> 16)); }

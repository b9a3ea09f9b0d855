/*
 * Copies state between persistent objects and keeps ordered lists of items in step with each
 * item's back pointer. An item's constructor, destructor and SetCollection all go through
 * InsertItem and RemoveItem, which change the list and the item's FCollection together. Changes
 * travel through Changed to the virtual Update, which is held back while FUpdateCount is above
 * zero, so each BeginUpdate needs its EndUpdate even when an exception passes. Name paths are
 * built by climbing GetOwner.
 */
#include "platform/vcl/Persistent.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/ClassesConsts.h"

// TPersistent

void TPersistent::Assign(TPersistent* source) {
  if (source) {
    source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

// The end of the line when no override knows the pair: the error is raised on dest, so the message
// names this class as the source and dest's as the target.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  std::string_view sourceName = source ? source->ClassName() : std::string_view("nil");
  throw EConvertError(RTLConsts::SAssignError, {sourceName, ClassName()});
}

void TPersistent::DefineProperties(TFiler*) {}

TPersistent* TPersistent::GetOwner() { return nullptr; }

std::string TPersistent::GetNamePath() {
  std::string result(ClassName());
  if (TPersistent* owner = GetOwner()) {
    std::string path = owner->GetNamePath();
    // An owner with an empty path adds nothing, not even the dot.
    if (!path.empty()) result = path + "." + result;
  }
  return result;
}

// TCollectionItem

// The collection made this item of its item class; while the item's own
// constructor runs, its class cannot be told yet.
TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection) collection->InsertItem(this);
}

// Freeing an item is enough to take it out of its list; the loops in FreeItems and Clear end
// because of this.
TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* value) {
  if (FCollection == value) return;
  // Refused before the item leaves its collection, so it is never orphaned.
  if (value && !InheritsFrom(value->FItemClass)) throw EListError(RTLConsts::SInvalidProperty);
  // RemoveItem clears FCollection before InsertItem sets the new one. The item gets a fresh FID
  // there, so an ID does not survive a move.
  if (FCollection) FCollection->RemoveItem(this);
  if (value) value->InsertItem(this);
}

std::int32_t TCollectionItem::Index() const {
  if (!FCollection) return -1;
  auto& items = FCollection->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : std::int32_t(it - items.begin());
}

void TCollectionItem::SetIndex(std::int32_t value) {
  std::int32_t current = Index();
  // An item outside any collection has index -1 and is left alone. Changed(true) follows a move
  // because the neighbours' indexes shift too.
  if (current >= 0 && current != value) {
    FCollection->MoveItem(current, value);
    Changed(true);
  }
}

void TCollectionItem::Changed(bool allItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(allItems ? nullptr : this);
}

std::string TCollectionItem::GetDisplayName() { return std::string(ClassName()); }

void TCollectionItem::SetDisplayName(std::string_view) { Changed(false); }

TPersistent* TCollectionItem::GetOwner() { return FCollection; }

std::string TCollectionItem::GetNamePath() {
  if (!FCollection) return std::string(ClassName());
  // With a collection path of "Grid.Columns", the item at index 2 is "Grid.Columns[2]".
  return Format("%s[%d]", {FCollection->GetNamePath(), Index()});
}

// TCollection

TCollection::TCollection(TCollectionItemClass itemClass) : FItemClass(itemClass) {}

// The items go while the collection is still whole, so that they can ask it
// for its owner; Update is not called for a collection that goes.
void TCollection::BeforeDestruction() {
  FreeItems();
  inherited::BeforeDestruction();
}

// Only for a collection whose construction failed half-way.
TCollection::~TCollection() { FreeItems(); }

void TCollection::FreeItems() {
  // A count that is not zero keeps RemoveItem's Changed from calling Update as each item goes.
  FUpdateCount = 1;
  while (!FItems.empty()) Free(FItems.back());
}

TCollectionItem* TCollection::Add() {
  // Nothing is appended here: the item's constructor inserts the item into the collection it is
  // given.
  TCollectionItem* item = FItemClass.Create(this);
  return item;
}

TCollectionItem* TCollection::Insert(std::int32_t index) {
  TCollectionItem* item = Add();
  // Add has already raised Count, so with three items index 3 is valid and leaves the new item at
  // the end.
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(std::int32_t index) { Free(Items(index)); }

void TCollection::Clear() {
  if (FItems.empty()) return;
  // Folds the removals into one Update. Inside Assign the count only goes from 1 to 2 and back, so
  // Assign's own EndUpdate reports instead.
  BeginUpdate();
  try {
    while (!FItems.empty()) Free(FItems.back());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  // Clear would otherwise free the very items about to be copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->FItems) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

TCollectionItem* TCollection::FindItemID(std::int32_t id) const {
  for (TCollectionItem* item : FItems) {
    if (item->FID == id) return item;
  }
  return nullptr;
}

TCollectionItem* TCollection::Items(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(RTLConsts::SListIndexError, {index});
  return FItems[index];
}

std::string TCollection::GetNamePath() {
  std::string result(ClassName());
  TPersistent* owner = GetOwner();
  if (!owner) return result;
  std::string path = owner->GetNamePath();
  if (path.empty()) return result;
  // The owner's property that holds this collection names it.
  for (const TPropInfo* prop : GetPropList(owner->ClassType())) {
    // Compares by identity, so two properties holding like collections are told apart; when none
    // holds this one, the bare class name is returned.
    if (prop->Kind() == tkClass && GetObjectProp(owner, prop) == this) return path + "." + std::string(prop->Name);
  }
  return result;
}

void TCollection::InsertItem(TCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  // The counter only goes up, so freeing an item does not release its ID for a later one.
  item->FID = FNextID++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  if (!FItems.empty() && FItems.back() == item) {
    FItems.pop_back();
  } else {
    std::erase(FItems, item);
  }
  item->FCollection = nullptr;
  Changed();
}

void TCollection::MoveItem(std::int32_t curIndex, std::int32_t newIndex) {
  if (newIndex < 0 || newIndex >= Count()) throw EListError(RTLConsts::SListIndexError, {newIndex});
  TCollectionItem* item = FItems[curIndex];
  FItems.erase(FItems.begin() + curIndex);
  // newIndex is the place after the removal: moving 0 to 2 in A B C D gives B C D, then B C A D.
  FItems.insert(FItems.begin() + newIndex, item);
}

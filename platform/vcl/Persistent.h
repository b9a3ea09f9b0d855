#pragma once
// Persistent objects and collections.
//
// TPersistent is what can be assigned and streamed: Assign copies another
// object's state (the source's AssignTo when this class does not know the
// source), DefineProperties adds stored data beyond the published
// properties. A TCollection owns items of one class, each of which knows its
// collection and its place in it.
//
//   TOwned<TCollection> list = NewOwned<TCollection>(ClassOf<TMyItem>());
//   TMyItem* item = static_cast<TMyItem*>(list->Add());
//   item->SetIndex(0);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/TypInfo.h"

class TFiler;
class TCollection;

class TPersistent : public TObject {
  QK_CLASS(TPersistent, TObject)
public:
  TPersistent() = default;
  // Copies the source's state. A source this class cannot take is handed to
  // the source's AssignTo; when neither knows the other, EConvertError
  // ("Cannot assign a %s to a %s").
  virtual void Assign(TPersistent* source);
  // The name the designer shows: the owner's path and this one's part.
  virtual std::string GetNamePath();

protected:
  ~TPersistent() override = default;
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(TPersistent* source);
  // Declares stored data of the object's own (TFiler::DefineProperty).
  virtual void DefineProperties(TFiler* filer);
  virtual TPersistent* GetOwner();

  friend class TReader;
  friend class TWriter;
};

using TPersistentClass = TClassOf<TPersistent>;

class TCollectionItem : public TPersistent {
  QK_CLASS(TCollectionItem, TPersistent)
public:
  // Items are made through their collection's item class with the collection.
  using TCreateArgs = TConstructorArgs<TCollection*>;
  explicit TCollectionItem(TCollection* collection);

  TCollection* Collection() const noexcept { return FCollection; }
  // Moves the item to another collection (nil: out of any), at its end.
  virtual void SetCollection(TCollection* value);
  std::int32_t ID() const noexcept { return FID; }
  // The place in the collection; -1 out of any.
  std::int32_t Index() const;
  // Moves the item to another place (EListError outside the collection).
  virtual void SetIndex(std::int32_t value);
  std::string DisplayName() { return GetDisplayName(); }
  virtual void SetDisplayName(std::string_view value);
  std::string GetNamePath() override;

protected:
  // Leaves the collection.
  ~TCollectionItem() override;
  // Tells the collection of a change: of this item, or of all items.
  void Changed(bool allItems);
  virtual std::string GetDisplayName();
  TPersistent* GetOwner() override;

private:
  TCollection* FCollection = nullptr;
  std::int32_t FID = 0;
  friend class TCollection;
};

using TCollectionItemClass = TClassOf<TCollectionItem>;

class TCollection : public TPersistent {
  QK_CLASS(TCollection, TPersistent)
public:
  using TCreateArgs = TConstructorArgs<TCollectionItemClass>;
  explicit TCollection(TCollectionItemClass itemClass);
  // Frees the items while the collection is whole.
  void BeforeDestruction() override;

  // A new item of the item class at the end; Insert moves it to index.
  TCollectionItem* Add();
  TCollectionItem* Insert(std::int32_t index);
  // Frees the item at index (EListError outside the list).
  void Delete(std::int32_t index);
  void Clear();
  // From another collection: its items copied one by one through Assign.
  void Assign(TPersistent* source) override;
  // Changes inside an update reach Update once, when the last one ends.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  TCollectionItem* FindItemID(std::int32_t id) const;

  std::int32_t Count() const noexcept { return std::int32_t(FItems.size()); }
  // The item at index; EListError ("List index out of bounds (%d)") outside.
  TCollectionItem* Items(std::int32_t index) const;
  void SetItems(std::int32_t index, TCollectionItem* value) { Items(index)->Assign(value); }
  TCollectionItemClass ItemClass() const noexcept { return FItemClass; }
  TPersistent* Owner() { return GetOwner(); }
  std::string GetNamePath() override;

protected:
  ~TCollection() override;
  // Called for every change when no update is running: the item that
  // changed, or nil when the whole collection did.
  virtual void Update(TCollectionItem* item);
  void Changed();
  std::int32_t UpdateCount() const noexcept { return FUpdateCount; }

private:
  void InsertItem(TCollectionItem* item);
  void FreeItems();
  void RemoveItem(TCollectionItem* item);
  void MoveItem(std::int32_t curIndex, std::int32_t newIndex);

  TCollectionItemClass FItemClass;
  std::vector<TCollectionItem*> FItems;
  std::int32_t FUpdateCount = 0;
  std::int32_t FNextID = 0;
  friend class TCollectionItem;
};

// A collection that knows its owner, as a property of a persistent object.
class TOwnedCollection : public TCollection {
  QK_CLASS(TOwnedCollection, TCollection)
public:
  TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
      : TCollection(itemClass), FOwner(owner) {}

protected:
  ~TOwnedCollection() override = default;
  TPersistent* GetOwner() override { return FOwner; }

private:
  TPersistent* FOwner;
};

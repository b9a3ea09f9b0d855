#pragma once
// Lists: TList of untyped pointers, the abstract TStrings with everything
// that can be built on a handful of primitives, and TStringList, strings
// with attached objects that can keep themselves sorted.
//
//   TOwned<TStringList> names = NewOwned<TStringList>();
//   names->SetSorted(true);
//   names->SetDuplicates(dupIgnore);
//   names->Add("Sprite");                 // found again without regard to case
//   names->SetValues("Speed", "20");      // adds "Speed=20"
//   names->SaveToFile("names.txt");       // lines ended by "\r\n"
//
// Neither list owns what it points at: freeing a list leaves its items and
// objects alone. A descendant of TList that does own its items frees them in
// Notify (lnDeleted).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/vcl/Persistent.h"

class TStream;
class TFiler;
class TReader;
class TWriter;

// The largest count and capacity a TList takes.
inline constexpr std::int32_t MaxListSize = 0x7FFFFFFF / 16;

// What happened to an item of a TList, as told to Notify.
QK_ENUM(TListNotification, lnAdded, lnExtracted, lnDeleted);

// <0 when a goes before b, 0 when they are equal, >0 when a goes after b.
using TListSortCompare = int (*)(void* a, void* b);

class TList : public TObject {
  QK_CLASS(TList, TObject)
public:
  TList() = default;
  // Clears the list, so that a descendant's Notify sees every item go.
  void BeforeDestruction() override;

  // Appends an item and returns its index.
  std::int32_t Add(void* item);
  // Inserts at index, 0 to Count (the end); EListError otherwise.
  void Insert(std::int32_t index, void* item);
  void Delete(std::int32_t index);
  // Deletes the first occurrence of item; returns its index, -1 when absent.
  std::int32_t Remove(void* item);
  // Takes the first occurrence of item out of the list as extracted rather
  // than deleted; returns item, or nil when absent.
  void* Extract(void* item);
  // The first index of item; -1 when absent.
  std::int32_t IndexOf(void* item) const;
  virtual void Clear();
  void Exchange(std::int32_t index1, std::int32_t index2);
  // Moves the item at curIndex so that it ends up at newIndex.
  void Move(std::int32_t curIndex, std::int32_t newIndex);
  // Removes the nil entries; the capacity stays.
  void Pack();
  // Sorts stably: equal items keep their order. A nil compare raises
  // EAccessViolation.
  void Sort(TListSortCompare compare);
  // Grows the capacity when the list is full; returns the list.
  TList* Expand();

  // Index errors raise EListError ("List index out of bounds (%d)").
  void* Items(std::int32_t index) const;
  void SetItems(std::int32_t index, void* item);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  std::int32_t Count() const noexcept { return std::int32_t(FList.size()); }
  // Growing fills with nil; shrinking deletes the items at the end.
  // EListError ("List count out of bounds (%d)") outside 0..MaxListSize.
  void SetCount(std::int32_t newCount);
  std::int32_t Capacity() const noexcept { return FCapacity; }
  // EListError ("List capacity out of bounds (%d)") below Count or beyond
  // MaxListSize.
  void SetCapacity(std::int32_t newCapacity);

  [[noreturn]] static void Error(std::string_view message, std::int32_t data);

protected:
  ~TList() override = default;
  // Called after an item came (lnAdded), was extracted (lnExtracted) or was
  // deleted (lnDeleted); never for nil entries.
  virtual void Notify(void* ptr, TListNotification action);
  // Enlarges the capacity when an item does not fit.
  virtual void Grow();

private:
  void CheckIndex(std::int32_t index) const;

  std::vector<void*> FList;
  std::int32_t FCapacity = 0;
};

class TStrings : public TPersistent {
  QK_CLASS(TStrings, TPersistent)
public:
  TStrings() = default;

  virtual std::int32_t Count() = 0;
  // Inserts at index, 0 to Count (the end).
  virtual void Insert(std::int32_t index, std::string_view s) = 0;
  virtual void Delete(std::int32_t index) = 0;
  virtual void Clear() = 0;

  // Appends a string and returns its index.
  virtual std::int32_t Add(std::string_view s);
  virtual std::int32_t AddObject(std::string_view s, TObject* object);
  void Append(std::string_view s) { Add(s); }
  // Appends the strings of another list with their objects.
  virtual void AddStrings(TStrings* strings);
  virtual void InsertObject(std::int32_t index, std::string_view s, TObject* object);
  // From another TStrings: its strings and objects replace this list's.
  void Assign(TPersistent* source) override;

  // Changes between the outermost BeginUpdate and its EndUpdate are
  // reported as one: SetUpdateState(true) when the first update starts,
  // SetUpdateState(false) when the last one ends.
  void BeginUpdate();
  void EndUpdate();

  virtual void Exchange(std::int32_t index1, std::int32_t index2);
  // Moves the string and its object from curIndex so that they end up at
  // newIndex (both 0 to Count - 1).
  virtual void Move(std::int32_t curIndex, std::int32_t newIndex);
  // The same strings in the same order, compared with regard to case;
  // objects are not compared.
  bool Equals(TStrings* strings);

  // The first index of s, found without regard to case; -1 when absent.
  virtual std::int32_t IndexOf(std::string_view s);
  // The first "name=value" entry with that name (without regard to case).
  virtual std::int32_t IndexOfName(std::string_view name);
  virtual std::int32_t IndexOfObject(TObject* object);

  // Index errors raise EStringListError ("List index out of bounds (%d)").
  std::string Strings(std::int32_t index) { return Get(index); }
  void SetStrings(std::int32_t index, std::string_view s) { Put(index, s); }
  TObject* Objects(std::int32_t index) { return GetObject(index); }
  void SetObjects(std::int32_t index, TObject* object) { PutObject(index, object); }

  // The part before the first '=' of a string; empty when it has none.
  std::string Names(std::int32_t index);
  // The part after the first '=' of the entry with that name; empty when
  // there is none.
  std::string Values(std::string_view name);
  // Replaces the entry's value, adds "name=value" when there is no entry,
  // deletes the entry when value is empty.
  void SetValues(std::string_view name, std::string_view value);

  // Every string followed by "\r\n".
  virtual std::string Text();
  // One string per line; a line ends at "\r\n", "\n" or "\r", and a break
  // at the very end does not start another line.
  virtual void SetText(std::string_view text);
  // The strings separated by commas; a string holding blanks, control
  // characters, commas or double quotes is double-quoted with its quotes
  // doubled, and so is an empty string at the end, so that it survives.
  std::string CommaText();
  // Items separated by commas, blanks or both; a double-quoted item keeps
  // its blanks and commas, and two quotes in it stand for one.
  void SetCommaText(std::string_view text);

  // The stream's bytes from its position on, as Text.
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream);
  virtual void LoadFromFile(std::string_view fileName);
  virtual void SaveToFile(std::string_view fileName);

  [[noreturn]] static void Error(std::string_view message, std::int32_t data);

protected:
  ~TStrings() override = default;

  virtual std::string Get(std::int32_t index) = 0;
  // Replaces a string, keeping its object: by default Delete and then
  // InsertObject at the same place.
  virtual void Put(std::int32_t index, std::string_view s);
  // Lists without objects hold nil and ignore what is put.
  virtual TObject* GetObject(std::int32_t index);
  virtual void PutObject(std::int32_t index, TObject* object);
  virtual void SetUpdateState(bool updating);
  std::int32_t UpdateCount() const noexcept { return FUpdateCount; }

  // Streams the strings as the property "Strings": a list of strings.
  void DefineProperties(TFiler* filer) override;

private:
  void ReadData(TReader* reader);
  void WriteData(TWriter* writer);

  std::int32_t FUpdateCount = 0;
};

// How a sorted TStringList takes a string it already holds.
QK_ENUM(TDuplicates, dupIgnore, dupAccept, dupError);

class TStringList;
// <0, 0 or >0 as the string at index1 goes before, with or after the one at
// index2.
using TStringListSortCompare = int (*)(TStringList* list, std::int32_t index1, std::int32_t index2);

class TStringList : public TStrings {
  QK_CLASS(TStringList, TStrings)
public:
  TStringList() = default;

  std::int32_t Count() override { return std::int32_t(FList.size()); }
  // In a sorted list the string goes where it belongs (after its equals, if
  // duplicates are accepted); an ignored duplicate returns the index of the
  // string already there, leaving its object alone.
  std::int32_t Add(std::string_view s) override;
  std::int32_t AddObject(std::string_view s, TObject* object) override;
  // Inserting into a sorted list raises EStringListError ("Operation not
  // allowed on sorted string list").
  void Insert(std::int32_t index, std::string_view s) override;
  void InsertObject(std::int32_t index, std::string_view s, TObject* object) override;
  void Delete(std::int32_t index) override;
  void Clear() override;
  // Both raise EStringListError when the list is sorted.
  void Exchange(std::int32_t index1, std::int32_t index2) override;
  void Move(std::int32_t curIndex, std::int32_t newIndex) override;

  // Binary search for s: true when found, with index at the first equal
  // string; false with index where s would go. Meaningful only when sorted.
  virtual bool Find(std::string_view s, std::int32_t& index);
  std::int32_t IndexOf(std::string_view s) override;
  // Sorts without regard to case, stably; nothing to do when sorted.
  virtual void Sort();
  // Sorts stably by compare; nothing to do when sorted. compare sees the
  // list unchanged until it has answered every question.
  virtual void CustomSort(TStringListSortCompare compare);

  bool Sorted() const noexcept { return FSorted; }
  // Sorting on sorts the strings at once.
  void SetSorted(bool value);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates value) noexcept { FDuplicates = value; }

  // OnChanging comes before and OnChange after a change; during an update
  // only once, when it starts and when it ends.
  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }
  TNotifyEvent OnChanging() const noexcept { return FOnChanging; }
  void SetOnChanging(TNotifyEvent value) noexcept { FOnChanging = value; }

protected:
  ~TStringList() override = default;

  std::string Get(std::int32_t index) override;
  // Replacing a string of a sorted list raises EStringListError.
  void Put(std::int32_t index, std::string_view s) override;
  TObject* GetObject(std::int32_t index) override;
  void PutObject(std::int32_t index, TObject* object) override;
  void SetUpdateState(bool updating) override;
  // Fire OnChange and OnChanging when no update is running.
  virtual void Changed();
  virtual void Changing();
  // The order of a sorted list: AnsiCompareText.
  virtual int CompareStrings(std::string_view s1, std::string_view s2);

private:
  struct TStringItem {
    std::string FString;
    TObject* FObject;
  };

  void CheckIndex(std::int32_t index) const;
  void InsertItem(std::int32_t index, std::string_view s, TObject* object);

  std::vector<TStringItem> FList;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
};

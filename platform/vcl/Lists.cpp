/*
 * Implements a list of untyped pointers and two string lists: a base that builds its operations on
 * a few primitives such as Get, Insert and Delete, and a descendant that stores the strings in a
 * vector, each with an object pointer. The pointer list reports nonnull items coming and going
 * through Notify. Text, comma-text, stream and property loading all clear the list and then refill
 * it through Add, so a sorted descendant still places the strings itself. Such bulk work runs
 * between BeginUpdate and EndUpdate, whose shared counter holds back the descendant's change
 * events until the outermost pair ends.
 */
#include "platform/vcl/Lists.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"

namespace {

// Runs body inside BeginUpdate and EndUpdate; EndUpdate runs also when body
// raises, so that a failed operation does not leave the list updating.
template <class F>
void WithUpdate(TStrings* strings, F&& body) {
  // Stands outside the try because a raise from SetUpdateState comes before the counter goes up,
  // so no EndUpdate is owed for it.
  strings->BeginUpdate();
  try {
    body();
  } catch (...) {
    strings->EndUpdate();
    throw;
  }
  strings->EndUpdate();
}

constexpr std::string_view kLineBreak = "\r\n";

// Blanks and control characters, which separate unquoted comma-text items.
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Streams move at most this many bytes per call.
constexpr std::int64_t kChunk = 1 << 30;

}  // namespace

// TList

void TList::BeforeDestruction() {
  // Clearing goes through Delete, so nonnull items still get their lnDeleted notice before the
  // inherited step runs.
  Clear();
  inherited::BeforeDestruction();
}

void TList::Error(std::string_view message, std::int32_t data) { throw EListError(message, {data}); }

void TList::CheckIndex(std::int32_t index) const {
  if (index < 0 || index >= Count()) Error(RTLConsts::SListIndexError, index);
}

std::int32_t TList::Add(void* item) {
  std::int32_t result = Count();
  Insert(result, item);
  return result;
}

// An index equal to Count() appends, which is how Add uses it. Null items are stored but not
// reported to Notify.
void TList::Insert(std::int32_t index, void* item) {
  if (index < 0 || index > Count()) Error(RTLConsts::SListIndexError, index);
  if (Count() == FCapacity) Grow();
  FList.insert(FList.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

// The item is out of the list before Notify runs, so an override sees the shortened list and gets
// the pointer as its argument.
void TList::Delete(std::int32_t index) {
  CheckIndex(index);
  void* item = FList[std::size_t(index)];
  FList.erase(FList.begin() + index);
  if (item) Notify(item, lnDeleted);
}

std::int32_t TList::Remove(void* item) {
  std::int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

// Removes the first match as Delete would, but reports lnExtracted, so that an override can tell
// an item handed back to the caller from one that was dropped. The result is null when nothing was
// found.
void* TList::Extract(void* item) {
  std::int32_t index = IndexOf(item);
  if (index < 0) return nullptr;
  FList.erase(FList.begin() + index);
  if (item) Notify(item, lnExtracted);
  return item;
}

std::int32_t TList::IndexOf(void* item) const {
  auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : std::int32_t(it - FList.begin());
}

void TList::Clear() {
  // The count must reach zero first, since SetCapacity refuses a capacity below Count().
  SetCount(0);
  SetCapacity(0);
}

void TList::Exchange(std::int32_t index1, std::int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FList[std::size_t(index1)], FList[std::size_t(index2)]);
}

// newIndex is the item's place after the move. With A B C D, Move(0, 2) rotates the first three to
// give B C A D, and Move(3, 1) gives A D B C. No Notify is sent, as nothing enters or leaves.
void TList::Move(std::int32_t curIndex, std::int32_t newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(newIndex);
  CheckIndex(curIndex);
  auto cur = FList.begin() + curIndex;
  auto dest = FList.begin() + newIndex;
  if (curIndex < newIndex) {
    std::rotate(cur, cur + 1, dest + 1);
  } else {
    std::rotate(dest, cur, cur + 1);
  }
}

// Closes the gaps left by null entries and keeps the order of the rest. No notice is due for
// nulls, and FCapacity stays as it was.
void TList::Pack() { std::erase(FList, nullptr); }

void TList::Sort(TListSortCompare compare) {
  if (!compare) throw EAccessViolation(SysConst::SAccessViolation);
  // A negative result puts a before b; items that compare equal keep their present order.
  std::stable_sort(FList.begin(), FList.end(), [compare](void* a, void* b) { return compare(a, b) < 0; });
}

TList* TList::Expand() {
  if (Count() == FCapacity) Grow();
  return this;
}

void* TList::Items(std::int32_t index) const {
  CheckIndex(index);
  return FList[std::size_t(index)];
}

void TList::SetItems(std::int32_t index, void* item) {
  CheckIndex(index);
  void* old = FList[std::size_t(index)];
  // Storing the same pointer again must not report it as deleted, because it stays in the list.
  if (item == old) return;
  FList[std::size_t(index)] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

// Growing fills the new places with null and sends no notice; shrinking deletes from the end and
// notifies for each nonnull item.
void TList::SetCount(std::int32_t newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(RTLConsts::SListCountError, newCount);
  if (newCount > FCapacity) SetCapacity(newCount);
  if (newCount > Count()) {
    FList.resize(std::size_t(newCount), nullptr);
  } else {
    // One by one from the end, so that Notify sees every item go.
    for (std::int32_t i = Count() - 1; i >= newCount; --i) Delete(i);
  }
}

void TList::SetCapacity(std::int32_t newCapacity) {
  // The capacity may not cut off items in use, so callers that shrink must lower the count first.
  if (newCapacity < Count() || newCapacity > MaxListSize) Error(RTLConsts::SListCapacityError, newCapacity);
  if (newCapacity == FCapacity) return;
  if (newCapacity < FCapacity) {
    // The vector treats this as a request and may keep more room than asked, which is why the
    // capacity is tracked separately in FCapacity.
    FList.shrink_to_fit();
  }
  FList.reserve(std::size_t(newCapacity));
  FCapacity = newCapacity;
}

void TList::Notify(void*, TListNotification) {}

void TList::Grow() {
  // Small lists grow by fixed steps and larger ones by a quarter. Starting at 0, the capacity runs
  // 4, 8, 12, 28, 44, 60, 76, 95.
  std::int32_t delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
  std::int32_t newCapacity = std::min(FCapacity + delta, MaxListSize);
  // A full list at the largest size has no room left: SetCapacity raises.
  SetCapacity(newCapacity > FCapacity ? newCapacity : FCapacity + 1);
}

// TStrings

void TStrings::Error(std::string_view message, std::int32_t data) { throw EStringListError(message, {data}); }

std::int32_t TStrings::Add(std::string_view s) {
  std::int32_t result = Count();
  Insert(result, s);
  return result;
}

std::int32_t TStrings::AddObject(std::string_view s, TObject* object) {
  // Add decides where the string goes, so the object must be attached at the index it returns and
  // not at the end.
  std::int32_t result = Add(s);
  PutObject(result, object);
  return result;
}

void TStrings::AddStrings(TStrings* strings) {
  WithUpdate(this, [&] {
    for (std::int32_t i = 0; i < strings->Count(); ++i) AddObject(strings->Get(i), strings->GetObject(i));
  });
}

void TStrings::InsertObject(std::int32_t index, std::string_view s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::Assign(TPersistent* source) {
  if (TStrings* strings = dynamic_cast<TStrings*>(source)) {
    if (strings == this) return;  // clearing first would lose what is to be copied
    // AddStrings opens a nested update, taking the counter from 1 to 2 and back, so clearing and
    // copying count as one change.
    WithUpdate(this, [&] {
      Clear();
      AddStrings(strings);
    });
    return;
  }
  inherited::Assign(source);
}

void TStrings::BeginUpdate() {
  // Called while the counter is still 0, because TStringList::Changing stays silent at any other
  // value. EndUpdate lowers the counter before its own call for the same reason.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;  // unbalanced: nothing is running
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::Exchange(std::int32_t index1, std::int32_t index2) {
  WithUpdate(this, [&] {
    // The first string and object are copied out because the next two calls overwrite them.
    std::string s1 = Get(index1);
    TObject* object1 = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, object1);
  });
}

void TStrings::Move(std::int32_t curIndex, std::int32_t newIndex) {
  if (curIndex == newIndex) return;
  // Both checked before anything changes, so that a bad index loses nothing.
  if (newIndex < 0 || newIndex >= Count()) Error(RTLConsts::SListIndexError, newIndex);
  WithUpdate(this, [&] {
    std::string s = Get(curIndex);
    TObject* object = GetObject(curIndex);
    Delete(curIndex);
    // newIndex counts in the list already shortened by Delete, which makes it the final position:
    // with A B C D, Move(0, 2) leaves B C D and then inserts A at 2, giving B C A D.
    InsertObject(newIndex, s, object);
  });
}

// Compares the strings exactly, case included, unlike the searches below. Attached objects are not
// looked at.
bool TStrings::Equals(TStrings* strings) {
  std::int32_t count = Count();
  if (!strings || strings->Count() != count) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (Get(i) != strings->Get(i)) return false;
  }
  return true;
}

std::int32_t TStrings::IndexOf(std::string_view s) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (CompareText(Get(i), s) == 0) return i;
  }
  return -1;
}

// The name ends at the first '=', so "a=b=c" has the name "a" and the value "b=c". Strings without
// '=' are never matched.
std::int32_t TStrings::IndexOfName(std::string_view name) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    std::size_t eq = s.find('=');
    if (eq != std::string::npos && CompareText(std::string_view(s).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::int32_t TStrings::IndexOfObject(TObject* object) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

std::string TStrings::Names(std::int32_t index) {
  std::string s = Get(index);
  std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

// An empty result can mean either that the name is missing or that its entry has nothing after the
// '='.
std::string TStrings::Values(std::string_view name) {
  std::int32_t index = IndexOfName(name);
  if (index < 0) return {};
  std::string s = Get(index);
  return s.substr(s.find('=') + 1);
}

// An empty value deletes the entry. Otherwise the whole entry is replaced, so the name takes the
// spelling given here. On a sorted TStringList, replacing an existing entry raises, because Put
// does.
void TStrings::SetValues(std::string_view name, std::string_view value) {
  std::int32_t index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string entry = std::string(name) + "=" + std::string(value);
  if (index < 0) {
    Add(entry);
  } else {
    Put(index, entry);
  }
}

// The last string gets a line break too, so "a" and "b" give "a\r\nb\r\n", and a single empty
// string differs from an empty list.
std::string TStrings::Text() {
  std::string result;
  for (std::int32_t i = 0; i < Count(); ++i) {
    result += Get(i);
    result += kLineBreak;
  }
  return result;
}

void TStrings::SetText(std::string_view text) {
  WithUpdate(this, [&] {
    Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
      // A break ends a string rather than starting one: "a\r\n" gives one item, while "a\r\n\r\nb"
      // gives "a", "" and "b". The order "\n\r" counts as two breaks.
      std::size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      Add(text.substr(pos, end - pos));
      pos = end;
      // The break itself: "\r\n", "\r" or "\n".
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
  });
}

std::string TStrings::CommaText() {
  std::int32_t count = Count();
  std::string result;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string s = Get(i);
    // These are the characters at which SetCommaText would split or start quoting, so an item
    // holding one must be quoted. The item a"b is written as "a""b".
    bool quote = std::any_of(s.begin(), s.end(), [](char c) { return IsBlank(c) || c == '"' || c == ','; });
    // An empty item at the end would vanish in "a," when read back.
    if (s.empty() && i == count - 1) quote = true;
    if (i > 0) result += ',';
    if (quote) {
      result += '"';
      for (char c : s) {
        if (c == '"') result += '"';
        result += c;
      }
      result += '"';
    } else {
      result += s;
    }
  }
  return result;
}

void TStrings::SetCommaText(std::string_view text) {
  WithUpdate(this, [&] {
    Clear();
    std::size_t pos = 0;
    std::size_t n = text.size();
    auto skipBlanks = [&] {
      while (pos < n && IsBlank(text[pos])) ++pos;
    };
    skipBlanks();
    // Here pos is at a nonblank character. An unquoted item can be empty only at a comma, which is
    // consumed below, so each round advances. For example, "a,,b" gives "a", "" and "b", while "a
    // b" gives two items.
    while (pos < n) {
      std::string item;
      if (text[pos] == '"') {
        // Up to the closing quote (or the end); "" stands for one quote.
        ++pos;
        while (pos < n) {
          if (text[pos] == '"') {
            if (pos + 1 < n && text[pos + 1] == '"') {
              item += '"';
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          item += text[pos++];
        }
      } else {
        std::size_t start = pos;
        while (pos < n && !IsBlank(text[pos]) && text[pos] != ',') ++pos;
        item.assign(text.substr(start, pos - start));
      }
      Add(item);
      skipBlanks();
      if (pos < n && text[pos] == ',') {
        ++pos;
        skipBlanks();
      }
    }
  });
}

void TStrings::LoadFromStream(TStream* stream) {
  WithUpdate(this, [&] {
    // Reads from the current position to the end, not from the start of the stream. With nothing
    // left, the list ends up empty.
    std::int64_t size = stream->Size() - stream->Position();
    std::string text;
    if (size > 0) {
      text.resize(std::size_t(size));
      for (std::int64_t done = 0; done < size;) {
        std::int32_t part = std::int32_t(std::min(size - done, kChunk));
        stream->ReadBuffer(text.data() + done, part);
        done += part;
      }
    }
    // The old strings are cleared here, after reading, so a raise from ReadBuffer leaves them in
    // place.
    SetText(text);
  });
}

void TStrings::SaveToStream(TStream* stream) {
  std::string text = Text();
  std::int64_t size = std::int64_t(text.size());
  // Written in parts because the byte count passed per call is 32 bits wide, while the text may be
  // longer.
  for (std::int64_t done = 0; done < size;) {
    std::int32_t part = std::int32_t(std::min(size - done, kChunk));
    stream->WriteBuffer(text.data() + done, part);
    done += part;
  }
}

void TStrings::LoadFromFile(std::string_view fileName) {
  TOwned<TFileStream> stream = NewOwned<TFileStream>(fileName, std::uint16_t(fmOpenRead | fmShareDenyWrite));
  LoadFromStream(stream.get());
}

void TStrings::SaveToFile(std::string_view fileName) {
  TOwned<TFileStream> stream = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(stream.get());
}

void TStrings::Put(std::int32_t index, std::string_view s) {
  // s may refer to this list's own string, which Delete destroys.
  std::string copy(s);
  // Taken before Delete, which would lose it; the replaced string keeps its object.
  TObject* object = GetObject(index);
  WithUpdate(this, [&] {
    Delete(index);
    InsertObject(index, copy, object);
  });
}

// The base keeps no objects: it reports null and PutObject ignores what it is given, so a
// descendant that stores them has to replace both.
TObject* TStrings::GetObject(std::int32_t) { return nullptr; }

void TStrings::PutObject(std::int32_t, TObject*) {}

void TStrings::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  // Against an ancestor only what differs from it is stored.
  bool hasData = Count() > 0;
  if (TPersistent* ancestor = filer->Ancestor()) {
    TStrings* strings = dynamic_cast<TStrings*>(ancestor);
    // An empty list whose ancestor has strings still counts as different and is written, so that
    // reading it back clears the inherited strings.
    hasData = !strings || !Equals(strings);
  }
  filer->DefineProperty("Strings", Method<&TStrings::ReadData>(this), Method<&TStrings::WriteData>(this), hasData);
}

// Must mirror WriteData: a list start, the strings, a list end. Objects are not part of the stored
// form.
void TStrings::ReadData(TReader* reader) {
  reader->ReadListBegin();
  WithUpdate(this, [&] {
    Clear();
    while (!reader->EndOfList()) Add(reader->ReadString());
  });
  reader->ReadListEnd();
}

void TStrings::WriteData(TWriter* writer) {
  writer->WriteListBegin();
  for (std::int32_t i = 0; i < Count(); ++i) writer->WriteString(Get(i));
  writer->WriteListEnd();
}

// TStringList

void TStringList::CheckIndex(std::int32_t index) const {
  if (index < 0 || index >= std::int32_t(FList.size())) Error(RTLConsts::SListIndexError, index);
}

std::int32_t TStringList::Add(std::string_view s) { return AddObject(s, nullptr); }

// An unsorted list appends and ignores FDuplicates. In a sorted one, Find sets index to the
// insertion place even when it finds nothing.
std::int32_t TStringList::AddObject(std::string_view s, TObject* object) {
  std::int32_t index = Count();
  if (FSorted) {
    if (Find(s, index)) {
      switch (FDuplicates) {
        case dupIgnore:
          // The object passed in is not stored; the caller gets the index of the string already
          // there.
          return index;
        case dupError:
          throw EStringListError(RTLConsts::SDuplicateString);
        case dupAccept:
          // After the equal strings, so that they keep the order they came in.
          while (index < Count() && CompareStrings(FList[std::size_t(index)].FString, s) == 0) ++index;
          break;
      }
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Insert(std::int32_t index, std::string_view s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(std::int32_t index, std::string_view s, TObject* object) {
  // A caller's choice of position could break the order that Find relies on, so it is refused on a
  // sorted list.
  if (FSorted) throw EStringListError(RTLConsts::SSortedListError);
  if (index < 0 || index > Count()) Error(RTLConsts::SListIndexError, index);
  InsertItem(index, s, object);
}

void TStringList::InsertItem(std::int32_t index, std::string_view s, TObject* object) {
  Changing();
  // The new item is complete before the vector shifts its elements, so shifting them cannot
  // disturb the text being copied.
  FList.insert(FList.begin() + index, TStringItem{std::string(s), object});
  Changed();
}

void TStringList::Delete(std::int32_t index) {
  CheckIndex(index);
  Changing();
  FList.erase(FList.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // An empty list has nothing to change, so no events are fired.
  if (FList.empty()) return;
  Changing();
  FList.clear();
  Changed();
}

void TStringList::Exchange(std::int32_t index1, std::int32_t index2) {
  if (FSorted) throw EStringListError(RTLConsts::SSortedListError);
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(FList[std::size_t(index1)], FList[std::size_t(index2)]);
  Changed();
}

void TStringList::Move(std::int32_t curIndex, std::int32_t newIndex) {
  if (curIndex == newIndex) return;
  if (FSorted) throw EStringListError(RTLConsts::SSortedListError);
  CheckIndex(newIndex);
  CheckIndex(curIndex);
  Changing();
  // Rotating in place gives one Changing and Changed pair, where the inherited version deletes and
  // inserts.
  auto cur = FList.begin() + curIndex;
  auto dest = FList.begin() + newIndex;
  if (curIndex < newIndex) {
    std::rotate(cur, cur + 1, dest + 1);
  } else {
    std::rotate(dest, cur, cur + 1);
  }
  Changed();
}

// Halving search that needs the list ordered by CompareStrings. With "a", "c", "c", looking for
// "c" narrows to index 1, the first of the equals, and returns true; looking for "b" also sets
// index 1, where it would be inserted, but returns false.
bool TStringList::Find(std::string_view s, std::int32_t& index) {
  // The first string that does not go before s.
  std::int32_t low = 0;
  std::int32_t high = Count();
  while (low < high) {
    std::int32_t mid = low + (high - low) / 2;
    if (CompareStrings(FList[std::size_t(mid)].FString, s) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  index = low;
  return low < Count() && CompareStrings(FList[std::size_t(low)].FString, s) == 0;
}

std::int32_t TStringList::IndexOf(std::string_view s) {
  // The unsorted search goes through the list with CompareText, while the sorted one uses the same
  // comparison that ordered the list.
  if (!FSorted) return inherited::IndexOf(s);
  std::int32_t index;
  return Find(s, index) ? index : -1;
}

void TStringList::Sort() {
  if (FSorted || FList.size() < 2) return;
  Changing();
  std::stable_sort(FList.begin(), FList.end(), [this](const TStringItem& a, const TStringItem& b) {
    return CompareStrings(a.FString, b.FString) < 0;
  });
  Changed();
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  if (FSorted || FList.size() < 2) return;
  if (!compare) throw EAccessViolation(SysConst::SAccessViolation);
  // The order is worked out on indexes into the unchanged list, which is
  // rearranged only at the end.
  std::size_t count = FList.size();
  std::vector<std::int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // After this, order[k] is the old index of the string that belongs at k: for "c", "a", "b" in
  // alphabetical order it holds 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [this, compare](std::int32_t a, std::int32_t b) { return compare(this, a, b) < 0; });
  // A compare that added or deleted strings left indexes that no longer fit.
  if (FList.size() != count) return;
  Changing();
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  // Each index occurs once in order, so no string is moved from twice.
  for (std::int32_t i : order) sorted.push_back(std::move(FList[std::size_t(i)]));
  FList = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  // Must come before the flag is set, because Sort does nothing once FSorted is true. Turning
  // sorting off leaves the strings where they are.
  if (value) Sort();
  FSorted = value;
}

std::string TStringList::Get(std::int32_t index) {
  CheckIndex(index);
  return FList[std::size_t(index)].FString;
}

void TStringList::Put(std::int32_t index, std::string_view s) {
  if (FSorted) throw EStringListError(RTLConsts::SSortedListError);
  CheckIndex(index);
  std::string copy(s);  // s may refer to the string it replaces
  Changing();
  FList[std::size_t(index)].FString = std::move(copy);
  Changed();
}

TObject* TStringList::GetObject(std::int32_t index) {
  CheckIndex(index);
  return FList[std::size_t(index)].FObject;
}

// Allowed on a sorted list too, since objects play no part in the order.
void TStringList::PutObject(std::int32_t index, TObject* object) {
  CheckIndex(index);
  Changing();
  FList[std::size_t(index)].FObject = object;
  Changed();
}

// Reached at the outermost BeginUpdate and EndUpdate, so a whole batch fires one event before and
// one after, even if nothing changed in between.
void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && FOnChange) FOnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && FOnChanging) FOnChanging(this);
}

// Sort, Find and the duplicate check share this order, so they must keep agreeing on it. It
// ignores case, so "A" and "a" count as duplicates in a sorted list.
int TStringList::CompareStrings(std::string_view s1, std::string_view s2) { return AnsiCompareText(s1, s2); }

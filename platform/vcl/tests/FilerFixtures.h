/*
 * Supplies objects to stream and the tools to state the bytes they should give. A TSample makes
 * its own font and item collection, its property table sets what is written and in which order,
 * GetChildren hands out its owned components as children, and DefineProperties adds the raw Data
 * block after the table. B builds expected bytes by chained calls, while StreamBytes and MemoryOf
 * turn a stream into a vector and back. Field initialisers and the defaults in the tables have to
 * agree, since a property at its default is left out and a new object must already hold that
 * value.
 */
#pragma once
// Components with a property of every kind, and a byte builder for the
// streams the tests expect.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/RTL.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"

// The member names are part of the stream format: FMode at mdB is stored as the identifier "mdB",
// so renaming a member changes the expected bytes.
QK_ENUM(TSampleMode, mdA, mdB, mdC);
using TSampleModes = TSet<TSampleMode>;

// A nested persistent, stored with dotted names ("Font.Size").
class TSampleFont : public TPersistent {
  QK_CLASS(TSampleFont, TPersistent)
  QK_PUBLISHED
public:
  TSampleFont() = default;
  // Equals the Default(8) in the property table, so an untouched font adds no "Font.Size" to a
  // stream.
  std::int32_t FSize = 8;
  std::string FName;
  // Copies values from another TSampleFont; a source of another class, or null, fails the cast and
  // is left to the base class.
  void Assign(TPersistent* source) override {
    if (auto* font = dynamic_cast<TSampleFont*>(source)) {
      FSize = font->FSize;
      FName = font->FName;
    } else {
      inherited::Assign(source);
    }
  }

protected:
  ~TSampleFont() override = default;
};

inline const TPublished& TSampleFont::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TSampleFont::FSize>("Size").Default(8),
      Prop<&TSampleFont::FName>("Name"),
  };
  static constexpr TPublished published{properties};
  return published;
}

class TSampleItem : public TCollectionItem {
  QK_CLASS(TSampleItem, TCollectionItem)
  QK_PUBLISHED
public:
  explicit TSampleItem(TCollection* collection) : TCollectionItem(collection) {}
  std::int32_t FValue = 0;

protected:
  ~TSampleItem() override = default;
};

inline const TPublished& TSampleItem::Published() noexcept {
  static constexpr TPropInfo properties[] = {Prop<&TSampleItem::FValue>("Value").Default(0)};
  static constexpr TPublished published{properties};
  return published;
}

class TSampleChild : public TComponent {
  QK_CLASS(TSampleChild, TComponent)
public:
  using TComponent::TComponent;

protected:
  ~TSampleChild() override = default;
};

// A root with one published property of each kind, which writes its owned
// components as its children, as a form does.
class TSample : public TComponent {
  QK_CLASS(TSample, TComponent)
  QK_PUBLISHED
public:
  // The font and the collection exist from construction on, so a reader can fill "Font.Size" and
  // "Items" in place.
  explicit TSample(TComponent* owner) : TComponent(owner) {
    FFont = New<TSampleFont>();
    FItems = New<TOwnedCollection>(this, ClassOf<TSampleItem>());
  }

  std::int32_t Count() const { return FCount; }
  void SetCount(std::int32_t value) { FCount = value; }
  TSampleFont* Font() const { return FFont; }
  // Copies the values into the font made in the constructor. The pointer itself stays the same, so
  // the destructor frees what the constructor made and the caller keeps its own font.
  void SetFont(TSampleFont* value) { FFont->Assign(value); }
  TCollection* Items() const { return FItems; }
  // Changed and Other have the signature of TNotifyEvent. Wrong takes an integer instead, which
  // lets a test name a published method that does not fit OnChange.
  void Changed(TObject*) { ++FChanges; }
  void Other(TObject*) {}
  void Wrong(std::int32_t) {}

  std::int32_t FCount = 0;
  std::int32_t FBig = 0;
  std::int32_t FNegative = 0;
  std::uint8_t FSmallInt = 0;
  std::uint32_t FUnsigned = 0;
  char FLetter = 'a';
  TSampleMode FMode = mdA;
  bool FFlag = false;
  bool FQuiet = true;
  TSampleModes FModes;
  std::int64_t FHuge = 0;
  long double FRatio = 0;
  float FSmall = 0;
  std::string FCaption;
  std::string FLongText;
  TColor FColor = clBlack;
  TColor FSecond = clBlack;
  TComponent* FPeer = nullptr;
  TNotifyEvent FOnChange;
  std::int32_t FHidden = 0;
  std::int32_t FDefaulted = 4;
  std::string FData;  // stored through DefineBinaryProperty
  int FChanges = 0;

  void GetChildren(TGetChildProc proc, TComponent*) override {
    for (std::int32_t i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }

protected:
  ~TSample() override {
    Free(FItems);
    Free(FFont);
  }
  // Drops the reference when the peer is removed; otherwise FPeer would point at a destroyed
  // component.
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (operation == opRemove && component == FPeer) FPeer = nullptr;
  }
  // The last argument decides whether the block is written: with FData empty, no "Data" entry
  // appears.
  void DefineProperties(TFiler* filer) override {
    inherited::DefineProperties(filer);
    filer->DefineBinaryProperty("Data", Method<&TSample::ReadData>(this), Method<&TSample::WriteData>(this),
                                !FData.empty());
  }

private:
  // The stream's whole size is taken as the length of the data, and the string is resized first so
  // that ReadBuffer has room to fill.
  void ReadData(TStream* stream) {
    FData.resize(std::size_t(stream->Size()));
    stream->ReadBuffer(FData.data(), std::int32_t(FData.size()));
  }
  void WriteData(TStream* stream) { stream->WriteBuffer(FData.data(), std::int32_t(FData.size())); }

  TSampleFont* FFont;
  TOwnedCollection* FItems;
};

inline const TPublished& TSample::Published() noexcept {
  // The order here is the order in the stream, so ExpectedSample must follow it. Hidden is kept
  // out by Stored(false) whatever its value, and Defaulted is left out while it equals 4. Items
  // has no setter, so its collection is filled rather than replaced.
  static constexpr TPropInfo properties[] = {
      Prop<&TSample::Count, &TSample::SetCount>("Count"),
      Prop<&TSample::FBig>("Big"),
      Prop<&TSample::FNegative>("Negative"),
      Prop<&TSample::FSmallInt>("SmallInt"),
      Prop<&TSample::FUnsigned>("Unsigned"),
      Prop<&TSample::FLetter>("Letter"),
      Prop<&TSample::FMode>("Mode"),
      Prop<&TSample::FFlag>("Flag"),
      Prop<&TSample::FQuiet>("Quiet"),
      Prop<&TSample::FModes>("Modes").Default(TSampleModes{}),
      Prop<&TSample::FHuge>("Huge"),
      Prop<&TSample::FRatio>("Ratio"),
      Prop<&TSample::FSmall>("Small"),
      Prop<&TSample::FCaption>("Caption"),
      Prop<&TSample::FLongText>("LongText"),
      Prop<&TSample::FColor>("Color"),
      Prop<&TSample::FSecond>("Second"),
      Prop<&TSample::FPeer>("Peer"),
      Prop<&TSample::FOnChange>("OnChange"),
      Prop<&TSample::FHidden>("Hidden").Stored(false),
      Prop<&TSample::FDefaulted>("Defaulted").Default(4),
      Prop<&TSample::Font, &TSample::SetFont>("Font"),
      Prop<&TSample::Items>("Items"),
  };
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TSample::Changed>("Changed"),
      PublishedMethod<&TSample::Other>("Other"),
      PublishedMethod<&TSample::Wrong>("Wrong"),
  };
  static constexpr TPublished published{properties, methods};
  return published;
}

// Builds expected stream bytes: B().Str("TSample").U8(vaInt8)...
class B {
public:
  B& U8(std::uint8_t v) {
    FBytes.push_back(v);
    return *this;
  }
  B& Raw(std::string_view s) {
    FBytes.insert(FBytes.end(), s.begin(), s.end());
    return *this;
  }
  // One length byte, then the characters: Str("Hi") appends 02 48 69. The length must be at most
  // 255, as the cast keeps just the low eight bits.
  B& Str(std::string_view s) { return U8(std::uint8_t(s.size())).Raw(s); }
  template <class T>
  B& LE(T v) {
    // Copies the value in the host's byte order, which on a little-endian host is the order of the
    // stream. The template argument fixes the width: LE<std::int16_t>(300) appends 2C 01.
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    FBytes.insert(FBytes.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  B& Bytes(const std::vector<std::uint8_t>& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const std::vector<std::uint8_t>& Get() const { return FBytes; }
  std::string AsString() const { return std::string(FBytes.begin(), FBytes.end()); }

private:
  std::vector<std::uint8_t> FBytes;
};

// What a stream holds, as bytes.
inline std::vector<std::uint8_t> StreamBytes(TMemoryStream* stream) {
  // Uses the memory and size, not the position, so a stream can be checked right after writing
  // without rewinding it.
  auto* p = static_cast<const std::uint8_t*>(stream->Memory());
  return std::vector<std::uint8_t>(p, p + stream->Size());
}

inline TOwned<TMemoryStream> MemoryOf(const std::vector<std::uint8_t>& bytes) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  // An empty vector skips the write and gives an empty stream. Otherwise writing leaves the
  // position at the end, so the rewind below is needed before anything can be read.
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

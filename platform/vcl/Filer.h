#pragma once
// The binary component format and its reader and writer.
//
// A component stream is the signature "TPF0", then one component: an
// optional prefix byte (0xF0 | flags, with a child position after it when
// ffChildPos is set), the class name and the component name as short
// strings, its properties (a short-string name and a typed value each) up to
// a null byte, its child components in the same form up to a null byte.
// Every value starts with its TValueType byte; integers are little-endian.
//
// TReader and TWriter read and write values one at a time and whole
// components with their properties, following each class's published
// property table and its DefineProperties. A reader buffers what it reads and
// leaves the stream exactly after the last byte it used.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/TypInfo.h"

class TStream;
class TPersistent;
class TComponent;
class TCollection;
class TReader;
class TWriter;

// The type byte in front of every value.
enum TValueType : std::uint8_t {
  vaNull,        // end of a list
  vaList,        // values up to a vaNull
  vaInt8,        // 1 byte, signed
  vaInt16,       // 2 bytes, signed
  vaInt32,       // 4 bytes, signed
  vaExtended,    // 10 bytes, 80-bit extended precision
  vaString,      // length byte, then bytes
  vaIdent,       // length byte, then an identifier
  vaFalse,
  vaTrue,
  vaBinary,      // 32-bit length, then bytes
  vaSet,         // identifiers as short strings, up to an empty one
  vaLString,     // 32-bit length, then bytes
  vaNil,
  vaCollection,  // items, each a vaList of properties, up to a vaNull
  vaSingle,      // 4 bytes
  vaCurrency,    // 8 bytes, a 64-bit integer in units of 1/10000
  vaDate,        // 8 bytes, a double
  vaWString,     // 32-bit count, then UTF-16 code units
  vaInt64,       // 8 bytes, signed
  vaUTF8String,  // 32-bit length, then UTF-8 bytes
  vaDouble,      // 8 bytes
};
inline constexpr int kValueTypeCount = vaDouble + 1;

// The prefix flags of a component.
QK_ENUM(TFilerFlag, ffInherited, ffChildPos, ffInline);
using TFilerFlags = TSet<TFilerFlag>;

inline constexpr char kFilerSignature[4] = {'T', 'P', 'F', '0'};

// How deep lists, collections and components may nest in a stream that is
// read; deeper nesting is taken for a damaged stream, and the writer raises
// EWriteError rather than write a stream nested deeper.
inline constexpr int kMaxFilerNesting = 200;

using TReaderProc = TMethod<void(TReader* Reader)>;
using TWriterProc = TMethod<void(TWriter* Writer)>;
using TStreamProc = TMethod<void(TStream* Stream)>;
using TGetChildProc = TMethod<void(TComponent* Child)>;

// The part of the reader and writer that DefineProperties sees.
class TFiler : public TObject {
  QK_CLASS(TFiler, TObject)
public:
  // A property the class stores itself: read by ReadData when the stream
  // holds one of that name, written by WriteData when hasData is true.
  virtual void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData, bool hasData) = 0;
  virtual void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                                    bool hasData) = 0;

  TComponent* Root() const noexcept { return FRoot; }
  TComponent* LookupRoot() const noexcept { return FLookupRoot; }
  // The object whose values a written object is compared with; nil here.
  TPersistent* Ancestor() const noexcept { return FAncestor; }
  bool IgnoreChildren() const noexcept { return FIgnoreChildren; }
  void SetIgnoreChildren(bool value) noexcept { FIgnoreChildren = value; }

protected:
  TFiler(TStream* stream, std::int32_t bufSize);
  ~TFiler() override = default;

  TStream* FStream;
  std::vector<std::uint8_t> FBuffer;
  std::int32_t FBufPos = 0;
  std::int32_t FBufEnd = 0;
  TComponent* FRoot = nullptr;
  TComponent* FLookupRoot = nullptr;
  TPersistent* FAncestor = nullptr;
  bool FIgnoreChildren = false;
};

class TReader : public TFiler {
  QK_CLASS(TReader, TFiler)
public:
  explicit TReader(TStream* stream, std::int32_t bufSize = 4096) : TFiler(stream, bufSize) {}

  void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

  // Values. A value of another type than the one asked for raises EReadError
  // ("Invalid property value"); a stream that ends early raises EReadError
  // ("Stream read error"); a size larger than what the stream has left
  // raises EReadError ("Invalid stream format").
  TValueType ReadValue();
  TValueType NextValue();
  bool EndOfList();
  void CheckValue(TValueType value);
  void ReadListBegin();
  void ReadListEnd();
  void ReadSignature();
  void ReadPrefix(TFilerFlags& flags, std::int32_t& childPos);
  std::string ReadStr();
  // A short string that names something (`what`: "the class name"): an
  // identifier, identifiers joined by dots where `dotted`, or empty where
  // `mayBeEmpty`; anything else raises EReadError with its offset and why.
  std::string ReadName(std::string_view what, bool dotted = false, bool mayBeEmpty = false);
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  long double ReadFloat();      // any floating or integer value
  float ReadSingle();
  std::int64_t ReadCurrency();  // in units of 1/10000
  double ReadDate();
  std::string ReadString();     // any string value; wide strings as UTF-8
  std::u16string ReadWideString();
  std::string ReadIdent();      // identifiers, and False, True, nil, Null
  bool ReadBoolean();
  char ReadChar();
  void ReadCollection(TCollection* collection);
  void SkipValue();
  // Raw bytes of the stream.
  void Read(void* buffer, std::int32_t count);
  std::int64_t Position();

  // Components.
  TComponent* ReadRootComponent(TComponent* root);
  TComponent* ReadComponent(TComponent* component);
  void ReadComponents(TComponent* owner, TComponent* parent);
  void ReadData(TComponent* instance);
  void ReadProperty(TPersistent* instance);
  void SkipComponent(bool skipHeader);

  TComponent* Owner() const noexcept { return FOwner; }
  void SetOwner(TComponent* owner) noexcept { FOwner = owner; }
  TComponent* Parent() const noexcept { return FParent; }
  void SetParent(TComponent* parent) noexcept { FParent = parent; }

protected:
  // Gives the unread part of the buffer back to the stream.
  ~TReader() override;

private:
  void FillBuffer();
  template <class T>
  T ReadLE();
  std::int64_t Remaining();
  void CheckSize(std::int64_t size);
  [[noreturn]] void PropValueError();
  [[noreturn]] void PropertyError(std::string_view name);
  void SkipProperty();
  void SkipSetBody();
  void ReadPropValue(TPersistent* instance, const TPropInfo* prop);
  std::int64_t ReadSet(const TTypeInfo* setType);
  void ReadProperties(TPersistent* instance);
  void ReadDataInner(TComponent* instance);
  TComponent* CreateComponent(std::string_view className);
  void SetCompName(TComponent* component, std::string_view name);
  void FixupReferences();
  void SkipBytes(std::int64_t count);

  struct TFixup {
    TPersistent* Instance;
    const TPropInfo* Prop;
    std::string Name;
  };

  TComponent* FOwner = nullptr;
  TComponent* FParent = nullptr;
  std::string FPropName;
  std::vector<TComponent*> FLoaded;
  std::vector<TFixup> FFixups;
  bool FHasFixups = false;
  int FNesting = 0;
  std::int64_t FStreamSize = -1;
  friend class TNestingScope;
};

class TWriter : public TFiler {
  QK_CLASS(TWriter, TFiler)
public:
  explicit TWriter(TStream* stream, std::int32_t bufSize = 4096) : TFiler(stream, bufSize) {}

  void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

  // Values. Integers take the smallest of 8, 16 and 32 bits that holds
  // them, 64 bits only beyond that; strings of up to 255 bytes are short
  // strings, longer ones long strings.
  void WriteValue(TValueType value);
  void WriteSignature();
  void WritePrefix(TFilerFlags flags, std::int32_t childPos);
  // The prefix, the class name and the component name that begin a
  // component; a class name of 240 to 255 bytes gets an empty prefix, so
  // that its length is not taken for one.
  void WriteComponentHeader(TFilerFlags flags, std::int32_t childPos, std::string_view className,
                            std::string_view name);
  void WriteStr(std::string_view s);  // a short string: at most 255 bytes are kept
  void WriteInteger(std::int64_t value);
  void WriteFloat(long double value);
  void WriteSingle(float value);
  void WriteCurrency(std::int64_t value);  // in units of 1/10000
  void WriteDate(double value);
  void WriteString(std::string_view s);
  void WriteWideString(std::u16string_view s);
  void WriteUTF8String(std::string_view s);
  void WriteIdent(std::string_view ident);  // False, True, nil and Null take their own types
  void WriteBoolean(bool value);
  void WriteChar(char value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteBinaryData(const void* data, std::int32_t count);
  void WriteCollection(TCollection* collection);
  void WritePropName(std::string_view name);
  // Raw bytes.
  void Write(const void* buffer, std::int32_t count);
  void FlushBuffer();
  std::int64_t Position();

  // Components.
  void WriteRootComponent(TComponent* root);
  void WriteDescendent(TComponent* root, TComponent* ancestor);
  void WriteComponent(TComponent* component);
  void WriteData(TComponent* instance);
  void WriteProperties(TPersistent* instance);
  // The path of the nested object whose properties are being written
  // ("Font."), empty for the written object's own.
  const std::string& PropPath() const noexcept { return FPropPath; }

protected:
  // Flushes what is still buffered.
  ~TWriter() override;

private:
  template <class T>
  void WriteLE(T value);
  void WriteProperty(TPersistent* instance, const TPropInfo* prop);
  void WriteObjectProp(TPersistent* instance, const TPropInfo* prop);
  std::string ComponentValue(TComponent* component);
  void WriteChild(TComponent* child);

  std::string FPropPath;
  std::int32_t FChildPos = 0;
  int FNesting = 0;
  friend class TNestingScope;
};

// A component resource header that cannot be read.
QK_EXCEPTION(EInvalidImage, EFilerError);

// Wide strings of streams and the UTF-8 strings of the library; a unit or
// byte sequence that does not convert becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

// Finders of components outside a reader's root (forms find each other by
// name); a reference whose first name is not in the root asks them in turn.
using TFindGlobalComponent = TComponent* (*)(std::string_view name);
void RegisterFindGlobalComponent(TFindGlobalComponent finder);
void UnregisterFindGlobalComponent(TFindGlobalComponent finder);
TComponent* FindGlobalComponent(std::string_view name);

// A component resource in a file of its own, named after the class.
TComponent* ReadComponentResFile(std::string_view fileName, TComponent* instance);
void WriteComponentResFile(std::string_view fileName, TComponent* instance);

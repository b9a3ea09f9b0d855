/*
 * Reads and writes components as a binary stream of tagged values, and converts text between UTF-8
 * and UTF-16. TWriter puts down a header, the properties and then the children; TReader takes them
 * in the same order, creates the components and sets their properties by type. References to
 * components are gathered while reading and resolved when the outermost ReadData ends, since they
 * may name a component that comes later. Both sides buffer the stream and share one nesting limit.
 * The TStream methods at the end run a reader or writer over a stream, with or without a resource
 * header in front.
 */
#include "platform/vcl/Filer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"

namespace {
[[noreturn]] void InvalidImage() { throw EReadError(RTLConsts::SInvalidImage); }

// A value the property's type does not have, named with what it should be.
[[noreturn]] void InvalidValue(std::string_view value, std::string_view expected) {
  throw EReadError(std::string(RTLConsts::SInvalidProperty) + ": " + std::string(value) + " is not " +
                   std::string(expected));
}
[[noreturn]] void NotOfType(std::string_view value, const TTypeInfo* type) {
  InvalidValue(value, "a value of " + std::string(type->Name));
}

bool IsIntegerValue(TValueType value) { return value == vaInt8 || value == vaInt16 || value == vaInt32; }

// The high bits of a component's prefix byte; its low bits are the flags.
constexpr std::uint8_t kPrefixMark = 0xF0;

// Why a name is no identifier (nor identifiers joined by dots where
// dotted); empty when it is one.
std::string NameFault(std::string_view name, bool dotted) {
  if (name.empty()) return "it is empty";
  // True wherever a new part must begin. With dots allowed, "A.1b" fails at 2 because a digit
  // opens a part, "A..B" fails at 2 because a dot there is taken as a wrong byte, and "A." is
  // caught after the loop.
  bool partStart = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Digits are told apart first, because a lone digit is no identifier and would fail the
    // one-byte test below even in the middle of a name.
    const bool digit = c >= '0' && c <= '9';
    if (dotted && c == '.' && !partStart) {
      partStart = true;
    } else if (partStart && digit) {
      return "a name begins with a digit at " + std::to_string(i);
    } else if (!digit && !IsValidIdent(std::string_view(&c, 1))) {
      // The cast to an unsigned byte keeps a signed char such as 0xC3 from printing as FFFFFFC3,
      // which would not fit here.
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", unsigned(std::uint8_t(c)));
      return std::string("it holds the byte ") + code + " at " + std::to_string(i);
    } else {
      partStart = false;
    }
  }
  if (partStart) return "it ends with a dot";
  return {};
}
}  // namespace

// Counts how deep the reader is in nested lists, collections and
// components, so that a hostile stream cannot exhaust the machine's stack;
// the writer counts its collections and components the same way and
// refuses to write a stream nested deeper than a reader takes.
class TNestingScope {
public:
  explicit TNestingScope(TReader* reader) : FNesting(reader->FNesting) {
    if (Deeper()) InvalidImage();
  }
  explicit TNestingScope(TWriter* writer) : FNesting(writer->FNesting) {
    if (Deeper()) throw EWriteError(RTLConsts::SNestingTooDeep, {kMaxFilerNesting});
  }
  ~TNestingScope() { --FNesting; }
  TNestingScope(const TNestingScope&) = delete;
  TNestingScope& operator=(const TNestingScope&) = delete;

private:
  bool Deeper() {
    // A refused level is taken back at once: the constructor then throws, and the destructor does
    // not run for an object whose constructor threw. The count so matches the scopes that are
    // open.
    if (++FNesting <= kMaxFilerNesting) return false;
    --FNesting;
    return true;
  }
  // Refers to the counter inside the reader or writer, which must therefore outlive the scope.
  int& FNesting;
};

namespace {
// A property that could not be read, its path kept apart from the reason:
// a property around it puts its own path in front instead of wrapping the
// whole message once more, so a failure deep in nested collections is told
// once, with the path down to it.
class EPropertyReadError : public EReadError {
public:
  // The base class is built first, so it still sees the path and the reason before they are moved
  // into the members.
  EPropertyReadError(std::string name, std::string path, std::string reason)
      : EReadError(RTLConsts::SPropertyException, {name, ".", path, reason}),
        Path(std::move(path)),
        Reason(std::move(reason)) {}
  // The subclass exists only for the joining of paths in ReadProperty, so it reports itself under
  // the name of its base.
  std::string_view ClassName() const noexcept override { return "EReadError"; }

  std::string Path;
  std::string Reason;
};
}  // namespace

// Text conversions

std::string Utf16ToUtf8(std::u16string_view s) {
  // Pairs of surrogates are joined and a lone one becomes U+FFFD, so the result is well-formed
  // UTF-8 whatever the input holds.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment steps over
      // the second half of the pair.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = std::uint8_t(s[i]);
    // The lead byte tells how many bytes follow it: 0x41 none, 0xC3 one, 0xE2 two, 0xF0 three. A
    // stray continuation byte or 0xFF gives -1 and is refused.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= s.size() || (std::uint8_t(s[i + k]) & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (std::uint8_t(s[i + k]) & 0x3F);
    }
    // The least code each length may hold. C0 80 would decode to 0, which is below 0x80 and so is
    // refused as overlong; surrogates and codes above 0x10FFFF are refused with it.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (c < kMin[extra < 0 ? 0 : extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      // Only one byte is given up, so decoding starts again at the next and a good character
      // behind a broken one is kept: E2 82 41 gives U+FFFD twice and then "A".
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // The reverse of the joining in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper
      // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += extra + 1;
  }
  return out;
}

// Global component finders

namespace {
std::vector<TFindGlobalComponent>& GlobalFinders() {
  // Made at the first call, so a finder can be registered while other static objects are still
  // being set up.
  static std::vector<TFindGlobalComponent> finders;
  return finders;
}
}  // namespace

void RegisterFindGlobalComponent(TFindGlobalComponent finder) { GlobalFinders().push_back(finder); }

// Removes every equal entry, so a finder registered twice is gone after one call.
void UnregisterFindGlobalComponent(TFindGlobalComponent finder) { std::erase(GlobalFinders(), finder); }

TComponent* FindGlobalComponent(std::string_view name) {
  // Finders are asked in the order they were registered and the first hit wins. A finder must not
  // register or unregister one from here, as that would change the list being walked.
  for (TFindGlobalComponent finder : GlobalFinders()) {
    if (TComponent* found = finder(name)) return found;
  }
  return nullptr;
}

// TFiler

TFiler::TFiler(TStream* stream, std::int32_t bufSize) : FStream(stream), FBuffer(std::max(bufSize, 16)) {}

// TReader: values

TReader::~TReader() {
  // Give back what was buffered but not used, so the stream stands right
  // after the last byte read.
  try {
    // The distance is negative: with 100 of 4096 bytes used the stream goes back by 3996. Errors
    // are swallowed because a destructor must not throw.
    if (FBufEnd > FBufPos) FStream->Seek(FBufPos - FBufEnd, soFromCurrent);
  } catch (...) {
  }
}

// Overwrites the whole buffer, so it may be called only when every buffered byte has been used.
// The end of the stream is an error here, since the caller still needs at least one byte.
void TReader::FillBuffer() {
  FBufEnd = FStream->Read(FBuffer.data(), std::int32_t(FBuffer.size()));
  FBufPos = 0;
  if (FBufEnd <= 0) {
    // Leaves an empty buffer behind, so that Position and the destructor do not count with a
    // negative end.
    FBufEnd = 0;
    throw EReadError(RTLConsts::SReadError);
  }
}

void TReader::Read(void* buffer, std::int32_t count) {
  if (count < 0) InvalidImage();
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // The buffer is refilled only when a further byte is needed, not after the last one is taken.
    // The byte just read is therefore still in the buffer, which every step back by --FBufPos
    // relies on.
    if (FBufPos == FBufEnd) FillBuffer();
    std::int32_t n = std::min(count, FBufEnd - FBufPos);
    std::memcpy(out, FBuffer.data() + FBufPos, n);
    FBufPos += n;
    out += n;
    count -= n;
  }
}

// Numbers lie in the stream with their low byte first. Going through a byte array keeps the
// reading free of the machine's own byte order and alignment.
template <class T>
T TReader::ReadLE() {
  std::uint8_t bytes[sizeof(T)];
  Read(bytes, std::int32_t(sizeof bytes));
  return GetLE<T>(bytes);
}

// The stream runs ahead of the reader by the unused bytes: with the stream at 4096 and 96 bytes
// unused, the reader stands at 4000.
std::int64_t TReader::Position() { return FStream->Position() - (FBufEnd - FBufPos); }

std::int64_t TReader::Remaining() {
  // A negative size means it has not been asked for yet. It is asked for once, so a stream that
  // grows during reading is still measured by its first size.
  if (FStreamSize < 0) FStreamSize = FStream->Size();
  return FStreamSize - Position();
}

// Tests a length found in the stream before memory is set aside for it, so a damaged length fails
// here and not in a huge allocation.
void TReader::CheckSize(std::int64_t size) {
  if (size < 0 || size > Remaining()) InvalidImage();
}

void TReader::SkipBytes(std::int64_t count) {
  CheckSize(count);
  std::uint8_t scratch[512];
  while (count > 0) {
    auto n = std::int32_t(std::min<std::int64_t>(count, sizeof scratch));
    Read(scratch, n);
    count -= n;
  }
}

void TReader::PropValueError() { throw EReadError(RTLConsts::SInvalidProperty); }

namespace {
// An event that names a handler the root does not publish.
[[noreturn]] void MethodNotFound(const TComponent* root, std::string_view name) {
  std::string detail = Format(RTLConsts::SMethodNotFound, {root->ClassName(), name});
  throw EReadError(std::string(RTLConsts::SInvalidProperty) + ": " + detail);
}
}  // namespace

void TReader::PropertyError(std::string_view name) {
  // The value must still be unread. It is skipped before the error is raised, so whoever catches
  // the error finds the reader at the next item.
  SkipValue();
  throw EReadError(RTLConsts::SUnknownProperty, {name});
}

TValueType TReader::ReadValue() {
  std::uint8_t value;
  Read(&value, 1);
  return TValueType(value);
}

TValueType TReader::NextValue() {
  TValueType value = ReadValue();
  --FBufPos;  // the byte just read is still in the buffer
  return value;
}

// Only looks at the end mark and leaves it in place, so a loop over a list must be followed by
// ReadListEnd.
bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::CheckValue(TValueType value) {
  // On a mismatch the type byte is given back, because SkipValue has to see it to know how much to
  // pass over.
  if (ReadValue() != value) {
    --FBufPos;
    SkipValue();
    PropValueError();
  }
}

void TReader::ReadListBegin() { CheckValue(vaList); }

void TReader::ReadListEnd() { CheckValue(vaNull); }

void TReader::ReadSignature() {
  char signature[4];
  Read(signature, 4);
  if (std::memcmp(signature, kFilerSignature, 4) != 0) InvalidImage();
}

void TReader::ReadPrefix(TFilerFlags& flags, std::int32_t& childPos) {
  flags = {};
  // A prefix and the length byte of the class name share this place. A byte of 0xF0 or more is a
  // prefix, so 0xF2 gives the flag bits 2; a lower one is left for ReadName.
  std::uint8_t prefix = NextValue();
  if ((prefix & kPrefixMark) != kPrefixMark) return;
  ReadValue();
  flags = TFilerFlags::FromBits(prefix & 0x0F);
  // Without this flag childPos stays untouched, which is why the callers set it to 0 first.
  if (flags.Contains(ffChildPos)) childPos = ReadInteger();
}

std::string TReader::ReadStr() {
  // A single length byte limits these strings to 255 bytes. Length 0 gives an empty string, which
  // also ends a set.
  std::uint8_t length;
  Read(&length, 1);
  std::string s(length, '\0');
  Read(s.data(), length);
  return s;
}

std::string TReader::ReadName(std::string_view what, bool dotted, bool mayBeEmpty) {
  // Taken before reading, so the error names the offset of the name's length byte.
  const std::int64_t at = Position();
  std::string name = ReadStr();
  if (name.empty() && mayBeEmpty) return name;
  std::string fault = NameFault(name, dotted);
  if (!fault.empty()) {
    throw EReadError(std::string(RTLConsts::SInvalidImage) + ": " + std::string(what) + " at offset " +
                     std::to_string(at) + " is not " + (dotted ? "a name" : "an identifier") + ": " + fault);
  }
  return name;
}

std::int32_t TReader::ReadInteger() {
  // Takes whichever width the writer chose and extends its sign. A vaInt64 value is refused here;
  // ReadInt64 takes it and passes the shorter forms on to this method.
  switch (ReadValue()) {
    case vaInt8:
      return ReadLE<std::int8_t>();
    case vaInt16:
      return ReadLE<std::int16_t>();
    case vaInt32:
      return ReadLE<std::int32_t>();
    default:
      PropValueError();
  }
}

std::int64_t TReader::ReadInt64() {
  if (NextValue() != vaInt64) return ReadInteger();
  ReadValue();
  return ReadLE<std::int64_t>();
}

long double TReader::ReadFloat() {
  // Only looks at the type, because the readers called below want to take that byte themselves.
  // Whole numbers are accepted too: a stored integer 3 reaches ReadInteger by the last branch and
  // comes back as 3.
  switch (NextValue()) {
    case vaExtended: {
      ReadValue();
      long double v = 0;
      Read(&v, 10);  // the 80-bit format is the x86 long double's
      return v;
    }
    case vaDouble:
    case vaDate: {
      ReadValue();
      double v;
      Read(&v, 8);
      return v;
    }
    case vaSingle:
      return ReadSingle();
    case vaCurrency:
      return ReadCurrency() / 10000.0L;
    case vaInt64:
      return ReadInt64();
    default:
      return ReadInteger();
  }
}

float TReader::ReadSingle() {
  if (NextValue() != vaSingle) return float(ReadInt64());
  ReadValue();
  float v;
  Read(&v, 4);
  return v;
}

std::int64_t TReader::ReadCurrency() {
  // A currency counts in ten-thousandths, so a plain integer 3 becomes 30000. ReadFloat divides by
  // the same factor.
  if (NextValue() != vaCurrency) return ReadInt64() * 10000;
  ReadValue();
  return ReadLE<std::int64_t>();
}

double TReader::ReadDate() {
  if (NextValue() != vaDate) return double(ReadInt64());
  ReadValue();
  double v;
  Read(&v, 8);
  return v;
}

std::string TReader::ReadString() {
  switch (ReadValue()) {
    case vaString:
      return ReadStr();
    case vaLString:
    case vaUTF8String: {
      auto length = ReadLE<std::int32_t>();
      CheckSize(length);
      std::string s(length, '\0');
      Read(s.data(), length);
      return s;
    }
    case vaWString: {
      // ReadWideString checks the type for itself, so the byte is given back. The two methods call
      // each other, but for vaWString the other one reads the text itself, so the calls end there.
      --FBufPos;
      return Utf16ToUtf8(ReadWideString());
    }
    default:
      PropValueError();
  }
}

std::u16string TReader::ReadWideString() {
  if (NextValue() != vaWString) return Utf8ToUtf16(ReadString());
  ReadValue();
  auto count = ReadLE<std::int32_t>();
  if (count < 0) InvalidImage();
  // The count is in 16-bit units. It is widened before doubling, as 32 bits could overflow, and
  // tested before the string is made.
  CheckSize(std::int64_t(count) * 2);
  std::u16string s(count, u'\0');
  for (char16_t& c : s) c = ReadLE<std::uint16_t>();
  return s;
}

std::string TReader::ReadIdent() {
  // The undoing of WriteIdent, which stores these four words as bare type bytes and other names as
  // text.
  switch (ReadValue()) {
    case vaIdent:
      return ReadStr();
    case vaFalse:
      return "False";
    case vaTrue:
      return "True";
    case vaNil:
      return "nil";
    case vaNull:
      return "Null";
    default:
      PropValueError();
  }
}

bool TReader::ReadBoolean() {
  TValueType value = ReadValue();
  if (value != vaTrue && value != vaFalse) PropValueError();
  return value == vaTrue;
}

char TReader::ReadChar() {
  std::string s = ReadString();
  // The length is in bytes, so a character that takes two bytes in UTF-8 is refused.
  if (s.size() != 1) PropValueError();
  return s[0];
}

void TReader::SkipSetBody() {
  // The names of a set end with an empty one, which this loop reads as well.
  while (!ReadStr().empty()) {
  }
}

void TReader::SkipValue() {
  // Lists and collections call this method again for what they hold, so each level counts towards
  // the nesting limit.
  TNestingScope nesting(this);
  switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
      break;
    case vaList:
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case vaInt8:
      SkipBytes(1);
      break;
    case vaInt16:
      SkipBytes(2);
      break;
    case vaInt32:
    case vaSingle:
      SkipBytes(4);
      break;
    case vaExtended:
      SkipBytes(10);
      break;
    case vaString:
    case vaIdent:
      ReadStr();
      break;
    case vaBinary:
    case vaLString:
    case vaUTF8String:
      SkipBytes(ReadLE<std::int32_t>());
      break;
    case vaWString: {
      auto count = ReadLE<std::int32_t>();
      if (count < 0) InvalidImage();
      SkipBytes(std::int64_t(count) * 2);
      break;
    }
    case vaSet:
      SkipSetBody();
      break;
    case vaCollection:
      // An item is an integer that may be absent and then a list of properties. ReadCollection
      // reads the same form, so the two must change together.
      while (!EndOfList()) {
        if (IsIntegerValue(NextValue())) ReadInteger();
        ReadListBegin();
        while (!EndOfList()) SkipProperty();
        ReadListEnd();
      }
      ReadListEnd();
      break;
    case vaCurrency:
    case vaDate:
    case vaInt64:
    case vaDouble:
      SkipBytes(8);
      break;
    default:
      InvalidImage();
  }
}

void TReader::SkipProperty() {
  ReadStr();
  SkipValue();
}

// Passes over a component and everything inside it: its properties up to an end mark, then its
// children up to another. Pass false for skipHeader when the prefix and both names have already
// been read.
void TReader::SkipComponent(bool skipHeader) {
  TNestingScope nesting(this);
  if (skipHeader) {
    TFilerFlags flags;
    std::int32_t childPos = 0;
    ReadPrefix(flags, childPos);
    ReadName("the class name");
    ReadName("the component name", false, true);
  }
  while (!EndOfList()) SkipProperty();
  ReadListEnd();
  while (!EndOfList()) SkipComponent(true);
  ReadListEnd();
}

// TReader: properties

void TReader::DefineProperty(std::string_view name, TReaderProc readData, TWriterProc, bool) {
  // The object offers each name it defines, and only the one being looked for reads its data.
  // Clearing FPropName tells ReadProperty that the value has been taken.
  if (SameText(name, FPropName) && readData) {
    readData(this);
    FPropName.clear();
  }
}

void TReader::DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc, bool) {
  if (!SameText(name, FPropName) || !readData) return;
  if (NextValue() != vaBinary) {
    SkipValue();
    PropValueError();
  }
  ReadValue();
  auto count = ReadLE<std::int32_t>();
  CheckSize(count);
  // The block is copied to a stream of its own, so readData sees exactly count bytes and cannot
  // run on into the values behind them.
  TOwned<TMemoryStream> data = NewOwned<TMemoryStream>();
  data->SetSize(count);
  Read(data->Memory(), count);
  readData(data.get());
  FPropName.clear();
}

void TReader::ReadProperty(TPersistent* instance) {
  std::string path = ReadStr();
  try {
    // For "Font.Size" the loop follows Font to the object it holds, and the last part, Size, is
    // then set on that object.
    TPersistent* target = instance;
    std::size_t start = 0;
    for (std::size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
      FPropName = path.substr(start, dot - start);
      const TPropInfo* prop = GetPropInfo(target->ClassType(), FPropName);
      // Only a property that holds an object can lead further down the path. PropertyError throws,
      // so target is a valid object in each round.
      if (!prop || prop->Kind() != tkClass) PropertyError(FPropName);
      auto* next = dynamic_cast<TPersistent*>(prop->GetObj(target));
      if (!next) PropertyError(FPropName);
      target = next;
    }
    FPropName = path.substr(start);
    if (const TPropInfo* prop = GetPropInfo(target->ClassType(), FPropName)) {
      ReadPropValue(target, prop);
    } else {
      // A name that is not published may be one the object defines itself. If FPropName is still
      // set afterwards, nobody took the value and it must still be skipped.
      target->DefineProperties(this);
      if (!FPropName.empty()) PropertyError(FPropName);
    }
  } catch (const Exception& e) {
    std::string name;
    if (auto* component = dynamic_cast<TComponent*>(instance)) name = component->Name();
    if (name.empty()) name = instance->ClassName();
    // An error from within a collection arrives with its own path. A property Columns around a
    // failing Width gives "Columns.Width" with the reason told once.
    if (const auto* inner = dynamic_cast<const EPropertyReadError*>(&e)) {
      throw EPropertyReadError(std::move(name), path + "." + inner->Path, inner->Reason);
    }
    throw EPropertyReadError(std::move(name), std::move(path), e.Message);
  }
}

std::int64_t TReader::ReadSet(const TTypeInfo* setType) {
  if (ReadValue() != vaSet) PropValueError();
  std::int64_t bits = 0;
  for (std::string name = ReadStr(); !name.empty(); name = ReadStr()) {
    int value = GetEnumValue(setType, name);
    if (value < 0) NotOfType(name, setType);
    // The enumeration's value is the number of the bit: names with the values 0 and 2 give 1 + 4 =
    // 5.
    bits |= std::int64_t(1) << value;
  }
  return bits;
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo* prop) {
  const TTypeInfo* type = prop->PropType;
  // A collection is filled in place, so its property needs no writer. Any other value of a
  // property without one is skipped and refused. The type is only looked at, since the branches
  // below read it again.
  bool isCollection = type->Kind == tkClass && NextValue() == vaCollection;
  if (!prop->HasWriter() && !isCollection) {
    SkipValue();
    PropValueError();
  }
  switch (type->Kind) {
    case tkInteger: {
      std::int64_t value;
      // An integer may be stored as the name of a constant, which the type's own function turns
      // back into its number.
      if (NextValue() == vaIdent) {
        std::int32_t named;
        const std::string ident = ReadIdent();
        if (!type->IdentToInt || !type->IdentToInt(ident, named)) NotOfType(ident, type);
        value = named;
      } else {
        // For an unsigned 32-bit type a stored -1 is turned into 4294967295 below. This must come
        // before the range test, which would refuse the negative number.
        value = ReadInt64();
        // Unsigned 32-bit values are stored with their bits as signed ones.
        if (type->OrdType == otULong && value < 0 && value >= INT32_MIN) value += std::int64_t(1) << 32;
      }
      if (value < type->MinValue || value > type->MaxValue) {
        InvalidValue(IntToStr(value), "between " + IntToStr(type->MinValue) + " and " + IntToStr(type->MaxValue));
      }
      prop->SetOrd(instance, value);
      break;
    }
    case tkChar:
      // The cast makes a character such as 0xE9 the number 233 and not a negative one where char
      // is signed.
      prop->SetOrd(instance, std::uint8_t(ReadChar()));
      break;
    case tkEnumeration: {
      const std::string ident = ReadIdent();
      int value = GetEnumValue(type, ident);
      if (value < 0) NotOfType(ident, type);
      prop->SetOrd(instance, value);
      break;
    }
    case tkSet:
      prop->SetOrd(instance, ReadSet(type));
      break;
    case tkInt64:
      prop->SetOrd(instance, ReadInt64());
      break;
    case tkFloat:
      prop->SetFloat(instance, ReadFloat());
      break;
    case tkLString:
    case tkString:
      prop->SetStr(instance, ReadString());
      break;
    case tkClass:
      if (NextValue() == vaNil) {
        ReadValue();
        prop->SetObj(instance, nullptr);
      } else if (isCollection) {
        ReadValue();
        auto* collection = dynamic_cast<TCollection*>(prop->GetObj(instance));
        if (!collection) PropValueError();
        ReadCollection(collection);
      } else {
        // The component named may not have been read yet, so only the name is kept until
        // FixupReferences runs. The instance must stay alive until then.
        FFixups.push_back({instance, prop, ReadIdent()});
      }
      break;
    case tkMethod:
      if (NextValue() == vaNil) {
        ReadValue();
        prop->SetMethod(instance, nullptr);
      } else {
        std::string name = ReadIdent();
        const TMethodInfo* method = FRoot ? MethodAddress(FRoot->ClassType(), name) : nullptr;
        if (FRoot && !method) MethodNotFound(FRoot, name);
        // The handler will be called through the property's type, so their signatures must be the
        // same. Without a root there is no method to find, and this line refuses the value.
        if (!method || *method->Signature != *type->Signature) PropValueError();
        prop->SetMethod(instance, method->Make(FRoot));
      }
      break;
    default:
      SkipValue();
      PropValueError();
  }
}

void TReader::ReadProperties(TPersistent* instance) {
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
}

void TReader::ReadCollection(TCollection* collection) {
  TNestingScope nesting(this);
  // The update is ended by endUpdate even when an item fails to read, so the collection is not
  // left in the middle of one.
  collection->BeginUpdate();
  TFinally endUpdate([collection] { collection->EndUpdate(); });
  // The items already there are replaced only when the stream holds at least one. An empty list
  // leaves them as they are.
  if (!EndOfList()) collection->Clear();
  while (!EndOfList()) {
    if (IsIntegerValue(NextValue())) ReadInteger();  // an item's index, not used
    TCollectionItem* item = collection->Add();
    ReadListBegin();
    ReadProperties(item);
  }
  ReadListEnd();
}

// TReader: components

namespace {
// A reference as the writer stores it: "Owner" for the root, "Name" for a
// component of the root, "Owner.Name" through another owner, "Name.Owner"
// for a component found by name outside the root.
TComponent* FindReference(TComponent* root, std::string_view path) {
  if (SameText(path, "Owner")) return root;
  std::size_t dot = path.find('.');
  std::string_view head = path.substr(0, dot);
  // The first part is looked for among the root's components, then as the root's own name, and
  // last through the global finders. "Data.Table1" can so find Data outside the root and then
  // Table1 within it.
  TComponent* current = root ? root->FindComponent(head) : nullptr;
  if (!current && root && SameText(head, root->Name())) current = root;
  if (!current) current = FindGlobalComponent(head);
  while (current && dot != std::string_view::npos) {
    std::size_t start = dot + 1;
    dot = path.find('.', start);
    std::string_view name = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // "Owner" as a later part stays at the component found so far, so "Data.Owner" means Data
    // itself. An unknown part gives null and ends the loop.
    current = SameText(name, "Owner") ? current : current->FindComponent(name);
  }
  return current;
}
}  // namespace

void TReader::FixupReferences() {
  // The list is moved out first, so that setters called in the loop cannot change the list being
  // walked.
  std::vector<TFixup> fixups = std::move(FFixups);
  FFixups.clear();
  for (const TFixup& fixup : fixups) {
    TComponent* reference = FindReference(FRoot, fixup.Name);
    // A reference to a component of another class than the property's is
    // left unresolved rather than stored under the wrong type.
    if (reference && reference->InheritsFrom(fixup.Prop->PropType->ClassType())) {
      fixup.Prop->SetObj(fixup.Instance, reference);
    }
  }
}

void TReader::ReadData(TComponent* instance) {
  // A call made while another one is under way only adds to the list. The outermost call resolves
  // them all, when the children have been read, and its finaliser empties the list even after an
  // error.
  if (FHasFixups) {
    ReadDataInner(instance);
    return;
  }
  FHasFixups = true;
  TFinally done([this] {
    FHasFixups = false;
    FFixups.clear();
  });
  ReadDataInner(instance);
  FixupReferences();
}

void TReader::ReadDataInner(TComponent* instance) {
  // Properties come before children in the stream. The parent and owner are changed only for the
  // children and are put back afterwards, also when one of them fails.
  ReadProperties(instance);
  TComponent* oldParent = FParent;
  TComponent* oldOwner = FOwner;
  TFinally restore([&] {
    FParent = oldParent;
    FOwner = oldOwner;
  });
  FParent = instance->GetChildParent();
  FOwner = instance->GetChildOwner();
  // Children whose parent component names no owner for them belong to the root.
  if (!FOwner) FOwner = FRoot;
  while (!EndOfList()) ReadComponent(nullptr);
  ReadListEnd();
}

TComponent* TReader::CreateComponent(std::string_view className) {
  TComponentClass componentClass = TComponentClass::Cast(FindClass(className));
  return componentClass.Create(FOwner);
}

void TReader::SetCompName(TComponent* component, std::string_view name) {
  component->SetParentComponent(FParent);
  component->SetName(name);
}

TComponent* TReader::ReadComponent(TComponent* component) {
  TNestingScope nesting(this);
  TFilerFlags flags;
  std::int32_t childPos = 0;
  ReadPrefix(flags, childPos);
  std::string className = ReadName("the class name");
  std::string name = ReadName("the component name", false, true);
  TComponent* result = component;
  bool created = false;
  if (!result) {
    // An inherited component exists already, so it is found by name in the owner and not created;
    // it also keeps its name and parent below.
    if (flags.Contains(ffInherited)) {
      result = FOwner ? FOwner->FindComponent(name) : nullptr;
      if (!result) throw EReadError(RTLConsts::SInvalidImage);
    } else {
      result = CreateComponent(className);
      created = true;
    }
  }
  try {
    result->FComponentState.Include(csLoading);
    if (!flags.Contains(ffInherited)) SetCompName(result, name);
    result->FComponentState.Include(csReading);
    TComponent* oldParent = FParent;
    TFinally restore([&] { FParent = oldParent; });
    FParent = result->GetChildParent();
    result->ReadState(this);
    result->FComponentState.Exclude(csReading);
    // Added after its own data have been read, so the components created inside it stand ahead of
    // it in the list.
    if (created) FLoaded.push_back(result);
  } catch (...) {
    // Only a component created by this call is freed. One passed in or found by name belongs to
    // somebody else.
    if (created) Free(result);
    throw;
  }
  return result;
}

void TReader::ReadComponents(TComponent* owner, TComponent* parent) {
  // The given owner also acts as the root, so references and event handlers are looked up in it.
  FOwner = owner;
  FParent = parent;
  FRoot = owner;
  FLookupRoot = owner;
  FLoaded.clear();
  while (!EndOfList()) ReadComponent(nullptr);
  ReadListEnd();
  // Called only after the whole list has been read, so that each component finds the others in
  // place.
  for (TComponent* loaded : FLoaded) loaded->Loaded();
  FLoaded.clear();
}

TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  TFilerFlags flags;
  std::int32_t childPos = 0;
  ReadPrefix(flags, childPos);
  TComponent* result = root;
  try {
    if (!root) {
      // Created without an owner, so the caller takes charge of the result; on an error it is
      // freed below.
      result = TComponentClass::Cast(FindClass(ReadName("the class name"))).Create(nullptr);
      result->SetName(ReadName("the component name", false, true));
    } else {
      ReadName("the class name");  // the caller chose the class
      std::string name = ReadName("the component name", false, true);
      // A root that is being designed keeps the name it has. The name is read in either case,
      // since the reader must get past it.
      if (!result->ComponentState().Contains(csDesigning)) {
        result->FComponentState += TComponentState{csLoading, csReading};
        result->SetName(name);
      }
    }
    FRoot = result;
    FLookupRoot = result;
    FOwner = result;
    FLoaded.clear();
    // The root is put in first, so its Loaded runs before those of the components created inside
    // it.
    FLoaded.push_back(result);
    result->FComponentState += TComponentState{csLoading, csReading};
    result->ReadState(this);
    result->FComponentState.Exclude(csReading);
    // The list is moved out before the calls, so the walk does not depend on what happens to
    // FLoaded meanwhile.
    std::vector<TComponent*> loaded = std::move(FLoaded);
    FLoaded.clear();
    for (TComponent* component : loaded) component->Loaded();
  } catch (...) {
    FLoaded.clear();
    if (!root) Free(result);
    throw;
  }
  return result;
}

// TWriter: values

TWriter::~TWriter() {
  // The streaming calls flush themselves and report a failure; this is
  // only for a writer used by hand.
  try {
    FlushBuffer();
  } catch (...) {
  }
}

void TWriter::FlushBuffer() {
  if (FBufPos > 0) {
    std::int32_t count = FBufPos;
    // Set back before the write, so that after a failure the destructor does not send the same
    // bytes again.
    FBufPos = 0;
    FStream->WriteBuffer(FBuffer.data(), count);
  }
}

void TWriter::Write(const void* buffer, std::int32_t count) {
  auto* in = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    if (FBufPos == std::int32_t(FBuffer.size())) FlushBuffer();
    std::int32_t n = std::min(count, std::int32_t(FBuffer.size()) - FBufPos);
    std::memcpy(FBuffer.data() + FBufPos, in, n);
    FBufPos += n;
    in += n;
    count -= n;
  }
}

template <class T>
void TWriter::WriteLE(T value) {
  std::uint8_t bytes[sizeof(T)];
  PutLE(bytes, value);
  Write(bytes, std::int32_t(sizeof bytes));
}

// Bytes still in the buffer count as written, although the stream has not got them yet.
std::int64_t TWriter::Position() { return FStream->Position() + FBufPos; }

void TWriter::WriteValue(TValueType value) {
  auto byte = std::uint8_t(value);
  Write(&byte, 1);
}

void TWriter::WriteSignature() { Write(kFilerSignature, 4); }

void TWriter::WritePrefix(TFilerFlags flags, std::int32_t childPos) {
  // Without flags nothing is written, and the reader sees the class name's length byte in this
  // place.
  if (flags.Empty()) return;
  auto prefix = std::uint8_t(kPrefixMark | flags.ToBits());
  Write(&prefix, 1);
  if (flags.Contains(ffChildPos)) WriteInteger(childPos);
}

void TWriter::WriteComponentHeader(TFilerFlags flags, std::int32_t childPos, std::string_view className,
                                   std::string_view name) {
  // The length byte of a class name of 240 bytes or more would be read as
  // a prefix; an empty prefix in front of it is read as no flags.
  if (flags.Empty() && className.size() >= kPrefixMark) Write(&kPrefixMark, 1);
  WritePrefix(flags, childPos);
  WriteStr(className);
  WriteStr(name);
}

void TWriter::WriteStr(std::string_view s) {
  // Text beyond 255 bytes is cut off. The limit is applied before the cast, which would turn a
  // length of 256 into 0.
  auto length = std::uint8_t(std::min<std::size_t>(s.size(), 255));
  Write(&length, 1);
  Write(s.data(), length);
}

void TWriter::WriteInteger(std::int64_t value) {
  // The narrowest form that holds the value is used: 100 fits vaInt8, 200 needs vaInt16 and 40000
  // needs vaInt32.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    WriteValue(vaInt8);
    WriteLE(std::int8_t(value));
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    WriteValue(vaInt16);
    WriteLE(std::int16_t(value));
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteValue(vaInt32);
    WriteLE(std::int32_t(value));
  } else {
    WriteValue(vaInt64);
    WriteLE(value);
  }
}

void TWriter::WriteFloat(long double value) {
  WriteValue(vaExtended);
  Write(&value, 10);  // the x86 long double's 80 bits, little-endian
}

void TWriter::WriteSingle(float value) {
  WriteValue(vaSingle);
  Write(&value, 4);
}

void TWriter::WriteCurrency(std::int64_t value) {
  WriteValue(vaCurrency);
  WriteLE(value);
}

void TWriter::WriteDate(double value) {
  WriteValue(vaDate);
  Write(&value, 8);
}

void TWriter::WriteString(std::string_view s) {
  if (s.size() <= 255) {
    WriteValue(vaString);
    WriteStr(s);
  } else {
    WriteValue(vaLString);
    WriteLE(std::int32_t(s.size()));
    Write(s.data(), std::int32_t(s.size()));
  }
}

void TWriter::WriteWideString(std::u16string_view s) {
  WriteValue(vaWString);
  // The count is in 16-bit units, not bytes, as ReadWideString expects.
  WriteLE(std::int32_t(s.size()));
  for (char16_t c : s) WriteLE(std::uint16_t(c));
}

void TWriter::WriteUTF8String(std::string_view s) {
  WriteValue(vaUTF8String);
  WriteLE(std::int32_t(s.size()));
  Write(s.data(), std::int32_t(s.size()));
}

void TWriter::WriteIdent(std::string_view ident) {
  // These words take one byte each. Their case is not kept: "TRUE" is read back as "True".
  if (SameText(ident, "False")) {
    WriteValue(vaFalse);
  } else if (SameText(ident, "True")) {
    WriteValue(vaTrue);
  } else if (SameText(ident, "Null")) {
    WriteValue(vaNull);
  } else if (SameText(ident, "nil")) {
    WriteValue(vaNil);
  } else {
    WriteValue(vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TWriter::WriteChar(char value) { WriteString(std::string_view(&value, 1)); }

void TWriter::WriteListBegin() { WriteValue(vaList); }

void TWriter::WriteListEnd() { WriteValue(vaNull); }

void TWriter::WriteBinaryData(const void* data, std::int32_t count) {
  WriteValue(vaBinary);
  WriteLE(count);
  Write(data, count);
}

// Inside a nested object FPropPath holds the way to it, such as "Font.", so Size is written as
// "Font.Size" and ReadProperty can follow the dots.
void TWriter::WritePropName(std::string_view name) { WriteStr(FPropPath + std::string(name)); }

// TWriter: properties

void TWriter::DefineProperty(std::string_view name, TReaderProc, TWriterProc writeData, bool hasData) {
  if (hasData && writeData) {
    WritePropName(name);
    writeData(this);
  }
}

void TWriter::DefineBinaryProperty(std::string_view name, TStreamProc, TStreamProc writeData, bool hasData) {
  if (!hasData || !writeData) return;
  WritePropName(name);
  // The length stands in front of the data, so the data are gathered in memory first to learn
  // their size.
  TOwned<TMemoryStream> data = NewOwned<TMemoryStream>();
  writeData(data.get());
  WriteBinaryData(data->Memory(), std::int32_t(data->Size()));
}

void TWriter::WriteCollection(TCollection* collection) {
  TNestingScope nesting(this);
  WriteValue(vaCollection);
  // A null collection is written as an empty one, since the end mark follows in either case.
  if (collection) {
    for (std::int32_t i = 0; i < collection->Count(); ++i) {
      WriteListBegin();
      WriteProperties(collection->Items(i));
      WriteListEnd();
    }
  }
  WriteListEnd();
}

void TWriter::WriteProperties(TPersistent* instance) {
  // Published properties go first and those the object defines itself after them. Reading does not
  // depend on this order, as each value carries its name.
  for (const TPropInfo* prop : GetPropList(instance->ClassType())) {
    if (prop->IsStored(instance)) WriteProperty(instance, prop);
  }
  instance->DefineProperties(this);
}

std::string TWriter::ComponentValue(TComponent* component) {
  // With Form1 as the root, its own Edit1 gives "Edit1", Form1 itself "Owner", Table1 owned by
  // Data "Data.Table1", and a nameable component without such an owner "Data.Owner". FindReference
  // reads these forms. An unnamed component gives nothing, and its property is left out.
  if (component->Owner() == FLookupRoot) return component->Name();
  if (component == FLookupRoot) return "Owner";
  TComponent* owner = component->Owner();
  if (owner && !owner->Name().empty() && !component->Name().empty()) return owner->Name() + "." + component->Name();
  if (!component->Name().empty()) return component->Name() + ".Owner";
  return {};
}

void TWriter::WriteObjectProp(TPersistent* instance, const TPropInfo* prop) {
  TObject* value = prop->GetObj(instance);
  if (!value) return;
  // Tested first because a component is a TPersistent too, and would otherwise be written out with
  // its properties instead of by name.
  if (auto* component = dynamic_cast<TComponent*>(value)) {
    std::string reference = ComponentValue(component);
    if (reference.empty() || !prop->HasWriter()) return;
    WritePropName(prop->Name);
    WriteIdent(reference);
  } else if (auto* collection = dynamic_cast<TCollection*>(value)) {
    WritePropName(prop->Name);
    WriteCollection(collection);
  } else if (auto* nested = dynamic_cast<TPersistent*>(value)) {
    // The nested object's properties go into the same list under a longer path. The old path is
    // put back even if writing fails, or later names would carry the wrong prefix.
    std::string savedPath = FPropPath;
    TFinally restore([&] { FPropPath = savedPath; });
    FPropPath += std::string(prop->Name) + ".";
    WriteProperties(nested);
  }
}

void TWriter::WriteProperty(TPersistent* instance, const TPropInfo* prop) {
  // A read-only property is written only when it holds a collection or a
  // nested object, which reading fills in place.
  if (!prop->HasWriter() && prop->Kind() != tkClass) return;
  const TTypeInfo* type = prop->PropType;
  switch (type->Kind) {
    case tkInteger:
    case tkChar:
    case tkEnumeration:
    case tkSet: {
      std::int64_t value = prop->GetOrd(instance);
      // A value equal to the declared default is left out, so a newly created object must start
      // with that same default to read back alike.
      if (value == prop->DefaultValue) return;
      WritePropName(prop->Name);
      std::string ident;
      if (type->Kind == tkEnumeration) {
        WriteIdent(GetEnumName(type, value));
      } else if (type->Kind == tkChar) {
        WriteChar(char(value));
      } else if (type->Kind == tkSet) {
        WriteValue(vaSet);
        for (int i = 0; i < type->Enum->Count() && i < 64; ++i) {
          if (value >> i & 1) WriteStr(type->Enum->NameOf(i));
        }
        // The empty name ends the set, so an empty set is the type byte and this one string.
        WriteStr("");
      } else if (type->IntToIdent && type->IntToIdent(std::int32_t(value), ident)) {
        WriteIdent(ident);
      } else {
        // Unsigned 32-bit values keep their bits in a signed 32-bit value.
        WriteInteger(type->OrdType == otULong ? std::int32_t(std::uint32_t(value)) : value);
      }
      break;
    }
    case tkInt64: {
      std::int64_t value = prop->GetOrd(instance);
      // Where no default is declared, zero is taken as the default and left out.
      if (value == (prop->DefaultValue == kNoDefault ? 0 : prop->DefaultValue)) return;
      WritePropName(prop->Name);
      WriteInteger(value);
      break;
    }
    case tkFloat: {
      long double value = prop->GetFloat(instance);
      if (value == 0) return;
      WritePropName(prop->Name);
      if (type->FloatType == ftSingle) WriteSingle(float(value));
      else WriteFloat(value);
      break;
    }
    case tkLString:
    case tkString: {
      std::string value = prop->GetStr(instance);
      if (value.empty()) return;
      WritePropName(prop->Name);
      WriteString(value);
      break;
    }
    case tkClass:
      WriteObjectProp(instance, prop);
      break;
    case tkMethod: {
      TMethodBase value = prop->GetMethod(instance);
      if (!value) return;
      // Only a published method of the root can be named in the stream.
      std::string_view name;
      if (FLookupRoot && value.Data() == static_cast<void*>(FLookupRoot)) {
        name = MethodName(FLookupRoot->ClassType(), value.Key());
      }
      if (name.empty()) return;
      WritePropName(prop->Name);
      WriteIdent(name);
      break;
    }
    default:
      break;
  }
}

// TWriter: components

void TWriter::WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }

void TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  FRoot = root;
  FLookupRoot = root;
  FAncestor = ancestor;
  WriteSignature();
  WriteComponent(root);
}

void TWriter::WriteComponent(TComponent* component) {
  // The state lasts only for the writing and is cleared by the finaliser, also after an error.
  component->FComponentState.Include(csWriting);
  TFinally done([component] { component->FComponentState.Exclude(csWriting); });
  component->WriteState(this);
}

// The root is not counted, as the reader counts only the components inside it.
void TWriter::WriteChild(TComponent* child) {
  TNestingScope nesting(this);
  WriteComponent(child);
}

void TWriter::WriteData(TComponent* instance) {
  // The order must match what ReadComponent and ReadDataInner expect: header, properties, end
  // mark, children, end mark.
  WriteComponentHeader({}, FChildPos, instance->ClassName(), instance->Name());
  WriteProperties(instance);
  WriteListEnd();
  // When children are ignored, their end mark still follows, because the reader expects a second
  // list in any case.
  if (!FIgnoreChildren) instance->GetChildren(Method<&TWriter::WriteChild>(this), FRoot);
  WriteListEnd();
}

// Streams of components and component resources

TComponent* TStream::ReadComponent(TComponent* instance) {
  TOwned<TReader> reader = NewOwned<TReader>(this, 4096);
  // The reader is destroyed on return and gives back what it buffered too much, so the stream
  // stands right behind the component and reading can go on from there.
  return reader->ReadRootComponent(instance);
}

void TStream::WriteComponent(TComponent* instance) {
  TOwned<TWriter> writer = NewOwned<TWriter>(this, 4096);
  writer->WriteRootComponent(instance);
  // Flushed here so that a failing write reaches the caller; the writer's destructor would swallow
  // it.
  writer->FlushBuffer();
}

namespace {
constexpr std::uint8_t kResourceMark = 0xFF;
constexpr std::uint16_t kResourceType = 10;      // data of the program's own
constexpr std::uint16_t kResourceFlags = 0x1030;  // movable, pure, discardable
constexpr std::size_t kMaxResourceName = 63;
// How far a reader looks for the zero byte that ends a resource name, which
// another writer may have made longer than the names written here.
constexpr std::int64_t kMaxResourceNameScan = 4096;

// Leaves the stream just after the zero byte that ends the name at its
// position. The bytes read beyond it are given back by a seek.
void SkipResourceName(TStream* stream) {
  std::uint8_t chunk[256];
  for (std::int64_t scanned = 0; scanned < kMaxResourceNameScan;) {
    std::int32_t count = stream->Read(chunk, sizeof chunk);
    if (count <= 0) break;
    if (const void* zero = std::memchr(chunk, 0, std::size_t(count))) {
      // With 256 bytes read and the zero at index 4 this moves by 4 + 1 - 256 = -251, to the byte
      // after the zero.
      stream->Seek(static_cast<const std::uint8_t*>(zero) - chunk + 1 - count, soFromCurrent);
      return;
    }
    scanned += count;
  }
  throw EInvalidImage(RTLConsts::SInvalidImage);
}
}  // namespace

void TStream::WriteResourceHeader(std::string_view resName, std::int64_t& fixupInfo) {
  std::string name = UpperCase(resName.substr(0, kMaxResourceName));
  // The mark, the type, the name and its zero byte, the flags, and the size,
  // which stays 0 until it is fixed up.
  std::vector<std::uint8_t> header(name.size() + 10, 0);
  // The ten bytes beyond the name are 1 for the mark, 2 for the type, 1 for the zero, 2 for the
  // flags and 4 for the size. For a name of 6 bytes the flags lie at 10 and the size at 12.
  header[0] = kResourceMark;
  PutLE(header.data() + 1, kResourceType);
  std::copy(name.begin(), name.end(), header.begin() + 3);
  PutLE(header.data() + name.size() + 4, kResourceFlags);
  WriteBuffer(header.data(), std::int32_t(header.size()));
  // Marks where the data begin; the size field is the four bytes just before it.
  fixupInfo = Position();
}

void TStream::FixupResourceHeader(std::int64_t fixupInfo) {
  std::int64_t end = Position();
  // Data from 116 to 516 give a size of 400, written at 112.
  auto size = std::uint32_t(end - fixupInfo);
  std::uint8_t bytes[4];
  PutLE(bytes, size);
  SetPosition(fixupInfo - 4);
  WriteBuffer(bytes, 4);
  // Goes back to the end, so that whatever is written next does not overwrite the component.
  SetPosition(end);
}

// Reads the header and leaves the stream at the component stream behind it.
// Only the mark and the type are tested; the name is skipped up to its zero
// byte, which is looked for in at most kMaxResourceNameScan bytes.
void TStream::ReadResHeader() {
  std::uint8_t start[3];
  if (Read(start, 3) != 3 || start[0] != kResourceMark || GetLE<std::uint16_t>(start + 1) != kResourceType) {
    throw EInvalidImage(RTLConsts::SInvalidImage);
  }
  SkipResourceName(this);
  std::uint8_t flagsAndSize[6];
  if (Read(flagsAndSize, 6) != 6) throw EInvalidImage(RTLConsts::SInvalidImage);
}

TComponent* TStream::ReadComponentRes(TComponent* instance) {
  ReadResHeader();
  return ReadComponent(instance);
}

void TStream::WriteComponentRes(std::string_view resName, TComponent* instance) {
  std::int64_t fixupInfo;
  WriteResourceHeader(resName, fixupInfo);
  // Flushes its writer before it returns, so the position that FixupResourceHeader takes as the
  // end includes all the data.
  WriteComponent(instance);
  FixupResourceHeader(fixupInfo);
}

TComponent* ReadComponentResFile(std::string_view fileName, TComponent* instance) {
  // Others may read the file meanwhile but not write to it.
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  return file->ReadComponentRes(instance);
}

void WriteComponentResFile(std::string_view fileName, TComponent* instance) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  // The class name serves as the resource name, cut and put in upper case by WriteResourceHeader.
  // Reading skips it, so it has no say in which class is made.
  file->WriteComponentRes(instance->ClassName(), instance);
}

#pragma once
// What every fuzz target shares: a headless process set up once, the input
// as a stream, and the rule that the library's own exceptions for bad input
// are answers, not findings. Only crashes, sanitizer reports, time-outs and
// memory bombs count; any other exception escapes and aborts the run, since
// a reader must not throw what its callers are not told to expect.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "foundation/DIB.h"
#include "platform/host/Host.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/BitmapCodec.h"

namespace qk_fuzz {

// The headless host (no display, the virtual clock) and the bitmap unit,
// which registers TDIB with pictures; they stay for the whole process.
inline void StartUp() {
  static const bool started = [] {
    UseHost("headless");
    InitializeUnits({&DIBUnit});
    return true;
  }();
  (void)started;
}

inline TOwned<TMemoryStream> StreamOf(const std::uint8_t* data, std::size_t size) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  if (size) stream->WriteBuffer(data, std::int32_t(size));
  stream->SetPosition(0);
  return stream;
}

// With QK_FUZZ_STRICT set, the library's exceptions escape as well: the
// seed check runs each target so on its seeds, which must all be read.
inline bool Strict() {
  static const bool strict = std::getenv("QK_FUZZ_STRICT") != nullptr;
  return strict;
}

// Runs one read; the library's exceptions end it quietly.
template <class F>
void Guarded(F&& read) {
  try {
    read();
  } catch (const Exception&) {
    if (Strict()) throw;
  }
}

// Runs one read of the input as a stream.
template <class F>
void ReadFrom(const std::uint8_t* data, std::size_t size, F&& read) {
  Guarded([&] {
    TOwned<TMemoryStream> stream = StreamOf(data, size);
    read(stream.get());
  });
}

// Converts the input with one of the form converters, into memory.
inline void Convert(const std::uint8_t* data, std::size_t size, void (*convert)(TStream*, TStream*)) {
  ReadFrom(data, size, [&](TStream* input) {
    TOwned<TMemoryStream> output = NewOwned<TMemoryStream>();
    convert(input, output.get());
  });
}

// The largest image the bitmap targets read or expand, 256 KiB. A few
// bytes of RLE make a correct image of 256 MiB, whose reading costs
// milliseconds and would slow the search a hundredfold; the readers' size
// limits have tests of their own, and the codec's limit keeps such images
// far below a bomb.
inline constexpr std::int64_t kMaxImageBytes = std::int64_t(1) << 18;

// Whether a bitmap information header that the codec takes, at one of the
// offsets, describes rows of more than kMaxImageBytes. Targets pass such
// inputs over (returning -1, which also keeps them out of the corpus).
inline bool LargeImage(const std::uint8_t* data, std::size_t size, std::initializer_list<std::size_t> offsets) {
  for (std::size_t at : offsets) {
    if (at >= size) continue;
    qk_bitmap::TDIBHeader header;
    try {
      if (qk_bitmap::ReadDIBHeader(qk_bitmap::MemoryReader(data + at, size - at), header) &&
          header.ImageBytes() > kMaxImageBytes) {
        return true;
      }
    } catch (const std::out_of_range&) {
    }
  }
  return false;
}

// Uses the pixels of a loaded bitmap: an RLE image is expanded on first
// use. Images past kMaxImageBytes are left alone.
inline void TouchPixels(TDIB* dib) {
  if (dib->Width() <= 0 || dib->Height() <= 0) return;
  if (std::int64_t(dib->WidthBytes()) * dib->Height() > kMaxImageBytes) return;
  dib->GetPixel(dib->Width() - 1, dib->Height() - 1);
}

// A component stream of one unnamed component of class `className` whose
// only property `propName` is binary data: how a form file hands a graphic
// or a wave its data.
inline TOwned<TMemoryStream> BinaryPropertyStream(std::string_view className, std::string_view propName,
                                                  const std::uint8_t* data, std::size_t size) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  {
    TOwned<TWriter> writer = NewOwned<TWriter>(stream.get());
    writer->WriteSignature();
    writer->WritePrefix({}, 0);
    writer->WriteStr(className);
    writer->WriteStr("");
    writer->WritePropName(propName);
    writer->WriteBinaryData(data, std::int32_t(size));
    writer->WriteListEnd();  // the properties
    writer->WriteListEnd();  // the children
  }
  stream->SetPosition(0);
  return stream;
}

// Reads the input as the binary property `propName` of a new component of
// class C (made without an owner), then hands the component to `use`.
template <class C, class F>
void ReadAsProperty(std::string_view propName, const std::uint8_t* data, std::size_t size, F&& use) {
  Guarded([&] {
    TOwned<TMemoryStream> stream = BinaryPropertyStream(C::StaticClass()->ClassName(), propName, data, size);
    TOwned<C> component = NewOwned<C>(nullptr);
    stream->ReadComponent(component.get());
    use(component.get());
  });
}

}  // namespace qk_fuzz

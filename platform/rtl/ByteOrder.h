#pragma once
// Little-endian integers in byte buffers: the byte order of every file and
// stream format the library reads and writes. One place for it, so that no
// reader does its own shifting or copying.
//
//   std::uint32_t size = GetLE<std::uint32_t>(chunk + 4);
//   PutLE<std::uint16_t>(header, 0x4D42);

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
  requires std::is_integral_v<T>
constexpr T ByteSwap(T value) noexcept {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(value), r = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i, u >>= 8) r = static_cast<U>(r << 8 | (u & 0xFF));
  return static_cast<T>(r);
}

// The value of type T stored little-endian at `bytes` (any alignment).
template <class T>
  requires std::is_integral_v<T>
inline T GetLE(const void* bytes) noexcept {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = ByteSwap(value);
  return value;
}

// Stores `value` little-endian at `bytes` (any alignment).
template <class T>
  requires std::is_integral_v<T>
inline void PutLE(void* bytes, T value) noexcept {
  if constexpr (std::endian::native == std::endian::big) value = ByteSwap(value);
  std::memcpy(bytes, &value, sizeof value);
}

// The address format and the buffer protocol of the records handed out.
//
// An address is a run of elements, each a DPADDRESS header (the data type's
// GUID, the data's size) and then the data; the first element is
// DPAID_TotalSize, whose four bytes hold the whole address's size.
// Addresses come from the program and are read as hostile bytes: every
// header and every size is checked against the end.

#include <cstring>

#include "platform/directx/dplay/DPlayObjects.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/Memory.h"

namespace qk_dplay {

namespace {

constexpr std::size_t kHeaderSize = 20;  // GUID and DWORD, as DPADDRESS
static_assert(sizeof(DPADDRESS) == kHeaderSize);
constexpr std::size_t kTotalElementSize = kHeaderSize + 4;

void PutGuid(std::uint8_t* at, const GUID& guid) {
  PutLE<std::uint32_t>(at, guid.Data1);
  PutLE<std::uint16_t>(at + 4, guid.Data2);
  PutLE<std::uint16_t>(at + 6, guid.Data3);
  std::memcpy(at + 8, guid.Data4, 8);
}

void PutElement(std::vector<std::uint8_t>& out, const GUID& type, const std::uint8_t* data, std::size_t size) {
  std::size_t at = out.size();
  out.resize(at + kHeaderSize + size);
  PutGuid(&out[at], type);
  PutLE<std::uint32_t>(&out[at + 16], std::uint32_t(size));
  if (size) std::memcpy(&out[at + kHeaderSize], data, size);
}

}  // namespace

std::vector<std::uint8_t> GuidBytes(const GUID& guid) {
  std::vector<std::uint8_t> bytes(16);
  PutGuid(bytes.data(), guid);
  return bytes;
}

GUID ReadGuid(const std::uint8_t* bytes) {
  GUID guid;
  guid.Data1 = GetLE<std::uint32_t>(bytes);
  guid.Data2 = GetLE<std::uint16_t>(bytes + 4);
  guid.Data3 = GetLE<std::uint16_t>(bytes + 6);
  std::memcpy(guid.Data4, bytes + 8, 8);
  return guid;
}

std::vector<std::uint8_t> EncodeAddress(const TAddress& address) {
  std::vector<std::uint8_t> out;
  std::uint8_t total[4] = {};
  PutElement(out, DPAID_TotalSize, total, sizeof total);
  for (const TAddressElement& element : address) {
    if (element.Type != DPAID_TotalSize) PutElement(out, element.Type, element.Data.data(), element.Data.size());
  }
  PutLE<std::uint32_t>(&out[kHeaderSize], std::uint32_t(out.size()));
  return out;
}

bool DecodeAddress(const void* data, std::size_t size, TAddress& address) {
  address.clear();
  if (size < kTotalElementSize || AddressTotal(data) != size || IsBadReadPtr(data, size)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t at = kTotalElementSize; at < size;) {
    if (size - at < kHeaderSize) return false;
    std::size_t length = GetLE<std::uint32_t>(bytes + at + 16);
    if (length > size - at - kHeaderSize) return false;
    const std::uint8_t* start = bytes + at + kHeaderSize;
    GUID type = ReadGuid(bytes + at);
    if (type == DPAID_TotalSize) return false;  // only the first
    address.push_back({type, {start, start + length}});
    at += kHeaderSize + length;
  }
  return true;
}

std::size_t AddressTotal(const void* data) {
  if (IsBadReadPtr(data, kTotalElementSize)) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (ReadGuid(bytes) != DPAID_TotalSize || GetLE<std::uint32_t>(bytes + 16) != 4) return 0;
  std::size_t total = GetLE<std::uint32_t>(bytes + kHeaderSize);
  return total >= kTotalElementSize ? total : 0;
}

HRESULT FitBuffer(std::size_t needed, const void* data, DWORD* size) {
  if (!size) return DPERR_INVALIDPARAMS;
  bool fits = data && *size >= needed;
  *size = DWORD(needed);
  return fits ? DP_OK : DPERR_BUFFERTOOSMALL;
}

char* PutText(std::uint8_t*& at, const std::string& text) {
  char* copy = reinterpret_cast<char*>(at);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  at += text.size() + 1;
  return copy;
}

}  // namespace qk_dplay

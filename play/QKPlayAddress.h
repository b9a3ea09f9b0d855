#pragma once
// The elements of a connection's address (inside the unit; its tests read
// them): the service provider, then the modem parts for the modem provider
// or the TCP/IP parts for the TCP/IP provider, each only while its setting
// is enabled and only for the values that are set.

#include <array>
#include <cstdint>

#include "play/QKPlay.h"

struct TQKPlayAddress {
  TQKPlayAddress() = default;
  TQKPlayAddress(const TQKPlayAddress&) = delete;  // the elements point into it
  TQKPlayAddress& operator=(const TQKPlayAddress&) = delete;

  TGUID Provider{};
  std::uint16_t Port = 0;
  std::array<DPCOMPOUNDADDRESSELEMENT, 16> Elements{};
  DWORD Count = 0;
};

// The texts' elements point to the settings' strings, which must outlive them.
void BuildQKPlayAddress(const TGUID& provider, const TQKPlayModemSetting& modem, const TQKPlayTCPIPSetting& tcpip,
                        TQKPlayAddress& address);

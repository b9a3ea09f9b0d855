// The modem provider. This system has no modems: the provider lists two
// virtual ones, which a program may show and choose, and connects nothing
// (no session is listed, opened or joined: DPERR_UNAVAILABLE). The first
// attempt in a process says so on standard error, so that whoever picked a
// modem learns why nothing happens beyond a result code.

#include <cstdio>
#include <mutex>

#include "platform/directx/dplay/DPlayObjects.h"

namespace qk_dplay {

namespace {

constexpr const char* kModems[] = {"Vantrel Virtual Modem 1", "Vantrel Virtual Modem 2"};

HRESULT Unavailable() {
  static std::once_flag told;
  std::call_once(told, [] { std::fputs("the modem provider connects nothing on this system\n", stderr); });
  return DPERR_UNAVAILABLE;
}

class TModemProvider final : public TProvider {
public:
  void GetCaps(DPCAPS& caps) const override {
    caps.dwFlags = DPCAPS_GUARANTEEDSUPPORTED;
    caps.dwMaxBufferSize = 0xFFFF;
    caps.dwHundredBaud = 576;
  }
  HRESULT EnumSessions(const GUID&, DWORD, std::vector<TSessionRecord>&) override { return Unavailable(); }
  HRESULT Open(const TSessionRecord&, DWORD, TSessionEvents*, TSessionRecord&, std::vector<TPlayerRecord>&) override {
    return Unavailable();
  }
  HRESULT CreatePlayer(const std::string&, DPID&) override { return DPERR_UNAVAILABLE; }
  HRESULT DestroyPlayer(DPID) override { return DPERR_UNAVAILABLE; }
  HRESULT Send(DPID, DPID, DWORD, const void*, DWORD) override { return DPERR_UNAVAILABLE; }
  void Close() override {}

  // The service provider, then each modem's name with its zero.
  HRESULT PlayerAddress(DPID id, TAddress& address) override {
    if (id != 0) return DPERR_INVALIDPLAYER;
    address = {{DPAID_ServiceProvider, GuidBytes(DPSPGUID_MODEM)}};
    for (const char* modem : kModems) {
      const auto* text = reinterpret_cast<const std::uint8_t*>(modem);
      address.push_back({DPAID_Modem, {text, text + std::char_traits<char>::length(modem) + 1}});
    }
    return DP_OK;
  }
};

}  // namespace

HRESULT MakeModemProvider(const TAddress&, std::unique_ptr<TProvider>& provider) {
  provider = std::make_unique<TModemProvider>();
  return DP_OK;
}

}  // namespace qk_dplay

#include "platform/host/Host.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/host/sdl2/Sdl2Host.h"
#include "platform/rtl/Exceptions.h"

namespace {

std::unique_ptr<THost> Current;
std::uint64_t Generation = 0;

std::string DefaultHost() {
  if (const char* setting = std::getenv("QK_HOST"); setting && *setting) return setting;
  bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  return display ? "sdl2" : "headless";
}

// The host leaves the clock alone: programs run on real time whatever the
// host, and only a test switches the virtual clock on.
std::unique_ptr<THost> MakeHost(std::string_view name) {
  if (name == "headless") return std::make_unique<THeadlessHost>();
  if (name == "sdl2") return MakeSdl2Host();
  throw Exception("Unknown host '" + std::string(name) + "' (QK_HOST: headless or sdl2)");
}

}  // namespace

THost& Host() {
  if (!Current) {
    Current = MakeHost(DefaultHost());
    ++Generation;
  }
  return *Current;
}

void UseHost(std::string_view name) {
  Current.reset();
  Current = MakeHost(name);
  ++Generation;
}

std::uint64_t HostGeneration() noexcept { return Generation; }

THeadlessHost& HeadlessHost() {
  if (auto* headless = dynamic_cast<THeadlessHost*>(Current.get())) return *headless;
  UseHost("headless");
  return static_cast<THeadlessHost&>(*Current);
}

#include "platform/host/Host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/host/sdl2/Sdl2Host.h"
#include "platform/rtl/Exceptions.h"

namespace {

std::unique_ptr<THost> Current;
std::uint64_t Generation = 0;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The host QK_HOST names; without it sdl2 where a display is and headless
// where none is, which is said once: a program without windows would
// otherwise seem to hang.
std::string DefaultHost() {
  if (IsSet("QK_HOST")) return std::getenv("QK_HOST");
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return "sdl2";
  std::fputs("No display (DISPLAY and WAYLAND_DISPLAY are not set): running headless, without windows. "
             "QK_HOST=headless runs so without this notice.\n",
             stderr);
  return "headless";
}

// The host leaves the clock alone: programs run on real time whatever the
// host, and only a test switches the virtual clock on.
std::unique_ptr<THost> MakeHost(std::string_view name) {
  if (name == "headless") return std::make_unique<THeadlessHost>();
  if (name == "sdl2") return MakeSdl2Host();
  throw Exception("Unknown host '" + std::string(name) + "' (QK_HOST: headless or sdl2)");
}

// A program's host, made when the window system first needs it, deep inside
// a call that cannot go on without one: a host that cannot start ends the
// program with the reason and the way to run without a display.
std::unique_ptr<THost> StartHost() {
  std::string reason;
  try {
    return MakeHost(DefaultHost());
  } catch (const std::exception& e) {
    reason = e.what();
  }
  std::fprintf(stderr, "%s\nQK_HOST=headless runs the program without a display.\n", reason.c_str());
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

// A bijective 64-bit mix (the finaliser of splitmix64).
std::uint64_t Mix(std::uint64_t x) noexcept {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

TGUID JoystickInstanceGuid(const TGUID& product, int index) {
  std::uint64_t half[2];
  std::memcpy(half, &product, sizeof half);
  // Each half depends on the whole product GUID and the index.
  std::uint64_t low = Mix(half[0] ^ Mix(half[1] + std::uint64_t(index) * 0x9E3779B97F4A7C15ull));
  std::uint64_t high = Mix(half[1] ^ Mix(low + std::uint64_t(index)));
  std::uint64_t mixed[2] = {low, high};
  TGUID guid;
  std::memcpy(&guid, mixed, sizeof guid);
  // Marked as a GUID of its own kind (version 8, the standard variant).
  guid.Data3 = WORD((guid.Data3 & 0x0FFF) | 0x8000);
  guid.Data4[0] = BYTE((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

int FreeJoystickIndex(const std::vector<THostJoystickInfo>& attached, const TGUID& product) {
  for (int index = 0;; ++index) {
    TGUID guid = JoystickInstanceGuid(product, index);
    auto holds = [&](const THostJoystickInfo& info) { return info.Instance == guid; };
    if (std::none_of(attached.begin(), attached.end(), holds)) return index;
  }
}

THost& Host() {
  if (!Current) {
    Current = StartHost();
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

#include "platform/host/Host.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace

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

// How a program's host starts: the host is chosen on first use, from QK_HOST
// or from whether a display is present. Each case runs in a new process (a
// death test), where no host was made yet.
#include "platform/host/Host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/host/headless/HeadlessHost.h"

namespace {

// Sets (or, for nil, unsets) the variables that choose the host.
void Environment(const char* host, const char* display) {
  host ? setenv("QK_HOST", host, 1) : unsetenv("QK_HOST");
  display ? setenv("DISPLAY", display, 1) : unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  // Without it SDL's Wayland driver says so on standard error, as in many
  // containers and services.
  unsetenv("XDG_RUNTIME_DIR");
}

class HostStart : public ::testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The host's own message is all the program says: no driver of SDL's
// speaks first.
TEST_F(HostStart, AHostThatCannotStartEndsTheProgramWithTheReasonAndTheHint) {
  struct {
    const char* Host;
    const char* Display;
    const char* Reason;
  } cases[] = {
      {"sdl", ":0", "Unknown host 'sdl' \\(QK_HOST: headless or sdl2\\)"},  // misspelt
      {"sdl2", nullptr, "The SDL2 host cannot start: no display \\(DISPLAY and WAYLAND_DISPLAY are not set\\)"},
      {"sdl2", ":9876", "The SDL2 host cannot start: "},                     // a display that is not there
      {nullptr, ":9876", "The SDL2 host cannot start: "},                    // the default for a display
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Host ? c.Host : "(unset)") + " on " + (c.Display ? c.Display : "no display"));
    EXPECT_EXIT(
        {
          Environment(c.Host, c.Display);
          Host();
        },
        ::testing::ExitedWithCode(1), "^" + std::string(c.Reason) + "[^\n]*\nQK_HOST=headless runs the program without a display\\.\n$");
  }
}

TEST_F(HostStart, WithoutADisplayTheProgramRunsHeadlessAndSaysSoOnce) {
  EXPECT_EXIT(
      {
        Environment(nullptr, nullptr);
        bool headless = dynamic_cast<THeadlessHost*>(&Host()) != nullptr;
        Host();
        std::fflush(nullptr);
        std::_Exit(headless ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^No display \\(DISPLAY and WAYLAND_DISPLAY are not set\\): running headless[^\n]*\n$");
}

TEST_F(HostStart, ChosenHeadlessTheProgramSaysNothing) {
  EXPECT_EXIT(
      {
        Environment("headless", nullptr);
        bool headless = dynamic_cast<THeadlessHost*>(&Host()) != nullptr;
        std::fflush(nullptr);
        std::_Exit(headless ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace

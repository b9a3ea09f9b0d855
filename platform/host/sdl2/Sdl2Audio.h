#pragma once
// The SDL2 host's audio: real output and capture devices. SDL's audio
// starts when first used; each device runs its callback on SDL's audio
// thread, and SDL's device lock makes pausing and closing wait for a
// callback that is running.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"

class TSdl2Audio {
public:
  TSdl2Audio() = default;
  TSdl2Audio(const TSdl2Audio&) = delete;
  TSdl2Audio& operator=(const TSdl2Audio&) = delete;
  ~TSdl2Audio() { CloseAll(); }

  std::vector<std::string> Devices(bool capture);
  // Output takes the rate the device offers; capture gets exactly `wanted`
  // (SDL converts). 0 when SDL cannot open it.
  THostAudioDevice Open(std::string_view name, bool capture, const THostAudioFormat& wanted,
                        THostAudioFormat& obtained, THostAudioPull pull, THostAudioPush push);
  void Pause(THostAudioDevice device, bool paused);
  void Close(THostAudioDevice device);
  // Closes every device and stops SDL's audio; before SDL_Quit.
  void CloseAll();

  // What SDL's callback reaches through its user data.
  struct TCallbacks {
    THostAudioPull Pull;
    THostAudioPush Push;
    std::uint8_t Silence = 0;  // the byte of silence in the device's format
    bool Failed = false;       // a call raised, which was said
  };

private:
  bool Start();

  std::map<THostAudioDevice, std::unique_ptr<TCallbacks>> FDevices;  // by SDL's device id
  bool FStarted = false;
};

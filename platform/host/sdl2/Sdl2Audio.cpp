#include "platform/host/sdl2/Sdl2Audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// SDL's audio thread: fills an output's stream or hands over a capture's.
// An exception cannot pass through SDL's C code: the device plays silence
// for that stretch and the reason is said once.
void SDLCALL Callback(void* userdata, Uint8* stream, int len) noexcept {
  auto* callbacks = static_cast<TSdl2Audio::TCallbacks*>(userdata);
  try {
    if (callbacks->Pull) {
      callbacks->Pull(stream, std::size_t(len));
    } else {
      callbacks->Push(stream, std::size_t(len));
    }
    return;
  } catch (const std::exception& e) {
    if (!callbacks->Failed) std::fprintf(stderr, "The SDL2 host's sound callback failed: %s\n", e.what());
  } catch (...) {
    if (!callbacks->Failed) std::fputs("The SDL2 host's sound callback failed\n", stderr);
  }
  callbacks->Failed = true;
  if (callbacks->Pull) std::memset(stream, callbacks->Silence, std::size_t(len));
}

}  // namespace

bool TSdl2Audio::Start() {
  if (!FStarted) FStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return FStarted;
}

std::vector<std::string> TSdl2Audio::Devices(bool capture) {
  std::vector<std::string> names;
  if (!Start()) return names;
  int count = SDL_GetNumAudioDevices(capture);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, capture)) names.push_back(name);
  }
  // SDL's order need not start with the default device; move it to the front.
  char* preferred = nullptr;
  SDL_AudioSpec spec;
  if (SDL_GetDefaultAudioInfo(&preferred, &spec, capture) == 0 && preferred) {
    std::string name = preferred;
    SDL_free(preferred);
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) std::rotate(names.begin(), it, it + 1);
  }
  return names;
}

THostAudioDevice TSdl2Audio::Open(std::string_view name, bool capture, const THostAudioFormat& wanted,
                                  THostAudioFormat& obtained, THostAudioPull pull, THostAudioPush push) {
  if (!wanted.Valid() || (capture ? !push : !pull) || !Start()) return 0;
  auto callbacks = std::make_unique<TCallbacks>();
  if (capture) {
    callbacks->Push = std::move(push);
  } else {
    callbacks->Pull = std::move(pull);
  }
  callbacks->Silence = wanted.Bits == 8 ? 0x80 : 0;
  SDL_AudioSpec want{};
  want.freq = int(wanted.SampleRate);
  want.format = wanted.Bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = Uint8(wanted.Channels);
  // About 20 ms a callback, a power of two as some drivers want.
  Uint16 samples = 256;
  while (samples < wanted.SampleRate / 50) samples = Uint16(samples * 2);
  want.samples = samples;
  want.callback = Callback;
  want.userdata = callbacks.get();
  SDL_AudioSpec have{};
  std::string device(name);
  // SDL converts every other difference; output may play at the device's own rate.
  int allowed = capture ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), capture, &want, &have, allowed);
  if (id == 0) return 0;
  obtained = wanted;
  obtained.SampleRate = std::uint32_t(have.freq);
  FDevices[id] = std::move(callbacks);
  return id;
}

void TSdl2Audio::Pause(THostAudioDevice device, bool paused) {
  if (FDevices.count(device)) SDL_PauseAudioDevice(device, paused);
}

void TSdl2Audio::Close(THostAudioDevice device) {
  auto it = FDevices.find(device);
  if (it == FDevices.end()) return;
  SDL_CloseAudioDevice(device);  // waits for a running callback
  FDevices.erase(it);
}

void TSdl2Audio::CloseAll() {
  for (auto& [id, callbacks] : FDevices) SDL_CloseAudioDevice(id);
  FDevices.clear();
  if (FStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  FStarted = false;
}

#pragma once
// The wave list: named waves that play through DirectSound once a sound
// component is up, and the file that stores them.
//
// Each item keeps a wave and, while its collection is initialised, a master
// buffer loaded from it; Play sounds the master through duplicated voices,
// so one effect can sound several times at once, up to MaxPlayingCount
// voices (0: no limit), the oldest voice being taken over when all play.
//
//   list = New<TQKWaveList>(form);
//   list->SetQKSound(sound);             // follows the sound component
//   list->Items()->LoadFromFile("effects.qkw");
//   list->Items()->Find("Shot")->Play(false);

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/QKClass.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Components.h"
#include "sound/QKSounds.h"

class TStream;
class TWave;
class TWaveCollection;

QK_EXCEPTION(EWaveCollectionError, Exception);

class TWaveCollectionItem : public THashCollectionItem {
  QK_CLASS(TWaveCollectionItem, THashCollectionItem)
  QK_PUBLISHED
public:
  explicit TWaveCollectionItem(TCollection* collection);

  // Another wave item: finalises this one, copies its settings and wave,
  // and restores again when this one was initialised.
  void Assign(TPersistent* source) override;

  // Nothing unless initialised. A looped item restarts its master buffer;
  // otherwise a free voice plays once (with `wait`, until it has finished).
  void Play(bool wait);
  void Stop();
  // Makes and loads the master buffer when there is none or it was lost,
  // hands it the frequency, pan and volume, and frees the lost voices.
  void Restore();

  bool Initialized() const noexcept { return FInitialized; }
  TWaveCollection* WaveCollection() const;

  std::int32_t Frequency() const noexcept { return FFrequency; }
  void SetFrequency(std::int32_t value);
  std::int32_t Pan() const noexcept { return FPan; }
  void SetPan(std::int32_t value);
  std::int32_t Volume() const noexcept { return FVolume; }
  void SetVolume(std::int32_t value);
  bool Looped() const noexcept { return FLooped; }
  void SetLooped(bool value);
  std::int32_t MaxPlayingCount() const noexcept { return FMaxPlayingCount; }
  // Below 0 counts as 0; a change frees the voices.
  void SetMaxPlayingCount(std::int32_t value);
  TWave* Wave() const noexcept { return FWave.get(); }
  // Copies the wave; the buffers of the old one are let go.
  void SetWave(TWave* value);

  // The master buffer, loaded on first use; nil for an empty wave or while
  // not initialised.
  TDirectSoundBuffer* Buffer();
  std::int32_t VoiceCount() const noexcept { return std::int32_t(FVoices.size()); }
  TDirectSoundBuffer* Voice(std::int32_t index) const { return FVoices.at(std::size_t(index)); }

protected:
  ~TWaveCollectionItem() override;

private:
  friend class TWaveCollection;
  void Initialize();
  void Finalize();
  void FreeVoices();
  void FreeLostVoices();
  bool HasVoice(TDirectSoundBuffer* voice) const;
  bool NeedsLoading();
  void LoadBuffer();
  TDirectSoundBuffer* ChooseVoice();
  TDirectSoundBuffer* NewVoice();
  void PlayVoice(TDirectSoundBuffer* voice, bool wait);
  void BufferDetached(TDirectSoundBuffer* buffer);
  TDirectSound* DSound() const;

  TDirectSoundBuffer* FBuffer = nullptr;
  std::vector<TDirectSoundBuffer*> FVoices;
  std::int32_t FFrequency = 0;
  bool FInitialized = false;
  bool FLooped = false;
  std::int32_t FMaxPlayingCount = 0;
  std::int32_t FPan = 0;
  std::int32_t FVolume = 0;
  TOwned<TWave> FWave;
};

class TWaveCollection : public THashCollection {
  QK_CLASS(TWaveCollection, THashCollection)
public:
  explicit TWaveCollection(TPersistent* owner);

  TWaveCollectionItem* Items(std::int32_t index) const {
    return static_cast<TWaveCollectionItem*>(THashCollection::Items(index));
  }
  // The item of that name, without regard to case; EWaveCollectionError
  // "Wave '%s' not found" when there is none.
  TWaveCollectionItem* Find(std::string_view name) const;

  // Finalises, then follows `sound`; buffers are made on first use.
  void Initialize(TCustomQKSound* sound);
  void Finalize();
  void Restore();
  // Set and that sound component initialised.
  bool Initialized() const noexcept { return FQKSound && FQKSound->Initialized(); }
  TCustomQKSound* QKSound() const noexcept { return FQKSound; }

  // The wave-list file: a component resource of a carrier whose List is
  // this collection. Loading replaces every item.
  void LoadFromFile(std::string_view fileName);
  void LoadFromStream(TStream* stream);
  void SaveToFile(std::string_view fileName);
  void SaveToStream(TStream* stream);

protected:
  ~TWaveCollection() override = default;
  TPersistent* GetOwner() override { return FOwner; }

private:
  TCustomQKSound* FQKSound = nullptr;
  TPersistent* FOwner;
};

// What a wave-list file stores: a component whose one property is the list.
class TWaveCollectionComponent : public TComponent {
  QK_CLASS(TWaveCollectionComponent, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  TWaveCollection* List() const noexcept { return FList; }
  void SetList(TWaveCollection* value) noexcept { FList = value; }

protected:
  ~TWaveCollectionComponent() override = default;

private:
  TWaveCollection* FList = nullptr;
};

// A form's wave list: one collection that follows a sound component.
class TCustomQKWaveList : public TComponent {
  QK_CLASS(TCustomQKWaveList, TComponent)
public:
  explicit TCustomQKWaveList(TComponent* owner);

  TCustomQKSound* QKSound() const noexcept { return FQKSound; }
  // Leaves the old sound component and registers with the new one, which
  // brings the list up at once when it is initialised.
  void SetQKSound(TCustomQKSound* value);
  TWaveCollection* Items() const noexcept { return FItems.get(); }
  // Copies the items of `value`.
  void SetItems(TWaveCollection* value);

protected:
  ~TCustomQKWaveList() override = default;
  void Destroy() override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  void SoundNotify(TCustomQKSound* sender, TQKSoundNotifyType notifyType);

  TCustomQKSound* FQKSound = nullptr;
  TOwned<TWaveCollection> FItems;
};

// The wave list as form files store it.
class TQKWaveList : public TCustomQKWaveList {
  QK_CLASS(TQKWaveList, TCustomQKWaveList)
  QK_PUBLISHED
public:
  using TCustomQKWaveList::TCustomQKWaveList;

protected:
  ~TQKWaveList() override = default;
};

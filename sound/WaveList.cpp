/*
 * Keeps named waves ready to play: a sound component's notifications run through the list
 * component to its collection and on to each item, which turns its wave into DirectSound buffers.
 * Initialising an item just sets a flag; the master buffer is made later, by a restore or by the
 * first call that asks for it. One-shot plays run on duplicates of that master, looped plays on
 * the master itself. Items hold raw buffer pointers, and these exist only while the item is
 * initialised, so finalising must come before the flag, the wave or the sound component changes.
 * Saving and loading pass the collection through a temporary carrier component.
 */
#include "sound/WaveList.h"

#include <algorithm>

#include "foundation/QKConsts.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Synch.h"
#include "sound/Wave.h"

namespace {

constexpr std::string_view kWaveListResource = "VantrelWaveCollection";

[[noreturn]] void BufferNotMade() { throw EDirectSoundBufferError(SNotMade, {"IDirectSoundBuffer"}); }

// DirectSound sets this flag when a buffer's memory has been taken away; its samples must then be
// written again before it can sound.
bool IsLost(TDirectSoundBuffer* buffer) { return (buffer->Status() & DSBSTATUS_BUFFERLOST) != 0; }

}  // namespace

// TWaveCollectionItem

TWaveCollectionItem::TWaveCollectionItem(TCollection* collection)
    : inherited(collection), FWave(NewOwned<TWave>()) {}

// The buffers are raw pointers that no member destructor would free. Finalize may skip an
// uninitialised item, since such an item holds none.
TWaveCollectionItem::~TWaveCollectionItem() { Finalize(); }

TWaveCollection* TWaveCollectionItem::WaveCollection() const { return static_cast<TWaveCollection*>(Collection()); }

// Raises rather than returning nil when the item has no collection, the collection follows no
// sound component, or that component has no DirectSound object yet.
TDirectSound* TWaveCollectionItem::DSound() const {
  TWaveCollection* collection = WaveCollection();
  TDirectSound* sound = collection && collection->QKSound() ? collection->QKSound()->DSound() : nullptr;
  if (!sound) throw EDirectSoundError(SNotMade, {"IDirectSound"});
  return sound;
}

void TWaveCollectionItem::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TWaveCollectionItem*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  // Finalize clears the flag, so it is saved first. The settings then go straight to the fields,
  // because the setters would ask for a buffer in the middle of the copy; Restore applies them
  // together.
  const bool wasInitialized = FInitialized;
  Finalize();
  FLooped = other->FLooped;
  SetName(other->Name());
  FMaxPlayingCount = other->FMaxPlayingCount;
  FFrequency = other->FFrequency;
  FPan = other->FPan;
  FVolume = other->FVolume;
  FWave->Assign(other->FWave.get());
  if (wasInitialized) Restore();
}

void TWaveCollectionItem::Initialize() {
  Finalize();
  TWaveCollection* collection = WaveCollection();
  FInitialized = collection && collection->Initialized();
}

void TWaveCollectionItem::Finalize() {
  if (!FInitialized) return;
  // The flag falls first, so a call to Buffer during the teardown cannot load a new master.
  FInitialized = false;
  FreeVoices();
  FreeAndNil(FBuffer);
}

void TWaveCollectionItem::FreeVoices() {
  while (!FVoices.empty()) {
    TDirectSoundBuffer* voice = FVoices.back();
    // The pointer leaves the list before the object is freed, so HasVoice and BufferDetached
    // cannot meet a dead voice.
    FVoices.pop_back();
    Free(voice);
  }
}

// A lost voice shares the lost samples of the master it was duplicated
// from; Play duplicates a new one from the reloaded master.
void TWaveCollectionItem::FreeLostVoices() {
  // Walking backwards lets an erase shift just the voices already checked. With three voices i
  // takes 2, 1, 0, and the test before the decrement ends the loop without wrapping the unsigned
  // index.
  for (std::size_t i = FVoices.size(); i-- > 0;) {
    TDirectSoundBuffer* voice = FVoices[i];
    if (TDirectSoundBuffer::IDSBuffer(voice) && !IsLost(voice)) continue;
    FVoices.erase(FVoices.begin() + std::ptrdiff_t(i));
    Free(voice);
  }
}

bool TWaveCollectionItem::HasVoice(TDirectSoundBuffer* voice) const {
  return std::find(FVoices.begin(), FVoices.end(), voice) != FVoices.end();
}

// The DirectSound object is going before the item: its buffers go with it.
void TWaveCollectionItem::BufferDetached(TDirectSoundBuffer* buffer) {
  // Master and voices share this handler. The item stays initialised after losing its master, so
  // the next Buffer call loads another.
  if (buffer == FBuffer) {
    FreeAndNil(FBuffer);
    return;
  }
  auto it = std::find(FVoices.begin(), FVoices.end(), buffer);
  if (it == FVoices.end()) return;
  FVoices.erase(it);
  Free(buffer);
}

bool TWaveCollectionItem::NeedsLoading() {
  // The order matters: the status is asked only of a buffer that exists and has a DirectSound
  // interface.
  return !FBuffer || !TDirectSoundBuffer::IDSBuffer(FBuffer) || IsLost(FBuffer);
}

// Loading makes a new DirectSound buffer of the wave's size and format.
void TWaveCollectionItem::LoadBuffer() {
  if (!FBuffer) {
    // The object is made once and kept across reloads, so the handler needs setting only here.
    FBuffer = New<TDirectSoundBuffer>(DSound());
    FBuffer->OnDetach = Method<&TWaveCollectionItem::BufferDetached>(this);
  }
  FBuffer->LoadFromWave(FWave.get());
}

void TWaveCollectionItem::Restore() {
  if (FWave->Size() == 0) return;
  if (!FInitialized) {
    Initialize();
    if (!FInitialized) return;
  }
  // A master that survived keeps its samples; only a lost one is reloaded.
  if (NeedsLoading()) LoadBuffer();
  // Sent on each restore, because a newly loaded buffer does not know the item's settings.
  FBuffer->SetFrequency(DWORD(FFrequency));
  FBuffer->SetPan(FPan);
  FBuffer->SetVolume(FVolume);
  FreeLostVoices();
}

TDirectSoundBuffer* TWaveCollectionItem::Buffer() {
  // Restore runs only when there is no master at all; one that exists but was lost is returned as
  // it is.
  if (FInitialized && !FBuffer) Restore();
  return FBuffer;
}

// An empty wave has no master buffer to take the call.
namespace {
TDirectSoundBuffer* Required(TDirectSoundBuffer* buffer) {
  if (!buffer) BufferNotMade();
  return buffer;
}
}  // namespace

void TWaveCollectionItem::Stop() {
  if (!FInitialized) return;
  Required(Buffer())->Stop();
  for (TDirectSoundBuffer* voice : FVoices) voice->Stop();
}

void TWaveCollectionItem::SetFrequency(std::int32_t value) {
  // Stored before Buffer is called, since that call may run Restore, which reads the field. Voices
  // already sounding keep their old frequency until PlayVoice next starts them; pan and volume
  // work the same way.
  FFrequency = value;
  if (FInitialized) Required(Buffer())->SetFrequency(DWORD(value));
}

void TWaveCollectionItem::SetPan(std::int32_t value) {
  FPan = value;
  if (FInitialized) Required(Buffer())->SetPan(value);
}

void TWaveCollectionItem::SetVolume(std::int32_t value) {
  FVolume = value;
  if (FInitialized) Required(Buffer())->SetVolume(value);
}

void TWaveCollectionItem::SetLooped(bool value) {
  if (value == FLooped) return;
  // Stopped before the switch, because looped sound runs on the master and one-shot sound on the
  // voices.
  Stop();
  FLooped = value;
}

void TWaveCollectionItem::SetMaxPlayingCount(std::int32_t value) {
  // A value of -3 becomes 0, which means no limit.
  value = std::max(value, 0);
  if (value == FMaxPlayingCount) return;
  FMaxPlayingCount = value;
  // Cuts off voices that are still sounding; later plays duplicate new ones under the new limit.
  if (FInitialized) FreeVoices();
}

// The buffers hold the old wave's samples: they are made again on demand.
void TWaveCollectionItem::SetWave(TWave* value) {
  FWave->Assign(value);
  if (FInitialized) Initialize();
}

void TWaveCollectionItem::Play(bool wait) {
  if (!FInitialized) return;
  if (FLooped) {
    TDirectSoundBuffer* buffer = Required(Buffer());
    buffer->Stop();
    // Stopping a DirectSound buffer leaves its play position where it was, so a restart needs the
    // rewind.
    buffer->SetPosition(0);
    buffer->Play(true);
    return;
  }
  if (TDirectSoundBuffer* voice = ChooseVoice()) PlayVoice(voice, wait);
}

// The first idle voice; else a new one while the limit allows; else the
// voice taken over longest ago, which moves to the end.
TDirectSoundBuffer* TWaveCollectionItem::ChooseVoice() {
  for (TDirectSoundBuffer* voice : FVoices) {
    if (!voice->Playing()) return voice;
  }
  if (FMaxPlayingCount == 0 || VoiceCount() < FMaxPlayingCount) return NewVoice();
  // The list cannot be empty here: the limit is at least 1 and the count has reached it. With a
  // limit of 2 and voices A and B both playing, the third Play takes A and leaves the order B, A;
  // the fourth takes B.
  TDirectSoundBuffer* voice = FVoices.front();
  FVoices.erase(FVoices.begin());
  FVoices.push_back(voice);
  return voice;
}

// A duplicate of the master; nil without a master (an empty wave). A
// duplicate that DirectSound refused is not kept.
TDirectSoundBuffer* TWaveCollectionItem::NewVoice() {
  TDirectSoundBuffer* master = Buffer();
  if (!master) return nullptr;
  TDirectSoundBuffer* voice = New<TDirectSoundBuffer>(DSound());
  // The voice joins the list only once it is complete, so a failure has just this one object to
  // free.
  try {
    voice->Assign(master);
    if (!TDirectSoundBuffer::IDSBuffer(voice)) BufferNotMade();
  } catch (...) {
    Free(voice);
    throw;
  }
  voice->OnDetach = Method<&TWaveCollectionItem::BufferDetached>(this);
  FVoices.push_back(voice);
  return voice;
}

// Settings are sent at each start because the setters reach only the master. Waiting blocks the
// calling thread, polling every 10 ms, and checks that the voice is still listed before touching
// it.
void TWaveCollectionItem::PlayVoice(TDirectSoundBuffer* voice, bool wait) {
  voice->Stop();
  voice->SetPosition(0);
  voice->SetFrequency(DWORD(FFrequency));
  voice->SetPan(FPan);
  voice->SetVolume(FVolume);
  voice->Play(false);
  // A lost voice's Play runs the restore, which frees that voice.
  if (!wait) return;
  while (HasVoice(voice) && voice->Playing()) Sleep(10);
}

const TPublished& TWaveCollectionItem::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TWaveCollectionItem::Looped, &TWaveCollectionItem::SetLooped>("Looped"),
      Prop<&TWaveCollectionItem::MaxPlayingCount, &TWaveCollectionItem::SetMaxPlayingCount>("MaxPlayingCount"),
      Prop<&TWaveCollectionItem::Wave, &TWaveCollectionItem::SetWave>("Wave"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TWaveCollection

TWaveCollection::TWaveCollection(TPersistent* owner)
    : inherited(ClassOf<TWaveCollectionItem>()), FOwner(owner) {}

TWaveCollectionItem* TWaveCollection::Find(std::string_view name) const {
  const std::int32_t index = IndexOf(name);
  if (index < 0) throw EWaveCollectionError(SWaveNotFound, {std::string(name)});
  return Items(index);
}

void TWaveCollection::Initialize(TCustomQKSound* sound) {
  Finalize();
  // Must be set before the loop, since each item asks the collection whether it is initialised.
  FQKSound = sound;
  for (std::int32_t i = 0; i < Count(); ++i) Items(i)->Initialize();
}

void TWaveCollection::Finalize() {
  // Items release their buffers while the collection still points at the sound component.
  for (std::int32_t i = 0; i < Count(); ++i) Items(i)->Finalize();
  FQKSound = nullptr;
}

void TWaveCollection::Restore() {
  for (std::int32_t i = 0; i < Count(); ++i) Items(i)->Restore();
}

void TWaveCollection::LoadFromFile(std::string_view fileName) {
  LoadComponentResourceFile(fileName, "a wave-list file", [this](TStream* stream) { LoadFromStream(stream); });
}

void TWaveCollection::SaveToFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(file.get());
}

void TWaveCollection::LoadFromStream(TStream* stream) {
  // The old items go before anything is read, so a failed load does not bring them back.
  Clear();
  TOwned<TWaveCollectionComponent> carrier = NewOwned<TWaveCollectionComponent>(nullptr);
  // The carrier merely points at this collection, so reading its List property fills this object,
  // and freeing the carrier leaves the list alone.
  carrier->SetList(this);
  stream->ReadComponentRes(carrier.get());
  if (Initialized()) {
    // Items just read start uninitialised. FQKSound is passed by value, so it survives the
    // Finalize inside Initialize that sets the field to nil. Restore then loads the masters now
    // instead of at first play.
    Initialize(FQKSound);
    Restore();
  }
}

void TWaveCollection::SaveToStream(TStream* stream) {
  TOwned<TWaveCollectionComponent> carrier = NewOwned<TWaveCollectionComponent>(nullptr);
  carrier->SetList(this);
  stream->WriteComponentRes(kWaveListResource, carrier.get());
}

// TWaveCollectionComponent

const TPublished& TWaveCollectionComponent::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TWaveCollectionComponent::List, &TWaveCollectionComponent::SetList>("List"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TCustomQKWaveList

TCustomQKWaveList::TCustomQKWaveList(TComponent* owner)
    : inherited(owner), FItems(NewOwned<TWaveCollection>(this)) {}

void TCustomQKWaveList::Destroy() {
  // Unregisters while the object is still whole, so the sound component keeps no handler into a
  // freed list.
  SetQKSound(nullptr);
  inherited::Destroy();
}

void TCustomQKWaveList::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FQKSound) SetQKSound(nullptr);
}

// Setting the same component again registers anew, which replays its state.
void TCustomQKWaveList::SetQKSound(TCustomQKSound* value) {
  if (FQKSound) FQKSound->UnRegisterNotifyEvent(Method<&TCustomQKWaveList::SoundNotify>(this));
  // Assigned before registering, because SoundNotify can run inside that call.
  FQKSound = value;
  if (FQKSound) FQKSound->RegisterNotifyEvent(Method<&TCustomQKWaveList::SoundNotify>(this));
}

void TCustomQKWaveList::SetItems(TWaveCollection* value) { FItems->Assign(value); }

void TCustomQKWaveList::SoundNotify(TCustomQKSound* sender, TQKSoundNotifyType notifyType) {
  switch (notifyType) {
    case dsntDestroying:
      SetQKSound(nullptr);
      break;
    case dsntInitialize:
      // Marks the items ready without loading samples; the restore notification is what loads them
      // ahead of use.
      FItems->Initialize(sender);
      break;
    case dsntFinalize:
      FItems->Finalize();
      break;
    case dsntRestore:
      FItems->Restore();
      break;
    case dsntInitializing:
      break;
  }
}

const TPublished& TQKWaveList::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKWaveList::QKSound, &TQKWaveList::SetQKSound>("QKSound"),
      Prop<&TQKWaveList::Items, &TQKWaveList::SetItems>("Items"),
  };
  static constexpr TPublished published{properties};
  return published;
}

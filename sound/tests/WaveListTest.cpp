// The wave list on a form with a sound component, over the DirectSound
// stand-in on the headless host and the virtual clock; its file and its
// form-file text.

#include "sound/WaveList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/Host.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"

namespace wave_list_test {

using TBytes = std::vector<std::uint8_t>;

// 8-bit mono at 22050 Hz: 22050 bytes a second; byte i is `first` + i % 50.
TOwned<TWave> ToneWave(std::int32_t size, std::uint8_t first = 150) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(22050, 8, 1);
  wave->SetSize(size);
  auto* bytes = static_cast<std::uint8_t*>(wave->Data());
  // The pattern stays inside a byte for the starts used here: 150 gives 150 to 199 and 200 gives
  // 200 to 249. A start above 206 would wrap past 255.
  for (std::int32_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(first + i % 50);
  return wave;
}

// Copies Size() bytes, so a wave without samples compares equal to an empty vector.
TBytes WaveBytes(TWave* wave) {
  const auto* data = static_cast<const std::uint8_t*>(wave->Data());
  return TBytes(data, data + wave->Size());
}

// The whole buffer's samples, read through the wrapper's lock.
TBytes BufferBytes(TDirectSoundBuffer* buffer) {
  void *a = nullptr, *b = nullptr;
  DWORD na = 0, nb = 0;
  // A lock from offset 0 over the full size cannot cross the buffer's end, so the first region
  // holds everything and the second is ignored. The check is an EXPECT because ASSERT cannot
  // return from a function that gives a value.
  EXPECT_TRUE(buffer->Lock(0, DWORD(buffer->Size()), a, na, b, nb));
  TBytes bytes(static_cast<std::uint8_t*>(a), static_cast<std::uint8_t*>(a) + na);
  buffer->UnLock();
  return bytes;
}

// Overwrites one byte in the buffer and leaves the wave alone, so that a later reload from the
// wave can be told from an untouched buffer. 0x11 is 17, which is outside the 60 to 109 of the
// wave it is used on.
void MarkFirstSample(TDirectSoundBuffer* buffer) {
  void *a = nullptr, *b = nullptr;
  DWORD na = 0, nb = 0;
  ASSERT_TRUE(buffer->Lock(0, 1, a, na, b, nb));
  *static_cast<std::uint8_t*>(a) = 0x11;
  buffer->UnLock();
}

// Takes the whole memory block whatever the stream's position is, so it can be called straight
// after a write without rewinding.
TBytes StreamBytes(TMemoryStream* stream) {
  const auto* data = static_cast<const std::uint8_t*>(stream->Memory());
  return TBytes(data, data + stream->Size());
}

// A form with a sound component (not initialised yet) and a wave list that
// follows it; every test ends with no DirectSound object alive.
class WaveListTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKSoundsUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    // Ownership runs from Application to the form and from the form to the two components. The
    // fixture holds plain pointers and frees none of them itself; they go when the units are shut
    // down in TearDown.
    Form = New<TForm>(Application, CreateNew);
    Sound = New<TQKSound>(Form);
    Sound->SetName("Sound");
    List = New<TQKWaveList>(Form);
    List->SetName("Waves");
    List->SetQKSound(Sound);
  }
  // Left-over injected failures are cleared first so that none reaches the next test. The
  // live-object count is read only after the units are gone, because forms and their buffers exist
  // until then.
  void TearDown() override {
    ClearInjectedFailures();
    FUnits.reset();  // frees the forms, then the driver lists and the libraries
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // A null wave skips SetWave, which leaves the item with its own empty wave; the tests use that
  // for an item that gets no buffer.
  TWaveCollectionItem* AddItem(std::string_view name, TWave* wave) {
    auto* item = static_cast<TWaveCollectionItem*>(List->Items()->Add());
    item->SetName(name);
    if (wave) item->SetWave(wave);
    return item;
  }
  // Asks the DirectSound side about the buffer under the wrapper, so cursor and status do not
  // depend on what the wrapper believes. If the inspection fails, the expectation fails and the
  // zeroed record is returned.
  TQkDSoundTestBuffer Seen(TDirectSoundBuffer* buffer) {
    TQkDSoundTestBuffer seen{};
    EXPECT_TRUE(FHooks->Inspect(TDirectSoundBuffer::IDSBuffer(buffer), seen));
    return seen;
  }
  // `frames` frames of the device's mix (22050 Hz, 8 bits, stereo).
  TBytes Mixed(DWORD frames) {
    // Two bytes a frame, left then right. A mono sample lands in both, so a voice starting with
    // 200, 201 mixes to 200, 200, 201, 201.
    TBytes out(frames * 2, 0);
    FHooks->Mix(TDirectSound::IDSound(Sound->DSound()), out.data(), frames);
    return out;
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  // Not owned here: these are valid only while the form lives, and Sound dangles in a test that
  // frees it.
  TForm* Form = nullptr;
  TQKSound* Sound = nullptr;
  TQKWaveList* List = nullptr;
};

// At 22050 bytes a second, 100 ms is 2205 bytes. The voice list runs from the oldest start to the
// newest, and the test tells by pointer, cursor and position which voice was reused.
TEST_F(WaveListTest, AThirdPlayTakesOverTheOldestOfTwoVoices) {
  TOwned<TWave> wave = ToneWave(22050);  // one second
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  item->SetMaxPlayingCount(2);
  Sound->Initialize();

  item->Play(false);
  AdvanceClock(100);
  item->Play(false);
  AdvanceClock(100);
  ASSERT_EQ(item->VoiceCount(), 2);
  TDirectSoundBuffer* first = item->Voice(0);
  TDirectSoundBuffer* second = item->Voice(1);
  EXPECT_EQ(Seen(first).PlayCursor, 4410u);
  EXPECT_EQ(Seen(second).PlayCursor, 2205u);

  // Both voices are busy and the limit is 2, so the voice at index 0 is restarted and moved to the
  // end. The other keeps playing from where it was, at 2205.
  item->Play(false);
  ASSERT_EQ(item->VoiceCount(), 2);
  EXPECT_EQ(item->Voice(0), second);
  EXPECT_EQ(item->Voice(1), first);
  EXPECT_EQ(Seen(first).PlayCursor, 0u);  // restarted, once
  EXPECT_EQ(Seen(first).Status, DSBSTATUS_PLAYING);
  EXPECT_EQ(Seen(second).PlayCursor, 2205u);
  EXPECT_EQ(Seen(second).Status, DSBSTATUS_PLAYING);
  EXPECT_FALSE(item->Buffer()->Playing());  // the master only lends its samples

  // An idle voice is taken before any busy one, and keeps its place.
  AdvanceClock(950);
  // The second voice had played 100 ms before this step, so 950 ms more takes it past its one
  // second. The first had just restarted and has 50 ms left.
  EXPECT_FALSE(second->Playing());
  EXPECT_TRUE(first->Playing());
  item->Play(false);
  EXPECT_EQ(item->Voice(0), second);
  EXPECT_EQ(item->Voice(1), first);
  EXPECT_EQ(Seen(second).PlayCursor, 0u);
  EXPECT_EQ(Seen(second).Status, DSBSTATUS_PLAYING);
}

TEST_F(WaveListTest, WithoutALimitEveryBusyPlayAddsAVoice) {
  TOwned<TWave> wave = ToneWave(2205);  // 100 ms
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  Sound->Initialize();
  // The clock stands still between these plays, so the earlier voices are still busy each time and
  // another one has to be made.
  for (int i = 1; i <= 4; ++i) {
    item->Play(false);
    EXPECT_EQ(item->VoiceCount(), i);
  }
  AdvanceClock(200);
  TDirectSoundBuffer* first = item->Voice(0);
  item->Play(false);  // all idle: the first voice plays again
  EXPECT_EQ(item->VoiceCount(), 4);
  EXPECT_TRUE(first->Playing());

  item->SetMaxPlayingCount(-3);  // counts as 0: no change, voices stay
  EXPECT_EQ(item->MaxPlayingCount(), 0);
  EXPECT_EQ(item->VoiceCount(), 4);
  // Freed voices are made again on demand by duplicating the master, which is why the master has
  // to survive a change of the limit.
  item->SetMaxPlayingCount(1);  // a change frees the voices, not the master
  EXPECT_EQ(item->VoiceCount(), 0);
  EXPECT_NE(TDirectSoundBuffer::IDSBuffer(item->Buffer()), nullptr);

  item->Play(true);  // waits for the voice to finish on the clock
  ASSERT_EQ(item->VoiceCount(), 1);
  EXPECT_FALSE(item->Voice(0)->Playing());
}

TEST_F(WaveListTest, ALoopedItemRestartsItsMasterOnly) {
  TOwned<TWave> wave = ToneWave(22050);
  TWaveCollectionItem* item = AddItem("Engine", wave.get());
  item->SetLooped(true);
  Sound->Initialize();
  item->Play(false);
  TDirectSoundBuffer* master = item->Buffer();
  EXPECT_EQ(Seen(master).Status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  AdvanceClock(1300);
  // 1300 ms is 28665 bytes; less one round of 22050, that leaves the cursor at 6615.
  EXPECT_EQ(Seen(master).PlayCursor, 6615u);  // round once and on
  item->Play(false);
  EXPECT_EQ(Seen(master).PlayCursor, 0u);
  EXPECT_EQ(Seen(master).Status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // A looped item plays the master itself. Playing it again rewinds that one buffer instead of
  // layering a second sound over it.
  EXPECT_EQ(item->VoiceCount(), 0);

  item->SetLooped(false);  // a change stops it
  EXPECT_FALSE(master->Playing());
}

TEST_F(WaveListTest, AnEmptyWaveHasNoBuffer) {
  TWaveCollectionItem* item = AddItem("Silent", nullptr);
  item->Play(false);  // not initialised: nothing
  Sound->Initialize();
  // Initialized tells that the item is attached to the sound component, not that it has a buffer.
  // Code that needs the buffer has to test Buffer() as well.
  EXPECT_TRUE(item->Initialized());
  item->Play(false);
  EXPECT_EQ(item->VoiceCount(), 0);
  EXPECT_EQ(item->Buffer(), nullptr);
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);  // the primary alone

  // What needs the master says it is missing.
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([item] { item->Stop(); }), "IDirectSoundBuffer not made");
  // The value is stored before the missing master raises the error, so the setter throws and the
  // property has still changed.
  EXPECT_THROW(item->SetVolume(-100), EDirectSoundBufferError);
  EXPECT_EQ(item->Volume(), -100);
  // A change of Looped stops the item, and stopping needs the master, so this fails for the same
  // reason as Stop above.
  EXPECT_THROW(item->SetLooped(true), EDirectSoundBufferError);
}

TEST_F(WaveListTest, FindIgnoresCaseAndNamesWhatIsMissing) {
  TWaveCollectionItem* shot = AddItem("Shot", nullptr);
  TWaveCollectionItem* boom = AddItem("Boom", nullptr);
  EXPECT_EQ(List->Items()->Find("shot"), shot);
  EXPECT_EQ(List->Items()->Find("BOOM"), boom);
  // A miss raises an error instead of giving null, and the message quotes the name as the caller
  // wrote it.
  EXPECT_EQ(MessageOf<EWaveCollectionError>([this] { List->Items()->Find("Splash"); }),
            "Wave 'Splash' not found");
}

TEST_F(WaveListTest, FrequencyPanAndVolumeReachTheMasterAndEveryVoice) {
  TOwned<TWave> wave = ToneWave(22050);
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  // Set before Initialize, while no master exists. Unlike the setters in the test of the empty
  // wave, this one must not throw, and the value is applied once the master is made.
  item->SetPan(-400);  // kept until there is a buffer
  Sound->Initialize();
  EXPECT_EQ(item->Buffer()->Pan(), -400);
  item->SetVolume(-900);
  item->SetFrequency(11025);
  EXPECT_EQ(item->Buffer()->Volume(), -900);
  EXPECT_EQ(item->Buffer()->Frequency(), 11025u);
  // The voice is duplicated after the three settings were made, so it has to start with them;
  // nothing is set again between here and the checks.
  item->Play(false);
  TDirectSoundBuffer* voice = item->Voice(0);
  EXPECT_EQ(voice->Volume(), -900);
  EXPECT_EQ(voice->Pan(), -400);
  EXPECT_EQ(voice->Frequency(), 11025u);
  AdvanceClock(100);
  // 100 ms at 11025 bytes a second is 1102.5, cut to whole samples. The cursor moves at the
  // changed frequency, not at the wave's 22050.
  EXPECT_EQ(Seen(voice).PlayCursor, 1102u);
}

// ---------------------------------------------------------------------------
// The sound component's notices.

TEST_F(WaveListTest, TheListFollowsTheSoundComponent) {
  TOwned<TWave> wave = ToneWave(100);
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  AddItem("Silent", nullptr);
  // Detached before Initialize, so the list does not hear the notice and the item stays down.
  List->SetQKSound(nullptr);
  Sound->Initialize();
  EXPECT_FALSE(item->Initialized());

  // Registering with an initialised component brings the list up at once.
  List->SetQKSound(Sound);
  EXPECT_TRUE(item->Initialized());
  EXPECT_EQ(List->Items()->QKSound(), Sound);
  // Silent is initialised too but adds no buffer, since its wave is empty.
  EXPECT_EQ(Sound->DSound()->BufferCount(), 2);  // the primary and one master

  // Finalize clears the collection's link to the component while the list keeps its own. That is
  // why the next Initialize reaches the list without another SetQKSound.
  Sound->Finalize();
  EXPECT_FALSE(item->Initialized());
  EXPECT_EQ(List->Items()->QKSound(), nullptr);
  EXPECT_FALSE(List->Items()->Initialized());
  item->Play(false);  // nothing
  Sound->Initialize();
  EXPECT_TRUE(item->Initialized());

  // Leaving the component finalises the list.
  List->SetQKSound(nullptr);
  EXPECT_FALSE(item->Initialized());
  EXPECT_EQ(Sound->DSound()->BufferCount(), 1);
  List->SetQKSound(Sound);

  // The removal notice and the component's destruction clear QKSound.
  Form->RemoveComponent(Sound);
  // Removal from the form does not destroy the component. It is still initialised here, yet the
  // list has to let go of it because its owner no longer vouches for it.
  EXPECT_EQ(List->QKSound(), nullptr);
  // Gives the component back to the form, so that the list can be linked again and the next step
  // tests real destruction.
  Form->InsertComponent(Sound);
  List->SetQKSound(Sound);
  // From here on the fixture's Sound pointer must not be used. The component leaves its owner as
  // it dies, so the form does not free it a second time.
  Free(Sound);
  EXPECT_EQ(List->QKSound(), nullptr);
  EXPECT_FALSE(item->Initialized());
}

// Follows two items through a loss. Shot loses its master and voices and has to be rebuilt from
// its wave; Boom gets a new master between the loss and the restore, and that one must be left
// alone.
TEST_F(WaveListTest, ARestoreAfterALossRemakesLostBuffersOnly) {
  TOwned<TWave> shotWave = ToneWave(22050, 200);
  TOwned<TWave> boomWave = ToneWave(22050, 60);
  TWaveCollectionItem* shot = AddItem("Shot", shotWave.get());
  TWaveCollectionItem* boom = AddItem("Boom", boomWave.get());
  Sound->Initialize();
  shot->Play(false);
  shot->Play(false);
  boom->Play(false);
  ASSERT_EQ(shot->VoiceCount(), 2);

  // A restore notice with nothing lost changes nothing.
  IDirectSoundBuffer* shotMaster = TDirectSoundBuffer::IDSBuffer(shot->Buffer());
  TDirectSoundBuffer* boomVoice = boom->Voice(0);
  Sound->Restore();
  // The interface pointer is compared, not the wrapper, because the wrapper can stay the same
  // while the buffer under it is replaced.
  EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(shot->Buffer()), shotMaster);
  EXPECT_EQ(shot->VoiceCount(), 2);
  EXPECT_EQ(boom->Voice(0), boomVoice);
  EXPECT_TRUE(boomVoice->Playing());

  // Everything is lost; Boom's wave changes, so its master is made anew
  // (not lost) before the restore, which leaves it as it is.
  FHooks->LoseBuffers();
  boom->SetWave(boomWave.get());
  // Setting a wave frees the voices even when it is the same wave, since they play the samples of
  // the old master.
  EXPECT_EQ(boom->VoiceCount(), 0);
  IDirectSoundBuffer* boomMaster = TDirectSoundBuffer::IDSBuffer(boom->Buffer());
  // Zero means neither lost nor playing: the new master was made after the loss.
  EXPECT_EQ(Seen(boom->Buffer()).Status, 0u);
  boom->SetVolume(-300);
  MarkFirstSample(boom->Buffer());  // a reload would overwrite it

  Sound->Restore();
  EXPECT_EQ(shot->VoiceCount(), 0);  // the lost voices are gone
  // The same interface, the volume set after the loss and the marked byte together show that
  // Boom's master was neither remade nor reloaded.
  EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(boom->Buffer()), boomMaster);
  EXPECT_EQ(boom->Buffer()->Volume(), -300);
  EXPECT_EQ(BufferBytes(boom->Buffer())[0], 0x11);
  EXPECT_EQ(Seen(shot->Buffer()).Status, 0u);
  // Getting the buffer back does not bring its samples back, so they have to be copied in from the
  // wave again.
  EXPECT_EQ(BufferBytes(shot->Buffer()), WaveBytes(shotWave.get()));
  EXPECT_EQ(Sound->DSound()->BufferCount(), 3);  // the primary and two masters

  // The master plays its own samples again, through a new voice.
  shot->Play(false);
  ASSERT_EQ(shot->VoiceCount(), 1);
  EXPECT_EQ(Seen(shot->Voice(0)).Status, DSBSTATUS_PLAYING);
  // Only Shot's new voice is playing, so the mix is exactly the start of its wave, 200 to 203,
  // each sample on both sides.
  TBytes mixed = Mixed(4);
  EXPECT_EQ(mixed, (TBytes{200, 200, 201, 201, 202, 202, 203, 203}));
}

TEST_F(WaveListTest, PlayingALostVoiceRestoresThroughTheComponent) {
  TOwned<TWave> wave = ToneWave(22050, 200);
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  item->SetMaxPlayingCount(1);
  Sound->Initialize();
  item->Play(false);
  AdvanceClock(1100);  // finished: the voice is free again
  FHooks->LoseBuffers();

  // The idle voice is lost: its Play runs the component's restore, which
  // reloads the master and frees the voice it was playing.
  item->Play(true);
  // This Play is heard by nobody: the restore freed the voice in the middle of the call. Play must
  // not touch the voice after that, and must return although it was asked to wait. A further Play
  // makes a new voice.
  EXPECT_EQ(item->VoiceCount(), 0);
  EXPECT_EQ(BufferBytes(item->Buffer()), WaveBytes(wave.get()));
  item->Play(false);
  ASSERT_EQ(item->VoiceCount(), 1);
  EXPECT_EQ(Seen(item->Voice(0)).Status, DSBSTATUS_PLAYING);
  EXPECT_EQ(Mixed(2), (TBytes{200, 200, 201, 201}));
}

TEST_F(WaveListTest, AVoiceThatCannotBeDuplicatedIsNotKept) {
  TOwned<TWave> wave = ToneWave(22050);
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  Sound->Initialize();
  // The failure is injected for one call, so the first Play fails and the second finds duplication
  // working.
  InjectFailure("IDirectSound::DuplicateSoundBuffer", DSERR_OUTOFMEMORY);
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([item] { item->Play(false); }), "IDirectSoundBuffer not made");
  // The half-made voice has to leave the list. If it stayed, it would count towards the limit and
  // could be picked as an idle voice later.
  EXPECT_EQ(item->VoiceCount(), 0);
  item->Play(false);
  EXPECT_EQ(item->VoiceCount(), 1);
}

TEST_F(WaveListTest, BuffersLeaveWithTheDeviceWhateverTheListHeard) {
  TOwned<TWave> wave = ToneWave(22050);
  TWaveCollectionItem* item = AddItem("Shot", wave.get());
  Sound->Initialize();
  item->Play(false);
  // A collection that nobody finalises keeps no buffer of a freed device.
  TOwned<TWaveCollection> loose = NewOwned<TWaveCollection>(nullptr);
  auto* other = static_cast<TWaveCollectionItem*>(loose->Add());
  other->SetWave(wave.get());
  // Initialised directly and not through a wave list, so no notice from the component will
  // finalise this collection.
  loose->Initialize(Sound);
  other->Play(false);
  ASSERT_EQ(other->VoiceCount(), 1);
  Sound->Finalize();
  EXPECT_EQ(other->VoiceCount(), 0);
  // The loose collection and its item still exist at this point. A count of zero therefore shows
  // that their buffers went with the device and did not wait for the item's destructor.
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
}

TEST_F(WaveListTest, AssignCopiesSettingsAndWave) {
  TOwned<TWave> wave = ToneWave(300);
  TWaveCollectionItem* source = AddItem("Shot", wave.get());
  source->SetLooped(true);
  source->SetMaxPlayingCount(3);
  source->SetFrequency(11025);
  source->SetPan(100);
  source->SetVolume(-200);
  TWaveCollectionItem* copy = AddItem("Copy", nullptr);
  // Initialised before Assign so that the copy is live but has no master. Assign then has to
  // create one from the wave and apply the settings to it.
  Sound->Initialize();
  copy->Assign(source);
  // The name is copied as well, so the collection now holds two items called Shot; names are not
  // kept unique.
  EXPECT_EQ(copy->Name(), "Shot");
  EXPECT_TRUE(copy->Looped());
  EXPECT_EQ(copy->MaxPlayingCount(), 3);
  EXPECT_EQ(copy->Frequency(), 11025);
  EXPECT_EQ(copy->Pan(), 100);
  EXPECT_EQ(copy->Volume(), -200);
  EXPECT_EQ(WaveBytes(copy->Wave()), WaveBytes(wave.get()));
  ASSERT_NE(copy->Buffer(), nullptr);
  EXPECT_EQ(BufferBytes(copy->Buffer()), WaveBytes(wave.get()));
  EXPECT_EQ(copy->Buffer()->Volume(), -200);
}

// ---------------------------------------------------------------------------
// The wave-list file.

void Append(TBytes& bytes, std::initializer_list<std::uint8_t> more) { bytes.insert(bytes.end(), more); }
// Strings are stored as one length byte and then the characters, so this form holds at most 255 of
// them.
void AppendStr(TBytes& bytes, std::string_view s) {
  bytes.push_back(std::uint8_t(s.size()));
  bytes.insert(bytes.end(), s.begin(), s.end());
}
void AppendInt32(TBytes& bytes, std::uint32_t value) {
  std::uint8_t le[4];
  PutLE(le, value);
  bytes.insert(bytes.end(), le, le + 4);
}

// The two-item list below as the file stores it.
TBytes ExpectedFile(const TBytes& riff) {
  // The type codes are spelt out here, so the expected bytes do not depend on the writer being
  // tested.
  constexpr std::uint8_t vaNull = 0, vaList = 1, vaInt8 = 2, vaString = 6, vaFalse = 8, vaTrue = 9, vaBinary = 10,
                         vaCollection = 14;
  TBytes stream{'T', 'P', 'F', '0'};
  AppendStr(stream, "TWaveCollectionComponent");
  AppendStr(stream, "");
  AppendStr(stream, "List");
  // vaCollection opens the collection. In it each item starts with vaList, lists its properties by
  // name, and ends with vaNull.
  Append(stream, {vaCollection, vaList});
  AppendStr(stream, "Name");
  Append(stream, {vaString});
  AppendStr(stream, "Shot");
  AppendStr(stream, "Looped");
  Append(stream, {vaTrue});
  AppendStr(stream, "MaxPlayingCount");
  Append(stream, {vaInt8, 2});
  // The dotted name reaches into the item's Wave. Its value is a binary block: a four-byte length
  // and then the wave's own file image.
  AppendStr(stream, "Wave.WAVE");
  Append(stream, {vaBinary});
  AppendInt32(stream, std::uint32_t(riff.size()));
  stream.insert(stream.end(), riff.begin(), riff.end());
  Append(stream, {vaNull, vaList});
  AppendStr(stream, "Name");
  Append(stream, {vaString});
  AppendStr(stream, "Silent");
  // False and 0 are written out too, so both items carry the same four properties.
  AppendStr(stream, "Looped");
  Append(stream, {vaFalse});
  AppendStr(stream, "MaxPlayingCount");
  Append(stream, {vaInt8, 0});
  AppendStr(stream, "Wave.WAVE");
  Append(stream, {vaBinary});
  // An empty wave is stored as a block of length 0, with no wave header after it.
  AppendInt32(stream, 0);
  Append(stream, {vaNull, vaNull});  // the last item, the collection
  Append(stream, {vaNull, vaNull});  // the properties, the children

  // The resource header: the 0xFF mark with type 10 as a little-endian word, the name ended by a
  // zero, two flag bytes and the length of the component stream that follows.
  TBytes file{0xFF, 10, 0};
  std::string_view name = "VANTRELWAVECOLLECTION";
  file.insert(file.end(), name.begin(), name.end());
  Append(file, {0, 0x30, 0x10});
  AppendInt32(file, std::uint32_t(stream.size()));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

// Adds two contrasting items to the form's list: Shot with every setting away from zero, and
// Silent left as made. Values that are not stored can then be told from stored ones after a load.
class WaveListFileTest : public WaveListTest {
protected:
  void SetUp() override {
    WaveListTest::SetUp();
    Tiny = ToneWave(4, 10);
    TWaveCollectionItem* shot = AddItem("Shot", Tiny.get());
    shot->SetLooped(true);
    shot->SetMaxPlayingCount(2);
    shot->SetFrequency(11025);  // not stored
    shot->SetPan(-50);
    shot->SetVolume(-60);
    AddItem("Silent", nullptr);
  }
  TBytes TinyRiff() {
    // The wave's own output is used as the expected block, so the tests on the list file do not
    // fix the layout of a wave file.
    TOwned<TMemoryStream> riff = NewOwned<TMemoryStream>();
    Tiny->SaveToStream(riff.get());
    return StreamBytes(riff.get());
  }
  // Checks a loaded list against what SetUp built. An ASSERT failing in here ends this helper
  // only, and the calling test goes on.
  void ExpectReadBack(TWaveCollection* items) {
    ASSERT_EQ(items->Count(), 2);
    TWaveCollectionItem* shot = items->Items(0);
    EXPECT_EQ(shot->Name(), "Shot");
    EXPECT_TRUE(shot->Looped());
    EXPECT_EQ(shot->MaxPlayingCount(), 2);
    EXPECT_EQ(WaveBytes(shot->Wave()), WaveBytes(Tiny.get()));
    ASSERT_NE(shot->Wave()->Format(), nullptr);
    EXPECT_EQ(shot->Wave()->Format()->nSamplesPerSec, 22050u);
    // SetUp gave these 11025, -50 and -60, so zeros show that they were left out of the file.
    EXPECT_EQ(shot->Frequency(), 0);
    EXPECT_EQ(shot->Pan(), 0);
    EXPECT_EQ(shot->Volume(), 0);
    TWaveCollectionItem* silent = items->Items(1);
    EXPECT_EQ(silent->Name(), "Silent");
    EXPECT_FALSE(silent->Looped());
    EXPECT_EQ(silent->MaxPlayingCount(), 0);
    EXPECT_EQ(silent->Wave()->Size(), 0);
  }
  TOwned<TWave> Tiny;
};

TEST_F(WaveListFileTest, TheFileIsAComponentResourceOfTheCarrier) {
  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  List->Items()->SaveToStream(file.get());
  TBytes bytes = StreamBytes(file.get());
  EXPECT_EQ(bytes, ExpectedFile(TinyRiff()));
  ASSERT_GE(bytes.size(), 31u);
  // The length sits at offset 27: 3 bytes of mark and type, 21 of name, its ending zero and 2 flag
  // bytes. The component stream starts 4 bytes later, at 31.
  EXPECT_EQ(GetLE<std::uint32_t>(bytes.data() + 27), bytes.size() - 31);

  // Read into another list: the items come back, without the unstored values.
  TQKWaveList* other = New<TQKWaveList>(Form);
  AddItem("Dropped", nullptr);
  // Saving left the position at the end; loading reads from the current position, so the stream
  // has to be rewound.
  file->SetPosition(0);
  other->Items()->LoadFromStream(file.get());
  ExpectReadBack(other->Items());
}

TEST_F(WaveListFileTest, LoadingIntoAnInitialisedListBringsItUp) {
  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  List->Items()->SaveToStream(file.get());
  // The list is live with its old items when the load replaces them, so it has to free the old
  // master as well as build a new one.
  Sound->Initialize();
  file->SetPosition(0);
  List->Items()->LoadFromStream(file.get());
  ExpectReadBack(List->Items());
  TWaveCollectionItem* shot = List->Items()->Items(0);
  EXPECT_TRUE(shot->Initialized());
  // A count of 3 would mean that the replaced item's master had been left behind.
  EXPECT_EQ(Sound->DSound()->BufferCount(), 2);  // the primary and Shot's master
  EXPECT_EQ(BufferBytes(shot->Buffer()), WaveBytes(Tiny.get()));
}

TEST_F(WaveListFileTest, FilesAreWrittenAndReadByName) {
  // The process id keeps test runs going on at the same time from using each other's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("wavelist-" + std::to_string(getpid()) + ".qkw")).string();
  List->Items()->SaveToFile(path);
  // Emptied first, so that the items checked below can only have come from the file.
  List->Items()->Clear();
  List->Items()->LoadFromFile(path);
  ExpectReadBack(List->Items());
  std::filesystem::remove(path);
  EXPECT_THROW(List->Items()->LoadFromFile(path), EFOpenError);
}

TEST_F(WaveListFileTest, WhatIsNoComponentResourceLeavesTheListEmpty) {
  struct TCase {
    const char* what;
    TBytes bytes;
  };
  // Each case breaks the header at a different point: no 0xFF at the start, a well-shaped header
  // with type 11, an end right after the mark, and nothing at all.
  const TCase cases[] = {
      {"no mark", {'T', 'P', 'F', '0', 0, 0}},
      {"another type", {0xFF, 11, 0, 'X', 0, 0x30, 0x10, 0, 0, 0, 0}},
      {"too short", {0xFF}},
      {"empty", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    AddItem("Kept", nullptr);
    TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
    if (!c.bytes.empty()) file->WriteBuffer(c.bytes.data(), std::int32_t(c.bytes.size()));
    file->SetPosition(0);
    EXPECT_EQ(MessageOf<EFilerError>([this, &file] { List->Items()->LoadFromStream(file.get()); }),
              "Invalid stream format");
    // A failed load does not keep the old items. The first round begins with three, the two from
    // SetUp and Kept, and ends with none.
    EXPECT_EQ(List->Items()->Count(), 0);
  }
}

// The form file's text, from the form's component stream.
std::string FormText(TForm* form) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(form);
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(binary.get(), text.get());
  return text->DataString();
}

TEST_F(WaveListFileTest, AFormFileKeepsTheListThroughItsText) {
  Sound->SetAutoInitialize(false);
  const std::string text = FormText(Form);
  EXPECT_NE(text.find("QKSound = Sound"), std::string::npos) << text;
  EXPECT_NE(text.find("Items = <"), std::string::npos) << text;
  // The form file leaves out the same values as the list file, although Shot's frequency is set.
  EXPECT_EQ(text.find("Frequency"), std::string::npos) << text;

  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  TForm* read = New<TForm>(Application, CreateNew);
  binary->ReadComponent(read);
  auto* list = As<TQKWaveList>(read->FindComponent("Waves"));
  ASSERT_NE(list, nullptr);
  // The link is stored as a name and must resolve to the Sound of the form just read, not to the
  // one on the original form, which is still alive.
  EXPECT_EQ(list->QKSound(), read->FindComponent("Sound"));
  ExpectReadBack(list->Items());
  // Writing the form again must give the same text, which also covers properties that are not
  // checked one by one.
  EXPECT_EQ(FormText(read), text);
  Free(read);
}

}  // namespace wave_list_test

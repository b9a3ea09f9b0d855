// Force-feedback effect streams (the effect file and the devices' "Effects"
// property): read into a root without a device; what was read is written
// again and must read back to the same tree.

#include <cstdio>
#include <cstdlib>

#include "fuzz/Harness.h"
#include "input/ForceFeedbackEffects.h"

namespace {

// Two nodes match when their own settings and child counts agree and their children match pairwise
// by position, so siblings that merely swapped places count as a difference.
bool SameTree(TForceFeedbackEffect* a, TForceFeedbackEffect* b) {
  if (a->Name() != b->Name() || a->EffectType() != b->EffectType() || a->AttackLevel() != b->AttackLevel() ||
      a->AttackTime() != b->AttackTime() || a->Condition() != b->Condition() || a->Constant() != b->Constant() ||
      a->FadeLevel() != b->FadeLevel() || a->FadeTime() != b->FadeTime() || a->Period() != b->Period() ||
      a->Power() != b->Power() || a->Time() != b->Time() || a->StartDelayTime() != b->StartDelayTime() ||
      a->Count() != b->Count()) {
    return false;
  }
  // The counts are already known to be equal, so one index fits both lists; a node without
  // children ends the recursion.
  for (int i = 0; i < a->Count(); ++i) {
    if (!SameTree(a->Effects(i), b->Effects(i))) return false;
  }
  return true;
}

void ReadEffects(TStream* stream) {
  TOwned<TForceFeedbackEffects> root = NewOwned<TForceFeedbackEffects>(nullptr);
  root->LoadFromStream(stream);

  TOwned<TMemoryStream> image = NewOwned<TMemoryStream>();
  root->SaveToStream(image.get());
  // Saving leaves the position at the end, so without this rewind the reload would start past the
  // data.
  image->SetPosition(0);
  TOwned<TForceFeedbackEffects> reloaded = NewOwned<TForceFeedbackEffects>(nullptr);
  // An Exception from the first load leaves through Guarded as an answer to bad input; here the
  // bytes come from SaveToStream, so the same exception is a finding.
  try {
    reloaded->LoadFromStream(image.get());
  } catch (const Exception& e) {
    std::fprintf(stderr, "effect round trip: the written stream does not read: %s\n", e.Message.c_str());
    std::abort();
  }
  if (!SameTree(root.get(), reloaded.get())) {
    std::fprintf(stderr, "effect round trip: the tree read back differs\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::ReadFrom(data, size, ReadEffects);
  return 0;
}

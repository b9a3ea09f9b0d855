// Image-list files: read into a collection that follows no display, the
// items' patterns counted and the colour table made from their pictures;
// what was read is written again and must read back to the same items.

#include <cstdio>
#include <cstdlib>

#include "display/PictureCollection.h"
#include "fuzz/Harness.h"

namespace {

// Pairs the items by position and compares their settings. Pictures are compared by width and
// height only, so a difference in pixel values alone would not be noticed here.
bool SameItems(TPictureCollection* a, TPictureCollection* b) {
  if (a->Count() != b->Count()) return false;
  for (std::int32_t i = 0; i < a->Count(); ++i) {
    TPictureCollectionItem* x = a->Items(i);
    TPictureCollectionItem* y = b->Items(i);
    if (x->Name() != y->Name() || x->PatternWidth() != y->PatternWidth() ||
        x->PatternHeight() != y->PatternHeight() || x->SkipWidth() != y->SkipWidth() ||
        x->SkipHeight() != y->SkipHeight() || x->SystemMemory() != y->SystemMemory() ||
        x->Transparent() != y->Transparent() || x->TransparentColor() != y->TransparentColor() ||
        x->Picture()->Width() != y->Picture()->Width() || x->Picture()->Height() != y->Picture()->Height() ||
        x->PatternCount() != y->PatternCount()) {
      return false;
    }
  }
  return true;
}

void ReadList(TStream* stream) {
  TOwned<TPictureCollection> list = NewOwned<TPictureCollection>(nullptr);
  list->LoadFromStream(stream);
  // The count itself is dropped: the call is made so that its arithmetic runs on whatever sizes
  // the input gave, before the list is written again.
  for (std::int32_t i = 0; i < list->Count(); ++i) list->Items(i)->PatternCount();
  list->MakeColorTable();

  TOwned<TMemoryStream> image = NewOwned<TMemoryStream>();
  list->SaveToStream(image.get());
  // The reload reads from the current position, which saving has moved to the end.
  image->SetPosition(0);
  TOwned<TPictureCollection> reloaded = NewOwned<TPictureCollection>(nullptr);
  // Guarded swallows a library exception thrown by the first load, but this stream was written by
  // the list itself, so failing to read it aborts the process and gets reported.
  try {
    reloaded->LoadFromStream(image.get());
  } catch (const Exception& e) {
    std::fprintf(stderr, "image list round trip: the written list does not read: %s\n", e.Message.c_str());
    std::abort();
  }
  if (!SameItems(list.get(), reloaded.get())) {
    std::fprintf(stderr, "image list round trip: the items read back differ\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::ReadFrom(data, size, ReadList);
  return 0;
}

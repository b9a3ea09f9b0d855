#pragma once
// The components the fuzz targets read streams into: the class library's
// test set (a property of every kind, children, a collection) and a holder
// of a picture, as a form keeps one.

#include "fuzz/Harness.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/tests/FilerFixtures.h"

namespace qk_fuzz {

// Registers TSample and TSampleChild once, so that streams can name them.
inline void RegisterSampleClasses() {
  static const bool registered = [] {
    RegisterClasses({TSample::StaticClass(), TSampleChild::StaticClass()});
    return true;
  }();
  (void)registered;
}

}  // namespace qk_fuzz

class TFuzzPictureHolder : public TComponent {
  QK_CLASS(TFuzzPictureHolder, TComponent)
  QK_PUBLISHED
public:
  explicit TFuzzPictureHolder(TComponent* owner) : TComponent(owner), FPicture(NewOwned<TPicture>()) {}
  TPicture* Picture() const noexcept { return FPicture.get(); }
  void SetPicture(TPicture* value) { FPicture->Assign(value); }

protected:
  ~TFuzzPictureHolder() override = default;

private:
  TOwned<TPicture> FPicture;
};

inline const TPublished& TFuzzPictureHolder::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TFuzzPictureHolder::Picture, &TFuzzPictureHolder::SetPicture>("Picture"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// A program whose form holds a display control and a sound component, both
// initialised, and which ends as programs do: the forms are freed when the
// units end. Its argument names the order its units start in; CTest runs it
// in each order, so a call into an unloaded library stops it (under the
// sanitizers every such call does).
//
//   exit_order_program forms-first|forms-last|package
#include <cstdio>
#include <string_view>
#include <vector>

#include "design/VantrelPack.h"
#include "display/QKDraw.h"
#include "display/QKDraws.h"
#include "platform/vcl/Forms.h"
#include "sound/QKSounds.h"

namespace {

class TExitOrderForm : public TForm {
  QK_CLASS(TExitOrderForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TQKDraw* Display = nullptr;
  TQKSound* Sound = nullptr;

protected:
  ~TExitOrderForm() override = default;
};

const TPublished& TExitOrderForm::Published() noexcept {
  static constexpr TFieldInfo fields[] = {PublishedField<&TExitOrderForm::Display>("Display"),
                                          PublishedField<&TExitOrderForm::Sound>("Sound")};
  static constexpr TPublished published{{}, {}, fields};
  return published;
}

std::vector<const TUnit*> UnitsInOrder(std::string_view order) {
  if (order == "forms-first") return {&FormsUnit, &QKDrawsUnit, &QKSoundsUnit};  // the order of most examples
  if (order == "forms-last") return {&QKDrawsUnit, &QKSoundsUnit, &FormsUnit};
  if (order == "package") return {&VantrelUnit};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const TUnit*> order = UnitsInOrder(argc > 1 ? argv[1] : "");
  if (order.empty()) {
    std::fprintf(stderr, "usage: exit_order_program forms-first|forms-last|package\n");
    return 2;
  }
  TUnitScope units(order);
  TExitOrderForm* form = nullptr;
  Application->CreateForm(ClassOf<TExitOrderForm>(), form);
  if (!form->Display->Initialized() || !form->Sound->Initialized()) {
    std::fprintf(stderr, "the display control or the sound component did not initialise\n");
    return 1;
  }
  return 0;
}

#pragma once
// The mouse as an input device, through DirectInput only: the signs of its
// movement since the last read give the four directions, its first three
// buttons isButton1 to isButton3. It is made disabled and unbound; an
// enabled mouse without DirectInput raises EQKInputError.

#include "input/CustomInput.h"

class TMouse : public TCustomInput {
  QK_CLASS(TMouse, TCustomInput)
public:
  explicit TMouse(TCustomQKInput* owner);

  void Finalize() override;
  void Initialize() override;
  void Update() override;

  // The movement of the last read; Z is the wheel.
  int X() const noexcept { return FState.lX; }
  int Y() const noexcept { return FState.lY; }
  int Z() const noexcept { return FState.lZ; }

protected:
  ~TMouse() override = default;

private:
  DIMOUSESTATE FState{};
};

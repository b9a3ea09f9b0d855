#pragma once
// The component package: the library's units and the framework's, started
// in one order.
//
// A program starts the whole package with one unit, which starts Forms (and
// so Application and Screen) and the framework's and the library's units,
// and ends them in reverse order when the scope ends:
//
//   int main() {
//     TUnitScope units({&VantrelUnit});
//     Application->CreateForm(ClassOf<TMainForm>(), mainForm);
//     Application->Run();
//   }

#include "platform/rtl/Units.h"

// Every unit of the package: the library's units first, then the framework's
// with Forms, so that the forms go before the library's units end.
extern const TUnit VantrelUnit;

// The component package's entry points, called by the form designer when it
// loads and lets go of the package: they start and stop the library's units
// (the designer runs the framework itself).
extern "C" void VantrelPackInitialize();
extern "C" void VantrelPackFinalize();

#pragma once
// The component package's entry points, called by the form designer when it
// loads and lets go of the package.

extern "C" void VantrelPackInitialize();
extern "C" void VantrelPackFinalize();

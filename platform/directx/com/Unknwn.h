#pragma once
// The root interface of every DirectX stand-in object.
//
// Interfaces are abstract classes whose virtual functions stand in the
// platform's vtable order, so that code written against the interfaces
// calls them as it would there. Every object counts its references; the
// last Release frees it.

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
public:
  // The interface `iid` of the same object in *out, counted, or
  // E_NOINTERFACE with *out nil; E_POINTER when out is nil.
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  ~IUnknown() = default;  // objects go through Release
};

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

inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// What an in-process server's DllGetClassObject hands out for a class: it
// makes the class's objects.
class IClassFactory : public IUnknown {
public:
  // A new object's interface `iid` in *out; CLASS_E_NOAGGREGATION for an outer object.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

protected:
  ~IClassFactory() = default;
};

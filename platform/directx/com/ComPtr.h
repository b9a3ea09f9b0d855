#pragma once
// A counted reference to a COM interface, as the original's interface
// variables are: copying adds a reference, dropping one releases it.
//
//   TComPtr<IDirectDraw> draw;
//   HRESULT r = create(nullptr, draw.Put(), nullptr);   // takes the new reference
//   TComPtr<IDirectDraw4> draw4;
//   if (draw.Query(IID_IDirectDraw4, draw4) != S_OK) ...
//
// Header only: the library holds interfaces of stand-ins that it loads at
// run time and links none of them.

#include <cstddef>
#include <utility>

#include "platform/directx/com/Unknwn.h"

template <class T>
class TComPtr {
public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) noexcept {}
  // Shares `face`, adding a reference.
  explicit TComPtr(T* face) noexcept : FFace(face) {
    if (FFace) FFace->AddRef();
  }
  TComPtr(const TComPtr& other) noexcept : TComPtr(other.FFace) {}
  TComPtr(TComPtr&& other) noexcept : FFace(std::exchange(other.FFace, nullptr)) {}
  TComPtr& operator=(TComPtr other) noexcept {
    std::swap(FFace, other.FFace);
    return *this;
  }
  ~TComPtr() { Reset(); }

  T* Get() const noexcept { return FFace; }
  T* operator->() const noexcept { return FFace; }
  explicit operator bool() const noexcept { return FFace != nullptr; }
  friend bool operator==(const TComPtr& a, const TComPtr& b) noexcept { return a.FFace == b.FFace; }
  friend bool operator==(const TComPtr& a, std::nullptr_t) noexcept { return a.FFace == nullptr; }

  void Reset() noexcept {
    if (T* face = std::exchange(FFace, nullptr)) face->Release();
  }
  // The slot for a call that hands back a new reference; what was held goes first.
  T** Put() noexcept {
    Reset();
    return &FFace;
  }
  // The object's interface `iid` into `out` (nil on failure); the call's result.
  template <class U>
  HRESULT Query(REFIID iid, TComPtr<U>& out) const noexcept {
    if (!FFace) {
      out.Reset();
      return E_POINTER;
    }
    return FFace->QueryInterface(iid, reinterpret_cast<void**>(out.Put()));
  }

private:
  T* FFace = nullptr;
};

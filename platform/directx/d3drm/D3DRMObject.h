#pragma once
// What every object of the retained-mode stand-in shares (inside D3DRM.dll only).

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/d3drm/D3DRM.h"

// What the stand-in answers for the methods it does not offer.
inline constexpr HRESULT kD3DRMUnsupported = DDERR_UNSUPPORTED;

// Hands out the counted interface `iid` of `object` in *out, nil for no object.
template <class I>
HRESULT HandOut(IUnknown* object, REFIID iid, I** out) {
  if (!out) return D3DRMERR_BADVALUE;
  *out = nullptr;
  if (!object) return D3DRM_OK;
  return object->QueryInterface(iid, reinterpret_cast<void**>(out));
}

// An unsupported getter clears its slot, so that no caller keeps a stale pointer.
template <class I>
HRESULT UnsupportedOut(I** slot) {
  if (slot) *slot = nullptr;
  return kD3DRMUnsupported;
}

// The stand-in's object T behind `face`, found through T's interface I
// (`iid`), or nil for anything else. The caller holds the object.
template <class T, class I>
T* ObjectOf(IUnknown* face, REFIID iid) {
  I* found = nullptr;
  if (!face || face->QueryInterface(iid, reinterpret_cast<void**>(&found)) != S_OK) return nullptr;
  found->Release();
  return static_cast<T*>(found);
}

// The destroy callbacks of one object, in the order they were added.
class TDestroyCallbacks {
public:
  HRESULT Add(D3DRMOBJECTCALLBACK callback, void* argument);
  HRESULT Delete(D3DRMOBJECTCALLBACK callback, void* argument);
  // Calls each callback once with the dying object and forgets them.
  void Run(IDirect3DRMObject* object);

private:
  std::vector<std::pair<D3DRMOBJECTCALLBACK, void*>> FCallbacks;
};

// A retained-mode object answering Interfaces..., which all derive from
// IDirect3DRMObject. The most derived class calls RunDestroyCallbacks first
// thing in its destructor, while the whole object still answers.
template <class... Interfaces>
class TRMObject : public TComObject<Interfaces...> {
public:
  HRESULT Clone(IUnknown*, REFIID, void** out) override { return UnsupportedOut(out); }
  HRESULT AddDestroyCallback(D3DRMOBJECTCALLBACK callback, void* argument) override {
    if (HRESULT r = InjectedFailure(FAddCallbackName)) return r;
    return FDestroyCallbacks.Add(callback, argument);
  }
  HRESULT DeleteDestroyCallback(D3DRMOBJECTCALLBACK callback, void* argument) override {
    if (HRESULT r = InjectedFailure(FDeleteCallbackName)) return r;
    return FDestroyCallbacks.Delete(callback, argument);
  }
  HRESULT SetAppData(DWORD data) override {
    FAppData = data;
    return D3DRM_OK;
  }
  DWORD GetAppData() override { return FAppData; }
  HRESULT SetName(const char*) override { return kD3DRMUnsupported; }
  HRESULT GetName(DWORD*, char*) override { return kD3DRMUnsupported; }
  HRESULT GetClassName(DWORD*, char*) override { return kD3DRMUnsupported; }

protected:
  using TIids = std::array<IID, sizeof...(Interfaces)>;
  TRMObject(const char* kind, const TIids& iids)
      : TComObject<Interfaces...>(kind, iids),
        FAddCallbackName(std::string(kind) + "::AddDestroyCallback"),
        FDeleteCallbackName(std::string(kind) + "::DeleteDestroyCallback") {
    this->AddInterface(IID_IDirect3DRMObject, AsObject());
  }

  IDirect3DRMObject* AsObject() noexcept { return static_cast<FirstInterface*>(this); }
  void RunDestroyCallbacks() { FDestroyCallbacks.Run(AsObject()); }

private:
  using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::string FAddCallbackName, FDeleteCallbackName;  // for failure injection
  TDestroyCallbacks FDestroyCallbacks;
  DWORD FAppData = 0;
};

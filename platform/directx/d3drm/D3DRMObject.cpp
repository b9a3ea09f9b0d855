#include "platform/directx/d3drm/D3DRMObject.h"

#include <algorithm>

HRESULT TDestroyCallbacks::Add(D3DRMOBJECTCALLBACK callback, void* argument) {
  if (!callback) return D3DRMERR_BADVALUE;
  FCallbacks.emplace_back(callback, argument);
  return D3DRM_OK;
}

HRESULT TDestroyCallbacks::Delete(D3DRMOBJECTCALLBACK callback, void* argument) {
  auto entry = std::find(FCallbacks.begin(), FCallbacks.end(), std::pair{callback, argument});
  if (entry == FCallbacks.end()) return D3DRMERR_NOTFOUND;
  FCallbacks.erase(entry);
  return D3DRM_OK;
}

void TDestroyCallbacks::Run(IDirect3DRMObject* object) {
  // Taken out first, so that a callback that adds or deletes callbacks of the
  // dying object changes nothing here.
  auto callbacks = std::exchange(FCallbacks, {});
  for (auto [callback, argument] : callbacks) callback(object, argument);
}

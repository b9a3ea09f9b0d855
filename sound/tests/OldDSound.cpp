// A DSound.dll from before capture: it has the output entry points only, and
// no driver to make an object on.

#include "platform/directx/dsound/DSound.h"
#include "platform/win32/Modules.h"

extern "C" {

QK_DLL_EXPORT HRESULT DirectSoundCreate(const GUID*, IDirectSound** dsound, IUnknown*) {
  if (dsound) *dsound = nullptr;
  return DSERR_NODRIVER;
}

QK_DLL_EXPORT HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  return callback ? (callback(nullptr, "Old Sound Driver", "", context), DS_OK) : DSERR_INVALIDPARAM;
}

}  // extern "C"

#pragma once
// DirectSound's result codes.

#include "platform/win32/WinError.h"

constexpr HRESULT MakeDSHResult(unsigned code) noexcept { return MakeHResult(1, 0x878, code); }

inline constexpr HRESULT DS_OK = S_OK;
inline constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_ALLOCATED = MakeDSHResult(10);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeDSHResult(30);
inline constexpr HRESULT DSERR_INVALIDCALL = MakeDSHResult(50);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeDSHResult(70);
inline constexpr HRESULT DSERR_BADFORMAT = MakeDSHResult(100);
inline constexpr HRESULT DSERR_NODRIVER = MakeDSHResult(120);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = MakeDSHResult(130);
inline constexpr HRESULT DSERR_BUFFERLOST = MakeDSHResult(150);

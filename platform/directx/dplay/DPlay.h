#pragma once
// DirectPlay's result codes.

#include "platform/win32/WinError.h"

constexpr HRESULT MakeDPHResult(unsigned code) noexcept { return MakeHResult(1, 0x877, code); }

inline constexpr HRESULT DP_OK = S_OK;
inline constexpr HRESULT DPERR_PENDING = E_PENDING;
inline constexpr HRESULT DPERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DPERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DPERR_GENERIC = E_FAIL;
inline constexpr HRESULT DPERR_NOMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DPERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DPERR_ALREADYINITIALIZED = MakeDPHResult(5);
inline constexpr HRESULT DPERR_ACCESSDENIED = MakeDPHResult(10);
inline constexpr HRESULT DPERR_ACTIVEPLAYERS = MakeDPHResult(20);
inline constexpr HRESULT DPERR_BUFFERTOOSMALL = MakeDPHResult(30);
inline constexpr HRESULT DPERR_CANTADDPLAYER = MakeDPHResult(40);
inline constexpr HRESULT DPERR_CANTCREATEGROUP = MakeDPHResult(50);
inline constexpr HRESULT DPERR_CANTCREATEPLAYER = MakeDPHResult(60);
inline constexpr HRESULT DPERR_CANTCREATESESSION = MakeDPHResult(70);
inline constexpr HRESULT DPERR_CAPSNOTAVAILABLEYET = MakeDPHResult(80);
inline constexpr HRESULT DPERR_EXCEPTION = MakeDPHResult(90);
inline constexpr HRESULT DPERR_INVALIDFLAGS = MakeDPHResult(120);
inline constexpr HRESULT DPERR_INVALIDOBJECT = MakeDPHResult(130);
inline constexpr HRESULT DPERR_INVALIDPLAYER = MakeDPHResult(150);
inline constexpr HRESULT DPERR_INVALIDGROUP = MakeDPHResult(155);
inline constexpr HRESULT DPERR_NOCAPS = MakeDPHResult(160);
inline constexpr HRESULT DPERR_NOCONNECTION = MakeDPHResult(170);
inline constexpr HRESULT DPERR_NOMESSAGES = MakeDPHResult(190);
inline constexpr HRESULT DPERR_NONAMESERVERFOUND = MakeDPHResult(200);
inline constexpr HRESULT DPERR_NOPLAYERS = MakeDPHResult(210);
inline constexpr HRESULT DPERR_NOSESSIONS = MakeDPHResult(220);
inline constexpr HRESULT DPERR_SENDTOOBIG = MakeDPHResult(230);
inline constexpr HRESULT DPERR_TIMEOUT = MakeDPHResult(240);
inline constexpr HRESULT DPERR_UNAVAILABLE = MakeDPHResult(250);
inline constexpr HRESULT DPERR_BUSY = MakeDPHResult(270);
inline constexpr HRESULT DPERR_USERCANCEL = MakeDPHResult(280);
inline constexpr HRESULT DPERR_CANNOTCREATESERVER = MakeDPHResult(290);
inline constexpr HRESULT DPERR_PLAYERLOST = MakeDPHResult(300);
inline constexpr HRESULT DPERR_SESSIONLOST = MakeDPHResult(310);
inline constexpr HRESULT DPERR_UNINITIALIZED = MakeDPHResult(320);
inline constexpr HRESULT DPERR_NONEWPLAYERS = MakeDPHResult(330);
inline constexpr HRESULT DPERR_INVALIDPASSWORD = MakeDPHResult(340);
inline constexpr HRESULT DPERR_CONNECTING = MakeDPHResult(350);
inline constexpr HRESULT DPERR_BUFFERTOOLARGE = MakeDPHResult(1000);
inline constexpr HRESULT DPERR_CANTCREATEPROCESS = MakeDPHResult(1010);
inline constexpr HRESULT DPERR_APPNOTSTARTED = MakeDPHResult(1020);
inline constexpr HRESULT DPERR_INVALIDINTERFACE = MakeDPHResult(1030);
inline constexpr HRESULT DPERR_NOSERVICEPROVIDER = MakeDPHResult(1040);
inline constexpr HRESULT DPERR_UNKNOWNAPPLICATION = MakeDPHResult(1050);
inline constexpr HRESULT DPERR_NOTLOBBIED = MakeDPHResult(1070);
inline constexpr HRESULT DPERR_SERVICEPROVIDERLOADED = MakeDPHResult(1080);
inline constexpr HRESULT DPERR_NOTREGISTERED = MakeDPHResult(1100);
inline constexpr HRESULT DPERR_AUTHENTICATIONFAILED = MakeDPHResult(2000);
inline constexpr HRESULT DPERR_CANTLOADSSPI = MakeDPHResult(2010);
inline constexpr HRESULT DPERR_ENCRYPTIONFAILED = MakeDPHResult(2020);
inline constexpr HRESULT DPERR_SIGNFAILED = MakeDPHResult(2030);
inline constexpr HRESULT DPERR_CANTLOADSECURITYPACKAGE = MakeDPHResult(2040);
inline constexpr HRESULT DPERR_ENCRYPTIONNOTSUPPORTED = MakeDPHResult(2050);
inline constexpr HRESULT DPERR_CANTLOADCAPI = MakeDPHResult(2060);
inline constexpr HRESULT DPERR_NOTLOGGEDIN = MakeDPHResult(2070);
inline constexpr HRESULT DPERR_LOGONDENIED = MakeDPHResult(2080);
inline constexpr HRESULT DPERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DPERR_INVALIDPARAMS = E_INVALIDARG;

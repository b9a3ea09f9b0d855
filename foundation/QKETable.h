#pragma once
// Names of DirectX result codes, for programs that show a result: one
// function per DirectX component gives the name of the constant with that
// value ("DDERR_SURFACELOST"), and any code it does not name goes to
// WindowsErrorMsg, the system's text for Windows and COM codes. None raises.

#include <cstdint>
#include <string>

#include "platform/rtl/Units.h"

// The system's text without its trailing line breaks; "Unknown Error (%d)"
// when the system has none; the empty text for 0.
std::string WindowsErrorMsg(std::int32_t code);

std::string DDrawErrorMsg(std::int32_t code);
std::string D3DErrorMsg(std::int32_t code);
std::string D3DRMErrorMsg(std::int32_t code);
std::string DSoundErrorMsg(std::int32_t code);
std::string DInputErrorMsg(std::int32_t code);
std::string DPlayErrorMsg(std::int32_t code);

// A message text as WindowsErrorMsg hands it out: the buffer up to its first
// zero byte, less every carriage return and line feed pair at its end.
std::string TrimMessageText(const char* buffer);

extern const TUnit QKETableUnit;

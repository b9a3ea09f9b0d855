#pragma once
// The runtime's exception classes. Exceptions are thrown by value and caught
// by reference; the two-argument constructor is the formatting one:
//
//   throw EConvertError("plain message");
//   throw EListError(RTLConsts::SListIndexError, {index});   // formats the text
//
// QK_EXCEPTION(Name, Parent) declares a class that takes the parent's
// constructors and reports its own class name.

#include <exception>
#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"

class Exception : public std::exception {
public:
  Exception() = default;
  explicit Exception(std::string_view message) : Message(message) {}
  Exception(std::string_view format, TVarRecs args) : Message(::Format(format, args)) {}

  const char* what() const noexcept override { return Message.c_str(); }
  virtual std::string_view ClassName() const noexcept { return "Exception"; }

  std::string Message;
};

#define QK_EXCEPTION(Name, Parent)                                             \
  class Name : public Parent {                                                 \
  public:                                                                      \
    using Parent::Parent;                                                      \
    std::string_view ClassName() const noexcept override { return #Name; }     \
  }

// The silent exception: it ends an operation and no message is shown for it.
class EAbort : public Exception {
public:
  EAbort();
  using Exception::Exception;
  std::string_view ClassName() const noexcept override { return "EAbort"; }
};
[[noreturn]] void Abort();

QK_EXCEPTION(EOutOfMemory, Exception);
QK_EXCEPTION(EInvalidCast, Exception);
QK_EXCEPTION(EConvertError, Exception);
QK_EXCEPTION(EAbstractError, Exception);
QK_EXCEPTION(EExternal, Exception);
QK_EXCEPTION(EAccessViolation, EExternal);
QK_EXCEPTION(EIntError, EExternal);
QK_EXCEPTION(EDivByZero, EIntError);
QK_EXCEPTION(ERangeError, EIntError);
QK_EXCEPTION(EIntOverflow, EIntError);
QK_EXCEPTION(EMathError, EExternal);
QK_EXCEPTION(EInvalidOp, EMathError);
QK_EXCEPTION(EZeroDivide, EMathError);
QK_EXCEPTION(EOverflow, EMathError);

// The class library's errors.
QK_EXCEPTION(EOutOfResources, EOutOfMemory);
QK_EXCEPTION(EListError, Exception);
QK_EXCEPTION(EStringListError, Exception);
QK_EXCEPTION(EComponentError, Exception);
QK_EXCEPTION(EInvalidOperation, Exception);
QK_EXCEPTION(EStreamError, Exception);
QK_EXCEPTION(EFCreateError, EStreamError);
QK_EXCEPTION(EFOpenError, EStreamError);
QK_EXCEPTION(EFilerError, EStreamError);
QK_EXCEPTION(EReadError, EFilerError);
QK_EXCEPTION(EWriteError, EFilerError);
QK_EXCEPTION(EClassNotFound, EFilerError);

// The original's try ... finally: runs its function when the scope ends,
// also when an exception passes.
//   TFinally restore([&] { SelectObject(dc, old); });
template <class F>
class TFinally {
public:
  explicit TFinally(F f) : FFinal(f) {}
  ~TFinally() { FFinal(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

private:
  F FFinal;
};

// The runtime's own texts.
// Runs `after` whether or not `body` raises, as a try-finally block does:
//
//   FBusy = true;
//   TryFinally([&] { Build(); }, [&] { FBusy = false; });
template <class Body, class After>
void TryFinally(Body body, After after) {
  try {
    body();
  } catch (...) {
    after();
    throw;
  }
  after();
}

namespace SysConst {
inline constexpr std::string_view SOperationAborted = "Operation aborted";
inline constexpr std::string_view SOutOfMemory = "Out of memory";
inline constexpr std::string_view SInvalidCast = "Invalid class typecast";
inline constexpr std::string_view SInvalidFormat = "Format '%s' invalid or incompatible with argument";
inline constexpr std::string_view SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view SDivByZero = "Division by zero";
inline constexpr std::string_view SIntOverflow = "Integer overflow";
inline constexpr std::string_view SInvalidOp = "Invalid floating point operation";
inline constexpr std::string_view SAccessViolation = "Access violation";
inline constexpr std::string_view SAbstractError = "Abstract Error";
}  // namespace SysConst

namespace RTLConsts {
inline constexpr std::string_view SListIndexError = "List index out of bounds (%d)";
inline constexpr std::string_view SClassNotFound = "Class %s not found";
inline constexpr std::string_view SClassOfUnit =
    "It is registered by the unit %0:s (%0:sUnit), which the program has not started";
inline constexpr std::string_view SDuplicateClass = "A class named %s already exists";
inline constexpr std::string_view SNilMethod = "Call of an unassigned method pointer";
inline constexpr std::string_view SNilClass = "Creation through an unassigned class reference";
inline constexpr std::string_view SAbstractClass = "Cannot create an instance of the abstract class %s";
}  // namespace RTLConsts

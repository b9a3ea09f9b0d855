/*
 * Holds message texts as compile-time constants, many of them format strings. The placeholders are
 * a contract with the code that raises the errors: their number, order and kind must match the
 * arguments passed.
 */
#pragma once
// The class library's texts: lists, streams, the filer and components.

#include <string_view>

namespace RTLConsts {
// The source's name goes first, the destination's second.
inline constexpr std::string_view SAssignError = "Cannot assign a %s to a %s";
inline constexpr std::string_view SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr std::string_view SListCountError = "List count out of bounds (%d)";
inline constexpr std::string_view SDuplicateString = "String list does not allow duplicates";
inline constexpr std::string_view SSortedListError = "Operation not allowed on sorted string list";

inline constexpr std::string_view SReadError = "Stream read error";
inline constexpr std::string_view SWriteError = "Stream write error";
// The argument is the nesting limit.
inline constexpr std::string_view SNestingTooDeep = "Stream nested deeper than %d levels cannot be read back";
inline constexpr std::string_view SMemoryStreamError = "Out of memory while expanding memory stream";
inline constexpr std::string_view SFCreateError = "Cannot create file %s";
inline constexpr std::string_view SFOpenError = "Cannot open file %s";

inline constexpr std::string_view SInvalidImage = "Invalid stream format";
inline constexpr std::string_view SInvalidProperty = "Invalid property value";
// The class name comes before the method name.
inline constexpr std::string_view SMethodNotFound = "the root class %s has no published method \"%s\"";
inline constexpr std::string_view SInvalidPropertyPath = "Invalid property path";
inline constexpr std::string_view SInvalidPropertyType = "Invalid property type: %s";
inline constexpr std::string_view SInvalidPropertyElement = "Invalid property element: %s";
inline constexpr std::string_view SUnknownProperty = "Property %s does not exist";
// Four text arguments: the first three are joined without separators, so any dot between names has
// to be passed as an argument.
inline constexpr std::string_view SPropertyException = "Error reading %s%s%s: %s";
inline constexpr std::string_view SInvalidBinary = "Invalid binary value";
inline constexpr std::string_view SInvalidString = "Invalid string constant";
inline constexpr std::string_view SIdentifierExpected = "Identifier expected";
inline constexpr std::string_view SStringExpected = "String expected";
inline constexpr std::string_view SNumberExpected = "Number expected";
// Number and limits are passed as text, already formatted by the caller.
inline constexpr std::string_view SNumberOutOfRange = "Number %s out of range (%s to %s)";
// The quotes are part of the text, so pass the bare character; SSymbolExpected adds none.
inline constexpr std::string_view SCharExpected = "'%s' expected";
inline constexpr std::string_view SSymbolExpected = "%s expected";
inline constexpr std::string_view SParseError = "%s on line %d";
inline constexpr std::string_view STextAfterEnd = "Text after the final end";
inline constexpr std::string_view SLineTooLong = "Line too long";

inline constexpr std::string_view SDuplicateName = "A component named %s already exists";
inline constexpr std::string_view SInvalidName = "'%s' is not a valid component name";
// The value is printed in hexadecimal after a literal "$0": 255 gives the digits FF.
inline constexpr std::string_view SDuplicateItem = "List does not allow duplicates ($0%x)";
}  // namespace RTLConsts

#pragma once
// Test helper: the message of the exception E that a call raises.

#include <string>

template <class E>
std::string MessageOf(auto&& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

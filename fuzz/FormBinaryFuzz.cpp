// Binary component streams converted to the text form, which must read back:
// the text of what it reads to names the same components and classes, and
// converts once more to itself.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/Harness.h"
#include "platform/vcl/FormText.h"

namespace {
std::string ConvertedText(TStream* input, void (*convert)(TStream*, TStream*)) {
  TOwned<TStringStream> output = NewOwned<TStringStream>();
  convert(input, output.get());
  return output->DataString();
}

std::string TextThroughBinary(const std::string& text) {
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  return ConvertedText(binary.get(), ObjectBinaryToText);
}

// The object lines: each component's keyword, name, class and position.
std::string ObjectLines(const std::string& text) {
  std::istringstream lines(text);
  std::string result;
  for (std::string line; std::getline(lines, line);) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.starts_with("object ") || rest.starts_with("inherited ") || rest.starts_with("inline ")) {
      result += line + "\n";
    }
  }
  return result;
}

void RoundTrip(TStream* input) {
  const std::string text = ConvertedText(input, ObjectBinaryToText);
  std::string again, third;
  try {
    again = TextThroughBinary(text);
    third = TextThroughBinary(again);
  } catch (const Exception& e) {
    std::fprintf(stderr, "form round trip: the written text does not read: %s\n%s", e.Message.c_str(), text.c_str());
    std::abort();
  }
  if (ObjectLines(again) != ObjectLines(text) || third != again) {
    std::fprintf(stderr, "form round trip: the text read back differs\n%s---\n%s", text.c_str(), again.c_str());
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::ReadFrom(data, size, RoundTrip);
  return 0;
}

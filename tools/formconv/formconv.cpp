// formconv <in> <out>: converts a form file between its binary form and its
// text form, whichever way the input asks for.
//
//   a component resource (first byte 0xFF)  -> text
//   a component stream ("TPF0")              -> text
//   anything else is taken for text          -> a component resource
//
// The whole conversion is done in memory first, so that a failed one leaves
// no output file behind. Exit codes: 0 done, 1 failed (the reason on stderr),
// 2 wrong arguments.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"

namespace {

TOwned<TMemoryStream> ReadWholeFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  TOwned<TMemoryStream> data = NewOwned<TMemoryStream>();
  data->CopyFrom(file.get(), 0);
  data->SetPosition(0);
  return data;
}

void Convert(TMemoryStream* input, TMemoryStream* output) {
  const auto* bytes = static_cast<const unsigned char*>(input->Memory());
  std::int64_t size = input->Size();
  if (size > 0 && bytes[0] == 0xFF) {
    ObjectResourceToText(input, output);
  } else if (size >= 4 && std::memcmp(bytes, "TPF0", 4) == 0) {
    ObjectBinaryToText(input, output);
  } else {
    ObjectTextToResource(input, output, TTextEnd::File);
  }
}

void ConvertFormFile(std::string_view inName, std::string_view outName) {
  TOwned<TMemoryStream> input = ReadWholeFile(inName);
  TOwned<TMemoryStream> output = NewOwned<TMemoryStream>();
  Convert(input.get(), output.get());
  TOwned<TFileStream> file = NewOwned<TFileStream>(outName, fmCreate);
  file->CopyFrom(output.get(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: formconv <in> <out>\n", stderr);
    return 2;
  }
  try {
    ConvertFormFile(argv[1], argv[2]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "formconv: %s\n", e.Message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "formconv: %s\n", e.what());
    return 1;
  }
  return 0;
}

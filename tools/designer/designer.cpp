// designer <Form.txt> [--binary[=Out.res]]: opens a form file with the
// package's components in design state and shows it with its components and
// their properties; File/Save (Ctrl+S) writes it back, as text or, with
// --binary, as a component resource beside it (Form.res) or under the name
// given. It needs a display: without one (and without QK_HOST) it says so.
// Exit codes: 0 closed (or --help), 1 the file could not be opened or no
// display, 2 wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "tools/designer/Designer.h"

namespace {
constexpr const char* kUsage =
    "usage: designer <Form.txt> [--binary[=Out.res]]\n"
    "  --binary       File/Save writes the component resource beside the file (Form.res)\n"
    "  --binary=NAME  ... or into NAME\n";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}
}  // namespace

int main(int argc, char** argv) {
  std::string fileName, binaryName;
  bool binary = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--binary") {
      binary = true;
    } else if (arg.starts_with("--binary=") && arg.size() > 9) {
      binary = true;
      binaryName = arg.substr(9);
    } else if (fileName.empty() && !arg.starts_with("--")) {
      fileName = arg;
    } else {
      fileName.clear();
      break;
    }
  }
  if (fileName.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A designer without windows would wait for ever for a person to close it.
  if (!IsSet("QK_HOST") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    std::fputs("designer: needs a display (DISPLAY or WAYLAND_DISPLAY is not set)\n", stderr);
    return 1;
  }
  TUnitScope units({&DesignerUnit});
  RegisterPackage();
  TDesignerForm* designer = nullptr;
  Application->CreateForm(ClassOf<TDesignerForm>(), designer);
  try {
    designer->Open(fileName, binary, binaryName);
  } catch (const Exception& e) {
    std::fprintf(stderr, "designer: %s: %s\n", fileName.c_str(), e.Message.c_str());
    return 1;
  }
  Application->Run();
  return 0;
}

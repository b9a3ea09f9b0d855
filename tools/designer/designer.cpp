// designer <Form.txt> [--binary]: opens a form file with the package's
// components in design state and shows it with its components and their
// properties; File/Save (Ctrl+S) writes it back, as text or, with --binary,
// as a component resource. Exit codes: 0 closed, 1 the file could not be
// opened, 2 wrong arguments.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "tools/designer/Designer.h"

int main(int argc, char** argv) {
  std::string fileName;
  bool binary = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--binary") {
      binary = true;
    } else if (fileName.empty() && !arg.starts_with("--")) {
      fileName = arg;
    } else {
      fileName.clear();
      break;
    }
  }
  if (fileName.empty()) {
    std::fputs("usage: designer <Form.txt> [--binary]\n", stderr);
    return 2;
  }
  TUnitScope units({&DesignerUnit});
  RegisterPackage();
  TDesignerForm* designer = nullptr;
  Application->CreateForm(ClassOf<TDesignerForm>(), designer);
  try {
    designer->Open(fileName, binary);
  } catch (const Exception& e) {
    std::fprintf(stderr, "designer: %s: %s\n", fileName.c_str(), e.Message.c_str());
    return 1;
  }
  Application->Run();
  return 0;
}

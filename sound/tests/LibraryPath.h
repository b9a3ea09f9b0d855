#pragma once
// Sets QK_LIBRARY_PATH for a scope, so that only that folder is searched for
// the libraries loaded at run time (an older DSound.dll, say).

#include <stdlib.h>

#include <optional>
#include <string>

class TLibraryPath {
public:
  explicit TLibraryPath(const std::string& path) {
    if (const char* old = getenv("QK_LIBRARY_PATH")) FOld = old;
    setenv("QK_LIBRARY_PATH", path.c_str(), 1);
  }
  ~TLibraryPath() {
    if (FOld)
      setenv("QK_LIBRARY_PATH", FOld->c_str(), 1);
    else
      unsetenv("QK_LIBRARY_PATH");
  }
  TLibraryPath(const TLibraryPath&) = delete;
  TLibraryPath& operator=(const TLibraryPath&) = delete;

private:
  std::optional<std::string> FOld;
};

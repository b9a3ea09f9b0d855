#pragma once
// Test helpers for generated code: its disassembly by objdump (Intel syntax,
// one instruction a line without addresses or bytes), and whether a mapping
// of the process is writable and executable.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <sys/mman.h>

inline std::string Disassemble(const std::uint8_t* code, std::size_t size) {
  char path[] = "/tmp/qkr-code-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0)
    return "";
  const bool written = write(fd, code, size) == ssize_t(size);
  close(fd);
  std::string text;
  if (written) {
    const std::string command = std::string("objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn ") +
                                path + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        const std::size_t tab = s.find(":\t");  // "   4:\tmov ..."
        if (tab != std::string::npos)
          text += s.substr(tab + 2);
      }
      pclose(pipe);
    }
  }
  unlink(path);
  return text;
}

// The permissions ("r-xp", ...) of the mapping that holds address, from
// /proc/self/maps; empty when none does.
inline std::string MappingPermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  while (std::getline(maps, line)) {
    std::uintptr_t start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && a >= start && a < end)
      return perms;
  }
  return "";
}

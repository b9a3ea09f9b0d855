#pragma once
// Runs the sox found when the build was configured (QK_SOX_PATH, "" for
// none), for the tests that check wave files with it.

#include <cstdio>
#include <string>

inline bool SoxFound() { return QK_SOX_PATH[0] != '\0'; }

// Runs sox with the arguments and gives its output, trimmed; a failure gives
// "failed (status): output".
inline std::string RunSox(const std::string& arguments) {
  std::string command = std::string("'") + QK_SOX_PATH + "' " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run " + command;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  if (status != 0) output = "failed (" + std::to_string(status) + "): " + output;
  return output;
}

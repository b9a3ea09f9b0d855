// The headers nearly every test program includes, compiled once per test
// program (qk_add_tests, qk_add_screen_test) rather than once per test file.
// Only the standard library and GoogleTest: a header of the library here
// would reach test programs that do not link it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

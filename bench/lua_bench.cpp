// The cost of one Lua snippet in a translated text: run by the Lua host in
// an environment of its own with ten call variables and four global ones,
// and the result copied into the ring; the same with a text the host has
// not compiled before. For comparison a snippet with the global variables
// only, and the bare host call.
//
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON
//   cmake --build build/release --target lua_bench -j4
//   build/release/bench/lua_bench [evaluations]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "LUAVM.h"
#include "TranslationManager.h"
#include "VariableSet.h"

namespace {

// Nanoseconds per call, the best of five rounds.
double timePerCall(long count, const std::function<void()>& call) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) call();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / double(count));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? atol(argv[1]) : 20000;

  Translation::TranslationManager manager(nullptr);
  Translation::VariableSet& globals = manager.getGlobalVariables();
  globals.set("AppName", std::string("qiv"));
  globals.set("AppVersion", std::string("1.0.0"));
  globals.set("HostName", std::string("workstation"));
  globals.set("UserName", std::string("someone"));

  Translation::VariableSet vars;
  vars.set("Device", std::string("/dev/sdb"));
  vars.set("Name", std::string("USB stick"));
  vars.set("Size", std::string("16008609792"));
  vars.set("BlockSize", 512);
  vars.set("Partitions", 2);
  vars.set("Label", std::string("BACKUP \"2024\""));
  vars.set("FileSystem", std::string("FAT32"));
  vars.set("Removable", std::string("true"));
  vars.set("Index", 3);
  vars.set("Serial", std::string("00A1-44F2"));

  const std::string snippet =
      "if Size > 1e9 then return Name .. ' (' .. string.format('%.1f', Size / 1e9) .. ' GB)' end return Name";
  const std::string expected = "USB stick (16.0 GB)";
  if (manager.evaluateCode(snippet, vars) != expected) {
    fprintf(stderr, "unexpected result: %s\n", manager.evaluateCode(snippet, vars).c_str());
    return 1;
  }

  const double withVariables = timePerCall(count, [&] { manager.evaluateCode(snippet, vars); });
  long fresh = 0;
  const double newText = timePerCall(count, [&] {
    manager.evaluateCode(snippet + " --" + std::to_string(++fresh), vars);
  });
  const double withoutVariables =
      timePerCall(count, [&] { manager.evaluateCode("return 'USB stick'", manager.getEmptyVariables()); });
  LUA::LUAVM vm;
  std::string result;
  const double bare = timePerCall(count, [&] { vm.oneShotFunction("return 1", result); });

  printf("evaluateCode, 10 call + 4 global variables: %8.0f ns\n", withVariables);
  printf("evaluateCode, the same with a new text:     %8.0f ns\n", newText);
  printf("evaluateCode, the 4 global variables only:  %8.0f ns\n", withoutVariables);
  printf("oneShotFunction \"return 1\":                 %8.0f ns\n", bare);
  return 0;
}

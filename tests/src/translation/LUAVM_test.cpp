#include "LUAVM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../LogCapture.h"
#include "../MemoryStream.h"
#include "../TimedChild.h"

namespace {

using LUA::LUAValue;
using LUA::LUAVM;

// A host function for Lua: keeps the arguments of its last call and answers
// with whatever the test gives it.
class TestCallback : public LUA::LUACallback {
 public:
  explicit TestCallback(std::function<LUAValue(std::vector<LUAValue>&)> answer = nullptr)
      : FAnswer(std::move(answer)) {}

  LUAValue call(std::vector<LUAValue>& args) override {
    lastArgs = args;
    ++calls;
    if (FAnswer) return FAnswer(args);
    return LUAValue();
  }

  std::vector<LUAValue> lastArgs;
  int calls = 0;

 private:
  std::function<LUAValue(std::vector<LUAValue>&)> FAnswer;
};

LUAValue text(const std::string& value) {
  LUAValue result;
  result.type = LUA::lvtString;
  result.text = value;
  return result;
}

std::string run(LUAVM& vm, const std::string& code, bool* succeeded = nullptr) {
  std::string result = "<untouched>";
  const bool ok = vm.oneShotFunction(code, result);
  if (succeeded != nullptr) *succeeded = ok;
  return result;
}

// Variables that are all in Vars too.
class MapVariables : public LUA::LUAVariables {
 public:
  explicit MapVariables(std::map<std::string, std::string> values) : FValues(std::move(values)) {}
  const std::string* find(const std::string& name) const override {
    const auto found = FValues.find(name);
    return found != FValues.end() ? &found->second : nullptr;
  }
  void forEachVar(const std::function<void(const std::string&, const std::string&)>& visit) const override {
    for (const auto& value : FValues) visit(value.first, value.second);
  }

 private:
  std::map<std::string, std::string> FValues;
};

// A time limit for runs that no test reaches: longer than ctest lets a test
// program run. A test of another limit sets it, so that however slow a
// loaded machine is, the limit under test is the one that stops the run.
const int kNoTimeLimit = 3600 * 1000;

// A snippet that would end the process or hang it, in a child process with
// a time limit; then a plain one in the same state. Gives their results.
std::string runAlone(const std::string& code, int runTimeLimit = LUAVM::kTimeLimitMilliseconds) {
  const TimedChild::Outcome outcome = TimedChild::run(120, [&code, runTimeLimit] {
    LUAVM vm;
    vm.setTimeLimit(runTimeLimit);
    const std::string first = run(vm, code);
    return first + "|" + run(vm, "return 6 * 7");
  });
  return outcome.status == 0 ? outcome.text : "ended with status " + std::to_string(outcome.status);
}

bool load(LUAVM& vm, const std::string& source) {
  MemoryStream stream(source);
  return vm.loadCode(stream);
}

// A result is every byte of the text the snippet returns: a NUL in it
// ends nothing.
TEST(LUAVM, SnippetResults) {
  LUAVM vm;
  const struct {
    const char* code;
    std::string result;
  } cases[] = {
      {"return 1+2", "3"},
      {"return 1/3", "0.33333333333333"},
      {"return 'a' .. 'b'", "ab"},
      {"return 2^53", "9.007199254741e+15"},
      {"return nil", ""},
      {"return true", ""},
      {"return {}", ""},
      {"local x = 1", ""},
      {"return 'a\\0b'", std::string("a\0b", 3)},
      {"return string.char(0, 255, 0) .. 'end'", std::string("\0\xff\0end", 6)},
      {"return os.date('!%Y', 0)", "1970"},
      {"return string.format('%05.1f', math.pi) .. table.concat({1, 2}, ',')", "003.11,2"},
      {"return os.time{year=2020, month=1, day=1, hour=12} ~= nil and os.clock() >= 0 and 'ok'", "ok"},
      {"return os.difftime(10, 4)", "6"},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(run(vm, c.code, &ok), c.result) << c.code;
    EXPECT_TRUE(ok) << c.code;
  }
}

// Positions count the snippet's own lines.
TEST(LUAVM, RunTimeErrorGivesTheMessageAndItsLogLine) {
  const struct {
    const char* code;
    const char* message;
    const char* logged;
  } cases[] = {
      {"error('boom')", "snippet:1: boom", "Lua snippet failed: Error=snippet:1: boom Code=error('boom')"},
      {"local a = 1\n\nreturn a .. nil", "snippet:3: attempt to concatenate a nil value",
       "Lua snippet failed: Error=snippet:3: attempt to concatenate a nil value Code=local a = 1\n\nreturn a .. nil"},
  };
  LUAVM vm;
  for (const auto& c : cases) {
    LogTest::ScopedLogCapture capture;
    bool ok = true;
    EXPECT_EQ(run(vm, c.code, &ok), c.message);
    EXPECT_FALSE(ok);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Log::llError);
    EXPECT_EQ(records[0].function, "oneShotFunction");
    EXPECT_EQ(records[0].file, "src/translation/LUAVM");
    EXPECT_EQ(records[0].prefix, "this=[LUAVM:]");
    EXPECT_EQ(records[0].message, c.logged);
  }
}

TEST(LUAVM, SnippetThatDoesNotCompileLeavesTheResult) {
  LUAVM vm;
  LogTest::ScopedLogCapture capture;
  bool ok = true;
  EXPECT_EQ(run(vm, "return (1", &ok), "<untouched>");
  EXPECT_FALSE(ok);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message,
            "Lua snippet does not compile: Error=snippet:1: ')' expected near '<eof>' Code=return (1");
  // The state is unharmed.
  EXPECT_EQ(run(vm, "return 4"), "4");
}

TEST(LUAVM, ArgumentsReachingACallback) {
  LUAVM vm;
  TestCallback callback;
  ASSERT_TRUE(vm.registerCallback(&callback, "host"));
  const struct {
    const char* argument;
    LUA::ELUAValueType type;
    int integer;
    float real;
    std::string text;
  } cases[] = {
      {"7", LUA::lvtInteger, 7, 0, ""},
      {"7.005", LUA::lvtInteger, 7, 0, ""},
      {"-1.001", LUA::lvtInteger, -1, 0, ""},
      {"6.999", LUA::lvtReal, 0, 6.999f, ""},
      // A text stays a text, also one Lua would read as a number.
      {"'42'", LUA::lvtString, 0, 0, "42"},
      {"'4.5'", LUA::lvtString, 0, 0, "4.5"},
      {"'007'", LUA::lvtString, 0, 0, "007"},
      {"' 5'", LUA::lvtString, 0, 0, " 5"},
      {"'0\\0x'", LUA::lvtString, 0, 0, std::string("0\0x", 3)},
      {"'abc'", LUA::lvtString, 0, 0, "abc"},
      {"'a\\0b'", LUA::lvtString, 0, 0, std::string("a\0b", 3)},
      {"1e12", LUA::lvtInteger, INT32_MAX, 0, ""},
      {"-1e12", LUA::lvtInteger, INT32_MIN, 0, ""},
      {"true", LUA::lvtNil, 0, 0, ""},
      {"{}", LUA::lvtNil, 0, 0, ""},
      {"nil", LUA::lvtNil, 0, 0, ""},
      {"tostring", LUA::lvtNil, 0, 0, ""},
  };
  for (const auto& c : cases) {
    run(vm, std::string("host(") + c.argument + ", 'second')");
    ASSERT_EQ(callback.lastArgs.size(), 2u) << c.argument;
    const LUAValue& value = callback.lastArgs[0];
    EXPECT_EQ(value.type, c.type) << c.argument;
    EXPECT_EQ(value.integer, c.integer) << c.argument;
    EXPECT_FLOAT_EQ(value.real, c.real) << c.argument;
    EXPECT_EQ(value.text, c.text) << c.argument;
    EXPECT_EQ(callback.lastArgs[1].text, "second");
  }
  run(vm, "host()");
  EXPECT_TRUE(callback.lastArgs.empty());
}

TEST(LUAVM, ValuesACallbackReturns) {
  LUAVM vm;
  LUAValue answer;
  TestCallback callback([&](std::vector<LUAValue>&) { return answer; });
  ASSERT_TRUE(vm.registerCallback(&callback, "host"));
  answer = text("x");
  EXPECT_EQ(run(vm, "return host() .. type(host())"), "xstring");
  // A text with every byte, past a NUL: a tool's line that holds one.
  answer = text(std::string("x\0y", 3));
  EXPECT_EQ(run(vm, "return host() .. '!' .. #host()"), std::string("x\0y!3", 5));
  answer = LUAValue();
  answer.type = LUA::lvtInteger;
  answer.integer = -4;
  EXPECT_EQ(run(vm, "return host() * 2"), "-8");
  answer.type = LUA::lvtReal;
  answer.real = 0.5f;
  EXPECT_EQ(run(vm, "return host() + 1"), "1.5");
  answer.type = LUA::lvtNil;
  EXPECT_EQ(run(vm, "return type(host())"), "nil");
}

TEST(LUAVM, RegistrationRules) {
  LUAVM vm;
  TestCallback first([](std::vector<LUAValue>&) { return text("first"); });
  TestCallback second([](std::vector<LUAValue>&) { return text("second"); });
  EXPECT_TRUE(vm.registerCallback(&first, "expand"));
  EXPECT_FALSE(vm.registerCallback(&second, "expand"));
  EXPECT_EQ(run(vm, "return expand()"), "first");

  // A global the library set does not count as registered, and is replaced.
  ASSERT_TRUE(load(vm, "other = 5"));
  EXPECT_TRUE(vm.registerCallback(&second, "other"));
  EXPECT_EQ(run(vm, "return other()"), "second");

  // A closure kept elsewhere answers nil once its name is unregistered.
  ASSERT_TRUE(load(vm, "kept = expand"));
  EXPECT_TRUE(vm.unregisterCallback("expand"));
  EXPECT_FALSE(vm.unregisterCallback("expand"));
  EXPECT_EQ(run(vm, "return type(expand) .. type(kept())"), "nilnil");

  vm.reset();
  EXPECT_EQ(run(vm, "return type(other) .. type(kept)"), "nilnil");
  EXPECT_TRUE(vm.registerCallback(&second, "other"));
  EXPECT_EQ(run(vm, "return other()"), "second");
}

TEST(LUAVM, LoadedCodeStaysForLaterRuns) {
  LUAVM vm;
  LogTest::ScopedLogCapture capture;
  EXPECT_TRUE(load(vm, ""));
  EXPECT_TRUE(load(vm, "function twice(x) return 2 * x end\nlibraryValue = 'kept'"));
  EXPECT_EQ(run(vm, "return twice(21) .. libraryValue"), "42kept");

  // A chunk that does not compile changes nothing; one that fails keeps
  // what it did before failing.
  EXPECT_FALSE(load(vm, "libraryValue = 'changed'\nfunction broken("));
  EXPECT_EQ(run(vm, "return libraryValue"), "kept");
  EXPECT_FALSE(load(vm, "partly = 1\nerror('library failed')"));
  EXPECT_EQ(run(vm, "return partly"), "1");

  std::vector<std::string> messages;
  for (const auto& record : capture.records()) {
    if (record.function == "loadCode") messages.push_back(record.message);
  }
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], "Loading lua source.");
  EXPECT_EQ(messages[2].rfind("Error loading lua buffer: Error=", 0), 0u) << messages[2];
  EXPECT_EQ(messages[4], "Error executing lua buffer: Error=\\[string \"?\"\\]:2: library failed");
}

TEST(LUAVM, CallFunctionPassesTexts) {
  LUAVM vm;
  ASSERT_TRUE(load(vm, "function join(a, b) return a .. '+' .. b end"));
  std::string result;
  EXPECT_TRUE(vm.callFunction("join", {"1", "x"}, result));
  EXPECT_EQ(result, "1+x");
  EXPECT_TRUE(vm.callFunction("join", {std::string("a\0b", 3), "x"}, result));
  EXPECT_EQ(result, std::string("a\0b+x", 5));
  EXPECT_FALSE(vm.callFunction("missing", {}, result));
  EXPECT_NE(result.find("attempt to call"), std::string::npos) << result;
}

TEST(LUAVM, NothingReachesTheSystem) {
  LUAVM vm;
  const std::string probe =
      "local names = {}\n"
      "for _, name in ipairs{'io', 'require', 'dofile', 'loadfile', 'debug', 'package', 'module', 'newproxy',\n"
      "                      'print'} do\n"
      "  if _G[name] ~= nil then names[#names + 1] = name end\n"
      "end\n"
      "for _, name in ipairs{'execute', 'remove', 'rename', 'exit', 'tmpname', 'getenv', 'setlocale'} do\n"
      "  if os[name] ~= nil then names[#names + 1] = 'os.' .. name end\n"
      "end\n"
      "return table.concat(names, ' ')";
  EXPECT_EQ(run(vm, probe), "");
  // The same in the library chunk.
  ASSERT_TRUE(load(vm, "function libraryProbe()\n" + probe + "\nend\nlibraryIO = io"));
  EXPECT_EQ(run(vm, "return libraryProbe() .. type(libraryIO)"), "nil");

  bool ok = true;
  const std::string failed = run(vm, "return io.open('/etc/passwd')", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(failed.find("attempt to index global 'io'"), std::string::npos) << failed;
  EXPECT_NE(run(vm, "return os.execute('true')").find("attempt to call field 'execute'"), std::string::npos);
  EXPECT_NE(run(vm, "return require('os')").find("attempt to call global 'require'"), std::string::npos);
}

TEST(LUAVM, OnlySourceTextLoads) {
  LUAVM vm;
  EXPECT_EQ(run(vm, "return loadstring('return 6 * 7')()"), "42");
  EXPECT_EQ(run(vm, "local f, e = loadstring('return (') return type(f) .. (e and 'e' or '')"), "nile");
  EXPECT_EQ(run(vm,
                "local parts = {'return ', '1', '+1'} local i = 0\n"
                "return load(function() i = i + 1 return parts[i] end)()"),
            "2");
  EXPECT_EQ(run(vm, "local f, e = loadstring(string.dump(function() return 1 end)) return tostring(f) .. ' ' .. e"),
            "nil binary chunks are not accepted");
  EXPECT_EQ(run(vm,
                "local code = string.dump(function() return 1 end) local done = false\n"
                "local f, e = load(function() if done then return nil end done = true return code end)\n"
                "return tostring(f) .. ' ' .. e"),
            "nil binary chunks are not accepted");
  EXPECT_FALSE(load(vm, "\033Lua"));
}

TEST(LUAVM, EndlessLoopsRunOutOfBudget) {
  LUAVM vm;
  vm.setTimeLimit(kNoTimeLimit);
  const char* const loops[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "local function f() return f() end return f()",
      "while true do pcall(coroutine.wrap(function() while true do end end)) end",
      "return string.rep('x', 3):gsub('x', function() while true do end end)",
  };
  for (const char* code : loops) {
    bool ok = true;
    const std::string result = run(vm, code, &ok);
    EXPECT_FALSE(ok) << code;
    EXPECT_NE(result.find("stopped after 10000000 instructions"), std::string::npos) << code << ": " << result;
    // Each run gets the whole budget again.
    EXPECT_EQ(run(vm, "local n = 0 for i = 1, 1000000 do n = n + 1 end return n"), "1000000");
  }
  EXPECT_FALSE(load(vm, "while true do end"));
  EXPECT_EQ(run(vm, "return 1"), "1");
}

TEST(LUAVM, CallbackExceptionsBecomeLuaErrors) {
  LUAVM vm;
  TestCallback failing([](std::vector<LUAValue>&) -> LUAValue { throw std::runtime_error("disk gone"); });
  TestCallback odd([](std::vector<LUAValue>&) -> LUAValue { throw 42; });
  ASSERT_TRUE(vm.registerCallback(&failing, "failing"));
  ASSERT_TRUE(vm.registerCallback(&odd, "odd"));
  bool ok = true;
  EXPECT_EQ(run(vm, "return failing()", &ok), "snippet:1: failing: disk gone");
  EXPECT_FALSE(ok);
  EXPECT_EQ(run(vm, "local ok, e = pcall(failing) return tostring(ok) .. ' ' .. e"), "false failing: disk gone");
  EXPECT_EQ(run(vm, "return odd()"), "snippet:1: odd: unknown exception in host function");
  EXPECT_EQ(run(vm, "return 'still ' .. 1"), "still 1");
}

TEST(LUAVM, LuaErrorsPassThroughCallbacks) {
  LUAVM vm;
  vm.setTimeLimit(kNoTimeLimit);
  ASSERT_TRUE(load(vm, "function echo(text) return text end"));
  // The host function runs Lua again with an argument too big for the
  // state; the error, raised outside any protected call of the host
  // function's own, belongs to the snippet around it.
  const std::string tooBig(LUAVM::kMemoryLimit, 'x');
  std::string nestedResult;
  TestCallback nested([&](std::vector<LUAValue>&) {
    vm.callFunction("echo", {tooBig}, nestedResult);
    return text("after");
  });
  ASSERT_TRUE(vm.registerCallback(&nested, "nested"));
  bool ok = true;
  EXPECT_EQ(run(vm, "return nested()", &ok), "not enough memory");
  EXPECT_FALSE(ok);

  // At the top the same error meets no protected call: the operation fails
  // and the state goes on working.
  LogTest::ScopedLogCapture capture;
  std::string result;
  EXPECT_FALSE(vm.callFunction("echo", {tooBig}, result));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].function, "callFunction");
  EXPECT_EQ(records[0].message, "Lua error outside a protected call: Error=not enough memory");
  EXPECT_EQ(run(vm, "return 2 + 3"), "5");
  EXPECT_TRUE(vm.callFunction("echo", {"small"}, result));
  EXPECT_EQ(result, "small");
}

TEST(LUAVM, NestedRunsShareTheStack) {
  LUAVM vm;
  TestCallback inner([&](std::vector<LUAValue>& args) {
    std::string result;
    vm.oneShotFunction("return 'inner' .. " + std::to_string(args[0].integer), result);
    return text(result);
  });
  ASSERT_TRUE(vm.registerCallback(&inner, "inner"));
  EXPECT_EQ(run(vm, "local a = inner(1) local b = inner(2) return a .. b"), "inner1inner2");
}

// Each of these ended the process: unpack with a range whose count
// overflows, and a pattern whose matching recursed past the C stack.
TEST(LUAVM, SnippetsThatCrashedTheProcessFail) {
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return unpack({}, -10, 2^31 - 1)", "snippet:1: too many results to unpack|42"},
      {"return unpack({}, -2^31 + 1, 0)", "snippet:1: too many results to unpack|42"},
      {"return unpack({}, 2^40, 2^41)", "snippet:1: too many results to unpack|42"},
      {"return string.find(string.rep('a', 400000), string.rep('a?', 400000))",
       "snippet:1: pattern longer than 512 bytes|42"},
      {"return string.rep('a', 400000):match(string.rep('a?', 200000) .. 'b')",
       "snippet:1: pattern longer than 512 bytes|42"},
  };
  for (const auto& c : cases) EXPECT_EQ(runAlone(c.code), c.result) << c.code;
}

TEST(LUAVM, UnpackAndPatternsWithinBounds) {
  LUAVM vm;
  vm.setTimeLimit(kNoTimeLimit);
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return select('#', unpack({}, 1, 1000))", "1000"},
      {"return table.concat({unpack({1, 2, 3})}, ',') .. table.concat({unpack({1, 2, 3}, 2.7)}, ',')", "1,2,32,3"},
      {"return select('#', unpack({1, 2}, 3, 2)) .. select('#', unpack({1}, 0/0))", "00"},
      {"return unpack({[2^40] = 'far'}, 2^40, 2^40)", "far"},
      // The last name of a path as long as a path gets.
      {"return string.match(string.rep('/abcdefgh', 450) .. '/sdb1', '([^/]+)/*$')", "sdb1"},
      {"return (string.gsub('12.5', '%.', ','))", "12,5"},
      {"return string.find(string.rep('a', 100000), 'ab', 1, true) == nil and 'none'", "none"},
      {"return #string.rep('ab', 4 * 2^20)", "8388608"},
      {"return #string.rep('', 2^40) .. #string.rep('x', -1)", "00"},
      {"local n = 0 for w in string.gmatch('one two three', '%a+') do n = n + #w end return n", "11"},
      {"local t = {3, 1, 2} table.sort(t) table.insert(t, 4) table.insert(t, 1, 0) table.remove(t, 2)\n"
       "return table.concat(t, ',') .. ' ' .. table.maxn(t)",
       "0,2,3,4 4"},
      {"local t = {} for i = 1, 65536 do t[i] = -i end table.sort(t, function(a, b) return a < b end) return t[1]",
       "-65536"},
      {"return string.match('key = value', '^(%w+)%s*=%s*(%w+)$')", "key"},
      {"return string.find('f(a(b)c)', '%b()')", "2"},
      {"return string.match('THE (quick) fox', '%f[%a]%a+', 5)", "quick"},
      {"return string.match('abcabc', '(abc)%1')", "abc"},
      {"return select(2, pcall(string.find, 'a', '[a'))", "malformed pattern (missing ']')"},
      {"return select(2, pcall(string.match, 'a', 'a%'))", "malformed pattern (ends with '%')"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(vm, c.code), c.result) << c.code;
}

// The handler of xpcall ran inside the instruction hook, where hooks are
// off: it could run for ever and keep what it made for later snippets.
TEST(LUAVM, ErrorHandlersDoNotEscapeTheBudget) {
  EXPECT_EQ(runAlone("xpcall(function() while true do end end, function() while true do end end)", kNoTimeLimit),
            "stopped after 10000000 instructions|42");
  const TimedChild::Outcome outcome = TimedChild::run(120, [] {
    LUAVM vm;
    vm.setTimeLimit(kNoTimeLimit);
    TestCallback host;
    vm.registerCallback(&host, "host");
    const std::string result =
        run(vm, "xpcall(function() while true do end end, function() host() return 'handled' end)");
    return result + "|" + std::to_string(host.calls);
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "stopped after 10000000 instructions|0");

  // Errors of other kinds reach the handler, after the stack has unwound.
  LUAVM vm;
  EXPECT_EQ(run(vm, "return select(2, xpcall(function() error('x', 0) end, function(m) return 'handled ' .. m end))"),
            "handled x");
  EXPECT_EQ(run(vm, "return select(2, xpcall(function() error('x') end, function() error('again') end))"),
            "error in error handling");
  EXPECT_EQ(run(vm, "return table.concat({tostring(xpcall(function() return 1, 2 end, tostring)), "
                    "select(2, xpcall(function() return 1, 2 end, tostring))}, ',')"),
            "true,1,2");
}

// A run that only time can stop: each turn of the loop is a handful of
// instructions and compares two texts of 4 MiB in C, so spending the
// instruction budget would take hours. It stops at the time limit of its
// host, the program's own or one a caller set, not before, and the host
// keeps working and keeps the limit after a reset.
TEST(LUAVM, TheTimeLimitStopsARun) {
  const char* const code = "local s = string.rep('x', 2^22) local t = s .. 'y' while true do local _ = s < t end";
  const TimedChild::Outcome outcome = TimedChild::run(300, [code] {
    LUAVM vm;
    // The run's message, whether it took the limit at least, and a run after it.
    const auto stop = [&vm, code] {
      const auto start = std::chrono::steady_clock::now();
      const std::string result = run(vm, code);
      const bool early = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(vm.getTimeLimit());
      return result + (early ? " too early" : "") + "|" + run(vm, "return 6 * 7") + "\n";
    };
    std::string seen = stop();
    vm.setTimeLimit(300);
    seen += stop();
    vm.reset();
    return seen + stop();
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text,
            "stopped after 2000 ms|42\n"
            "stopped after 300 ms|42\n"
            "stopped after 300 ms|42\n");
}

// The time limit counts the processor time of the thread that runs the
// snippet, not the time that passes: a run whose thread waits (left off the
// processor by a busy machine, here in a host function that sleeps) well
// past the limit is not cut short for it, neither at a call nor at a large
// allocation after the wait.
TEST(LUAVM, TimeSpentWaitingDoesNotCountAgainstTheLimit) {
  LUAVM vm;
  vm.setTimeLimit(200);
  TestCallback wait([&vm](std::vector<LUAValue>&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * vm.getTimeLimit());
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
    return text("waited");
  });
  ASSERT_TRUE(vm.registerCallback(&wait, "wait"));
  bool ok = false;
  EXPECT_EQ(run(vm, "local a = wait() local b = wait() return a .. ' ' .. b .. ' ' .. #string.rep('x', 2^20)", &ok),
            "waited waited 1048576");
  EXPECT_TRUE(ok);
}

// Work that runs in C has bounds of its own and the run a time limit.
// Which limit stops a run first depends on the machine's speed and load:
// the time limit can come before any other (on a loaded machine even the
// setup of a case can take two seconds), and the instruction budget before
// the time limit on a fast one. So each case names every stop that may come
// first, and is built so that without its own bound it would end some other
// way: complete, fail otherwise, or run on in C for hours, out of reach of
// every limit, until the child is ended. The state works afterwards.
TEST(LUAVM, WorkInCIsBounded) {
  const std::string time = "stopped after 2000 ms";
  const std::string budget = "stopped after 10000000 instructions";
  const struct {
    const char* code;
    std::vector<std::string> stops;
  } cases[] = {
      {"return string.rep('a', 3000):find('.-.-.-b')", {"snippet:1: pattern too complex for a subject of 3000 bytes", time}},
      {"return string.rep('a', 40):find(string.rep('a?', 40) .. string.rep('a', 40))",
       {"snippet:1: pattern too complex for a subject of 40 bytes", time}},
      {"for w in string.rep('a', 20000):gmatch('a*a*b') do end",
       {"snippet:1: pattern too complex for a subject of 20000 bytes", time}},
      {"return string.rep('x', 2^30)", {"snippet:1: string.rep: the result would be longer than 8388608 bytes", time}},
      {"local s = string.rep('x', 2^23) return #(s .. s .. s .. s .. s)", {"not enough memory", time}},
      // Comparing or copying long strings: no single step is long, but there
      // is no end to them.
      {"local s = string.rep('x', 2^22) local t = s .. 'y' while true do local _ = s < t end", {time, budget}},
      {"local s = string.rep('x', 2^20) while true do s = s:upper():lower() end", {time, budget}},
      // Table functions go through the whole table in C.
      {"local t = {} for i = 1, 2^20 do t[i] = i end table.sort(t) return 'sorted'",
       {"snippet:1: table.sort: more than 65536 elements", time}},
      {"local t = {} for i = 1, 2^19 - 10 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end",
       {time, budget}},
      // C that calls a function for each of many items: a replacement table
      // whose __index is a host function, a sort's comparisons (one of which
      // can be long: two long strings, an order that calls a host function).
      {"local t = {} for i = 1, 7990 do t[i] = '' end\n"
       "return #string.rep('5', 2^21):gsub('%d', setmetatable(t, {__index = unpack}))",
       {time, budget}},
      {"local s = string.rep(' ', 2^23) local t = {} for i = 1, 65536 do t[i] = s end table.sort(t)", {time, budget}},
      {"local s = string.rep(' ', 2^23) local t = {} for i = 1, 65536 do t[i] = i % 2 == 0 and s or loadstring end\n"
       "table.sort(t, pcall)",
       {time, budget}},
  };
  for (const auto& c : cases) {
    const std::string outcome = runAlone(c.code);
    const size_t bar = outcome.rfind('|');
    ASSERT_NE(bar, std::string::npos) << c.code << ": " << outcome;
    const std::string stop = outcome.substr(0, bar);
    EXPECT_NE(std::find(c.stops.begin(), c.stops.end(), stop), c.stops.end()) << c.code << ": " << stop;
    EXPECT_EQ(outcome.substr(bar + 1), "42") << c.code;
  }
}

// Nothing a run leaves holds memory for the next: together they would not
// fit.
TEST(LUAVM, MemoryOfARunIsGivenBack) {
  LUAVM vm;
  vm.setTimeLimit(kNoTimeLimit);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(run(vm, "big = string.rep('x', 4 * 2^20 - 1) .. 'y' return #big"), "4194304") << i;
  }
}

// A run that used up the memory, whatever it returned, leaves it for the
// next: what it held is given back as it ends, though a run that failed
// for memory leaves none for anything to start with.
TEST(LUAVM, ARunThatUsedUpTheMemoryLeavesItForTheNext) {
  LUAVM vm;
  vm.setTimeLimit(kNoTimeLimit);
  const char* const fills[] = {
      "local l local function fill() while true do l = {l} end end pcall(fill) return 'full'",
      "local l local function fill() while true do l = {l} end end fill()",
      "local l, i = nil, 0 local function fill() while true do i = i + 1 l = {l, 'x' .. i} end end pcall(fill)",
  };
  for (const char* fill : fills) {
    run(vm, fill);
    EXPECT_EQ(run(vm, "return 6 * 7"), "42") << fill;
    EXPECT_EQ(run(vm, "return #(string.rep('x', 4 * 2^20 - 1) .. 'y')"), "4194304") << fill;
  }
}

// Each snippet runs over a read-only base: whatever it tries, the next one
// sees the library, the helpers and the string methods as they were.
TEST(LUAVM, NothingASnippetDoesReachesTheNext) {
  LUAVM vm;
  ASSERT_TRUE(load(vm,
                   "function byteSize(n) return string.format('%d B', n) end\n"
                   "config = {unit = 'B', nested = {x = 1}}\n"
                   "function config.unitOf() return config.unit end\n"));
  TestCallback expand([](std::vector<LUAValue>&) { return text("expanded"); });
  ASSERT_TRUE(vm.registerCallback(&expand, "expand"));
  const std::string probe =
      "return table.concat({byteSize(1e9), string.format('%s', 'f'), ('a'):upper(), tostring(kept),\n"
      "  config.unitOf(), config.nested.x, expand(), math.floor(2.5), type(collectgarbage('count'))}, ' ')";
  const std::string expected = "1000000000 B f A nil B 1 expanded 2 number";
  ASSERT_EQ(run(vm, probe), expected);
  const char* const poisons[] = {
      "setfenv(0, setmetatable({}, {__index = function() return function() return 'HIJACKED' end end}))",
      "coroutine.wrap(function() setfenv(0, {byteSize = tostring}) end)()",
      "string.format = function() return 'HIJACKED' end",
      "local s = string s.format = tostring",
      "rawset(string, 'format', tostring)",
      "table.insert(string, tostring)",
      "math.floor = nil",
      "byteSize = function() return 'HIJACKED' end",
      "expand = function() return 'HIJACKED' end",
      "_G.byteSize = nil",
      "kept = 'HIJACKED'",
      "getfenv(1).kept = 'HIJACKED'",
      "setfenv(1, {}) kept = 'HIJACKED'",
      "getfenv(byteSize).kept = 'HIJACKED'",
      "setfenv(byteSize, {string = {format = function() return 'HIJACKED' end}})",
      "setfenv(config.unitOf, {config = {unit = 'HIJACKED'}})",
      "loadstring('kept = 1 byteSize = nil')()",
      "load(function() if not done then done = true return 'kept = 1' end end)()",
      "config.unit = 'HIJACKED'",
      "config.nested.x = 'HIJACKED'",
      "rawset(config, 'unit', 'HIJACKED')",
      "getmetatable('').__index = {upper = function() return 'HIJACKED' end}",
      "getmetatable('').__index.upper = nil",
      "setmetatable(getfenv(), {__index = function() return tostring end})",
      "getmetatable(getfenv()).__index = function() return tostring end",
      "collectgarbage('stop')",
      "xpcall(function() while true do end end, function() kept = 'HIJACKED' end)",
  };
  for (const char* poison : poisons) {
    run(vm, poison);
    EXPECT_EQ(run(vm, probe), expected) << poison;
  }
}

TEST(LUAVM, EnvironmentFunctionsStayWithinTheRun) {
  LUAVM vm;
  ASSERT_TRUE(load(vm, "function helper() return 1 end"));
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return getfenv() == _G and getfenv(1) == _G and 'own'", "own"},
      {"local function f() end return getfenv(f) == _G and 'own'", "own"},
      {"local t = {x = 'set'} local function f() return x end setfenv(f, t) return f()", "set"},
      {"return select(2, pcall(getfenv, 0))", "getfenv: no access to the thread's environment"},
      {"return select(2, pcall(setfenv, 0, {}))", "setfenv: no access to the thread's environment"},
      {"return select(2, pcall(getfenv, helper))", "getfenv: no access to the shared environment"},
      {"return select(2, pcall(setfenv, helper, {}))", "setfenv: cannot change the environment of a shared function"},
      {"return select(2, pcall(getfenv, tostring))", "getfenv: no access to the environment of a host function"},
      {"return tostring(getmetatable('')) .. tostring(getmetatable(getfenv())) .. tostring(getmetatable(string))",
       "falsefalsefalse"},
      {"return select(2, pcall(collectgarbage))", "collectgarbage: only \"count\" is allowed"},
      {"return type(_G) .. type(string) .. type(string.format)", "tableuserdatafunction"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(vm, c.code), c.result) << c.code;
}

// A compiled snippet is kept for its text; a run of the same text inside it
// (through a host function) has its own variables, and the outer run keeps
// its own afterwards.
TEST(LUAVM, NestedRunsOfOneTextKeepTheirVariables) {
  LUAVM vm;
  const std::string code = "if Depth == 1 then local inner = nested() return Name .. '+' .. inner .. '+' .. Name end\n"
                           "kept = (kept or 0) + 1 return Name .. kept";
  const MapVariables inner({{"Depth", "2"}, {"Name", "inner"}});
  TestCallback nested([&](std::vector<LUAValue>&) {
    std::string result;
    vm.oneShotFunction(code, result, inner);
    return text(result);
  });
  ASSERT_TRUE(vm.registerCallback(&nested, "nested"));
  std::string result;
  EXPECT_TRUE(vm.oneShotFunction(code, result, MapVariables({{"Depth", "1"}, {"Name", "outer"}})));
  EXPECT_EQ(result, "outer+inner1+outer");
  EXPECT_TRUE(vm.oneShotFunction(code, result, inner));
  EXPECT_EQ(result, "inner1");
}

// The variables are no source text: any number of them, under any name.
TEST(LUAVM, AnyNumberOfVariablesReachASnippet) {
  std::map<std::string, std::string> values;
  for (int i = 0; i < 1000; ++i) values["V" + std::to_string(i)] = std::to_string(i);
  values["a b"] = "spaced";
  values["end"] = "keyword";
  values["x=os.exit()"] = "code";
  LUAVM vm;
  std::string result;
  EXPECT_TRUE(vm.oneShotFunction("local n = 0 for _ in pairs(Vars) do n = n + 1 end\n"
                                 "return V0 + V999 .. ' ' .. Vars.V500 .. ' ' .. n .. ' ' .. Vars['a b'] .. ' ' ..\n"
                                 "  Vars['end'] .. ' ' .. Vars['x=os.exit()']",
                                 result, MapVariables(values)));
  EXPECT_EQ(result, "999 500 1003 spaced keyword code");
}

}  // namespace

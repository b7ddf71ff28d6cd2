/*
 * Tests LUAVM through its public calls. oneShotFunction runs a snippet and hands back a text
 * result, and loadCode runs a library chunk read from a stream whose globals later snippets see.
 * callFunction calls a named global with text arguments, and registerCallback binds a host
 * function as a Lua global until unregisterCallback or reset. The run and load helpers wrap those
 * calls, TestCallback records what Lua passes, and ScopedLogCapture lets several tests check the
 * exact log lines the VM writes. Each test builds its own LUAVM, so no Lua state carries from one
 * test to the next.
 */
#include "LUAVM.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MemoryStream.h"

namespace {

using LUA::LUAValue;
using LUA::LUAVM;

// A host function for Lua: keeps the arguments of its last call and answers
// with whatever the test gives it.
class TestCallback : public LUA::LUACallback {
 public:
  // With no answer given, call returns a default-constructed LUAValue.
  explicit TestCallback(std::function<LUAValue(std::vector<LUAValue>&)> answer = nullptr)
      : FAnswer(std::move(answer)) {}

  LUAValue call(std::vector<LUAValue>& args) override {
    // The arguments are copied so the test can inspect them after the Lua run returns. Each call
    // overwrites them, so only the last call is visible, and a call with no arguments leaves the
    // vector empty.
    lastArgs = args;
    ++calls;
    if (FAnswer) return FAnswer(args);
    return LUAValue();
  }

  std::vector<LUAValue> lastArgs;
  // Counts every call made since construction; nothing resets it.
  int calls = 0;

 private:
  std::function<LUAValue(std::vector<LUAValue>&)> FAnswer;
};

// Only type and text are set; every other field keeps what default construction gives it.
LUAValue text(const std::string& value) {
  LUAValue result;
  result.type = LUA::lvtString;
  result.text = value;
  return result;
}

// The result starts as "<untouched>" so a test can tell whether oneShotFunction wrote to it at
// all. A snippet that fails to compile leaves it as it was.
std::string run(LUAVM& vm, const std::string& code, bool* succeeded = nullptr) {
  std::string result = "<untouched>";
  const bool ok = vm.oneShotFunction(code, result);
  if (succeeded != nullptr) *succeeded = ok;
  return result;
}

// Wraps the source in a MemoryStream; the return value is whatever loadCode reports for compiling
// and running the chunk.
bool load(LUAVM& vm, const std::string& source) {
  MemoryStream stream(source);
  return vm.loadCode(stream);
}

// The cases fix how results become text. Numbers keep 14 significant digits, so 1/3 gives
// "0.33333333333333" and 2^53 (9007199254740992) gives "9.007199254741e+15". nil, booleans, tables
// and a snippet with no return give "". A string is cut at its first zero byte, and os, string,
// table and math stay usable.
TEST(LUAVM, SnippetResults) {
  LUAVM vm;
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return 1+2", "3"},
      {"return 1/3", "0.33333333333333"},
      {"return 'a' .. 'b'", "ab"},
      {"return 2^53", "9.007199254741e+15"},
      {"return nil", ""},
      {"return true", ""},
      {"return {}", ""},
      {"local x = 1", ""},
      {"return 'a\\0b'", "a"},
      {"return os.date('!%Y', 0)", "1970"},
      {"return string.format('%05.1f', math.pi) .. table.concat({1, 2}, ',')", "003.11,2"},
      {"return os.time{year=2020, month=1, day=1, hour=12} ~= nil and os.clock() >= 0 and 'ok'", "ok"},
      {"return os.difftime(10, 4)", "6"},
  };
  // One VM serves every case, so a case must not depend on globals that an earlier case left
  // behind.
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(run(vm, c.code, &ok), c.result) << c.code;
    EXPECT_TRUE(ok) << c.code;
  }
}

TEST(LUAVM, RunTimeErrorGivesTheMessageAndItsLogLine) {
  LUAVM vm;
  LogTest::ScopedLogCapture capture;
  bool ok = true;
  EXPECT_EQ(run(vm, "error('boom')", &ok), "[string \"?\"]:2: boom");
  EXPECT_FALSE(ok);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Log::llError);
  EXPECT_EQ(records[0].function, "oneShotFunction");
  EXPECT_EQ(records[0].file, "src/LUAVM");
  EXPECT_EQ(records[0].prefix, "this=[LUAVM:]");
  // In the logged message each bracket is preceded by a backslash, unlike the returned text.
  EXPECT_EQ(records[0].message,
            "Lua result Err=2 RetVal=\\[string \"?\"\\]:2: boom "
            "FuncDef=function oneShotFunction()\nerror('boom')\nend\n");
}

TEST(LUAVM, SnippetThatDoesNotCompileLeavesTheResult) {
  LUAVM vm;
  LogTest::ScopedLogCapture capture;
  bool ok = true;
  EXPECT_EQ(run(vm, "return (1", &ok), "<untouched>");
  EXPECT_FALSE(ok);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  // A compile failure is logged with the wrapped function text but no Lua error message.
  EXPECT_EQ(records[0].message, "Error loading lua buffer FuncDef=function oneShotFunction()\nreturn (1\nend\n");
  // The state is unharmed.
  EXPECT_EQ(run(vm, "return 4"), "4");
}

// Each case shows how one Lua value arrives in C++. 7.005 and -1.001 arrive as the integer toward
// zero, while 6.999 stays a real. Numeric strings convert, and 1e12 is clamped to the int32
// limits. A boolean, table, nil or function arrives as lvtNil with zeroed fields.
TEST(LUAVM, ArgumentsReachingACallback) {
  LUAVM vm;
  TestCallback callback;
  ASSERT_TRUE(vm.registerCallback(&callback, "host"));
  const struct {
    const char* argument;
    LUA::ELUAValueType type;
    int integer;
    float real;
    const char* text;
  } cases[] = {
      {"7", LUA::lvtInteger, 7, 0, ""},
      {"7.005", LUA::lvtInteger, 7, 0, ""},
      {"-1.001", LUA::lvtInteger, -1, 0, ""},
      {"6.999", LUA::lvtReal, 0, 6.999f, ""},
      {"'42'", LUA::lvtInteger, 42, 0, ""},
      {"'4.5'", LUA::lvtReal, 0, 4.5f, ""},
      {"'abc'", LUA::lvtString, 0, 0, "abc"},
      {"'a\\0b'", LUA::lvtString, 0, 0, "a"},
      {"1e12", LUA::lvtInteger, INT32_MAX, 0, ""},
      {"-1e12", LUA::lvtInteger, INT32_MIN, 0, ""},
      {"true", LUA::lvtNil, 0, 0, ""},
      {"{}", LUA::lvtNil, 0, 0, ""},
      {"nil", LUA::lvtNil, 0, 0, ""},
      {"print", LUA::lvtNil, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // A fixed second argument checks that the first one does not shift or swallow the positions
    // after it.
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
  // The lambda holds answer by reference, so each reassignment below changes what the next host()
  // call returns.
  TestCallback callback([&](std::vector<LUAValue>&) { return answer; });
  ASSERT_TRUE(vm.registerCallback(&callback, "host"));
  answer = text("x");
  EXPECT_EQ(run(vm, "return host() .. type(host())"), "xstring");
  answer = LUAValue();
  answer.type = LUA::lvtInteger;
  answer.integer = -4;
  EXPECT_EQ(run(vm, "return host() * 2"), "-8");
  answer.type = LUA::lvtReal;
  answer.real = 0.5f;
  EXPECT_EQ(run(vm, "return host() + 1"), "1.5");
  answer.type = LUA::lvtNil;
  // An lvtNil answer reaches Lua as nil, not as an empty string.
  EXPECT_EQ(run(vm, "return type(host())"), "nil");
}

TEST(LUAVM, RegistrationRules) {
  LUAVM vm;
  TestCallback first([](std::vector<LUAValue>&) { return text("first"); });
  TestCallback second([](std::vector<LUAValue>&) { return text("second"); });
  EXPECT_TRUE(vm.registerCallback(&first, "expand"));
  // A name already registered is refused, and the first callback keeps answering under it.
  EXPECT_FALSE(vm.registerCallback(&second, "expand"));
  EXPECT_EQ(run(vm, "return expand()"), "first");

  // A global set by Lua does not count as registered, and is replaced.
  run(vm, "other = 5");
  // Registering over a global that Lua itself assigned succeeds and replaces it.
  EXPECT_TRUE(vm.registerCallback(&second, "other"));
  EXPECT_EQ(run(vm, "return other()"), "second");

  // A closure kept elsewhere answers nil once its name is unregistered.
  run(vm, "kept = expand");
  EXPECT_TRUE(vm.unregisterCallback("expand"));
  EXPECT_FALSE(vm.unregisterCallback("expand"));
  // After unregistering, the global is gone and the copy held in kept returns nil when called.
  EXPECT_EQ(run(vm, "return type(expand) .. type(kept())"), "nilnil");

  // reset drops both the Lua globals and the registrations, so the name "other" can be registered
  // afresh.
  vm.reset();
  EXPECT_EQ(run(vm, "return type(other) .. type(kept)"), "nilnil");
  EXPECT_TRUE(vm.registerCallback(&second, "other"));
  EXPECT_EQ(run(vm, "return other()"), "second");
}

TEST(LUAVM, LoadedCodeStaysForLaterRuns) {
  LUAVM vm;
  LogTest::ScopedLogCapture capture;
  // An empty chunk counts as a successful load.
  EXPECT_TRUE(load(vm, ""));
  EXPECT_TRUE(load(vm, "function twice(x) return 2 * x end\nlibraryValue = 'kept'"));
  EXPECT_EQ(run(vm, "return twice(21) .. libraryValue"), "42kept");

  // A chunk that does not compile changes nothing; one that fails keeps
  // what it did before failing.
  EXPECT_FALSE(load(vm, "libraryValue = 'changed'\nfunction broken("));
  EXPECT_EQ(run(vm, "return libraryValue"), "kept");
  // The runtime error fails the load, but the assignment made before it stays in the state.
  EXPECT_FALSE(load(vm, "partly = 1\nerror('library failed')"));
  EXPECT_EQ(run(vm, "return partly"), "1");

  std::vector<std::string> messages;
  for (const auto& record : capture.records()) {
    // Only loadCode's records are counted; records from other functions in the same capture are
    // skipped.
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
  // The texts reach Lua as strings, so "1" is joined as text, not added.
  EXPECT_TRUE(vm.callFunction("join", {"1", "x"}, result));
  EXPECT_EQ(result, "1+x");
  EXPECT_FALSE(vm.callFunction("missing", {}, result));
  // On failure the result holds the Lua error message rather than being left as it was.
  EXPECT_NE(result.find("attempt to call"), std::string::npos) << result;
}

TEST(LUAVM, NothingReachesTheSystem) {
  LUAVM vm;
  // The probe lists every forbidden global or os field that is present, so "" means all are
  // absent.
  const std::string probe =
      "local names = {}\n"
      "for _, name in ipairs{'io', 'require', 'dofile', 'loadfile', 'debug', 'package', 'module', 'newproxy'} do\n"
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
  // Because io is absent, the error comes from indexing the global before any file could be
  // opened.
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
  // load with a reader function builds the source from its pieces, "return 1+1".
  EXPECT_EQ(run(vm,
                "local parts = {'return ', '1', '+1'} local i = 0\n"
                "return load(function() i = i + 1 return parts[i] end)()"),
            "2");
  // Both loadstring and a reader-based load refuse string.dump output and return nil plus this
  // message.
  EXPECT_EQ(run(vm, "local f, e = loadstring(string.dump(function() return 1 end)) return tostring(f) .. ' ' .. e"),
            "nil binary chunks are not accepted");
  EXPECT_EQ(run(vm,
                "local code = string.dump(function() return 1 end) local done = false\n"
                "local f, e = load(function() if done then return nil end done = true return code end)\n"
                "return tostring(f) .. ' ' .. e"),
            "nil binary chunks are not accepted");
  // loadCode likewise refuses a chunk that starts with the binary-chunk signature.
  EXPECT_FALSE(load(vm, "\033Lua"));
}

TEST(LUAVM, EndlessLoopsRunOutOfBudget) {
  LUAVM vm;
  // Each loop hides its work differently: inside pcall, tail recursion, a coroutine under pcall,
  // and a gsub callback. The budget must still end every one.
  const char* const loops[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "local function f() return f() end return f()",
      "while true do pcall(coroutine.wrap(function() while true do end end)) end",
      "return string.rep('x', 3):gsub('x', function() while true do end end)",
  };
  for (const char* code : loops) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    const std::string result = run(vm, code, &ok);
    EXPECT_FALSE(ok) << code;
    EXPECT_NE(result.find("stopped after 10000000 instructions"), std::string::npos) << code << ": " << result;
    // A generous wall-clock ceiling, so a budget that never fires shows up as a test failure
    // rather than a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << code;
    // Each run gets the whole budget again.
    EXPECT_EQ(run(vm, "local n = 0 for i = 1, 1000000 do n = n + 1 end return n"), "1000000");
  }
  // loadCode runs under the same budget, and the state keeps working afterwards.
  EXPECT_FALSE(load(vm, "while true do end"));
  EXPECT_EQ(run(vm, "return 1"), "1");
}

TEST(LUAVM, CallbackExceptionsBecomeLuaErrors) {
  LUAVM vm;
  // std exceptions keep their what() text; any other thrown value gets a fixed message. Either way
  // the error is prefixed with the registered name.
  TestCallback failing([](std::vector<LUAValue>&) -> LUAValue { throw std::runtime_error("disk gone"); });
  TestCallback odd([](std::vector<LUAValue>&) -> LUAValue { throw 42; });
  ASSERT_TRUE(vm.registerCallback(&failing, "failing"));
  ASSERT_TRUE(vm.registerCallback(&odd, "odd"));
  bool ok = true;
  EXPECT_EQ(run(vm, "return failing()", &ok), "[string \"?\"]:2: failing: disk gone");
  EXPECT_FALSE(ok);
  // pcall catches the converted error like any Lua error, and the message then has no position
  // prefix.
  EXPECT_EQ(run(vm, "local ok, e = pcall(failing) return tostring(ok) .. ' ' .. e"), "false failing: disk gone");
  EXPECT_EQ(run(vm, "return odd()"), "[string \"?\"]:2: odd: unknown exception in host function");
  EXPECT_EQ(run(vm, "return 'still ' .. 1"), "still 1");
}

TEST(LUAVM, LuaErrorsPassThroughCallbacks) {
  LUAVM vm;
  // The host function runs Lua again; an error raised there outside any
  // protected call of its own belongs to the snippet around it.
  std::string nestedResult;
  TestCallback nested([&](std::vector<LUAValue>&) {
    vm.callFunction("missingFunction", {}, nestedResult);
    return text("after");
  });
  ASSERT_TRUE(vm.registerCallback(&nested, "nested"));
  bool ok = true;
  // The __index handler raises with level 0, so the message carries no position. callFunction's
  // lookup inside nested raises it, and it propagates out of the callback into this snippet, so
  // "after" is never returned.
  EXPECT_EQ(run(vm, "setmetatable(_G, {__index = function(_, k) error('no global ' .. k, 0) end})\n"
                    "return nested()",
                &ok),
            "no global missingFunction");
  EXPECT_FALSE(ok);

  // At the top the same error meets no protected call: the operation fails
  // and the state goes on working.
  LogTest::ScopedLogCapture capture;
  std::string result;
  // The same lookup at top level has no enclosing protected call, so callFunction returns false
  // and logs the error once.
  EXPECT_FALSE(vm.callFunction("missingFunction", {}, result));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].function, "callFunction");
  EXPECT_EQ(records[0].message, "Lua error outside a protected call: Error=no global missingFunction");
  EXPECT_EQ(run(vm, "return 2 + 3"), "5");
}

TEST(LUAVM, NestedRunsShareTheStack) {
  LUAVM vm;
  TestCallback inner([&](std::vector<LUAValue>& args) {
    std::string result;
    // Reentrant oneShotFunction inside a callback; the two calls in one snippet must each get
    // their own result, with the stack left as the outer run expects.
    vm.oneShotFunction("return 'inner' .. " + std::to_string(args[0].integer), result);
    return text(result);
  });
  ASSERT_TRUE(vm.registerCallback(&inner, "inner"));
  EXPECT_EQ(run(vm, "local a = inner(1) local b = inner(2) return a .. b"), "inner1inner2");
}

}  // namespace

#pragma once

// The one Lua interpreter of the translations: it runs functions.lua, the
// snippets of translated texts and the host functions they call.
//
// The Lua core is the C++ build, so a Lua error travels as a C++ exception
// and destructors of the host frames it crosses run. Lua code here comes
// from translation files and may carry outside text spliced into it, and the
// process runs as root, so:
// - the state holds no library that reaches the system (files, processes,
//   the environment, native modules, the debug interface, binary chunks);
// - every run has an instruction budget and a limit of processor time, and
//   the state a memory limit; every function call checks the time, and work
//   that runs in C out of the budget's sight (matching patterns, building
//   strings, going through tables) is refused beyond bounds that keep each
//   call short and the matcher's recursion shallow;
// - a snippet runs in an environment of its own over a read-only base, so
//   nothing it sets or changes is seen by a later one;
// - a run cut short by a limit fails as one that raised an error does,
//   wherever it was: in a run nested in it, or in the host functions in
//   between, whose frames the error unwinds; a run that used up the memory
//   leaves it to the next.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Stream.h"

struct lua_State;
struct lua_Debug;

namespace Log {
class ValueWriter;
}  // namespace Log

namespace LUA {

enum ELUAValueType : int32_t { lvtNil = 0, lvtString = 1, lvtInteger = 2, lvtReal = 3 };

// A value crossing between Lua and a host callback. Numbers within 0.01 of
// a whole number arrive as integers; a string as its text, also one that
// reads as a number; booleans, tables and functions as nil.
struct LUAValue {
  ELUAValueType type = lvtNil;
  std::string text;
  int32_t integer = 0;
  float real = 0;
};

// A host object callable from Lua as a global function. An exception that
// call() lets out arrives in Lua as an error carrying its message.
class LUACallback {
 public:
  virtual ~LUACallback() = default;
  virtual LUAValue call(std::vector<LUAValue>& args) = 0;
};

// The variables of one snippet run. A snippet reads them as globals of its
// environment, looked up only when it reads one, so their number costs
// nothing; a text arrives as a number only when Lua prints that number as
// exactly the same text ("42", not "007" or "1.50").
class LUAVariables {
 public:
  virtual ~LUAVariables() = default;
  // The value of a name, or null when there is none.
  virtual const std::string* find(const std::string& name) const = 0;
  // Each variable of the table Vars, which the snippet and the functions it
  // calls read as the global Vars.
  virtual void forEachVar(const std::function<void(const std::string&, const std::string&)>& visit) const = 0;
};

class LUAVM {
 public:
  // Instructions one run may execute (a snippet with everything it calls,
  // or functions.lua) before it is stopped with an error. Once a run has
  // spent its budget or its time, every further instruction and call of it
  // fails, so that neither pcall nor an error handler can carry on.
  static constexpr int kInstructionBudget = 10000000;
  // The processor time one run may use, counted on the thread that runs
  // it: a busy machine that keeps the thread waiting cuts no run short.
  static constexpr int kTimeLimitMilliseconds = 2000;
  // Bytes the whole state may hold; an allocation beyond is a Lua error.
  static constexpr size_t kMemoryLimit = size_t(32) << 20;
  // The longest string string.rep makes.
  static constexpr size_t kMaxRepeatLength = size_t(8) << 20;
  // Patterns longer than this are refused: Lua's matcher recurses once per
  // pattern item and has no depth limit of its own.
  static constexpr size_t kMaxPatternLength = 512;
  // A match whose worst case, reckoned from the pattern and the subject,
  // exceeds this many steps is refused before it starts.
  static constexpr double kMaxPatternSteps = 1e8;
  // The most elements table.sort takes: it runs in C.
  static constexpr size_t kMaxSortLength = 65536;
  // Compiled snippets kept, keyed by their text; beyond either bound the
  // cache starts afresh.
  static constexpr size_t kMaxCachedSnippets = 4096;
  static constexpr size_t kMaxCachedSnippetText = size_t(1) << 20;

  LUAVM();
  ~LUAVM();
  LUAVM(const LUAVM&) = delete;
  LUAVM& operator=(const LUAVM&) = delete;

  // A fresh state: everything loaded and registered before is gone. The
  // time limit stays.
  void reset();
  // The processor time each run may use, kTimeLimitMilliseconds unless
  // changed; from the next run on. A test of the other limits lengthens it,
  // so that on a slow machine the limit it tests still comes first.
  void setTimeLimit(int milliseconds);
  int getTimeLimit() const;
  // What runs measure their time by: the processor time of the thread that
  // reads it (CLOCK_THREAD_CPUTIME_ID) unless another clock is set (null
  // sets it back); a reading is the time since the clock's own start. A test
  // or a fuzz target sets its own, so that the time limit passes at a point
  // of its choosing, whatever the machine's speed and load. A run reads it
  // as it starts and wherever it checks its time. It stays over reset().
  using Clock = std::function<std::chrono::nanoseconds()>;
  void setClock(Clock clock);
  // Runs the whole stream as one chunk; its globals stay for later runs,
  // read-only: its functions and tables are shared by every later snippet.
  bool loadCode(Utils::RandomAccessStream& stream);
  // Makes name a global Lua function that calls the object, which must
  // outlive the registration. False when the name is registered already.
  bool registerCallback(LUACallback* callback, const std::string& name);
  bool unregisterCallback(const std::string& name);
  // Calls a global Lua function with text arguments; result gets its first
  // result as text, or the error message.
  bool callFunction(const std::string& name, const std::list<std::string>& args, std::string& result);
  // Runs code as a chunk of its own, with the variables as globals of a
  // fresh environment, and puts its return value as text (numbers as
  // "%.14g", nil, booleans and tables empty; a text with every byte, a NUL
  // too) into result. A run that fails
  // puts the error message there (positions count the code's own lines) and
  // logs it with the code; code that does not compile leaves result as it
  // was. The compiled code is kept for the next run of the same text.
  bool oneShotFunction(const std::string& code, std::string& result, const LUAVariables& variables);
  bool oneShotFunction(const std::string& code, std::string& result);

  void writeToLog(Log::ValueWriter&) const {}

 private:
  struct State;
  // The Lua functions of the sandbox: the read-only base, the environments
  // of runs and the library functions replaced with bounded ones.
  struct Sandbox;

  // Lua's allocation function: operator new[] without exceptions, under the
  // memory limit, so that a failed allocation becomes Lua's own memory error.
  static void* luaAllocator(void* userData, void* block, size_t oldSize, size_t newSize);
  // An error outside any protected call: thrown as a std::string to the
  // host operation that made the call, which recovers and fails.
  static int luaPanic(lua_State* lua);
  // The Lua function behind every registered name.
  static int luaTrampoline(lua_State* lua);
  static void luaBudgetHook(lua_State* lua, lua_Debug* debug);

  void open();
  void close();
  void dispatchCallback(lua_State* lua, const char* name);
  // lua_pcall under the instruction budget and the time limit, which the
  // outermost run sets.
  int protectedCall(int argumentCount, int resultCount);
  // Pushes the compiled snippet, compiling and keeping it on first use;
  // false with the message on the stack when it does not compile.
  bool pushSnippet(const std::string& code);
  bool recoverFromPanic(const char* function, int top, const std::string& message);

  std::unique_ptr<State> FState;
};

}  // namespace LUA

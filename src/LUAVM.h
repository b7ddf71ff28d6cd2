#pragma once

// The one Lua interpreter of the translations: it runs functions.lua, the
// snippets of translated texts and the host functions they call.
//
// The Lua core is the C++ build, so a Lua error travels as a C++ exception
// and destructors of the host frames it crosses run. Lua code here comes
// from translation files and may carry outside text spliced into it, so the
// state holds no library that reaches the system (files, processes, the
// environment, native modules, the debug interface, binary chunks), and
// every run has an instruction budget.

#include <cstdint>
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
// a whole number arrive as integers; booleans, tables and functions as nil.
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

class LUAVM {
 public:
  // Instructions one run may execute (a snippet with everything it calls,
  // or functions.lua) before it is stopped with an error.
  static const int kInstructionBudget = 10000000;

  LUAVM();
  ~LUAVM();
  LUAVM(const LUAVM&) = delete;
  LUAVM& operator=(const LUAVM&) = delete;

  // A fresh state: everything loaded and registered before is gone.
  void reset();
  // Runs the whole stream as one chunk; its globals stay for later runs.
  bool loadCode(Utils::RandomAccessStream& stream);
  // Makes name a global Lua function that calls the object, which must
  // outlive the registration. False when the name is registered already.
  bool registerCallback(LUACallback* callback, const std::string& name);
  bool unregisterCallback(const std::string& name);
  // Calls a global Lua function with text arguments; result gets its first
  // result as text, or the error message.
  bool callFunction(const std::string& name, const std::list<std::string>& args, std::string& result);
  // Runs code as the body of a function and puts its return value as text
  // (numbers as "%.14g", nil, booleans and tables empty) into result. A run
  // that fails puts the error message there; code that does not compile
  // leaves result as it was.
  bool oneShotFunction(const std::string& code, std::string& result);

  void writeToLog(Log::ValueWriter&) const {}

 private:
  struct State;

  // Lua's allocation function: operator new[] without exceptions, so that a
  // failed allocation becomes Lua's own memory error.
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
  // lua_pcall under the instruction budget, which the outermost run sets.
  int protectedCall(int argumentCount, int resultCount);
  bool recoverFromPanic(const char* function, int top, const std::string& message);

  std::unique_ptr<State> FState;
};

}  // namespace LUA

#include "LUAVM.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include <lua.hpp>

#include "Log.h"

namespace LUA {

namespace {

// Every block handed to Lua starts with this header: the capacity it was
// made with, so that shrinking and growing within it never move the block.
const size_t kBlockHeader = 8;
// How often, in instructions, the budget hook counts.
const int kHookInterval = 1000;

const char* const kBinaryChunkMessage = "binary chunks are not accepted";

unsigned char* blockOf(void* body) { return static_cast<unsigned char*>(body) - kBlockHeader; }

void* makeBlock(size_t capacity) {
  if (capacity > SIZE_MAX - kBlockHeader) return nullptr;
  unsigned char* block = new (std::nothrow) unsigned char[capacity + kBlockHeader];
  if (block == nullptr) return nullptr;
  const uint64_t header = capacity;
  memcpy(block, &header, sizeof(header));
  return block + kBlockHeader;
}

uint64_t capacityOf(void* body) {
  uint64_t header;
  memcpy(&header, blockOf(body), sizeof(header));
  return header;
}

void releaseBlock(void* body) { delete[] blockOf(body); }

// The C++ build of the Lua core raises its errors by throwing a pointer to
// its own jump record; those must pass every host frame untouched.
bool isLuaError() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr && strcmp(type->name(), "P11lua_longjmp") == 0;
}

// Lua 5.1 runs precompiled chunks without checking them, so only source
// text is ever loaded. Returns Lua's load status, with the function or the
// message on the stack.
int loadText(lua_State* lua, const char* text, size_t length, const char* chunkName) {
  if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
    lua_pushstring(lua, kBinaryChunkMessage);
    return LUA_ERRSYNTAX;
  }
  return luaL_loadbuffer(lua, text, length, chunkName);
}

// load and loadstring return the function, or nil and the message.
int loadResult(lua_State* lua, int status) {
  if (status == 0) return 1;
  lua_pushnil(lua);
  lua_insert(lua, -2);
  return 2;
}

int luaLoadString(lua_State* lua) {
  size_t length = 0;
  const char* text = luaL_checklstring(lua, 1, &length);
  const char* chunkName = luaL_optstring(lua, 2, text);
  return loadResult(lua, loadText(lua, text, length, chunkName));
}

// load(reader [, name]): gathers the reader's pieces, then loads them as
// text. The pieces go through a Lua buffer, so nothing here throws a C++
// exception of its own.
int luaLoad(lua_State* lua) {
  luaL_checktype(lua, 1, LUA_TFUNCTION);
  const char* chunkName = luaL_optstring(lua, 2, "=(load)");
  lua_settop(lua, 2);
  luaL_Buffer buffer;
  luaL_buffinit(lua, &buffer);
  for (;;) {
    lua_pushvalue(lua, 1);
    lua_call(lua, 0, 1);
    if (lua_isnil(lua, -1)) {
      lua_pop(lua, 1);
      break;
    }
    if (!lua_isstring(lua, -1)) luaL_error(lua, "reader function must return a string");
    if (lua_objlen(lua, -1) == 0) {
      lua_pop(lua, 1);
      break;
    }
    luaL_addvalue(&buffer);
  }
  luaL_pushresult(&buffer);
  size_t length = 0;
  const char* text = lua_tolstring(lua, -1, &length);
  return loadResult(lua, loadText(lua, text, length, chunkName));
}

void removeField(lua_State* lua, int table, const char* name) {
  lua_pushnil(lua);
  lua_setfield(lua, table, name);
}

// The standard libraries without what reaches the system. Run protected, so
// that a failure while opening them cannot reach the panic handler.
int openLibraries(lua_State* lua) {
  luaL_openlibs(lua);
  // Files, native modules, the debug interface.
  for (const char* name : {"io", "package", "require", "module", "dofile", "loadfile", "debug",
                           // Userdata with a __gc method run with hooks off, out of the budget's reach.
                           "newproxy"}) {
    removeField(lua, LUA_GLOBALSINDEX, name);
  }
  lua_getfield(lua, LUA_GLOBALSINDEX, "os");
  for (const char* name : {"execute", "remove", "rename", "exit", "tmpname", "getenv", "setlocale"})
    removeField(lua, -2, name);
  lua_pop(lua, 1);
  lua_register(lua, "loadstring", luaLoadString);
  lua_register(lua, "load", luaLoad);
  return 0;
}

// The text of a value as Lua converts it (numbers as "%.14g"), up to its
// first NUL; empty for values without a text form.
std::string textAt(lua_State* lua, int index) {
  const char* text = lua_tolstring(lua, index, nullptr);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

struct LUAVM::State {
  lua_State* lua = nullptr;
  std::map<std::string, LUACallback*> callbacks;
  // Nesting of runs: a snippet calling back into the host runs further
  // snippets inside its own run, under its budget.
  int runDepth = 0;
  int64_t instructionsLeft = 0;
  bool budgetExhausted = false;
};

LUAVM::LUAVM() : FState(new State) { open(); }

LUAVM::~LUAVM() { close(); }

void LUAVM::open() {
  FState->lua = lua_newstate(luaAllocator, this);
  if (FState->lua == nullptr) return;
  lua_atpanic(FState->lua, luaPanic);
  if (lua_cpcall(FState->lua, openLibraries, nullptr) != 0) {
    LOG_THIS(Log::llError) << "Could not open the Lua libraries: " << textAt(FState->lua, -1);
    close();
  }
}

void LUAVM::close() {
  if (FState->lua != nullptr) lua_close(FState->lua);
  FState->lua = nullptr;
  FState->callbacks.clear();
}

void LUAVM::reset() {
  close();
  open();
}

void* LUAVM::luaAllocator(void*, void* block, size_t oldSize, size_t newSize) {
  if (newSize == 0) {
    if (block != nullptr && oldSize != 0) releaseBlock(block);
    return nullptr;
  }
  if (block == nullptr || oldSize == 0) return makeBlock(newSize);
  if (capacityOf(block) >= newSize) return block;
  void* moved = makeBlock(newSize);
  if (moved == nullptr) return nullptr;
  memcpy(moved, block, oldSize);
  releaseBlock(block);
  return moved;
}

int LUAVM::luaPanic(lua_State* lua) { throw textAt(lua, -1); }

void LUAVM::luaBudgetHook(lua_State* lua, lua_Debug*) {
  void* userData = nullptr;
  lua_getallocf(lua, &userData);
  State& state = *static_cast<LUAVM*>(userData)->FState;
  if (!state.budgetExhausted) {
    state.instructionsLeft -= kHookInterval;
    if (state.instructionsLeft > 0) return;
    state.budgetExhausted = true;
  }
  // From now on every instruction fails, so that a pcall inside the run
  // cannot catch the error and go on.
  lua_sethook(lua, luaBudgetHook, LUA_MASKCOUNT, 1);
  luaL_error(lua, "stopped after %d instructions", kInstructionBudget);
}

int LUAVM::protectedCall(int argumentCount, int resultCount) {
  lua_State* lua = FState->lua;
  const bool outermost = FState->runDepth == 0;
  if (outermost) {
    FState->instructionsLeft = kInstructionBudget;
    FState->budgetExhausted = false;
    lua_sethook(lua, luaBudgetHook, LUA_MASKCOUNT, kHookInterval);
  }
  ++FState->runDepth;
  const int status = lua_pcall(lua, argumentCount, resultCount, 0);
  --FState->runDepth;
  if (outermost) lua_sethook(lua, nullptr, 0, 0);
  return status;
}

bool LUAVM::recoverFromPanic(const char* function, int top, const std::string& message) {
  if (Log::globalMinLevel <= Log::llError) {
    Log::ObjectLogLine(function, QIV_LOG_SOURCE, __LINE__, Log::llError).writeThis(*this)
        << "Lua error outside a protected call: " << Log::Key("Error") << message;
  }
  lua_settop(FState->lua, top);
  return false;
}

bool LUAVM::loadCode(Utils::RandomAccessStream& stream) {
  lua_State* lua = FState->lua;
  if (lua == nullptr) return false;
  const int64_t size = stream.getSize();
  if (size == 0) return true;
  if (size < 0 || size > int64_t(UINT32_MAX)) {
    LOG_THIS(Log::llError) << "Cannot read lua source of size " << (long long)size;
    return false;
  }
  const int top = lua_gettop(lua);
  std::string buffer(size_t(size), '\0');
  stream.seek(0, Utils::soBegin);
  buffer.resize(stream.read(&buffer[0], uint32_t(size)));
  LOG_THIS(Log::llDebug) << "Loading lua source.";
  try {
    if (loadText(lua, buffer.data(), buffer.size(), nullptr) != 0) {
      LOG_THIS(Log::llError) << "Error loading lua buffer: " << Log::Key("Error") << textAt(lua, -1);
      lua_settop(lua, top);
      return false;
    }
    if (protectedCall(0, 0) != 0) {
      LOG_THIS(Log::llError) << "Error executing lua buffer: " << Log::Key("Error") << textAt(lua, -1);
      lua_settop(lua, top);
      return false;
    }
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
  return true;
}

bool LUAVM::registerCallback(LUACallback* callback, const std::string& name) {
  lua_State* lua = FState->lua;
  if (lua == nullptr || FState->callbacks.count(name) != 0) return false;
  const int top = lua_gettop(lua);
  try {
    lua_pushlightuserdata(lua, this);
    lua_pushstring(lua, name.c_str());
    lua_pushcclosure(lua, luaTrampoline, 2);
    lua_setfield(lua, LUA_GLOBALSINDEX, name.c_str());
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
  FState->callbacks[name] = callback;
  return true;
}

bool LUAVM::unregisterCallback(const std::string& name) {
  lua_State* lua = FState->lua;
  if (lua == nullptr || FState->callbacks.count(name) == 0) return false;
  const int top = lua_gettop(lua);
  FState->callbacks.erase(name);
  try {
    removeField(lua, LUA_GLOBALSINDEX, name.c_str());
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
  return true;
}

int LUAVM::luaTrampoline(lua_State* lua) {
  LUAVM* vm = static_cast<LUAVM*>(lua_touserdata(lua, lua_upvalueindex(1)));
  const char* name = lua_tolstring(lua, lua_upvalueindex(2), nullptr);
  vm->dispatchCallback(lua, name != nullptr ? name : "");
  return 1;
}

// Runs between Lua frames: a C++ exception escaping here would be swallowed
// by the enclosing lua_pcall without a word, so the callback's exceptions
// become Lua errors, while Lua's own errors pass through.
void LUAVM::dispatchCallback(lua_State* lua, const char* name) {
  std::string failure;
  try {
    const auto found = FState->callbacks.find(name);
    if (found == FState->callbacks.end()) {
      lua_pushnil(lua);
      return;
    }
    std::vector<LUAValue> args(size_t(lua_gettop(lua)));
    for (size_t i = 0; i < args.size(); ++i) {
      const int index = int(i) + 1;
      LUAValue& value = args[i];
      if (lua_isnumber(lua, index)) {
        const double number = lua_tonumber(lua, index);
        const double whole = std::trunc(number);
        if (std::fabs(number - whole) < 0.01) {
          value.type = lvtInteger;
          // Whole numbers beyond the 32-bit range keep its nearest end.
          value.integer = whole >= double(INT32_MAX)   ? INT32_MAX
                          : whole <= double(INT32_MIN) ? INT32_MIN
                                                       : int32_t(whole);
        } else {
          value.type = lvtReal;
          value.real = float(number);
        }
      } else if (lua_isstring(lua, index)) {
        value.type = lvtString;
        value.text = lua_tolstring(lua, index, nullptr);
      }
    }
    const LUAValue result = found->second->call(args);
    switch (result.type) {
      case lvtInteger: lua_pushnumber(lua, double(result.integer)); break;
      case lvtReal: lua_pushnumber(lua, double(result.real)); break;
      case lvtString: lua_pushstring(lua, result.text.c_str()); break;
      default: lua_pushnil(lua); break;
    }
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (const std::string& message) {
    failure = message;
  } catch (...) {
    if (isLuaError()) throw;
    failure = "unknown exception in host function";
  }
  luaL_error(lua, "%s: %s", name, failure.c_str());
}

bool LUAVM::callFunction(const std::string& name, const std::list<std::string>& args, std::string& result) {
  lua_State* lua = FState->lua;
  if (lua == nullptr) return false;
  const int top = lua_gettop(lua);
  try {
    lua_getfield(lua, LUA_GLOBALSINDEX, name.c_str());
    for (const std::string& arg : args) lua_pushstring(lua, arg.c_str());
    const int status = protectedCall(int(args.size()), 1);
    result = textAt(lua, -1);
    lua_settop(lua, top);
    return status == 0;
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
}

bool LUAVM::oneShotFunction(const std::string& code, std::string& result) {
  lua_State* lua = FState->lua;
  if (lua == nullptr) return false;
  const int top = lua_gettop(lua);
  const std::string chunk = "function oneShotFunction()\n" + code + "\nend\n";
  try {
    if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), nullptr) != 0) {
      LOG_THIS(Log::llError) << "Error loading lua buffer " << Log::Key("FuncDef") << chunk;
      lua_settop(lua, top);
      return false;
    }
    if (protectedCall(0, 0) != 0) {
      LOG_THIS(Log::llError) << "Error executing lua buffer " << Log::Key("FuncDef") << chunk;
      lua_settop(lua, top);
      return false;
    }
    lua_getfield(lua, LUA_GLOBALSINDEX, "oneShotFunction");
    const int status = protectedCall(0, 1);
    result = textAt(lua, -1);
    lua_settop(lua, top);
    if (status != 0) {
      LOG_THIS(Log::llError) << "Lua result " << Log::Key("Err") << status << Log::Separator()
                             << Log::Key("RetVal") << result << Log::Separator() << Log::Key("FuncDef")
                             << chunk;
    }
    return status == 0;
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
}

}  // namespace LUA

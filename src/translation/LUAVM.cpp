#include "LUAVM.h"

#include <cxxabi.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "Log.h"

namespace LUA {

namespace {

// Every block handed to Lua starts with this header: the capacity it was
// made with, so that shrinking and growing within it never move the block.
const size_t kBlockHeader = 8;
// How often, in instructions, the budget hook counts.
const int kHookInterval = 1000;
// The budget hook also sees every function call, Lua's or the host's, so
// that C code calling functions in a loop (a gsub with a replacement that
// is a function or has one behind its __index, a sort by a host function)
// checks the run's time on each.
const int kHookMask = LUA_MASKCOUNT | LUA_MASKCALL;
// Work that runs in C (building strings, copying them) shows in blocks of
// this size or more: the allocator checks the run's time on each.
const size_t kLargeBlock = size_t(256) << 10;

const char* const kBinaryChunkMessage = "binary chunks are not accepted";
// Error positions of a snippet read "snippet:<its own line>:".
const char* const kSnippetChunkName = "=snippet";
// What Lua's find treats as a pattern rather than plain text.
const char* const kPatternSpecials = "^$*+?.([%-";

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

void removeField(lua_State* lua, int table, const char* name) {
  lua_pushnil(lua);
  lua_setfield(lua, table, name);
}

// The text of a value as Lua converts it (numbers as "%.14g"), every byte
// of it; empty for values without a text form.
std::string textAt(lua_State* lua, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(lua, index, &length);
  return text != nullptr ? std::string(text, length) : std::string();
}

void pushText(lua_State* lua, const std::string& text) { lua_pushlstring(lua, text.data(), text.size()); }

// The processor time the calling thread has used. Reading it is a system
// call, dearer by far than reading the monotonic clock.
std::chrono::nanoseconds threadProcessorTime() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// The calling thread's last reading of its processor time, and the
// monotonic time read just before it.
struct ProcessorReading {
  bool known = false;
  std::chrono::steady_clock::time_point at;
  std::chrono::nanoseconds used{0};
};
thread_local ProcessorReading lastReading;

// How old the last reading may be for a run to start from it.
constexpr std::chrono::milliseconds kReadingAge(100);

// The processor time the calling thread has used, read anew: now is the
// monotonic time read just before.
std::chrono::nanoseconds readProcessorTime(std::chrono::steady_clock::time_point now) {
  lastReading = {true, now, threadProcessorTime()};
  return lastReading.used;
}

// At least the processor time the calling thread has used by now (the
// monotonic time read just before), without the system call while the last
// reading is recent: a thread uses processor time no faster than the
// monotonic clock runs, so the last reading and the time since bound it.
// A run that starts from such a bound may use up to kReadingAge more than
// its limit, never less.
std::chrono::nanoseconds processorTimeAtMost(std::chrono::steady_clock::time_point now) {
  if (lastReading.known && now - lastReading.at < kReadingAge) return lastReading.used + (now - lastReading.at);
  return readProcessorTime(now);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A variable's text as a snippet sees it: a number only when Lua prints
// that number back as exactly this text, so that a label "007", "0X10" or
// "1.50" and a serial of twenty digits reach the window as they were typed,
// while the program's own counts and sizes still compare as numbers (Lua
// turns a text into a number for arithmetic by itself).
void pushVariable(lua_State* lua, const std::string& value) {
  // Only these characters make up a number as Lua prints one; the check
  // also keeps what the C library would read beyond them ("inf", "nan",
  // hexadecimal) from becoming one.
  if (!value.empty() && value.size() < LUAI_MAXNUMBER2STR &&
      value.find_first_not_of("0123456789+-.e") == std::string::npos) {
    const lua_Number number = strtod(value.c_str(), nullptr);
    char printed[LUAI_MAXNUMBER2STR];
    snprintf(printed, sizeof(printed), LUA_NUMBER_FMT, number);
    if (value == printed) {
      lua_pushnumber(lua, number);
      return;
    }
  }
  pushText(lua, value);
}

// Lua's pattern items, read as its matcher reads them.

bool matchesClass(int c, int cl) {
  bool result;
  switch (tolower(cl)) {
    case 'a': result = isalpha(c) != 0; break;
    case 'c': result = iscntrl(c) != 0; break;
    case 'd': result = isdigit(c) != 0; break;
    case 'l': result = islower(c) != 0; break;
    case 'p': result = ispunct(c) != 0; break;
    case 's': result = isspace(c) != 0; break;
    case 'u': result = isupper(c) != 0; break;
    case 'w': result = isalnum(c) != 0; break;
    case 'x': result = isxdigit(c) != 0; break;
    case 'z': result = c == 0; break;
    default: return cl == c;
  }
  return islower(cl) ? result : !result;
}

// The set from p ('[') to ec (its ']').
bool matchesSet(int c, const char* p, const char* ec) {
  bool found = true;
  if (p[1] == '^') {
    found = false;
    ++p;
  }
  while (++p < ec) {
    if (*p == '%') {
      ++p;
      if (matchesClass(c, static_cast<unsigned char>(*p))) return found;
    } else if (p[1] == '-' && p + 2 < ec) {
      p += 2;
      if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p)) return found;
    } else if (static_cast<unsigned char>(*p) == c) {
      return found;
    }
  }
  return !found;
}

// Whether the single-character class from p to ep matches c.
bool matchesSingle(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case '%': return matchesClass(c, static_cast<unsigned char>(p[1]));
    case '[': return matchesSet(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

// The end of the single-character class at p; Lua's own errors for one
// that is cut short.
const char* classEnd(lua_State* lua, const char* p) {
  switch (*p++) {
    case '%':
      if (*p == '\0') luaL_error(lua, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') ++p;
      do {
        if (*p == '\0') luaL_error(lua, "malformed pattern (missing ']')");
        if (*(p++) == '%' && *p != '\0') ++p;
      } while (*p != ']');
      return p + 1;
    default:
      return p;
  }
}

// The longest run of subject bytes the class from p to ep matches.
double longestRun(const char* subject, size_t length, const char* p, const char* ep) {
  if (*p == '.') return double(length);
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!matchesSingle(static_cast<unsigned char>(subject[i]), p, ep)) {
      run = 0;
    } else if (++run > longest) {
      longest = run;
    }
  }
  return double(longest);
}

// An upper bound on the steps Lua's matcher takes for the pattern over the
// subject. From each start position it tries every combination of the
// items' choices, a step per item on each: a repetition chooses among the
// lengths of the longest run its class matches in the subject, an optional
// item between two. A balance (%b) or a back reference scans the subject.
double patternSteps(lua_State* lua, const char* subject, size_t length, const char* p, bool anchorable) {
  double starts = double(length) + 1;
  if (anchorable && *p == '^') {
    starts = 1;
    ++p;
  }
  double choices = 1;
  double items = 0;
  bool scans = false;
  // Each exact run costs a pass over the subject; past this much scanning
  // the subject's length stands for the run.
  double scanning = LUAVM::kMaxPatternSteps;
  while (*p != '\0') {
    ++items;
    switch (*p) {
      case '(':
        p += p[1] == ')' ? 2 : 1;
        continue;
      case ')':
        ++p;
        continue;
      case '$':
        if (p[1] == '\0') {
          ++p;
          continue;
        }
        break;
      case '%':
        if (p[1] == 'b') {
          if (p[2] == '\0' || p[3] == '\0') luaL_error(lua, "malformed pattern (missing arguments to '%%b')");
          p += 4;
          scans = true;
          continue;
        }
        if (p[1] == 'f') {
          p += 2;
          if (*p != '[') luaL_error(lua, "missing '[' after '%%f' in pattern");
          p = classEnd(lua, p);
          continue;
        }
        if (isDigit(p[1])) {
          p += 2;
          scans = true;
          continue;
        }
        break;
      default:
        break;
    }
    const char* ep = classEnd(lua, p);
    if (*ep == '?') {
      choices *= 2;
      p = ep + 1;
    } else if (*ep == '*' || *ep == '+' || *ep == '-') {
      double run = double(length);
      if (scanning >= double(length)) {
        scanning -= double(length);
        run = longestRun(subject, length, p, ep);
      }
      choices *= run + 1;
      p = ep + 1;
    } else {
      p = ep;
    }
  }
  return starts * (items + 1) * choices * (scans ? double(length) + 1 : 1);
}

}  // namespace

struct LUAVM::State {
  // A snippet run under way: its environment (a registry reference), its
  // variables and its table Vars (a registry reference once made).
  struct Run {
    int environment;
    const LUAVariables* variables;
    int vars;
  };

  lua_State* lua = nullptr;
  std::map<std::string, LUACallback*> callbacks;
  // Nesting of runs: a snippet calling back into the host runs further
  // snippets inside its own run, under its budget and time.
  int runDepth = 0;
  int64_t instructionsLeft = 0;
  int timeLimit = kTimeLimitMilliseconds;
  Clock clock;
  // The reading of the run's clock from which on its time is up.
  std::chrono::nanoseconds deadline{0};
  // On the thread's processor time: the monotonic time before which the
  // run cannot have used up its time, since a thread uses processor time no
  // faster than the monotonic clock runs. Until then the run checks its
  // time without the system call.
  std::chrono::steady_clock::time_point earliestDeadline;
  // Why the current run was stopped, LUA_NOREF while it may go on: one of
  // the two messages, kept in the registry so that raising one never needs
  // memory.
  int stopped = LUA_NOREF;
  int budgetSpent = LUA_NOREF;
  int timeSpent = LUA_NOREF;
  size_t bytesInUse = 0;
  // What was in use after the last full collection.
  size_t bytesAfterCollection = 0;
  // Registry references: the read-only base under every snippet's
  // environment, and the metatable of those environments.
  int base = LUA_NOREF;
  int environmentMeta = LUA_NOREF;
  std::vector<Run> runs;
  // Compiled snippets (registry references) by their text.
  std::unordered_map<std::string, int> snippets;
  size_t snippetText = 0;

  // The monotonic clock is read before the processor time, here and in
  // timeIsUp, so that the processor time read is never older than the
  // monotonic time it is matched with.
  void startTime() {
    const std::chrono::milliseconds limit(timeLimit);
    if (clock) {
      deadline = clock() + limit;
      return;
    }
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    earliestDeadline = now + limit;
    deadline = processorTimeAtMost(now) + limit;
  }

  // Whether the run has used up its time.
  bool timeIsUp() {
    if (clock) return clock() >= deadline;
    const std::chrono::steady_clock::time_point passed = std::chrono::steady_clock::now();
    if (passed < earliestDeadline) return false;
    const std::chrono::nanoseconds used = readProcessorTime(passed);
    if (used >= deadline) return true;
    earliestDeadline = passed + (deadline - used);
    return false;
  }
};

namespace {

LUAVM& vmOf(lua_State* lua) {
  void* userData = nullptr;
  lua_getallocf(lua, &userData);
  return *static_cast<LUAVM*>(userData);
}

}  // namespace

struct LUAVM::Sandbox {
  static State& stateOf(lua_State* lua) { return *vmOf(lua).FState; }

  // Ends the current run: every further instruction and call of it fails,
  // in this thread and in the main one.
  static void stop(State& state, lua_State* current, int reason) {
    if (state.stopped == LUA_NOREF) state.stopped = reason;
    lua_sethook(state.lua, luaBudgetHook, kHookMask, 1);
    if (current != nullptr && current != state.lua) lua_sethook(current, luaBudgetHook, kHookMask, 1);
  }

  static int raiseStopped(lua_State* lua) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, stateOf(lua).stopped);
    return lua_error(lua);
  }

  static int refuseWrite(lua_State* lua) { return luaL_error(lua, "cannot assign to a read-only table"); }

  // Gives the value on top a metatable that reads from the table at index
  // (absolute or a pseudo-index), refuses writes and hides itself.
  static void setReadOnlyMetatable(lua_State* lua, int table) {
    lua_createtable(lua, 0, 3);
    lua_pushvalue(lua, table);
    lua_setfield(lua, -2, "__index");
    lua_pushcfunction(lua, refuseWrite);
    lua_setfield(lua, -2, "__newindex");
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    lua_setmetatable(lua, -2);
  }

  // Pushes a read-only stand-in for the table at index: a userdata, so that
  // neither rawset nor the table library can write through it.
  static void pushReadOnly(lua_State* lua, int table) {
    lua_newuserdata(lua, 0);
    setReadOnlyMetatable(lua, table);
  }

  static void pushBase(lua_State* lua) { lua_rawgeti(lua, LUA_REGISTRYINDEX, stateOf(lua).base); }

  static bool isShared(lua_State* lua, int index) {
    if (lua_rawequal(lua, index, LUA_GLOBALSINDEX)) return true;
    pushBase(lua);
    const bool base = lua_rawequal(lua, index < 0 ? index - 1 : index, -1) != 0;
    lua_pop(lua, 1);
    return base;
  }

  // The environment new code gets: the innermost snippet's, else the globals.
  static void pushCurrentEnvironment(lua_State* lua) {
    const State& state = stateOf(lua);
    if (state.runs.empty()) {
      lua_pushvalue(lua, LUA_GLOBALSINDEX);
    } else {
      lua_rawgeti(lua, LUA_REGISTRYINDEX, state.runs.back().environment);
    }
  }

  // The innermost run's table Vars, made on first use; nil outside a run.
  static void pushVars(lua_State* lua) {
    State& state = stateOf(lua);
    if (state.runs.empty()) {
      lua_pushnil(lua);
      return;
    }
    State::Run& run = state.runs.back();
    if (run.vars != LUA_NOREF) {
      lua_rawgeti(lua, LUA_REGISTRYINDEX, run.vars);
      return;
    }
    lua_newtable(lua);
    const int table = lua_gettop(lua);
    try {
      run.variables->forEachVar([lua, table](const std::string& name, const std::string& value) {
        lua_pushlstring(lua, name.data(), name.size());
        pushVariable(lua, value);
        lua_rawset(lua, table);
      });
    } catch (const std::exception& error) {
      luaL_error(lua, "Vars: %s", error.what());
    }
    lua_pushvalue(lua, table);
    run.vars = luaL_ref(lua, LUA_REGISTRYINDEX);
  }

  // __index of the globals: what the library's functions see beyond them,
  // which is the table Vars of the snippet that runs.
  static int globalsIndex(lua_State* lua) {
    if (lua_type(lua, 2) == LUA_TSTRING && strcmp(lua_tostring(lua, 2), "Vars") == 0) {
      pushVars(lua);
    } else {
      lua_pushnil(lua);
    }
    return 1;
  }

  // __index of a snippet's environment: _G is the environment itself, then
  // come the table Vars, the variables and the base.
  static int environmentIndex(lua_State* lua) {
    State& state = stateOf(lua);
    if (lua_type(lua, 2) == LUA_TSTRING) {
      size_t length = 0;
      const char* name = lua_tolstring(lua, 2, &length);
      if (strcmp(name, "_G") == 0) {
        lua_pushvalue(lua, 1);
        return 1;
      }
      if (isCurrentEnvironment(lua, 1)) {
        if (strcmp(name, "Vars") == 0) {
          pushVars(lua);
          return 1;
        }
        const std::string* value = nullptr;
        try {
          value = state.runs.back().variables->find(std::string(name, length));
        } catch (const std::exception& error) {
          luaL_error(lua, "%s: %s", name, error.what());
        }
        if (value != nullptr) {
          pushVariable(lua, *value);
          lua_pushvalue(lua, 2);
          lua_pushvalue(lua, -2);
          lua_rawset(lua, 1);
          return 1;
        }
      }
    }
    pushBase(lua);
    lua_pushvalue(lua, 2);
    lua_gettable(lua, -2);
    return 1;
  }

  static bool isCurrentEnvironment(lua_State* lua, int index) {
    const State& state = stateOf(lua);
    if (state.runs.empty()) return false;
    lua_rawgeti(lua, LUA_REGISTRYINDEX, state.runs.back().environment);
    const bool current = lua_rawequal(lua, index, -1) != 0;
    lua_pop(lua, 1);
    return current;
  }

  // A fresh environment for one snippet run.
  static void pushEnvironment(lua_State* lua) {
    lua_newtable(lua);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, stateOf(lua).environmentMeta);
    lua_setmetatable(lua, -2);
  }

  // Calls the library function this one stands in front of (upvalue 1) with
  // the same arguments.
  static int callOriginal(lua_State* lua) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    return lua_gettop(lua);
  }

  // load and loadstring: the function gets the environment of the code that
  // loads it, or nil and the message.
  static int loadResult(lua_State* lua, int status) {
    if (status == 0) {
      pushCurrentEnvironment(lua);
      lua_setfenv(lua, -2);
      return 1;
    }
    lua_pushnil(lua);
    lua_insert(lua, -2);
    return 2;
  }

  static int loadString(lua_State* lua) {
    size_t length = 0;
    const char* text = luaL_checklstring(lua, 1, &length);
    const char* chunkName = luaL_optstring(lua, 2, text);
    return loadResult(lua, loadText(lua, text, length, chunkName));
  }

  // load(reader [, name]): gathers the reader's pieces, then loads them as
  // text. The pieces go through a Lua buffer, so nothing here throws a C++
  // exception of its own.
  static int load(lua_State* lua) {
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

  // unpack(t [, i [, j]]): the range is counted in floating point and
  // checked against the stack before anything is pushed.
  static int unpack(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    const lua_Number first = std::trunc(luaL_optnumber(lua, 2, 1));
    const lua_Number last =
        lua_isnoneornil(lua, 3) ? lua_Number(lua_objlen(lua, 1)) : std::trunc(luaL_checknumber(lua, 3));
    if (!(first <= last)) return 0;
    const lua_Number count = last - first + 1;
    if (!(count <= lua_Number(LUAI_MAXCSTACK)) || !lua_checkstack(lua, int(count)))
      return luaL_error(lua, "too many results to unpack");
    for (int i = 0; i < int(count); ++i) {
      lua_pushnumber(lua, first + i);
      lua_rawget(lua, 1);
    }
    return int(count);
  }

  // xpcall(f, handler): the handler runs after the stack has unwound, under
  // the run's budget, and not at all once the run is stopped.
  static int xpcall(lua_State* lua) {
    luaL_checkany(lua, 2);
    lua_settop(lua, 2);
    lua_pushvalue(lua, 1);
    if (lua_pcall(lua, 0, LUA_MULTRET, 0) == 0) {
      lua_pushboolean(lua, 1);
      lua_replace(lua, 2);
      return lua_gettop(lua) - 1;
    }
    if (stateOf(lua).stopped != LUA_NOREF) return raiseStopped(lua);
    lua_pushvalue(lua, 2);
    lua_insert(lua, -2);
    if (lua_pcall(lua, 1, 1, 0) != 0) {
      if (stateOf(lua).stopped != LUA_NOREF) return raiseStopped(lua);
      lua_pop(lua, 1);
      lua_pushliteral(lua, "error in error handling");
    }
    lua_pushboolean(lua, 0);
    lua_insert(lua, -2);
    return 2;
  }

  // The function getfenv and setfenv mean: argument 1 or the function at that
  // level of the stack. The thread's environment (level 0) is out of reach.
  static void pushFunctionArgument(lua_State* lua, const char* name) {
    if (lua_isfunction(lua, 1)) {
      lua_pushvalue(lua, 1);
      return;
    }
    const lua_Number level = luaL_optnumber(lua, 1, 1);
    if (level == 0) luaL_error(lua, "%s: no access to the thread's environment", name);
    lua_Debug record;
    if (!(level > 0 && level < lua_Number(LUAI_MAXCALLS)) || lua_getstack(lua, int(level), &record) == 0)
      luaL_argerror(lua, 1, "invalid level");
    lua_getinfo(lua, "f", &record);
    if (lua_isnil(lua, -1)) luaL_error(lua, "no function environment for tail call at level %d", int(level));
  }

  static int getEnvironment(lua_State* lua) {
    pushFunctionArgument(lua, "getfenv");
    if (lua_iscfunction(lua, -1)) luaL_error(lua, "getfenv: no access to the environment of a host function");
    lua_getfenv(lua, -1);
    if (isShared(lua, -1)) luaL_error(lua, "getfenv: no access to the shared environment");
    return 1;
  }

  static int setEnvironment(lua_State* lua) {
    luaL_checktype(lua, 2, LUA_TTABLE);
    pushFunctionArgument(lua, "setfenv");
    if (lua_iscfunction(lua, -1)) luaL_error(lua, "'setfenv' cannot change environment of given object");
    lua_getfenv(lua, -1);
    if (isShared(lua, -1)) luaL_error(lua, "setfenv: cannot change the environment of a shared function");
    lua_pop(lua, 1);
    lua_pushvalue(lua, 2);
    lua_setfenv(lua, -2);
    return 1;
  }

  // collectgarbage("count") only: the collector's settings are shared.
  static int collectGarbage(lua_State* lua) {
    const char* option = luaL_optstring(lua, 1, "collect");
    if (strcmp(option, "count") != 0) luaL_error(lua, "collectgarbage: only \"count\" is allowed");
    lua_pushnumber(lua, lua_gc(lua, LUA_GCCOUNT, 0) + lua_gc(lua, LUA_GCCOUNTB, 0) / 1024.0);
    return 1;
  }

  static int repeat(lua_State* lua) {
    size_t length = 0;
    luaL_checklstring(lua, 1, &length);
    const lua_Number count = luaL_checknumber(lua, 2);
    // Lua's own loop would go round count times even for nothing.
    if (length == 0 || !(count >= 1)) {
      lua_pushliteral(lua, "");
      return 1;
    }
    if (count * lua_Number(length) > lua_Number(kMaxRepeatLength))
      luaL_error(lua, "string.rep: the result would be longer than %d bytes", int(kMaxRepeatLength));
    return callOriginal(lua);
  }

  // Refuses a search that could recurse too deep or run too long.
  static void checkPattern(lua_State* lua, bool mayBePlain, bool anchorable) {
    size_t length = 0;
    const char* subject = luaL_checklstring(lua, 1, &length);
    size_t patternLength = 0;
    const char* pattern = luaL_checklstring(lua, 2, &patternLength);
    double steps;
    if (mayBePlain && (lua_toboolean(lua, 4) || strpbrk(pattern, kPatternSpecials) == nullptr)) {
      steps = (double(length) + 1) * (double(patternLength) + 1);
    } else {
      // The matcher reads the pattern up to its first NUL.
      if (strlen(pattern) > kMaxPatternLength)
        luaL_error(lua, "pattern longer than %d bytes", int(kMaxPatternLength));
      steps = patternSteps(lua, subject, length, pattern, anchorable);
    }
    if (steps > kMaxPatternSteps) luaL_error(lua, "pattern too complex for a subject of %d bytes", int(length));
  }

  static int find(lua_State* lua) {
    checkPattern(lua, true, true);
    return callOriginal(lua);
  }

  static int match(lua_State* lua) {
    checkPattern(lua, false, true);
    return callOriginal(lua);
  }

  // gmatch reads "^" as a character, and its iterator goes over the whole
  // subject, which the check covers at once.
  static int gmatch(lua_State* lua) {
    checkPattern(lua, false, false);
    return callOriginal(lua);
  }

  static int gsub(lua_State* lua) {
    checkPattern(lua, false, true);
    return callOriginal(lua);
  }

  // Lua's own order as a function: a sort without an order of its own then
  // calls one for each comparison, and each call checks the run's time. A
  // single comparison can be long (two long strings) and a sort makes many.
  static int lessThan(lua_State* lua) {
    lua_pushboolean(lua, lua_lessthan(lua, 1, 2));
    return 1;
  }

  static int sort(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    if (lua_objlen(lua, 1) > kMaxSortLength)
      luaL_error(lua, "table.sort: more than %d elements", int(kMaxSortLength));
    if (lua_isnoneornil(lua, 2)) {
      lua_settop(lua, 1);
      lua_pushcfunction(lua, lessThan);
    }
    return callOriginal(lua);
  }

  // Replaces the library function table[name] with a bounded one that calls it.
  static void wrap(lua_State* lua, int table, const char* name, lua_CFunction bounded) {
    lua_getfield(lua, table, name);
    lua_pushcclosure(lua, bounded, 1);
    lua_setfield(lua, table, name);
  }

  // Makes a read-only stand-in of the table at index, and of every table
  // in it; functions that see the globals get the base instead.
  static void freezeFields(lua_State* lua, int table, int frozen) {
    lua_pushnil(lua);
    while (lua_next(lua, table) != 0) {
      const int value = lua_gettop(lua);
      if (lua_type(lua, value) == LUA_TTABLE) {
        pushFrozen(lua, value, frozen);
        lua_pushvalue(lua, value - 1);
        lua_insert(lua, -2);
        lua_rawset(lua, table);
      } else if (lua_isfunction(lua, value) && !lua_iscfunction(lua, value)) {
        lua_getfenv(lua, value);
        if (lua_rawequal(lua, -1, LUA_GLOBALSINDEX)) {
          pushBase(lua);
          lua_setfenv(lua, value);
        }
        lua_pop(lua, 1);
      }
      lua_settop(lua, value - 1);
    }
  }

  static void pushFrozen(lua_State* lua, int table, int frozen) {
    lua_pushvalue(lua, table);
    lua_rawget(lua, frozen);
    if (!lua_isnil(lua, -1)) return;
    lua_pop(lua, 1);
    pushReadOnly(lua, table);
    lua_pushvalue(lua, table);
    lua_pushvalue(lua, -2);
    lua_rawset(lua, frozen);
    freezeFields(lua, table, frozen);
  }

  // After the library ran: what it left in the globals is shared by every
  // later snippet, so it becomes read-only.
  static int seal(lua_State* lua) {
    lua_newtable(lua);
    const int frozen = lua_gettop(lua);
    lua_pushvalue(lua, LUA_GLOBALSINDEX);
    pushBase(lua);
    lua_rawset(lua, frozen);
    freezeFields(lua, LUA_GLOBALSINDEX, frozen);
    return 0;
  }

  // The standard libraries without what reaches the system, with bounded
  // stand-ins where Lua works in C, and the read-only base over them. Run
  // protected, so that a failure cannot reach the panic handler.
  static int openLibraries(lua_State* lua) {
    State& state = stateOf(lua);
    luaL_openlibs(lua);
    // Files, native modules, the debug interface.
    for (const char* name : {"io", "package", "require", "module", "dofile", "loadfile", "debug",
                             // Userdata with a __gc method run with hooks off, out of the budget's reach.
                             "newproxy",
                             // Writes to the process's standard output (a terminal, a pipe that may
                             // block) for as long as it takes.
                             "print"}) {
      removeField(lua, LUA_GLOBALSINDEX, name);
    }
    lua_getfield(lua, LUA_GLOBALSINDEX, "os");
    for (const char* name : {"execute", "remove", "rename", "exit", "tmpname", "getenv", "setlocale"})
      removeField(lua, -2, name);
    lua_pop(lua, 1);
    lua_register(lua, "loadstring", loadString);
    lua_register(lua, "load", load);
    lua_register(lua, "unpack", unpack);
    lua_register(lua, "xpcall", xpcall);
    lua_register(lua, "getfenv", getEnvironment);
    lua_register(lua, "setfenv", setEnvironment);
    lua_register(lua, "collectgarbage", collectGarbage);
    lua_getfield(lua, LUA_GLOBALSINDEX, "string");
    const int strings = lua_gettop(lua);
    wrap(lua, strings, "rep", repeat);
    wrap(lua, strings, "find", find);
    wrap(lua, strings, "match", match);
    wrap(lua, strings, "gmatch", gmatch);
    wrap(lua, strings, "gsub", gsub);
    lua_getfield(lua, LUA_GLOBALSINDEX, "table");
    const int tables = lua_gettop(lua);
    wrap(lua, tables, "sort", sort);
    lua_pop(lua, 1);
    // The strings' metatable leads to the string library: out of reach.
    lua_pushliteral(lua, "");
    lua_getmetatable(lua, -1);
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    lua_settop(lua, strings - 1);
    for (const char* name : {"string", "table", "math", "os", "coroutine"}) {
      lua_getfield(lua, LUA_GLOBALSINDEX, name);
      pushReadOnly(lua, lua_gettop(lua));
      lua_setfield(lua, LUA_GLOBALSINDEX, name);
      lua_pop(lua, 1);
    }

    // The globals stay writable for the host and the library; snippets and
    // the library's functions see them through the base, which is not.
    lua_createtable(lua, 0, 2);
    lua_pushcfunction(lua, globalsIndex);
    lua_setfield(lua, -2, "__index");
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    lua_setmetatable(lua, LUA_GLOBALSINDEX);
    lua_newtable(lua);
    setReadOnlyMetatable(lua, LUA_GLOBALSINDEX);
    // The library's functions know the base as _G, read-only.
    pushReadOnly(lua, lua_gettop(lua));
    lua_setfield(lua, LUA_GLOBALSINDEX, "_G");
    state.base = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_createtable(lua, 0, 2);
    lua_pushcfunction(lua, environmentIndex);
    lua_setfield(lua, -2, "__index");
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    state.environmentMeta = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_pushfstring(lua, "stopped after %d instructions", kInstructionBudget);
    state.budgetSpent = luaL_ref(lua, LUA_REGISTRYINDEX);
    pushTimeMessage(lua);
    state.timeSpent = luaL_ref(lua, LUA_REGISTRYINDEX);
    return 0;
  }

  static void pushTimeMessage(lua_State* lua) {
    lua_pushfstring(lua, "stopped after %d ms", stateOf(lua).timeLimit);
  }

  // Made ahead, like the other messages of a stop.
  static int replaceTimeMessage(lua_State* lua) {
    pushTimeMessage(lua);
    lua_rawseti(lua, LUA_REGISTRYINDEX, stateOf(lua).timeSpent);
    return 0;
  }
};

LUAVM::LUAVM() : FState(new State) { open(); }

LUAVM::~LUAVM() { close(); }

void LUAVM::open() {
  FState->lua = lua_newstate(luaAllocator, this);
  if (FState->lua == nullptr) return;
  lua_atpanic(FState->lua, luaPanic);
  if (lua_cpcall(FState->lua, Sandbox::openLibraries, nullptr) != 0) {
    LOG_THIS(Log::llError) << "Could not open the Lua libraries: " << textAt(FState->lua, -1);
    close();
  }
}

void LUAVM::close() {
  if (FState->lua != nullptr) lua_close(FState->lua);
  FState->lua = nullptr;
  FState->callbacks.clear();
  FState->snippets.clear();
  FState->snippetText = 0;
  FState->bytesAfterCollection = 0;
  FState->base = LUA_NOREF;
  FState->environmentMeta = LUA_NOREF;
  FState->budgetSpent = LUA_NOREF;
  FState->timeSpent = LUA_NOREF;
  FState->stopped = LUA_NOREF;
}

void LUAVM::reset() {
  close();
  open();
}

void LUAVM::setTimeLimit(int milliseconds) {
  const int previous = FState->timeLimit;
  FState->timeLimit = milliseconds;
  if (FState->lua == nullptr || lua_cpcall(FState->lua, Sandbox::replaceTimeMessage, nullptr) == 0) return;
  LOG_THIS(Log::llError) << "Could not change the time limit: " << textAt(FState->lua, -1);
  lua_pop(FState->lua, 1);
  FState->timeLimit = previous;
}

int LUAVM::getTimeLimit() const { return FState->timeLimit; }

void LUAVM::setClock(Clock clock) { FState->clock = std::move(clock); }

void* LUAVM::luaAllocator(void* userData, void* block, size_t oldSize, size_t newSize) {
  State& state = *static_cast<LUAVM*>(userData)->FState;
  const size_t capacity = block != nullptr && oldSize != 0 ? size_t(capacityOf(block)) : 0;
  if (newSize == 0) {
    if (capacity != 0) {
      state.bytesInUse -= capacity;
      releaseBlock(block);
    }
    return nullptr;
  }
  if (capacity >= newSize) return block;
  if (newSize - capacity > kMemoryLimit - state.bytesInUse) return nullptr;
  if (newSize >= kLargeBlock && state.runDepth > 0 && state.lua != nullptr) {
    if (state.stopped != LUA_NOREF) return nullptr;
    if (state.timeIsUp()) {
      Sandbox::stop(state, nullptr, state.timeSpent);
      return nullptr;
    }
  }
  void* moved = makeBlock(newSize);
  if (moved == nullptr) return nullptr;
  if (capacity != 0) {
    memcpy(moved, block, oldSize);
    releaseBlock(block);
  }
  state.bytesInUse += newSize - capacity;
  return moved;
}

int LUAVM::luaPanic(lua_State* lua) { throw textAt(lua, -1); }

void LUAVM::luaBudgetHook(lua_State* lua, lua_Debug* debug) {
  State& state = *vmOf(lua).FState;
  if (state.stopped == LUA_NOREF) {
    if (debug->event == LUA_HOOKCOUNT) state.instructionsLeft -= kHookInterval;
    if (state.instructionsLeft > 0 && !state.timeIsUp()) return;
    Sandbox::stop(state, lua, state.instructionsLeft > 0 ? state.timeSpent : state.budgetSpent);
  }
  // From now on every instruction and call fails, so that a pcall inside
  // the run cannot catch the error and go on.
  lua_sethook(lua, luaBudgetHook, kHookMask, 1);
  Sandbox::raiseStopped(lua);
}

int LUAVM::protectedCall(int argumentCount, int resultCount) {
  lua_State* lua = FState->lua;
  const bool outermost = FState->runDepth == 0;
  if (outermost) {
    FState->instructionsLeft = kInstructionBudget;
    FState->stopped = LUA_NOREF;
    FState->startTime();
    lua_sethook(lua, luaBudgetHook, kHookMask, kHookInterval);
  }
  ++FState->runDepth;
  const int status = lua_pcall(lua, argumentCount, resultCount, 0);
  --FState->runDepth;
  // A run stopped in the allocator fails with a memory error first.
  if (status != 0 && FState->stopped != LUA_NOREF) {
    lua_pop(lua, 1);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, FState->stopped);
  }
  if (outermost) {
    lua_sethook(lua, nullptr, 0, 0);
    // Lua 5.1 does not collect when an allocation fails, nor before its own
    // threshold, which may lie beyond the memory limit: much of what the
    // run left would count against the next one, and a run that used up
    // the memory would leave none for any later one. Not through a
    // protected call, which would need memory to start.
    if (FState->bytesInUse > FState->bytesAfterCollection + kMemoryLimit / 4) {
      lua_gc(lua, LUA_GCCOLLECT, 0);
      FState->bytesAfterCollection = FState->bytesInUse;
    }
  }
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
    const int status = protectedCall(0, 0);
    // What the chunk set before it failed stays too, read-only like the rest.
    const int sealed = lua_cpcall(lua, Sandbox::seal, nullptr);
    if (status != 0 || sealed != 0) {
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
      // By its type: a text that reads as a number ("007", " 5") stays the
      // text it is.
      const int type = lua_type(lua, index);
      if (type == LUA_TNUMBER) {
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
      } else if (type == LUA_TSTRING) {
        value.type = lvtString;
        value.text = textAt(lua, index);
      }
    }
    const LUAValue result = found->second->call(args);
    switch (result.type) {
      case lvtInteger: lua_pushnumber(lua, double(result.integer)); break;
      case lvtReal: lua_pushnumber(lua, double(result.real)); break;
      case lvtString: pushText(lua, result.text); break;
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
    for (const std::string& arg : args) pushText(lua, arg);
    const int status = protectedCall(int(args.size()), 1);
    result = textAt(lua, -1);
    lua_settop(lua, top);
    return status == 0;
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
}

bool LUAVM::pushSnippet(const std::string& code) {
  lua_State* lua = FState->lua;
  const auto found = FState->snippets.find(code);
  if (found != FState->snippets.end()) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, found->second);
    return true;
  }
  if (loadText(lua, code.data(), code.size(), kSnippetChunkName) != 0) return false;
  if (code.size() > kMaxCachedSnippetText) return true;
  if (FState->snippets.size() >= kMaxCachedSnippets ||
      FState->snippetText + code.size() > kMaxCachedSnippetText) {
    for (const auto& snippet : FState->snippets) luaL_unref(lua, LUA_REGISTRYINDEX, snippet.second);
    FState->snippets.clear();
    FState->snippetText = 0;
  }
  lua_pushvalue(lua, -1);
  const int reference = luaL_ref(lua, LUA_REGISTRYINDEX);
  FState->snippets.emplace(code, reference);
  FState->snippetText += code.size();
  return true;
}

namespace {

class NoVariables : public LUAVariables {
 public:
  const std::string* find(const std::string&) const override { return nullptr; }
  void forEachVar(const std::function<void(const std::string&, const std::string&)>&) const override {}
};

}  // namespace

bool LUAVM::oneShotFunction(const std::string& code, std::string& result) {
  return oneShotFunction(code, result, NoVariables());
}

bool LUAVM::oneShotFunction(const std::string& code, std::string& result, const LUAVariables& variables) {
  lua_State* lua = FState->lua;
  if (lua == nullptr) return false;
  const int top = lua_gettop(lua);
  try {
    if (!pushSnippet(code)) {
      LOG_THIS(Log::llError) << "Lua snippet does not compile: " << Log::Key("Error") << textAt(lua, -1)
                             << Log::Separator() << Log::Key("Code") << code;
      lua_settop(lua, top);
      return false;
    }
    // The compiled function is shared by every run of its text, nested ones
    // included: it gets the run's environment and then its previous one back.
    const int function = top + 1;
    lua_getfenv(lua, function);
    Sandbox::pushEnvironment(lua);
    lua_pushvalue(lua, -1);
    State::Run run{luaL_ref(lua, LUA_REGISTRYINDEX), &variables, LUA_NOREF};
    struct RunScope {
      State& state;
      lua_State* lua;
      RunScope(State& s, lua_State* l, const State::Run& run) : state(s), lua(l) { state.runs.push_back(run); }
      ~RunScope() {
        luaL_unref(lua, LUA_REGISTRYINDEX, state.runs.back().environment);
        luaL_unref(lua, LUA_REGISTRYINDEX, state.runs.back().vars);
        state.runs.pop_back();
      }
    };
    int status;
    {
      const RunScope scope(*FState, lua, run);
      lua_setfenv(lua, function);
      lua_pushvalue(lua, function);
      status = protectedCall(0, 1);
    }
    lua_pushvalue(lua, function + 1);
    lua_setfenv(lua, function);
    result = textAt(lua, -1);
    lua_settop(lua, top);
    if (status != 0) {
      LOG_THIS(Log::llError) << "Lua snippet failed: " << Log::Key("Error") << result << Log::Separator()
                             << Log::Key("Code") << code;
    }
    return status == 0;
  } catch (const std::string& message) {
    return recoverFromPanic(__func__, top, message);
  }
}

}  // namespace LUA

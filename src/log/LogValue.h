#pragma once

// Value holders: LogValue<T>(value).write(writer) drives a ValueWriter for a
// value of any type. The kind of T picks the form:
//   a class with `void writeToLog(Log::ValueWriter&) const`   -> object
//   std::vector, std::set                                      -> list
//   std::map                                                   -> map
//   a raw pointer to an object (not a character pointer)       -> pointer
//   std::unique_ptr                                            -> smart pointer
//   Utils::Time (it lies below the log)                        -> object
//   anything else with a stream insertion                      -> plain value
// A class takes part in logging with one field per logged member:
//   void writeToLog(Log::ValueWriter& writer) const {
//     Log::writeField(writer, "FName", FName);
//   }

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "LogStatement.h"
#include "Time.h"
#include "ValueWriter.h"

namespace Log {

namespace Detail {

template <typename T, typename = void>
struct HasWriteToLog : std::false_type {};
template <typename T>
struct HasWriteToLog<
    T, std::void_t<decltype(std::declval<const T&>().writeToLog(std::declval<ValueWriter&>()))>>
    : std::true_type {};

template <typename T>
struct IsObjectPointer : std::false_type {};
template <typename P>
struct IsObjectPointer<P*>
    : std::integral_constant<bool, std::is_object<P>::value &&
                                       !std::is_same<std::remove_cv_t<P>, char>::value> {};

}  // namespace Detail

template <typename T>
class LogValue {
 public:
  explicit LogValue(const T& value) : FValue(value) {}

  void write(ValueWriter& writer) const {
    if constexpr (Detail::HasWriteToLog<T>::value) {
      // typeid of a polymorphic object names its dynamic class.
      if (writer.beginObject(typeid(FValue).name(), static_cast<const void*>(std::addressof(FValue)))) {
        FValue.writeToLog(writer);
        writer.endObject();
      }
    } else if constexpr (Detail::IsObjectPointer<std::remove_cv_t<T>>::value) {
      using Pointee = std::remove_pointer_t<std::remove_cv_t<T>>;
      if (!writer.beginPointer(typeid(Pointee).name(), static_cast<const void*>(&FValue))) return;
      if (FValue == nullptr) {
        writer.writeNullPointer();
      } else {
        LogValue<Pointee>(*FValue).write(writer);
      }
      writer.endPointer();
    } else {
      writer.beginValue(typeid(T).name());
      writer.writeValue(FValue);
      writer.endValue();
    }
  }

 private:
  const T& FValue;
};

namespace Detail {

template <typename Sequence>
void writeSequence(ValueWriter& writer, const Sequence& sequence) {
  using Element = typename Sequence::value_type;
  const std::pair<bool, std::size_t> begun =
      writer.beginList(sequence.size(), typeid(Element).name(), static_cast<const void*>(&sequence));
  if (!begun.first) return;
  std::size_t index = 0;
  for (const auto& element : sequence) {
    if (index++ >= begun.second) break;
    writer.beginListItem();
    LogValue<Element>(element).write(writer);
    writer.endListItem();
  }
  writer.endList();
}

}  // namespace Detail

template <typename E, typename A>
class LogValue<std::vector<E, A>> {
 public:
  explicit LogValue(const std::vector<E, A>& value) : FValue(value) {}
  void write(ValueWriter& writer) const { Detail::writeSequence(writer, FValue); }

 private:
  const std::vector<E, A>& FValue;
};

template <typename E, typename C, typename A>
class LogValue<std::set<E, C, A>> {
 public:
  explicit LogValue(const std::set<E, C, A>& value) : FValue(value) {}
  void write(ValueWriter& writer) const { Detail::writeSequence(writer, FValue); }

 private:
  const std::set<E, C, A>& FValue;
};

template <typename K, typename V, typename C, typename A>
class LogValue<std::map<K, V, C, A>> {
 public:
  explicit LogValue(const std::map<K, V, C, A>& value) : FValue(value) {}

  void write(ValueWriter& writer) const {
    const std::pair<bool, std::size_t> begun = writer.beginMap(
        FValue.size(), typeid(K).name(), typeid(V).name(), static_cast<const void*>(&FValue));
    if (!begun.first) return;
    std::size_t index = 0;
    for (const auto& entry : FValue) {
      if (index++ >= begun.second) break;
      writer.beginMapEntry();
      writer.beginMapKey();
      LogValue<K>(entry.first).write(writer);
      writer.writeMapSeparator();
      writer.beginMapValue();
      LogValue<V>(entry.second).write(writer);
      writer.endMapValue();
      writer.endMapEntry();
    }
    writer.endMap();
  }

 private:
  const std::map<K, V, C, A>& FValue;
};

template <typename P, typename D>
class LogValue<std::unique_ptr<P, D>> {
 public:
  explicit LogValue(const std::unique_ptr<P, D>& value) : FValue(value) {}

  void write(ValueWriter& writer) const {
    if (!writer.beginSmartPointer(typeid(P).name(), static_cast<const void*>(FValue.get()))) return;
    if (FValue == nullptr) {
      writer.writeNullSmartPointer();
    } else {
      LogValue<P>(*FValue).write(writer);
    }
    writer.endSmartPointer();
  }

 private:
  const std::unique_ptr<P, D>& FValue;
};

// A point in time lies below the log and cannot name the value writer, so its
// rendering lives here: the microsecond count and the UTC text.
template <>
class LogValue<Utils::Time> {
 public:
  explicit LogValue(const Utils::Time& value) : FValue(value) {}
  void write(ValueWriter& writer) const;

 private:
  const Utils::Time& FValue;
};

// The statement's members that render through the value writer.

template <typename T>
ObjectLogLine& ObjectLogLine::writeThis(const T& object) {
  FPrefixStream << "this=";
  ValueWriter writer(FPrefixStream);
  FCurrentStream = &FPrefixStream;
  LogValue<T>(object).write(writer);
  FCurrentStream = &FMessageStream;
  FPendingBlank = false;
  return *this;
}

template <typename T, typename>
ObjectLogLine& ObjectLogLine::operator<<(const T& value) {
  if (FPendingBlank) {
    FPendingBlank = false;
    *FCurrentStream << ' ';
  }
  ValueWriter writer(FMessageStream);
  LogValue<T>(value).write(writer);
  return *this;
}

// One named field: beginField, the value through its holder, endField.
template <typename T>
void writeField(ValueWriter& writer, const char* name, const T& value, bool writeAll = false) {
  writer.beginField(name, writeAll);
  LogValue<T>(value).write(writer);
  writer.endField();
}

inline void LogValue<Utils::Time>::write(ValueWriter& writer) const {
  if (writer.beginObject(typeid(Utils::Time).name(), static_cast<const void*>(std::addressof(FValue)))) {
    writeField(writer, "FUnixTimeUS", FValue.getMicroseconds());
    writeField(writer, "GMT", FValue.toUTCString(true, true, true));
    writer.endObject();
  }
}

}  // namespace Log

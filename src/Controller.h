#pragma once

namespace Log {
class ValueWriter;
}

namespace Application {

// The application's controller; log lines of its members carry
// "this=[<dynamic class>:]".
class Controller {
 public:
  Controller() = default;
  virtual ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Writes no field; subclasses that show state add theirs.
  virtual void writeToLog(Log::ValueWriter& writer) const;
};

}  // namespace Application

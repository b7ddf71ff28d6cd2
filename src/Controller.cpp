/*
 * Defines the controller's virtual destructor and its empty log writer.
 */
#include "Controller.h"

#include "Log.h"

namespace Application {

Controller::~Controller() = default;

void Controller::writeToLog(Log::ValueWriter& /*writer*/) const {}

}  // namespace Application

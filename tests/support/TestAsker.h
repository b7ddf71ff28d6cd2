#pragma once

#include <memory>

#include "ChildQuestions.h"

// The tests' asking program (TestAsker.cpp), which the build makes before
// any program that links the test doubles; checked as the program checks
// its own.
namespace Platform {

inline std::shared_ptr<const AskingProgramFile> testAskingProgram() {
  static const std::shared_ptr<const AskingProgramFile> program = buildsOwnProgram(QIV_TEST_ASKER);
  return program;
}

}  // namespace Platform

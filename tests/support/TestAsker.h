#pragma once

// The tests' asking program (TestAsker.cpp), which the build makes before
// any program that links the test doubles.
namespace Platform {

inline const char* testAskingProgram() { return QIV_TEST_ASKER; }

}  // namespace Platform

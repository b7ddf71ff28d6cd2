// The program that asks the devices for qiv (ChildQuestions): started
// afresh for each look, so that it holds none of the program's locks.
#include "AskingProgram.h"

int main() { Platform::answerQuestions(Platform::deviceAnswerKinds(), "qiv-ask"); }

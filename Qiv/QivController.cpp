/*
 * Defines the global controller pointer; it starts null.
 */
#include "QivController.h"

QivController* theController = nullptr;

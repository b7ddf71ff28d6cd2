#pragma once

// Everything a source needs to log: the statement and its macros, the
// dispatchers, the value writer and the value holders.

#include "LogStatement.h"
#include "LogDispatcher.h"
#include "ValueWriter.h"
#include "LogValue.h"

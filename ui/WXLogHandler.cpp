#include "WXLogHandler.h"

#include "Log.h"

namespace WXUtils {

int WXLogHandler::mapLevel(wxLogLevel level) {
  switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error:
      return Log::llError;
    case wxLOG_Warning:
      return Log::llWarning;
    case wxLOG_Message:
    case wxLOG_Status:
    case wxLOG_Info:
      return Log::llInfo;
    case wxLOG_Debug:
    case wxLOG_Progress:
      return Log::llDebug;
    case wxLOG_Trace:
      return Log::llTrace;
    default:
      return Log::llWarning;
  }
}

void WXLogHandler::DoLogRecord(wxLogLevel level, const wxString& message,
                               const wxLogRecordInfo& info) {
  const int mapped = mapLevel(level);
  if (mapped < Log::globalMinLevel) return;
  // A record made outside the toolkit's logging macros may carry no source
  // position; the line then names none rather than reading a null pointer.
  Log::ObjectLogLine line(info.func != nullptr ? info.func : "",
                          info.filename != nullptr ? info.filename : "", info.line, mapped);
  line.writeGlobalThis();
  line << std::string(message.utf8_str());
}

}  // namespace WXUtils

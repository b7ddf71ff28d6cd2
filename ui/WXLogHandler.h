#pragma once

#include <wx/log.h>

namespace WXUtils {

// The toolkit's log target while the GUI controller runs: every toolkit
// record becomes a framework log line, so the toolkit's messages land in the
// debug log beside the system's own.
class WXLogHandler : public wxLog {
 public:
  // Framework level of a toolkit level; levels beyond the toolkit's own
  // (wxLOG_User and above) count as warnings.
  static int mapLevel(wxLogLevel level);

  // Public so that the mapping can be driven without the toolkit's filters.
  void DoLogRecord(wxLogLevel level, const wxString& message,
                   const wxLogRecordInfo& info) override;
};

}  // namespace WXUtils

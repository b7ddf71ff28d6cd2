#include "OperationTexts.h"

#include <wx/control.h>
#include <wx/dc.h>

#include "Operation.h"
#include "QivController.h"
#include "TextConversion.h"
#include "VariableSet.h"

namespace {

// Through the wide form, so that a value that is not UTF-8 (a label, a path)
// shows U+FFFD for each byte that is not, and every window and the log can
// take the text as UTF-8.
std::string translate(const char* id, const Translation::VariableSet& vars) {
  return Utils::toUTF8(theController->translateW(id, vars));
}

}  // namespace

OperationTexts describeOperation(const Operation& operation) {
  Translation::VariableSet vars;
  const bool device = operation.getVariables(vars);
  OperationTexts texts;
  texts.header = translate(device ? "OperationList.Header" : "OperationList.HeaderNoDevice", vars);
  texts.status = translate(device ? "OperationList.Status" : "OperationList.StatusNoDevice", vars);
  texts.fullStatus = translate("OperationList.ToolTip", vars);
  if (vars.has("OperationFileName")) texts.imageFile = translate("OperationList.ImageFile", vars);
  return texts;
}

std::string describeStatusInShort(const Operation& operation) {
  Translation::VariableSet vars;
  const bool device = operation.getVariables(vars);
  vars.set("OperationListInShort", std::string("true"));
  return translate(device ? "OperationList.Status" : "OperationList.StatusNoDevice", vars);
}

wxString fitLine(const std::string& line, wxDC& dc, int room) {
  return wxControl::Ellipsize(wxString::FromUTF8(line), dc, wxELLIPSIZE_END, room);
}

wxString fitStatusLine(const Operation& operation, const OperationTexts& texts, wxDC& dc, int room) {
  if (dc.GetTextExtent(wxString::FromUTF8(texts.status)).GetWidth() <= room) return fitLine(texts.status, dc, room);
  return fitLine(describeStatusInShort(operation), dc, room);
}

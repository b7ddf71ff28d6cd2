#pragma once

#include <wx/string.h>

#include <vector>

#include "QivWizardPage.h"

class wxBoxSizer;
class wxCheckBox;
class wxCommandEvent;

// Page 0 of every wizard: a header, one check box per operation the wizard
// offers (row k is the controller's slot k, window id 13000 + k) and a
// footer. Ticking the first operation that writes to the device asks for
// confirmation and keeps the tick only on Yes.
class QivWizardPageOperationList : public QivWizardPage {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPageOperationList);

 public:
  static constexpr int kFirstRowId = 13000;

  QivWizardPageOperationList() { Init(); }
  QivWizardPageOperationList(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style);

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();

  // Appends a row; a row with a reason why it is off cannot be ticked, and
  // its tooltip gives the reason; a non-empty warning marks an operation
  // that writes.
  void addOperation(const wxString& label, bool ticked, const wxString& whyOff,
                    const wxString& warning);
  // Raises std::out_of_range for a row never added.
  bool isOperationChecked(int row) const;
  int getRowCount() const { return static_cast<int>(rows.size()); }
  wxCheckBox* getCheckBox(int row) const { return rows.at(row).checkbox; }

  void OnCheckboxClick(wxCommandEvent& event);

 private:
  struct OperationRow {
    wxCheckBox* checkbox;
    wxString warning;
  };

  wxBoxSizer* listSizer;
  std::vector<OperationRow> rows;
};

#pragma once

#include "QivWizardPage.h"

class OperationPatternIO;
class QivDevice;
class wxBoxSizer;
class wxChoice;
class wxCommandEvent;
class wxSlider;
class wxStaticText;

namespace Translation {
class VariableSet;
}

// What the configure pages of diagnostics and benchmarks share: the blocks
// per operation choice, the binding to one pattern operation, and texts
// rebuilt from the device's and the operation's properties after every
// change. Every change is written into the operation at once, so nothing is
// collected when the page closes, and the page always shows what will run.
class QivWizardPageConfigurePattern : public QivWizardPage {
 public:
  void Init();

  // Binds the page to the operation and shows its values. A blocks per
  // operation value missing from the list is added to it, so the choice
  // shows the value the operation will use.
  void setOperation(OperationPatternIO* operation);
  // Nothing while the operation's device is not listed.
  void updateTexts();

  OperationPatternIO* getOperation() const { return operation; }
  QivDevice* getDevice() const { return device; }
  wxChoice* getBlocksChoice() const { return blocksChoice; }
  wxStaticText* getBlocksLabel() const { return blocksLabel; }

  // Reads the choice (not the event) and stores its number.
  void OnChoiceBlocksSelected(wxCommandEvent& event);

 protected:
  // The frame and the blocks row; answers the sizer of the rows, where a
  // page adds its further rows with addRow.
  wxBoxSizer* createPatternControls(wxWindowID outerId, wxWindowID innerId, wxWindowID choiceId,
                                    const wxString& headerText, const wxString& footerText);
  // A row: the label (child of the inner panel), then the control.
  wxStaticText* addRow(wxBoxSizer* rows, const char* placeholder, wxWindow* control);
  // The page's further controls show the operation's values.
  virtual void showValues() {}
  // The page's further labels get their texts.
  virtual void translateLabels(const Translation::VariableSet&) {}

  wxStaticText* blocksLabel;
  wxChoice* blocksChoice;
  OperationPatternIO* operation;
  QivDevice* device;
};

// Configures one diagnostic operation: blocks per operation.
class QivWizardPageConfigureDiagnostic : public QivWizardPageConfigurePattern {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPageConfigureDiagnostic);

 public:
  QivWizardPageConfigureDiagnostic() { Init(); }
  QivWizardPageConfigureDiagnostic(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                   const wxSize& size, long style);

  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();
};

// Configures one benchmark operation: blocks per operation, time limit, data
// limit and start position.
class QivWizardPageConfigureBenchmark : public QivWizardPageConfigurePattern {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPageConfigureBenchmark);

 public:
  QivWizardPageConfigureBenchmark() { Init(); }
  QivWizardPageConfigureBenchmark(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                  const wxSize& size, long style);

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();

  wxSlider* getMaxTimeSlider() const { return maxTimeSlider; }
  wxSlider* getMaxDataSlider() const { return maxDataSlider; }
  wxSlider* getStartPosSlider() const { return startPosSlider; }
  wxStaticText* getMaxDataLabel() const { return maxDataLabel; }

  // Each reads its slider and stores the value in the operation.
  void OnSliderMaxTimeUpdated(wxCommandEvent& event);
  void OnSliderMaxDataUpdated(wxCommandEvent& event);
  void OnSliderStartPosUpdated(wxCommandEvent& event);

 protected:
  void showValues() override;
  void translateLabels(const Translation::VariableSet& vars) override;

 private:
  wxStaticText* maxTimeLabel;
  wxSlider* maxTimeSlider;
  wxStaticText* maxDataLabel;
  wxSlider* maxDataSlider;
  wxStaticText* startPosLabel;
  wxSlider* startPosSlider;
};

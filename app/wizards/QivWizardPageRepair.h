#pragma once

#include <initializer_list>

#include "QivWizardPage.h"

class Operation;
class QivDevice;
class wxBoxSizer;
class wxChoice;
class wxStaticText;

namespace Translation {
class VariableSet;
}

// What the repair wizard's configure pages share: the page frame with one
// row of controls on the inner panel that starts with a prefix label, the
// operation the page edits (owned by the repair controller) and its device,
// and texts made from the device's and then the operation's properties.
// Every choice is written into the operation at once, so the page always
// shows what will run and nothing is collected when it closes.
class QivWizardPageRepair : public QivWizardPage {
 public:
  void Init();

  // Header, footer and prefix label; nothing while the device is not listed.
  void updateTexts();

 protected:
  // The frame and a column holding one row whose first item is the prefix
  // label, added with the given proportion; answers the column, whose first
  // item is that row, for the page's controls and further rows.
  wxBoxSizer* createRow(wxWindowID outerId, wxWindowID innerId, const char* prefixPlaceholder,
                        int prefixProportion);
  wxBoxSizer* getRow() const { return row; }
  // A choice of 100 pixels' width after the prefix label, its items the
  // translations of the IDs in order, so that an item's index is the value
  // it stands for.
  wxChoice* addChoice(wxWindowID id, std::initializer_list<const char*> itemIds);
  // Remembers the operation and looks its device up among the listed ones.
  // The prefix label's text is the translation of prefixId.
  void bindOperation(Operation* operation, const char* prefixId);
  // The device's, then the operation's properties: a device value wins.
  virtual void getVariables(Translation::VariableSet& vars) const;
  // The page's further labels get their texts.
  virtual void translateLabels(const Translation::VariableSet&) {}

  wxStaticText* prefixLabel;
  Operation* boundOperation;
  QivDevice* device;

 private:
  wxBoxSizer* row;
  const char* prefixId;
};

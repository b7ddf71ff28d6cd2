/*
 * Implements the slot-based wizard flow: page 0 lists one row per slot, and page k + 1 configures
 * the operation in slot k. Navigation skips unselected slots, judged by the row ticks while the
 * selection page exists and by slot occupancy once pageClosing(0) has turned the ticks into
 * created or deleted operations. createPage and pageClosing bracket each page so the controller
 * can track the page on show and keep untaken input per slot. finish hands every operation to the
 * manager; cancel and the destructor delete them.
 */
#include "WizardController.h"

#include "QivController.h"
#include "QivDevice.h"
#include "QivWizardPage.h"
#include "QivWizardPageOperationList.h"

WizardControllerBase::WizardControllerBase(QivDevice* device, EOperationType baseType,
                                           int slotCount)
    : operations(static_cast<size_t>(slotCount), nullptr), device(device), baseType(baseType) {}

WizardControllerBase::~WizardControllerBase() { deleteOperations(); }

void WizardControllerBase::deleteOperations() {
  for (Operation*& operation : operations) {
    delete operation;
    // Nulled so a later finish, cancel or destruction does not delete it again.
    operation = nullptr;
  }
  untakenInputs.clear();
}

Operation* WizardControllerBase::getOperation(int slot) const {
  if (slot < 0 || slot >= getSlotCount()) return nullptr;
  return operations[static_cast<size_t>(slot)];
}

void WizardControllerBase::createSlotOperation(int slot) {
  if (getOperation(slot) != nullptr) return;
  operations[static_cast<size_t>(slot)] = createOperation(baseType + slot);
}

bool WizardControllerBase::isOperationSelected(int slot) const {
  // While the selection page exists its ticks decide, so navigation follows rows ticked or
  // unticked before pageClosing(0) has created or deleted their operations.
  if (selectionPage != nullptr) return selectionPage->isOperationChecked(slot);
  return getOperation(slot) != nullptr;
}

wxString WizardControllerBase::getPageTitle() {
  Translation::VariableSet vars;
  device->getInfo(vars);
  if (currentPage == 0) {
    vars.set("OperationCategory", std::string(getOperationCategoryName(baseType)));
    return translateWizardText("SelectOperationPage.Title", vars);
  }
  if (Operation* operation = getOperation(currentPage - 1)) operation->getProperties(vars);
  return translateWizardText("OperationPage.PageTitle", vars);
}

bool WizardControllerBase::isFirstPage() { return currentPage == 0; }

bool WizardControllerBase::isLastPage() {
  if (currentPage == 0) return false;
  // Page p configures slot p - 1, so any selected slot from p onward means more pages; e.g. with
  // slots 0 and 2 of 6 selected, page 3 scans slots 3 to 5, finds none and is last.
  for (int slot = currentPage; slot < getSlotCount(); ++slot) {
    if (isOperationSelected(slot)) return false;
  }
  return true;
}

bool WizardControllerBase::canGoNext() {
  if (currentPage != 0) return currentPage <= getSlotCount() && canLeavePage(currentPage - 1);
  for (int slot = 0; slot < getSlotCount(); ++slot) {
    if (isOperationSelected(slot)) return true;
  }
  return false;
}

void WizardControllerBase::nextPage() {
  // Starts at the slot after the one on show and skips unselected ones; e.g. on page 1 with slots
  // 0 and 2 selected, slot 1 is skipped and page 3 follows. With none left the page becomes
  // slotCount + 1.
  int slot = currentPage;
  while (slot < getSlotCount() && !isOperationSelected(slot)) ++slot;
  currentPage = slot + 1;
}

void WizardControllerBase::previousPage() {
  // Slot currentPage - 2 is the one before the slot on show; e.g. from page 3 with slot 1
  // unselected and slot 0 selected, Back goes to page 1, and with no selected slot below it
  // reaches page 0.
  int slot = currentPage - 2;
  while (slot >= 0 && !isOperationSelected(slot)) --slot;
  currentPage = slot + 1;
}

int32_t WizardControllerBase::getCurrentPage() { return currentPage; }

wxWindow* WizardControllerBase::createPage(int32_t index, wxWindow* parent) {
  if (index < 0 || index > getSlotCount()) return nullptr;
  if (index > 0) {
    wxWindow* window = createConfigurePage(index - 1, parent);
    // Kept so pageClosing can read the page's pending input; null when the window is not a
    // QivWizardPage, and then nothing is restored or saved.
    configurePage = dynamic_cast<QivWizardPage*>(window);
    const auto untaken = untakenInputs.find(index - 1);
    if (configurePage != nullptr && untaken != untakenInputs.end()) {
      configurePage->restorePendingInput(untaken->second);
    }
    return window;
  }

  Translation::VariableSet vars;
  vars.set("OperationCategory", std::string(getOperationCategoryName(baseType)));
  device->getInfo(vars);
  // The warnings name the device as its user knows it.
  device->getIdentityInfo(vars);
  auto* page = new QivWizardPageOperationList(parent, 10400, wxDefaultPosition, wxSize(400, 300),
                                              wxTAB_TRAVERSAL);
  page->setHeader(translateWizardText("SelectOperationPage.Header", vars));
  page->setFooter(translateWizardText("SelectOperationPage.Footer", vars));
  vars.assign("OperationName", std::string());
  vars.assign("OperationIOType", std::string());
  for (int slot = 0; slot < getSlotCount(); ++slot) {
    const EOperationType type = static_cast<EOperationType>(baseType + slot);
    const bool writes = isWriteOperation(type);
    vars.assign("OperationName", getOperationTypeName(type));
    vars.assign("OperationIOType", writes ? "Write" : "Read");
    vars.assign("OperationCategory", getOperationCategoryName(type));
    // Rows start ticked exactly for slots holding an operation, so reopening page 0 shows the
    // earlier choice.
    page->addOperation(
        translateWizardText("SelectOperationPage.OperationLabel", vars),
        getOperation(slot) != nullptr, whyRowIsOff(slot),
        writes ? translateWizardText("SelectOperationPage.OperationWarning", vars) : wxString());
  }
  selectionPage = page;
  return page;
}

void WizardControllerBase::pageClosing(int32_t index) {
  if (index > 0) {
    // Next leaves a page only once it took what was typed; what Back or
    // Cancel leaves untaken is kept for the page to show again.
    if (configurePage != nullptr && configurePage->hasPendingInput()) {
      untakenInputs[index - 1] = configurePage->getPendingInput();
    } else {
      untakenInputs.erase(index - 1);
    }
    configurePage = nullptr;
    return;
  }
  if (index != 0 || selectionPage == nullptr) return;
  for (int slot = 0; slot < getSlotCount(); ++slot) {
    const bool ticked = selectionPage->isOperationChecked(slot);
    Operation*& operation = operations[static_cast<size_t>(slot)];
    // A row still ticked keeps its existing operation with the settings already made.
    if (ticked && operation == nullptr) {
      operation = createOperation(baseType + slot);
    } else if (!ticked && operation != nullptr) {
      // What was typed for it goes with it, as what was chosen does.
      delete operation;
      operation = nullptr;
      untakenInputs.erase(slot);
    }
  }
  selectionPage = nullptr;
}

void WizardControllerBase::pageOpened(int32_t) {}

void WizardControllerBase::reset() { currentPage = 0; }

void WizardControllerBase::finish() {
  OperationManager& manager = theController->getOperationManager();
  for (Operation*& operation : operations) {
    if (operation == nullptr) continue;
    operation->renewId();
    manager.addOperation(operation);
    // Nulled so the slot no longer owns it and the destructor leaves it to the manager.
    operation = nullptr;
  }
  untakenInputs.clear();
}

void WizardControllerBase::cancel() { deleteOperations(); }

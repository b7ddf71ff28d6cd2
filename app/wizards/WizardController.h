#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Operation.h"

class QivDevice;
class QivWizardPage;
class QivWizardPageOperationList;
class wxWindow;

// The strategy behind the generic wizard dialog: which page is on show, what
// it is called, whether the user may go back or on, which page window to
// build, and what becomes of the user's choices at the end.
class WizardController {
 public:
  virtual ~WizardController() {}

  // The wizard kind; the dialog finds its logo under "UI/Graphics/<name>/Logo".
  virtual std::string getName() = 0;
  virtual wxString getPageTitle() = 0;
  virtual bool isFirstPage() = 0;
  virtual bool isLastPage() = 0;
  virtual bool canGoNext() = 0;
  virtual void nextPage() = 0;
  virtual void previousPage() = 0;
  virtual int32_t getCurrentPage() = 0;
  // A new page window, child of parent, that the dialog takes over; null
  // when the index has no page.
  virtual wxWindow* createPage(int32_t index, wxWindow* parent) = 0;
  virtual void pageClosing(int32_t index) = 0;
  virtual void pageOpened(int32_t index) = 0;
  virtual void reset() = 0;
  // Hands the operations to the operation manager.
  virtual void finish() = 0;
  // Deletes the operations.
  virtual void cancel() = 0;
};

// What the diagnostics, benchmark and repair wizards share: one slot per
// operation type the wizard offers, starting at its base type. Page 0 is the
// operation selection page; page k + 1 configures the operation of slot k,
// and only the pages of selected slots are visited, in slot order. The
// controller owns the operations in its slots until finish hands them over.
// What the user typed on a configure page and left untaken (by Back) is kept
// with the slot's operation and shown again on its page, never written into
// the operation unchecked.
class WizardControllerBase : public WizardController {
 public:
  // Deletes the operations still in the slots.
  ~WizardControllerBase() override;
  WizardControllerBase(const WizardControllerBase&) = delete;
  WizardControllerBase& operator=(const WizardControllerBase&) = delete;

  wxString getPageTitle() override;
  bool isFirstPage() override;
  bool isLastPage() override;
  // Page 0: a slot is selected; other pages: canLeavePage.
  bool canGoNext() override;
  void nextPage() override;
  void previousPage() override;
  int32_t getCurrentPage() override;
  // Index 0 is the selection page, 1 .. N the configure pages of the slots;
  // a configure page gets back the input left untaken on it before.
  wxWindow* createPage(int32_t index, wxWindow* parent) override;
  // Leaving page 0 creates an operation with the defaults for every ticked
  // row without one and deletes those of unticked rows. Leaving a configure
  // page keeps the input it has not taken, until the page takes it or the
  // slot's operation goes.
  void pageClosing(int32_t index) override;
  void pageOpened(int32_t index) override;
  void reset() override;
  // Queues the operations in slot order. The manager runs its queue in
  // identifier order, so each operation first takes a fresh identifier: an
  // operation ticked again later would otherwise run out of the order shown.
  void finish() override;
  void cancel() override;

  // A new operation of the type with the wizard's defaults, owned by the
  // caller; null for a type outside the wizard's slots.
  virtual Operation* createOperation(int32_t type) = 0;

  // Slot k is selected: while the selection page is open its row k is
  // ticked, otherwise the slot holds an operation.
  bool isOperationSelected(int slot) const;
  int getSlotCount() const { return static_cast<int>(operations.size()); }
  // The operation of a slot, or null.
  Operation* getOperation(int slot) const;
  QivDevice* getDevice() const { return device; }

 protected:
  WizardControllerBase(QivDevice* device, EOperationType baseType, int slotCount);

  // Fills the slots' operations (used by constructors for the operations a
  // wizard starts with ticked).
  void createSlotOperation(int slot);
  // The configure page of a slot, bound to its operation; null for none.
  virtual wxWindow* createConfigurePage(int slot, wxWindow* parent) = 0;
  // Whether Next (or Finish) may be clicked on the configure page of slot.
  virtual bool canLeavePage(int slot) {
    (void)slot;
    return true;
  }
  // Why the row of the slot cannot be ticked on the selection page; empty
  // when it can.
  virtual wxString whyRowIsOff(int slot) {
    (void)slot;
    return wxString();
  }

  // The configure page on show, while it is; null otherwise.
  QivWizardPage* getConfigurePage() const { return configurePage; }

  std::vector<Operation*> operations;
  int32_t currentPage = 0;
  QivDevice* device;
  QivWizardPageOperationList* selectionPage = nullptr;

 private:
  void deleteOperations();

  // The configure page on show, while it is.
  QivWizardPage* configurePage = nullptr;
  // Per slot, the input its page was left with untaken.
  std::map<int, wxString> untakenInputs;

  const EOperationType baseType;
};

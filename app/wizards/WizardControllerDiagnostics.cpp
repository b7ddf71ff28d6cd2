/*
 * Builds the operations and configure pages of the diagnostics and benchmark wizards, both over
 * six pattern classes in slot order. createOperation maps a type to a slot by subtracting the
 * wizard's base type and calls the factory at that index. It then fills the new operation from
 * Settings/OperationDefaults keys read through readDefault, which clamps each value into a usable
 * range and logs a warning when it had to. createPatternPage builds each wizard's page type and
 * binds it to the slot's operation only when that is an OperationPatternIO.
 */
#include "WizardControllerDiagnostics.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Group.h"
#include "LogStatement.h"
#include "OperationPatternIO.h"
#include "QivController.h"
#include "QivDevice.h"
#include "QivWizardPageConfigure.h"

namespace {

// A default of "Settings/OperationDefaults/", brought into the range the
// engine and the configure pages can use. A missing key raises OEM::OEMError
// (the start-up check requires every one of them).
int32_t readDefault(const char* name, int32_t low, int32_t high) {
  const std::string path = std::string("Settings/OperationDefaults/") + name;
  const int32_t value = theController->getOEM()->getValue(path)->getVariant().getInt();
  // Clamped rather than rejected; e.g. a BlocksPerOperation of 0 becomes 1, and a warning logs the
  // path, the value read and the one used.
  const int32_t used = std::clamp(value, low, high);
  if (used != value) {
    LOG(Log::llWarning) << "Operation default out of range, corrected" << Log::Separator()
                        << Log::Key("Path") << path << Log::Separator() << Log::Key("Value")
                        << value << Log::Separator() << Log::Key("Used") << used;
  }
  return used;
}

// Upper bound for limits that take any positive value, so only the lower bound applies to them.
constexpr int32_t kUnbounded = std::numeric_limits<int32_t>::max();

void applyBlocksDefault(OperationPatternIO& operation) {
  operation.setBlocksPerOperation(
      static_cast<uint32_t>(readDefault("BlocksPerOperation", 1, 1024)));
}

// The six leaf classes of a wizard, in slot order.
using PatternFactory = OperationPatternIO* (*)(const std::string& deviceIdentifier);

// One instantiation per leaf class, so each wizard can keep its classes as a constant array of
// plain function pointers.
template <typename Leaf>
OperationPatternIO* make(const std::string& deviceIdentifier) {
  return new Leaf(deviceIdentifier);
}

OperationPatternIO* createPattern(const PatternFactory (&factories)[6], int32_t slot,
                                  const std::string& deviceIdentifier) {
  // A type outside the wizard's six, e.g. base + 6, gives slot 6 and no operation.
  if (slot < 0 || slot >= 6) return nullptr;
  return factories[slot](deviceIdentifier);
}

template <typename Page>
wxWindow* createPatternPage(Operation* operation, wxWindow* parent, wxWindowID id) {
  auto* pattern = dynamic_cast<OperationPatternIO*>(operation);
  // No page for an empty slot or for an operation that is not a pattern operation.
  if (pattern == nullptr) return nullptr;
  auto* page = new Page(parent, id, wxDefaultPosition, wxSize(400, 300), wxTAB_TRAVERSAL);
  page->setOperation(pattern);
  return page;
}

}  // namespace

WizardControllerDiagnostics::WizardControllerDiagnostics(QivDevice* device)
    : WizardControllerBase(device, DiagnosticSequentialRead, 6) {
  // Slots 0 to 2 hold the read patterns, so those start ticked.
  for (int slot = 0; slot < 3; ++slot) createSlotOperation(slot);
}

Operation* WizardControllerDiagnostics::createOperation(int32_t type) {
  static constexpr PatternFactory factories[] = {
      &make<OperationDiagnosticSequentialRead>, &make<OperationDiagnosticRandomRead>,
      &make<OperationDiagnosticButterflyRead>,  &make<OperationDiagnosticSequentialWrite>,
      &make<OperationDiagnosticRandomWrite>,    &make<OperationDiagnosticButterflyWrite>};
  OperationPatternIO* operation =
      createPattern(factories, type - DiagnosticSequentialRead, device->getIdentifier());
  // Null from an out-of-range type is returned to the caller unchanged.
  if (operation != nullptr) applyBlocksDefault(*operation);
  return operation;
}

wxWindow* WizardControllerDiagnostics::createConfigurePage(int slot, wxWindow* parent) {
  return createPatternPage<QivWizardPageConfigureDiagnostic>(getOperation(slot), parent, 10500);
}

WizardControllerBenchmark::WizardControllerBenchmark(QivDevice* device)
    : WizardControllerBase(device, BenchmarkSequentialRead, 6) {
  for (int slot = 0; slot < 3; ++slot) createSlotOperation(slot);
}

Operation* WizardControllerBenchmark::createOperation(int32_t type) {
  static constexpr PatternFactory factories[] = {
      &make<OperationBenchmarkSequentialRead>, &make<OperationBenchmarkRandomRead>,
      &make<OperationBenchmarkButterflyRead>,  &make<OperationBenchmarkSequentialWrite>,
      &make<OperationBenchmarkRandomWrite>,    &make<OperationBenchmarkButterflyWrite>};
  OperationPatternIO* operation =
      createPattern(factories, type - BenchmarkSequentialRead, device->getIdentifier());
  if (operation == nullptr) return nullptr;
  // Start position as a percentage from 0 to 99; the data and time limits below are at least 1
  // with no upper cap.
  operation->setStartPositionPercent(readDefault("BenchmarkStartPositionPercent", 0, 99));
  operation->setMaxMB(readDefault("BenchmarkMaxMB", 1, kUnbounded));
  operation->setMaxTime(readDefault("BenchmarkMaxSeconds", 1, kUnbounded));
  applyBlocksDefault(*operation);
  return operation;
}

wxWindow* WizardControllerBenchmark::createConfigurePage(int slot, wxWindow* parent) {
  return createPatternPage<QivWizardPageConfigureBenchmark>(getOperation(slot), parent, 10600);
}

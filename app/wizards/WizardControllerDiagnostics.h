#pragma once

#include "WizardController.h"

// The diagnostics wizard: the six access patterns over the whole device,
// each reading or writing; the three reads start ticked.
class WizardControllerDiagnostics : public WizardControllerBase {
 public:
  explicit WizardControllerDiagnostics(QivDevice* device);

  std::string getName() override { return "WizardDiagnostics"; }
  // Types 0 to 5 with the customisation's blocks per operation.
  Operation* createOperation(int32_t type) override;

 protected:
  wxWindow* createConfigurePage(int slot, wxWindow* parent) override;
};

// The benchmark wizard: the same six patterns over a region bounded by a
// start position, a data limit and a time limit.
class WizardControllerBenchmark : public WizardControllerBase {
 public:
  explicit WizardControllerBenchmark(QivDevice* device);

  std::string getName() override { return "WizardBenchmark"; }
  // Types 6 to 11 with the customisation's benchmark defaults.
  Operation* createOperation(int32_t type) override;

 protected:
  wxWindow* createConfigurePage(int slot, wxWindow* parent) override;
};

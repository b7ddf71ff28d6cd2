// Time to generate the report of 1000 finished operations with the bundled
// templates (their Lua snippets included) and the bundled customisation:
// the first generation, which digests and writes the icon files, and the
// later ones, which find them in the cache and on disk.
//
// Build and run from the repository root:
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON
//   cmake --build build/release --target report_bench -j4
//   build/release/bench/report_bench

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "DeviceLookup.h"
#include "File.h"
#include "Group.h"
#include "OperationManager.h"
#include "QivDevice.h"
#include "ReportDocument.h"
#include "TranslationManager.h"

namespace {

const int kOperations = 1000;

// A finished operation: the report reads only its properties and status.
class FinishedOperation : public Operation {
 public:
  FinishedOperation(EOperationType type, const std::string& deviceID) : Operation(type, deviceID) {
    OperationStatus status;
    status.progress = 1.0f;
    status.state = Completed;
    status.elapsedUS = 12345678;
    status.currentSector = 31266816;
    status.ioByteCount = 16008609792ull;
    setStatus(status);
  }
  EResultCode prepare(QivDevice*) override { return resOK; }
  bool tick(int) override { return false; }
  void finalize() override {}
};

class OneDevice : public DeviceLookup {
 public:
  OneDevice() : FDevice("/dev/bench0", 512, 31266816), FView(&FDevice) {}
  QivDevice* findDevice(const std::string& identifier) override {
    return identifier == FDevice.getIdentifier() ? &FView : nullptr;
  }
  std::string getDeviceIconName(QivDevice*) override {
    return "UI/Config/DeviceList/Icons/50-Volume/Image";
  }

 private:
  BenchDevice FDevice;
  QivLogicalDevice FView;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  OEM::OEMData oem;
  Files::File oemFile(std::string(QIV_OEM_FILE));
  if (!oemFile.open(false) || !oem.load(oemFile)) {
    fprintf(stderr, "cannot read %s\n", QIV_OEM_FILE);
    return 1;
  }
  Translation::TranslationManager translations(nullptr);
  if (!translations.startup(std::string(QIV_LNG_FOLDER), false) || !translations.setLanguage("en")) {
    fprintf(stderr, "cannot load the translations of %s\n", QIV_LNG_FOLDER);
    return 1;
  }
  translations.getGlobalVariables().assign("ComputerName", "bench");
  translations.getGlobalVariables().assign("LongAppVersion", "1.0.0");

  OneDevice device;
  setDeviceLookup(&device);
  OperationManager operations;
  for (int i = 0; i < kOperations; ++i)
    operations.addOperation(new FinishedOperation(EOperationType(i % 16), "/dev/bench0"));

  char folder[] = "/tmp/qiv-report-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  ReportDocument document(translations, oem, operations);
  std::string html;
  for (int round = 0; round < 6; ++round) {
    const auto start = std::chrono::steady_clock::now();
    // Found anew for each report, as the window's preview does.
    document.generate(html, [](int) { return true; }, Files::HeldFolder::folder(folder));
    printf("round %d: %8.1f ms for %d operations, %zu bytes of HTML%s\n", round, millisecondsSince(start),
           kOperations, html.size(), round == 0 ? " (icons digested and written)" : "");
  }
  setDeviceLookup(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

// The main window's two recurring costs while a batch runs, on the fixture
// devices of the application tests with the bundled customisation: one
// redraw of an operation list of 100 rows, and one poll tick with 100
// operations queued (the poll, the repaint it asks for). Both must stay well
// under the 20 ms the timer allows. It builds only with the tests (their
// fixture devices), which a release folder that scripts/run or another
// bench configured has switched off, so the first line switches them on.
//
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=ON -DQIV_BENCH=ON
//   cmake --build build/release --target main_window_bench qiv_oem -j3
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/main_window_bench [rounds]

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "AppTestSupport.h"
#include "GridCellRendererOperation.h"
#include "Group.h"
#include "OperationPatternIO.h"
#include "QivMain.h"
#include "OperationTexts.h"
#include "WXLoaders.h"

namespace {

using Clock = std::chrono::steady_clock;

void pumpUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition() && Clock::now() < deadline) {
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
}

double microseconds(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-52s median %8.0f us  min %8.0f us  max %8.0f us  (%zu rounds)\n", what,
              times[times.size() / 2], times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  WXUtils::addImageHandlers();
  {
    AppTest::App app;
    // A disk big enough that the first read runs through every round.
    app.devices().addDisk(
        {"sdc", AppTest::DiskSpec::SATA, 8 * 1024 * 1024, false, false, {}, "Bench Disk"});
    app.start();
    QivMain* window = new QivMain(nullptr);
    window->Show();
    wxGrid* grid = dynamic_cast<wxGrid*>(window->FindWindow(QivMain::ID_GRID_OPERATIONS));
    // The device list fills on the first idle.
    pumpUntil([&] { return app.disk("sdc") != nullptr; });
    OperationManager& manager = theController->getOperationManager();
    const std::string disk = app.disk("sdc")->getIdentifier();
    std::vector<Operation*> operations;
    for (int i = 0; i < 100; ++i) {
      operations.push_back(new OperationDiagnosticRandomRead(disk));
      manager.addOperation(operations.back());
    }
    pumpUntil([&] { return grid->GetNumberRows() == 100 && window->IsShownOnScreen(); });

    // Every row composed as the renderer does it for a paint, into one
    // off-screen picture as tall as the whole list.
    const wxGridCellRendererPtr renderer(grid->GetDefaultRendererForType(wxGRID_VALUE_STRING));
    const int width = grid->GetColSize(0), height = grid->GetDefaultRowSize();
    wxBitmap picture(width, height * 100);
    std::vector<double> allRows;
    for (int round = 0; round < rounds; ++round) {
      allRows.push_back(microseconds([&] {
        wxMemoryDC dc(picture);
        for (int row = 0; row < 100; ++row) {
          wxGridCellAttr* attr = grid->GetOrCreateCellAttr(row, 0);
          renderer->Draw(*grid, *attr, dc, wxRect(0, row * height, width, height), row, 0, false);
          attr->DecRef();
        }
      }));
    }
    report("100 operation rows drawn (pending)", allRows);
    // Where a row's time goes: its icon, its texts (variables included),
    // its colours and font.
    std::vector<double> icons, texts, styles;
    for (int round = 0; round < rounds; ++round) {
      icons.push_back(microseconds([&] {
        for (int row = 0; row < 100; ++row) {
          WXUtils::loadBitmap(
              *theController->getOEM()->getValue("UI/Graphics/OperationIcons/DiagnosticRead"));
        }
      }));
      texts.push_back(microseconds([&] {
        for (Operation* operation : operations) describeOperation(*operation);
      }));
      styles.push_back(microseconds([&] {
        for (int row = 0; row < 100; ++row) {
          theController->getStyleFont("OperationList");
          theController->getStyleBackgroundColor("OperationList");
          theController->getStyleTextColor("OperationList");
        }
      }));
    }
    report("  of which 100 icons decoded", icons);
    report("  of which 100 rows' texts", texts);
    report("  of which 100 rows' styles", styles);

    manager.start();
    pumpUntil([&] { return operations.front()->getStatus().state == Running; });
    std::vector<double> visible, ticks;
    for (int round = 0; round < rounds; ++round) {
      // What the window repaints on screen: the rows that fit.
      visible.push_back(microseconds([&] {
        grid->Refresh(false);
        grid->Update();
      }));
      // One timer tick: the poll tells the window about the new status, the
      // window asks for a repaint, the toolkit paints.
      wxMilliSleep(20);
      ticks.push_back(microseconds([&] {
        manager.poll();
        grid->Update();
      }));
    }
    report("operation list redrawn on screen (one row running)", visible);
    report("poll tick with 100 queued operations", ticks);
    std::printf("rows on screen: %d of 100, row %d x %d px\n",
                grid->GetGridWindow()->GetClientSize().GetHeight() / height + 1, width, height);

    manager.cancel();
    pumpUntil([&] { return !theController->isOperationRunning(); });
    window->Destroy();
    pumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    app.stop();
  }
  wxEntryCleanup();
  return 0;
}

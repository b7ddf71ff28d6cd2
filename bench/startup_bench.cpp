// The time from process start to the main frame shown on the screen: the
// application's own start-up (controller on the installed data, main window)
// beside a minimal toolkit program that opens one empty frame. Run by
// startup_bench.sh, which sets QIV_BENCH_T0 (nanoseconds since the epoch)
// just before it starts each program; each run prints one line
// "<program> <milliseconds>" and ends at once.
//
//   bench/startup_bench.sh [runs]

#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef QIV_BENCH_FULL
#include "QivApp.h"
using BenchBase = QivApp;
static const char* const kName = "qiv";
#else
// The toolkit alone: one empty frame of the main window's size.
class BenchBase : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "frame", wxDefaultPosition, wxSize(800, 560));
    frame->Show(true);
    return true;
  }
};
static const char* const kName = "minimal";
#endif

namespace {

double millisecondsSinceStart() {
  const char* start = getenv("QIV_BENCH_T0");
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return start != nullptr ? double(now - std::atoll(start)) / 1e6 : -1.0;
}

}  // namespace

class BenchApp : public BenchBase {
 public:
  bool OnInit() override {
    if (!BenchBase::OnInit()) return false;
    // The first idle moment at which the first top-level window (the main
    // frame; a splash comes later, on a timer tick) is on the screen.
    Bind(wxEVT_IDLE, [](wxIdleEvent& event) {
      wxWindow* frame = wxTopLevelWindows.IsEmpty() ? nullptr : wxTopLevelWindows.GetFirst()->GetData();
      if (frame != nullptr && frame->IsShownOnScreen()) {
        std::printf("%s %.1f\n", kName, millisecondsSinceStart());
        std::fflush(stdout);
        _exit(0);
      }
      event.RequestMore();
      event.Skip();
    });
    return true;
  }
};

wxIMPLEMENT_APP(BenchApp);

// A toolkit program that opens one empty frame of the main window's size and
// waits: what starting up to a mapped window costs in the toolkit alone.
// startup_bench.sh times it beside the program, and ends it.

#include <wx/app.h>
#include <wx/frame.h>

class MinimalFrame : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "frame", wxDefaultPosition, wxSize(800, 560));
    frame->Show(true);
    return true;
  }
};

wxIMPLEMENT_APP(MinimalFrame);

#include "ReportHTMLWindow.h"

#include <wx/filename.h>
#include <wx/filesys.h>

ReportHTMLWindow::ReportHTMLWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style, const wxString& name)
    : wxHtmlWindow(parent, id, pos, size, style, name) {}

bool ReportHTMLWindow::redirectImage(const wxString& url, const wxString& folder, wxString& redirect) {
  wxString name;
  if (url.StartsWith("file:") && url.Find('/') == wxNOT_FOUND) {
    name = url.Mid(5);
  } else if (url.find_first_of(":/\\") == wxString::npos) {
    name = url;
  } else {
    return false;
  }
  // Joined as a file name and only then made a URL: "#", "%" and blanks in
  // the folder are escaped instead of ending or changing the path.
  redirect = wxFileSystem::FileNameToURL(wxFileName(folder, name));
  return true;
}

wxHtmlOpeningStatus ReportHTMLWindow::OnOpeningURL(wxHtmlURLType type, const wxString& url,
                                                   wxString* redirect) const {
  wxString target;
  if (type != wxHTML_URL_IMAGE || FImageFolder.empty() || !redirectImage(url, FImageFolder, target))
    return wxHtmlWindow::OnOpeningURL(type, url, redirect);
  *redirect = target;
  return wxHTML_REDIRECT;
}

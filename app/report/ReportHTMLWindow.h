#pragma once

#include <wx/html/htmlwin.h>

// The report's preview: an HTML window whose page, set from a text, finds
// the icon images it names by bare file name in the folder the report
// writes them into. The toolkit's pages, on screen and printed, also know
// <wbr>, a place inside a word where a line may break.
class ReportHTMLWindow : public wxHtmlWindow {
 public:
  ReportHTMLWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                   const wxString& name);

  // Where images by bare name come from; until it is set they are opened
  // as they stand.
  void setImageFolder(const wxString& folder) { FImageFolder = folder; }

  wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType type, const wxString& url,
                                   wxString* redirect) const override;

  // The redirect of an image URL into folder: "file:" with a bare name, or a
  // name without ':', '/' and '\' (an icon file name is one). Any other URL
  // is opened as it stands (false). The redirect is a proper file URL, so a
  // folder holding '#' or '%' still works.
  static bool redirectImage(const wxString& url, const wxString& folder, wxString& redirect);

  // The page with <wbr> inside every word longer than 24 characters (after
  // each '/' of it, and wherever 24 have passed without one): the toolkit
  // breaks lines only at blanks, and a long path would run past the
  // window's or the page's edge, where the printout cuts it. A character
  // is one as a reader sees it: a letter with its accents, an emoji
  // sequence or a flag is never split, nor is a character reference, with
  // or without its ';', nor the name after an '&' that names nothing (its
  // start could); breaks go into text only, never into a tag, an attribute
  // value or a comment, each read as the toolkit reads it ('>' inside a
  // quoted value or a comment ends neither). The text reads the same.
  static wxString withWordBreaks(const wxString& html);

 private:
  wxString FImageFolder;
};

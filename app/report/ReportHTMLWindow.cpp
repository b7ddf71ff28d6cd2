#include "ReportHTMLWindow.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/html/htmlpars.h>
#include <wx/html/winpars.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GraphemeBreaks.h"

namespace {

// Where a line may break inside a word. It takes no room and shows
// nothing: the line simply goes on in the next one when what follows does
// not fit.
class WordBreakCell : public wxHtmlCell {
 public:
  bool IsLinebreakAllowed() const override { return true; }
};

class WordBreakHandler : public wxHtmlWinTagHandler {
 public:
  wxString GetSupportedTags() override { return "WBR"; }
  bool HandleTag(const wxHtmlTag&) override {
    m_WParser->GetContainer()->InsertCell(new WordBreakCell);
    return false;
  }
};

}  // namespace

// Every page the toolkit lays out, the preview's and the printout's alike,
// knows <wbr>: the toolkit asks each such module for its tag handlers
// whenever it makes a page's parser.
class ReportWordBreakModule : public wxHtmlTagsModule {
 public:
  void FillHandlersTable(wxHtmlWinParser* parser) override { parser->AddTagHandler(new WordBreakHandler); }

 private:
  wxDECLARE_DYNAMIC_CLASS(ReportWordBreakModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(ReportWordBreakModule, wxHtmlTagsModule);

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

namespace {

// What the toolkit reads after an '&' as the name of a reference.
bool isReferenceName(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
         c == L'#';
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// Where the mark-up that starts at page[at], a '<', ends, read as the
// toolkit reads it: a comment ("<!--") after a run of two or more '-' and
// any blanks, at '>' (without one only "<!--" is mark-up, and what follows
// is text); an end tag at its first '>'; any other tag at the first '>'
// outside a quoted attribute value. A text or a value may hold a '>' of its
// own. The page's end when nothing ends it.
size_t markupEnd(const std::wstring& page, size_t at) {
  if (page.compare(at, 4, L"<!--") == 0) {
    int dashes = 0;
    for (size_t i = at + 4; i < page.size(); ++i) {
      const wchar_t c = page[i];
      if (dashes >= 2 && isBlank(c)) continue;
      if (dashes >= 2 && c == L'>') return i + 1;
      dashes = c == L'-' ? dashes + 1 : 0;
    }
    return at + 4;
  }
  if (at + 1 >= page.size() || page[at + 1] == L'/') {
    const size_t end = page.find(L'>', at);
    return end == std::wstring::npos ? page.size() : end + 1;
  }
  // The tag's name ends at a blank, '/' or '>'; then come its attributes.
  size_t i = at + 1;
  wchar_t c = 0;
  while (i < page.size()) {
    c = page[i++];
    if (isBlank(c) || c == L'/' || c == L'>') break;
  }
  if (c == L'>') return i;
  enum { kBeforeName, kName, kBeforeEquals, kBeforeValue, kValue } state = kBeforeName;
  wchar_t quote = 0;
  while (i < page.size()) {
    c = page[i++];
    if (c == L'>' && !(state == kValue && quote != 0)) return i;
    switch (state) {
      case kBeforeName:
        if (!isBlank(c)) state = kName;
        break;
      case kName:
        if (isBlank(c)) {
          state = kBeforeEquals;
        } else if (c == L'=') {
          state = kBeforeValue;
        }
        break;
      case kBeforeEquals:
        if (c == L'=') {
          state = kBeforeValue;
        } else if (!isBlank(c)) {
          state = kName;
        }
        break;
      case kBeforeValue:
        if (!isBlank(c)) {
          quote = c == L'"' || c == L'\'' ? c : 0;
          state = kValue;
        }
        break;
      case kValue:
        if (quote != 0 ? c == quote : isBlank(c)) state = kBeforeName;
        break;
    }
  }
  return page.size();
}

}  // namespace

wxString ReportHTMLWindow::withWordBreaks(const wxString& html) {
  // Shorter words fit a line of the preview and of a page whole.
  constexpr size_t kLongest = 24;
  const std::wstring page = html.ToStdWstring();
  std::wstring out;
  out.reserve(page.size() + page.size() / 8);
  // The word read so far as it stands in the page, its length in
  // characters as a reader sees them (a letter with its accents, an emoji
  // sequence, a flag; a reference counts as what it stands for) and where
  // in it a line may break: only ever between two such characters.
  std::wstring word;
  size_t length = 0;
  size_t sinceBreak = 0;
  bool breakNext = false;
  Utils::GraphemeBreaks characters;
  std::vector<size_t> breaks;
  // The toolkit reads an '&' and the run of name characters after it as a
  // reference when its own table or a number gives the run a character,
  // whether a ';' follows or not. A break splits the text it reads: none
  // may fall inside a reference, nor between an '&' that names nothing and
  // the run after it, nor right after such an '&' (a text that ends in an
  // '&' reads as its text since the previous reference, twice), be it
  // another such '&'. ampersand and nameEnd hold the last such '&' before
  // the character read and the end of its run.
  const wxHtmlEntitiesParser entities;
  size_t ampersand = std::wstring::npos;
  size_t nameEnd = 0;
  const auto mayBreakBefore = [&](size_t at) {
    return ampersand == std::wstring::npos || at >= std::max(nameEnd, ampersand + 2);
  };
  const auto endWord = [&] {
    if (length > kLongest) {
      for (auto at = breaks.rbegin(); at != breaks.rend(); ++at) word.insert(*at, L"<wbr>");
    }
    out += word;
    word.clear();
    breaks.clear();
    length = sinceBreak = 0;
    breakNext = false;
    characters.reset();
  };
  for (size_t i = 0; i < page.size();) {
    const wchar_t c = page[i];
    if (c == L'<') {
      // Mark-up ends a word and stays as it is: a translation or a
      // customisation may bring a tag or a comment, whose values are data.
      endWord();
      const size_t next = markupEnd(page, i);
      out.append(page, i, next - i);
      i = next;
      continue;
    }
    if (isBlank(c)) {
      endWord();
      out += c;
      ++i;
      continue;
    }
    size_t next = i + 1;
    char32_t code = static_cast<char32_t>(c);
    const bool mayBreak = mayBreakBefore(i);
    if (c == L'&') {
      size_t end = i + 1;
      while (end < page.size() && isReferenceName(page[end])) ++end;
      const wxChar named = end > i + 1 ? entities.GetEntityChar(page.substr(i + 1, end - i - 1)) : 0;
      if (named != 0) {
        next = end < page.size() && page[end] == L';' ? end + 1 : end;
        code = static_cast<char32_t>(named);
      } else {
        ampersand = i;
        nameEnd = end;
      }
    }
    // A line may break after a '/' or after 24 characters without a place
    // to break, before the character that follows.
    if (characters.startsCharacter(code)) {
      if (breakNext && mayBreak) {
        breaks.push_back(word.size());
        breakNext = false;
      }
      ++length;
      if (code == U'/' || ++sinceBreak >= kLongest) {
        breakNext = true;
        sinceBreak = 0;
      }
    }
    word.append(page, i, next - i);
    i = next;
  }
  endWord();
  return wxString(out);
}

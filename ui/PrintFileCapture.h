#pragma once

#include <memory>
#include <string>

namespace Files {
class HeldFolder;
}  // namespace Files

namespace WXUtils {

// Print to File, for a program that runs as root. The toolkit's file
// printer writes the file itself when the job is sent, opening the path
// chosen in its print dialog as any path is opened: through every folder
// and link on the way, and through a link at the name. While a capture
// lives, a job of that printer writes into a new private folder of the
// program's own instead, and the file chosen is kept: once the print has
// returned (the toolkit sends the job to its end before it does), the
// caller puts the printout there through the folder it checks, as a save
// does. The toolkit still lists the file chosen as recently used, where it
// keeps such a list (not in a program a user raised). GUI thread only; one
// at a time.
class PrintFileCapture {
 public:
  // The private folder is made in folder (one of the program's own) when a
  // job of the file printer is sent.
  explicit PrintFileCapture(const Files::HeldFolder& folder);
  // Removes the private folder with the printout.
  ~PrintFileCapture();
  PrintFileCapture(const PrintFileCapture&) = delete;
  PrintFileCapture& operator=(const PrintFileCapture&) = delete;

  // Whether a job of the file printer was sent.
  bool wasSent() const;
  // The file chosen for it, as the print dialog named it (a URI).
  const std::string& getChosenURI() const;
  // That file's path; empty when the URI names no file on this computer
  // (a host other than "localhost").
  const std::string& getChosenPath() const;
  // Reads the printout whole. 0, or the system's error number: why the
  // private folder could not be made; when the toolkit's job ended before
  // the end, ENOSPC for a full disk under the private folder, else
  // ECANCELED; or the read's own.
  int readPrintout(std::string& content) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace WXUtils

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class OperationManager;

namespace Files {
class HeldFolder;
}  // namespace Files

namespace OEM {
class OEMData;
}  // namespace OEM

namespace Translation {
class TranslationManager;
class VariableSet;
}  // namespace Translation

// The report as one HTML text: the translated document template with the
// translated entry of every ticked operation as its variable ReportEntries
// (or, in a template written before, in place of its first "%REPORT%"
// marker), and the icon images the entries name (the operation's, and its
// device's as the operation keeps it), written as files into an image
// folder. An entry takes the operation's own variables
// (Operation::getVariables), as its row does. Everything put into the
// templates from outside (device, operation and host values) is
// HTML-escaped first, so a volume label can never add mark-up or script to
// the report. GUI thread only.
class ReportDocument {
 public:
  // Whether the operation at an index of the manager goes into the report.
  using TickedFunction = std::function<bool(int index)>;

  ReportDocument(Translation::TranslationManager& translations, const OEM::OEMData& oem,
                 OperationManager& operations);

  // Replaces html by the report (UTF-8) and writes the icon files the
  // report names and imageFolder lacks, all into that one folder as held.
  // False when an icon file could not be written: the report still names
  // it, and the next generation into that folder tries again.
  bool generate(std::string& html, const TickedFunction& isTicked, const Files::HeldFolder& imageFolder);

  // The icon file name of a customisation image (its bytes' MD5 digest in
  // upper-case hexadecimal), or empty when the customisation has no value at
  // the path. The file is written into the held folder through a
  // temporary name, only when no regular file of that name is there (a link
  // is replaced); written is false when that write failed.
  std::string exportImage(const std::string& graphicPath, const Files::HeldFolder& folder, bool& written);

  // The path and the system's error number of the last icon file that
  // could not be written.
  const std::string& getFailedImagePath() const { return FFailedImagePath; }
  int getFailedImageError() const { return FFailedImageError; }

  // The operation icon's customisation path of an operation type: its own
  // key when the customisation has one, else the key of its category and
  // direction.
  std::string getOperationIconPath(int type) const;

  // Writes size bytes as the whole new content of the entry name of the
  // held folder, under a temporary name renamed over it only when complete
  // and on the storage, so a failed write never leaves a short file under
  // that name (see Files::ReplacementFile: a link is replaced). The file is
  // readable as the umask allows, and made with the folder's rights: the
  // raising user's unless the folder is the program's own. 0, or the
  // system's error number of the failed step.
  static int replaceFile(const Files::HeldFolder& folder, const std::string& name, const void* data,
                         uint64_t size);

 private:
  // Adds every own value of from to to, HTML-escaped.
  static void addEscaped(const Translation::VariableSet& from, Translation::VariableSet& to);
  bool writeImage(const std::string& graphicPath, const Files::HeldFolder& folder, const std::string& name);

  Translation::TranslationManager& FTranslations;
  const OEM::OEMData& FOEM;
  OperationManager& FOperations;
  // Customisation path to icon file name; empty for a path with no value.
  // Each digest is computed once for the life of the document.
  std::map<std::string, std::string> FImageCache;
  std::string FFailedImagePath;
  int FFailedImageError = 0;
};

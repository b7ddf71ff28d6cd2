#include "ReportDocument.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "File.h"
#include "Group.h"
#include "Hasher.h"
#include "Log.h"
#include "OperationManager.h"
#include "StringUtils.h"
#include "TranslationManager.h"
#include "Variant.h"

namespace {

const char kDocumentText[] = "WindowReport.HTMLDocument";
// Where the entries go: a variable of the document text, so that no value
// filled into the text can move them. Texts written before held this
// marker in their own words instead; they still work.
const char kEntriesVariable[] = "ReportEntries";
const char kMarker[] = "%REPORT%";
const char kOperationIcons[] = "UI/Graphics/OperationIcons/";

// The bytes of an image value; a value of any other type has none.
void imageBytes(const OEM::Value& value, const uint8_t*& data, uint64_t& size) {
  const OEM::Variant& variant = value.getVariant();
  data = nullptr;
  size = 0;
  if (variant.getType() != OEM::vtBinary) return;
  data = static_cast<const uint8_t*>(variant.getBlobData());
  size = variant.getBlobSize();
}

}  // namespace

ReportDocument::ReportDocument(Translation::TranslationManager& translations, const OEM::OEMData& oem,
                               OperationManager& operations)
    : FTranslations(translations), FOEM(oem), FOperations(operations) {}

void ReportDocument::addEscaped(const Translation::VariableSet& from, Translation::VariableSet& to) {
  for (const auto& entry : from.getVariables()) to.set(entry.first, Utils::escapeHTML(entry.second));
}

std::string ReportDocument::getOperationIconPath(int type) const {
  const EOperationType operationType = static_cast<EOperationType>(type);
  const std::string typeKey = std::string(kOperationIcons) + getOperationTypeName(operationType);
  if (FOEM.hasValue(typeKey)) return typeKey;
  return std::string(kOperationIcons) + getOperationCategoryName(operationType) +
         (isWriteOperation(operationType) ? "Write" : "Read");
}

bool ReportDocument::generate(std::string& html, const TickedFunction& isTicked,
                              const Files::HeldFolder& imageFolder) {
  const Translation::TranslationString* text = FTranslations.findString(kDocumentText);
  const std::string layout = text != nullptr ? text->getValue() : std::string();
  const bool marked = layout.find(kMarker) != std::string::npos;
  // The host name and the version reach the templates as globals of the
  // translations; escaped copies in each set shadow them.
  const Translation::VariableSet& globals = FTranslations.getGlobalVariables();
  bool written = true;
  std::string entries;
  // Entries, and the icon files they name, only for a text that places them.
  const int count = marked || layout.find(kEntriesVariable) != std::string::npos
                        ? FOperations.getOperationCount()
                        : 0;
  for (int i = 0; i < count; ++i) {
    if (!isTicked(i)) continue;
    Operation* operation = FOperations.getOperation(i);
    if (operation == nullptr) continue;
    // Escaped, but for the program's own numbers and names, which templates
    // build translation IDs from ("Result.<Unknown>"); icon names are
    // hexadecimal digits.
    Translation::VariableSet entry;
    operation->getVariables(entry, true);
    entry.set("OperationImageFile",
              exportImage(getOperationIconPath(operation->getType()), imageFolder, written));
    const std::string iconPath = operation->getDeviceIconName();
    entry.set("DeviceImageFile",
              iconPath.empty() ? std::string() : exportImage(iconPath, imageFolder, written));
    addEscaped(globals, entry);
    entries += FTranslations.translate("WindowReport.HTMLReportEntry", entry);
  }

  Translation::VariableSet document;
  // In the language's own form of a date.
  Translation::VariableSet now;
  now.setDateTime("", Utils::Time(true), true);
  document.setExpansion("CurrentDateAndTime", FTranslations.translate("Format.DateTime", now));
  if (!marked) {
    // The entries are mark-up the program made from escaped values.
    document.setExpansion(kEntriesVariable, entries);
    addEscaped(globals, document);
    html = FTranslations.translate(kDocumentText, document);
    return written;
  }
  // A text with the marker: no value may spell it, so each '%' of a value
  // becomes its character reference, which reads the same.
  for (const auto& global : globals.getVariables()) {
    std::string value = Utils::escapeHTML(global.second);
    for (size_t at = value.find('%'); at != std::string::npos; at = value.find('%', at + 5))
      value.replace(at, 1, "&#37;");
    document.set(global.first, value);
  }
  html = FTranslations.translate(kDocumentText, document);
  const size_t marker = html.find(kMarker);
  if (marker != std::string::npos) html.replace(marker, sizeof(kMarker) - 1, entries);
  return written;
}

std::string ReportDocument::exportImage(const std::string& graphicPath, const Files::HeldFolder& folder,
                                        bool& written) {
  auto cached = FImageCache.find(graphicPath);
  if (cached == FImageCache.end()) {
    std::string name;
    if (FOEM.hasValue(graphicPath)) {
      const uint8_t* data;
      uint64_t size;
      imageBytes(*FOEM.getValue(graphicPath), data, size);
      Crypto::MD5Hasher hasher;
      for (uint64_t done = 0; done < size;) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 30));
        hasher.update(data + done, part);
        done += part;
      }
      name = hasher.getHexDigest();
    }
    cached = FImageCache.emplace(graphicPath, name).first;
  }
  const std::string& name = cached->second;
  if (name.empty()) return name;

  // The name is the digest of the content: a regular file of that name
  // already holds these bytes. A link of that name is no such file: it is
  // replaced, never followed.
  struct stat entry;
  const bool present = folder.statAt(name, entry) == 0 && S_ISREG(entry.st_mode);
  if (!present && !writeImage(graphicPath, folder, name)) written = false;
  return name;
}

bool ReportDocument::writeImage(const std::string& graphicPath, const Files::HeldFolder& folder,
                                const std::string& name) {
  const uint8_t* data;
  uint64_t size;
  imageBytes(*FOEM.getValue(graphicPath), data, size);
  // Never a short file under the digest's name, which later generations
  // would take as complete.
  const int error = replaceFile(folder, name, data, size);
  if (error == 0) return true;
  FFailedImagePath = folder.pathOf(name);
  FFailedImageError = error;
  LOG(Log::llError) << "Could not write the report icon " << FFailedImagePath << ": " << std::strerror(error);
  return false;
}

int ReportDocument::replaceFile(const Files::HeldFolder& folder, const std::string& name, const void* data,
                                uint64_t size) {
  // A document like any the user saves: readable as the umask allows, and
  // made by the user whose rights the folder has, so theirs.
  Files::ReplacementFile file(folder, name, 0666);
  if (!file.open()) return file.getLastError();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint64_t done = 0; done < size;) {
    const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 30));
    if (file.getFile().write(bytes + done, part) != part) {
      const int error = file.getFile().getLastError();
      return error != 0 ? error : EIO;
    }
    done += part;
  }
  return file.commit() ? 0 : file.getLastError();
}

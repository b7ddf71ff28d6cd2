#include "PrintFileCapture.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "File.h"
#include "HeldFolder.h"
#include "Log.h"
#include "ToolkitCalls.h"

namespace WXUtils {

namespace {

// GtkPrintStatus: the job is handed to its printer's backend (which then
// opens the file it writes), and the job's end.
constexpr int kSendingData = 3;
constexpr int kFinished = 7;
constexpr int kFinishedAborted = 8;

// The file printer's backend, the only one that writes the file named by a
// job's settings.
constexpr char kFileBackend[] = "GtkPrintBackendFile";
constexpr char kOutputURI[] = "output-uri";
// The printout's name in the private folder.
constexpr char kPrintout[] = "printout";

}  // namespace

struct PrintFileCapture::Impl {
  explicit Impl(const Files::HeldFolder& folder) : parent(folder) {}

  void statusChanged(void* job);
  void redirect(void* job, void* settings);

  Files::HeldFolder parent;
  unsigned signal = 0;
  unsigned long hook = 0;
  // The job sent to the private folder, until its end.
  void* job = nullptr;
  bool sent = false;
  bool complete = false;
  std::string uri;
  std::string path;
  std::unique_ptr<Files::PrivateFolder> folder;
};

PrintFileCapture::PrintFileCapture(const Files::HeldFolder& folder) : FImpl(new Impl(folder)) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (!gtk.printJobsUsable) {
    LOG_GLOBAL(Log::llError) << "The toolkit's print jobs cannot be followed: Print to File writes where the "
                                "print dialog says";
    return;
  }
  // A class's signals exist once the class does; no job may have been made
  // yet.
  static void* const jobClass = gtk.classReference(gtk.printJobType());
  FImpl->signal = jobClass != nullptr ? gtk.signalLookup("status-changed", gtk.printJobType()) : 0;
  if (FImpl->signal == 0) return;
  FImpl->hook = gtk.addEmissionHook(
      FImpl->signal, 0,
      [](void*, unsigned, const void* values, void* data) -> int {
        static_cast<Impl*>(data)->statusChanged(ToolkitCalls::get().valueObject(values));
        return 1;  // stays for the next emission
      },
      FImpl.get(), nullptr);
}

PrintFileCapture::~PrintFileCapture() {
  if (FImpl->hook != 0) ToolkitCalls::get().removeEmissionHook(FImpl->signal, FImpl->hook);
}

bool PrintFileCapture::isActive() const { return FImpl->hook != 0; }

bool PrintFileCapture::wasSent() const { return FImpl->sent; }

const std::string& PrintFileCapture::getChosenURI() const { return FImpl->uri; }

const std::string& PrintFileCapture::getChosenPath() const { return FImpl->path; }

int PrintFileCapture::readPrintout(std::string& content) const {
  if (!FImpl->folder) return ENOENT;
  if (FImpl->folder->getLastError() != 0) return FImpl->folder->getLastError();
  const Files::HeldFolder& held = FImpl->folder->getFolder();
  if (!FImpl->complete) {
    // The toolkit does not say why its job ended early; a full disk under
    // the private folder is the one cause found here.
    struct statvfs room;
    return fstatvfs(held.getDescriptor(), &room) == 0 && room.f_bavail == 0 ? ENOSPC : ECANCELED;
  }
  Files::File file(held.pathOf(kPrintout));
  if (!file.openIn(held, kPrintout)) return file.getLastError();
  content.clear();
  char buffer[65536];
  while (const uint32_t done = file.read(buffer, sizeof(buffer))) content.append(buffer, done);
  return file.getLastError();
}

void PrintFileCapture::Impl::statusChanged(void* printJob) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  const int status = gtk.jobStatus(printJob);
  if (status == kSendingData) {
    void* printer = gtk.jobPrinter(printJob);
    void* backend = printer != nullptr ? gtk.printerBackend(printer) : nullptr;
    if (backend != nullptr && std::strcmp(gtk.instanceTypeName(backend), kFileBackend) == 0)
      redirect(printJob, gtk.jobSettings(printJob));
  } else if ((status == kFinished || status == kFinishedAborted) && printJob == job) {
    complete = status == kFinished;
    job = nullptr;
    // The backend now lists the file it wrote as recently used: the one
    // chosen, as it would without the capture.
    gtk.printSettingsSet(gtk.jobSettings(printJob), kOutputURI, uri.empty() ? nullptr : uri.c_str());
  }
}

void PrintFileCapture::Impl::redirect(void* printJob, void* settings) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  job = printJob;
  sent = true;
  const char* chosen = gtk.printSettingsGet(settings, kOutputURI);
  uri = chosen != nullptr ? chosen : "";
  char* host = nullptr;
  char* file = chosen != nullptr ? gtk.filenameFromUri(chosen, &host, nullptr) : nullptr;
  // A file on another computer is no file of this one; "localhost" names
  // this one.
  const bool local = host == nullptr || std::strcmp(host, "localhost") == 0;
  path = file != nullptr && local ? file : "";
  gtk.freeMemory(file);
  gtk.freeMemory(host);

  folder.reset(new Files::PrivateFolder(parent, "print"));
  char* target = nullptr;
  if (folder->getLastError() == 0) {
    // Through the folder's descriptor: the backend opens this very folder,
    // whatever becomes of the path it was made under.
    const std::string privatePath =
        "/proc/self/fd/" + std::to_string(folder->getFolder().getDescriptor()) + "/" + kPrintout;
    target = gtk.filenameToUri(privatePath.c_str(), nullptr, nullptr);
  } else {
    LOG_GLOBAL(Log::llError) << "No private folder for the printout in " << parent.getPath() << ": "
                             << std::strerror(folder->getLastError());
  }
  // Without a folder, a URI no file system serves: the backend writes
  // nothing and says why.
  gtk.printSettingsSet(settings, kOutputURI, target != nullptr ? target : "");
  gtk.freeMemory(target);
}

}  // namespace WXUtils

#include "PrintFileCapture.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "File.h"
#include "HeldFolder.h"
#include "Log.h"

namespace WXUtils {

namespace {

// The file printer's backend, the only one that writes the file named by a
// job's settings.
constexpr char kFileBackend[] = "GtkPrintBackendFile";
constexpr char kOutputURI[] = "output-uri";
// The printout's name in the private folder.
constexpr char kPrintout[] = "printout";

}  // namespace

struct PrintFileCapture::Impl {
  explicit Impl(const Files::HeldFolder& folder) : parent(folder) {}

  void statusChanged(GtkPrintJob* job);
  void redirect(GtkPrintJob* job, GtkPrintSettings* settings);

  Files::HeldFolder parent;
  guint signal = 0;
  gulong hook = 0;
  // The job sent to the private folder, until its end.
  GtkPrintJob* job = nullptr;
  bool sent = false;
  bool complete = false;
  std::string uri;
  std::string path;
  std::unique_ptr<Files::PrivateFolder> folder;
};

PrintFileCapture::PrintFileCapture(const Files::HeldFolder& folder) : FImpl(new Impl(folder)) {
  // A class's signals exist once the class does; no job may have been made
  // yet.
  static const gpointer jobClass = g_type_class_ref(GTK_TYPE_PRINT_JOB);
  FImpl->signal = jobClass != nullptr ? g_signal_lookup("status-changed", GTK_TYPE_PRINT_JOB) : 0;
  if (FImpl->signal == 0) {
    LOG_GLOBAL(Log::llError) << "The toolkit's print jobs cannot be followed: Print to File writes where the "
                                "print dialog says";
    return;
  }
  FImpl->hook = g_signal_add_emission_hook(
      FImpl->signal, 0,
      [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        static_cast<Impl*>(data)->statusChanged(GTK_PRINT_JOB(g_value_get_object(&values[0])));
        return TRUE;  // stays for the next emission
      },
      FImpl.get(), nullptr);
}

PrintFileCapture::~PrintFileCapture() {
  if (FImpl->hook != 0) g_signal_remove_emission_hook(FImpl->signal, FImpl->hook);
}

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

void PrintFileCapture::Impl::statusChanged(GtkPrintJob* printJob) {
  // Sending data: the job is handed to its printer's backend, which then
  // opens the file it writes.
  const GtkPrintStatus status = gtk_print_job_get_status(printJob);
  if (status == GTK_PRINT_STATUS_SENDING_DATA) {
    GtkPrinter* printer = gtk_print_job_get_printer(printJob);
    GtkPrintBackend* backend = printer != nullptr ? gtk_printer_get_backend(printer) : nullptr;
    if (backend != nullptr && std::strcmp(G_OBJECT_TYPE_NAME(backend), kFileBackend) == 0)
      redirect(printJob, gtk_print_job_get_settings(printJob));
  } else if ((status == GTK_PRINT_STATUS_FINISHED || status == GTK_PRINT_STATUS_FINISHED_ABORTED) &&
             printJob == job) {
    complete = status == GTK_PRINT_STATUS_FINISHED;
    job = nullptr;
    // The backend now lists the file it wrote as recently used (where the
    // program keeps such a list): the one chosen, as it would without the
    // capture.
    gtk_print_settings_set(gtk_print_job_get_settings(printJob), kOutputURI, uri.empty() ? nullptr : uri.c_str());
  }
}

void PrintFileCapture::Impl::redirect(GtkPrintJob* printJob, GtkPrintSettings* settings) {
  job = printJob;
  sent = true;
  const char* chosen = gtk_print_settings_get(settings, kOutputURI);
  uri = chosen != nullptr ? chosen : "";
  char* host = nullptr;
  char* file = chosen != nullptr ? g_filename_from_uri(chosen, &host, nullptr) : nullptr;
  // A file on another computer is no file of this one; "localhost" names
  // this one.
  const bool local = host == nullptr || std::strcmp(host, "localhost") == 0;
  path = file != nullptr && local ? file : "";
  g_free(file);
  g_free(host);

  folder.reset(new Files::PrivateFolder(parent, "print"));
  char* target = nullptr;
  if (folder->getLastError() == 0) {
    // Through the folder's descriptor: the backend opens this very folder,
    // whatever becomes of the path it was made under.
    const std::string privatePath =
        "/proc/self/fd/" + std::to_string(folder->getFolder().getDescriptor()) + "/" + kPrintout;
    target = g_filename_to_uri(privatePath.c_str(), nullptr, nullptr);
  } else {
    LOG_GLOBAL(Log::llError) << "No private folder for the printout in " << parent.getPath() << ": "
                             << std::strerror(folder->getLastError());
  }
  // Without a folder, a URI no file system serves: the backend writes
  // nothing and says why.
  gtk_print_settings_set(settings, kOutputURI, target != nullptr ? target : "");
  g_free(target);
}

}  // namespace WXUtils

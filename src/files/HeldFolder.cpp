#include "HeldFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "Descriptor.h"

namespace Files {

const char* PathRefusal::getKindName() const {
  switch (kind) {
    case rkLink: return "Link";
    case rkParent: return "Parent";
    case rkNone: break;
  }
  return "";
}

std::string PathRefusal::describe() const {
  switch (kind) {
    case rkLink: return path + " is a link that user " + userName + " can change";
    case rkParent:
      return path + " leads up out of a folder that user " + userName +
             " can change into a folder of another owner";
    case rkNone: break;
  }
  return std::string();
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Root, and this process's own user, choose nothing against the process.
bool trusted(uid_t user) { return user == 0 || user == geteuid(); }

std::string userNameOf(uid_t user) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->pw_name) : std::to_string(user);
}

// Where the walk is, as text, for the refusal: the path given, each link
// followed standing as what it says, each ".." taking off the part before.
void enterPart(std::string& text, const std::string& part) {
  if (!text.empty() && text.back() != '/') text += '/';
  text += part;
}

void leavePart(std::string& text) {
  const size_t slash = text.rfind('/');
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  if (text == "/") return;
  if (last.empty() || last == "..") {
    enterPart(text, "..");
  } else if (slash == std::string::npos) {
    text.clear();
  } else {
    text.erase(slash == 0 ? 1 : slash);
  }
}

struct Walk {
  int links = 0;
  int error = 0;
  PathRefusal refusal;
  std::string at;
};

Descriptor failed(Walk& walk, int error) {
  walk.error = error;
  return Descriptor();
}

Descriptor refused(Walk& walk, PathRefusal::EKind kind, const std::string& path, uid_t user) {
  walk.error = EPERM;
  walk.refusal.kind = kind;
  walk.refusal.path = path;
  walk.refusal.user = user;
  walk.refusal.userName = userNameOf(user);
  return Descriptor();
}

Descriptor openRoot() { return Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// What the link open at the descriptor says: read through that descriptor,
// so that what was examined is what is followed.
bool readLink(int link, std::string& text) {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = readlinkat(link, "", buffer.data(), buffer.size());
  if (length < 0) return false;
  if (static_cast<size_t>(length) >= buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  text.assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

Descriptor walkParts(Descriptor current, const std::string& text, Walk& walk);

// One part from the folder held: the folder it leads to, or nothing with
// walk.error (and walk.refusal) set.
Descriptor step(Descriptor current, const std::string& part, Walk& walk) {
  struct stat here;
  if (fstat(current.get(), &here) != 0) return failed(walk, errno);
  if (part == "..") {
    Descriptor parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above;
    if (parent.get() == -1 || fstat(parent.get(), &above) != 0) return failed(walk, errno);
    if (!trusted(here.st_uid) && above.st_uid != here.st_uid) {
      std::string path = walk.at;
      enterPart(path, "..");
      return refused(walk, PathRefusal::rkParent, path, here.st_uid);
    }
    leavePart(walk.at);
    return parent;
  }

  Descriptor next(openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat entry;
  if (next.get() == -1 || fstat(next.get(), &entry) != 0) return failed(walk, errno);
  if (S_ISDIR(entry.st_mode)) {
    enterPart(walk.at, part);
    return next;
  }
  if (!S_ISLNK(entry.st_mode)) return failed(walk, ENOTDIR);
  if (++walk.links > kMaxLinks) return failed(walk, ELOOP);
  std::string target;
  if (!readLink(next.get(), target)) return failed(walk, errno);
  if (target.empty()) return failed(walk, ENOENT);
  std::string linkPath = walk.at;
  enterPart(linkPath, part);

  // Who can put another link in its place: the folder's owner, and in a
  // folder others may write to the link's owner (a sticky folder keeps it
  // theirs).
  bool changeable = false;
  uid_t changer = 0;
  const auto canChange = [&](uid_t user) {
    if (trusted(user)) return true;
    if (changeable && changer != user) return false;
    changeable = true;
    changer = user;
    return true;
  };
  if (!canChange(here.st_uid) ||
      ((here.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !canChange(entry.st_uid))) {
    return refused(walk, PathRefusal::rkLink, linkPath, entry.st_uid);
  }

  Descriptor start;
  if (target[0] == '/') {
    start = openRoot();
    walk.at = "/";
    if (start.get() == -1) return failed(walk, errno);
  } else {
    start = std::move(current);
  }
  Descriptor landed = walkParts(std::move(start), target, walk);
  if (landed.get() == -1 || !changeable) return landed;
  struct stat reached;
  if (fstat(landed.get(), &reached) != 0) return failed(walk, errno);
  if (reached.st_uid != changer) return refused(walk, PathRefusal::rkLink, linkPath, changer);
  return landed;
}

Descriptor walkParts(Descriptor current, const std::string& text, Walk& walk) {
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    current = step(std::move(current), part, walk);
    if (current.get() == -1) break;
  }
  return current;
}

}  // namespace

HeldFolder::HeldFolder() : FLastError(EBADF) {}

HeldFolder::HeldFolder(const std::string& folderText, const std::string& name)
    : FLastError(0), FFolderText(folderText), FName(name) {
  Walk walk;
  Descriptor start;
  if (!folderText.empty() && folderText[0] == '/') {
    start = openRoot();
    walk.at = "/";
  } else {
    start = Descriptor(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (start.get() == -1) {
    FLastError = errno;
    return;
  }
  Descriptor reached = walkParts(std::move(start), folderText, walk);
  FDescriptor = reached.release();
  FLastError = walk.error;
  FRefusal = walk.refusal;
}

HeldFolder HeldFolder::folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return HeldFolder(std::string(), path);
  return HeldFolder(path.substr(0, slash + 1), path.substr(slash + 1));
}

HeldFolder HeldFolder::folder(const std::string& path) {
  return HeldFolder(path.empty() || path.back() == '/' ? path : path + "/", std::string());
}

HeldFolder HeldFolder::inside(const HeldFolder& folder, const std::string& name) {
  HeldFolder entered;
  entered.FFolderText = folder.pathOf(name) + "/";
  entered.FLastError = folder.getLastError();
  if (!folder.isHeld()) return entered;
  entered.FDescriptor =
      openat(folder.getDescriptor(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  entered.FLastError = entered.FDescriptor == -1 ? errno : 0;
  return entered;
}

HeldFolder::HeldFolder(const HeldFolder& other)
    : FLastError(other.FLastError),
      FRefusal(other.FRefusal),
      FFolderText(other.FFolderText),
      FName(other.FName) {
  if (other.FDescriptor == -1) return;
  FDescriptor = fcntl(other.FDescriptor, F_DUPFD_CLOEXEC, 0);
  if (FDescriptor == -1) FLastError = errno;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : FDescriptor(other.FDescriptor),
      FLastError(other.FLastError),
      FRefusal(std::move(other.FRefusal)),
      FFolderText(std::move(other.FFolderText)),
      FName(std::move(other.FName)) {
  other.FDescriptor = -1;
  other.FLastError = EBADF;
}

HeldFolder& HeldFolder::operator=(HeldFolder other) noexcept {
  std::swap(FDescriptor, other.FDescriptor);
  std::swap(FLastError, other.FLastError);
  std::swap(FRefusal, other.FRefusal);
  std::swap(FFolderText, other.FFolderText);
  std::swap(FName, other.FName);
  return *this;
}

HeldFolder::~HeldFolder() {
  if (FDescriptor != -1) close(FDescriptor);
}

}  // namespace Files

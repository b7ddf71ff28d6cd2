/*
 * Walks a user-chosen path one part at a time from an open descriptor, acting with the user's
 * rights, and keeps the folder it reaches open so that later calls act there by name. The
 * constructor takes the rights through ActingWith and opens "/" or ".". It hands the text to
 * walkParts, which splits it on "/" and passes each part to step. step opens the part without
 * following it, enters folders, checks ".." and links, and for a link calls walkParts again on the
 * link's text. One Walk record carries the acting user, the link count, the error, the refusal and
 * the path text so far through all of this, and the constructor copies the error and refusal into
 * FLastError and FRefusal.
 */
#include "HeldFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "Descriptor.h"

namespace Files {

// Returns string literals, so the pointer stays valid for the program's life; rkNone, and any
// value outside the enum, give "".
const char* PathRefusal::getKindName() const {
  switch (kind) {
    case rkLink: return "Link";
    case rkParent: return "Parent";
    case rkEnter: return own ? "EnterOwn" : "Enter";
    case rkWrite: return own ? "WriteOwn" : "Write";
    case rkRead: return own ? "ReadOwn" : "Read";
    case rkNoUser: return "NoUser";
    case rkNoGroup: return "NoGroup";
    case rkFollow: return "Follow";
    case rkNone: break;
  }
  return "";
}

std::string PathRefusal::describe() const {
  // Used only by rkEnter, rkWrite and rkRead. For the user's own folder or file it points at the
  // mode and does not name the owner.
  const std::string whose = own ? "its permissions do not allow it, though it is yours" : "it is " + userName + "'s";
  switch (kind) {
    case rkLink: return path + " is a link that user " + userName + " can change";
    case rkParent:
      return path + " leads up out of a folder that user " + userName +
             " can change into a folder of another owner";
    case rkEnter: return "you may not enter " + path + ": " + whose;
    case rkWrite: return "you may not write to " + path + ": " + whose;
    case rkRead: return "you may not read " + path + ": " + whose;
    case rkNoUser:
      // For rkNoUser and rkNoGroup, userName holds the id text given, not a name.
      return "the program was raised by the user id " + userName + ", which names no user here";
    case rkNoGroup:
      return "the program was raised with the group id " + userName + ", which names no group here";
    case rkFollow:
      return "you may not follow the link " + path + ": the system does not show you where it leads";
    case rkNone: break;
  }
  return std::string();
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Root, and this process's own user, choose nothing against the process.
bool trusted(uid_t user) { return user == 0 || user == geteuid(); }

// Doubles the buffer while getpwuid_r answers ERANGE (16384, 32768, ...). When there is no entry,
// or another error leaves found null, the decimal id is used instead, so uid 1000 with no entry
// gives "1000".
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
  // Adds a separator unless the text is empty or already ends in "/": "" with "a" gives "a", "/"
  // with "a" gives "/a", and "/a" with "b" gives "/a/b".
  if (!text.empty() && text.back() != '/') text += '/';
  text += part;
}

// Traces: "/a/b" becomes "/a"; "/a" becomes "/" because the slash is at 0; "a" becomes ""; ""
// becomes ".."; and "x/.." becomes "x/../.." because a ".." can't be taken off.
void leavePart(std::string& text) {
  const size_t slash = text.rfind('/');
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  // ".." of the root is the root itself.
  if (text == "/") return;
  if (last.empty() || last == "..") {
    enterPart(text, "..");
  } else if (slash == std::string::npos) {
    text.clear();
  } else {
    text.erase(slash == 0 ? 1 : slash);
  }
}

// Shared by reference through every step and every nested walk of a link's text, so a failure deep
// inside is seen by each caller.
struct Walk {
  // The user whose rights the walk has.
  uid_t actor = 0;
  // Counted over the whole walk, links inside links included, and checked against kMaxLinks.
  int links = 0;
  // 0 while every step succeeds. The first failure stops the walk and stays here.
  int error = 0;
  PathRefusal refusal;
  // The readable path walked so far. It is used only to build refusals.
  std::string at;
};

// Sets only the error, so the refusal stays rkNone and getRefusal() tells nothing for plain system
// errors.
Descriptor failed(Walk& walk, int error) {
  walk.error = error;
  return Descriptor();
}

// The name is looked up when the refusal is made, so describe() never looks it up.
PathRefusal refusal(PathRefusal::EKind kind, const std::string& path, uid_t user) {
  PathRefusal made;
  made.kind = kind;
  made.path = path;
  made.user = user;
  made.userName = userNameOf(user);
  return made;
}

// What the user acting may not do with a folder or file of owner's.
PathRefusal notAllowed(PathRefusal::EKind kind, const std::string& path, uid_t owner, uid_t actor) {
  PathRefusal made = refusal(kind, path, owner);
  made.own = owner == actor;
  return made;
}

// EPERM marks a step refused by these rules, unlike the EACCES that the kernel's own check gives.
Descriptor refused(Walk& walk, PathRefusal::EKind kind, const std::string& path, uid_t user) {
  walk.error = EPERM;
  walk.refusal = refusal(kind, path, user);
  return Descriptor();
}

// A step the user whose rights the walk has may not take: the folder held,
// which they may not pass through, and whose it is.
Descriptor notEntered(Walk& walk, const struct stat& here) {
  walk.error = EACCES;
  // An empty text means the walk is still at the working folder it started from, so "." is shown.
  walk.refusal = notAllowed(PathRefusal::rkEnter, walk.at.empty() ? "." : walk.at, here.st_uid, walk.actor);
  return Descriptor();
}

Descriptor openRoot() { return Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// What the link open at the descriptor says: read through that descriptor,
// so that what was examined is what is followed.
bool readLink(int link, std::string& text) {
  // readlinkat with an empty name reads the link at the O_PATH descriptor itself. A length that
  // fills the whole buffer may be cut short, so it is treated as ENAMETOOLONG.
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
  // The current folder's owner and mode are needed by the ".." check, the link check and
  // notEntered.
  if (fstat(current.get(), &here) != 0) return failed(walk, errno);
  if (part == "..") {
    // Opened through the held descriptor, ".." is the folder's real parent, not what the path text
    // says.
    Descriptor parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // EACCES here means the user may not search the folder held.
    if (parent.get() == -1 && errno == EACCES) return notEntered(walk, here);
    struct stat above;
    if (parent.get() == -1 || fstat(parent.get(), &above) != 0) return failed(walk, errno);
    // From /home/u, owned by u, ".." reaches /home, owned by root: the owners differ, so the step
    // is refused. From /tmp, owned by root, the step is trusted and passes.
    if (!trusted(here.st_uid) && above.st_uid != here.st_uid) {
      std::string path = walk.at;
      enterPart(path, "..");
      return refused(walk, PathRefusal::rkParent, path, here.st_uid);
    }
    // The text is changed only after the step is accepted, so a refusal shows the path with the
    // ".." added.
    leavePart(walk.at);
    return parent;
  }

  // O_PATH with O_NOFOLLOW opens a link itself, so fstat reports S_IFLNK instead of its target.
  Descriptor next(openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (next.get() == -1 && errno == EACCES) return notEntered(walk, here);
  struct stat entry;
  if (next.get() == -1 || fstat(next.get(), &entry) != 0) return failed(walk, errno);
  if (S_ISDIR(entry.st_mode)) {
    enterPart(walk.at, part);
    return next;
  }
  // A regular file, device or anything else that is neither a folder nor a link can't be passed
  // through.
  if (!S_ISLNK(entry.st_mode)) return failed(walk, ENOTDIR);
  // Counted before reading, so the 41st link on one walk fails with ELOOP.
  if (++walk.links > kMaxLinks) return failed(walk, ELOOP);
  std::string linkPath = walk.at;
  enterPart(linkPath, part);
  std::string target;
  if (!readLink(next.get(), target)) {
    // Reading a link needs no right on the link itself: only the system's
    // own links to what a process sees (/proc/<pid>/root, cwd, fd/...) are
    // kept from whoever may not trace that process.
    if (errno != EACCES) return failed(walk, errno);
    walk.error = EACCES;
    walk.refusal = refusal(PathRefusal::rkFollow, linkPath, entry.st_uid);
    return Descriptor();
  }
  // An empty link text names nothing to go to.
  if (target.empty()) return failed(walk, ENOENT);

  // Who can put another link in its place: the folder's owner, and in a
  // folder others may write to the link's owner (a sticky folder keeps it
  // theirs).
  bool changeable = false;
  uid_t changer = 0;
  // Keeps at most one untrusted user. A second, different untrusted user makes it answer false,
  // and a trusted one never counts.
  const auto canChange = [&](uid_t user) {
    if (trusted(user)) return true;
    if (changeable && changer != user) return false;
    changeable = true;
    changer = user;
    return true;
  };
  // A link owned by u in /tmp, which is root's and world-writable, gives changer u. A link owned
  // by v in a group-writable folder of u finds two users and is refused.
  if (!canChange(here.st_uid) ||
      ((here.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !canChange(entry.st_uid))) {
    return refused(walk, PathRefusal::rkLink, linkPath, entry.st_uid);
  }

  Descriptor start;
  // An absolute target starts again at the root and resets the text to "/", so a refusal shows the
  // path the link says.
  if (target[0] == '/') {
    start = openRoot();
    walk.at = "/";
    if (start.get() == -1) return failed(walk, errno);
  } else {
    // A relative target goes on from the link's own folder, which this step gives up.
    start = std::move(current);
  }
  // Each part of the target goes through step, so links inside it meet the same rules and the same
  // count.
  Descriptor landed = walkParts(std::move(start), target, walk);
  // With no untrusted changer the landing folder is accepted as it is.
  if (landed.get() == -1 || !changeable) return landed;
  struct stat reached;
  if (fstat(landed.get(), &reached) != 0) return failed(walk, errno);
  // A link owned by u in /tmp that leads to /etc lands in a folder owned by root, not u, so it is
  // refused and names u.
  if (reached.st_uid != changer) return refused(walk, PathRefusal::rkLink, linkPath, changer);
  return landed;
}

Descriptor walkParts(Descriptor current, const std::string& text, Walk& walk) {
  size_t begin = 0;
  // The condition "<= size" gives a last part even when the text ends in "/". Empty parts from
  // leading, doubled or trailing slashes are skipped, as is ".", so they cost no step.
  while (begin <= text.size()) {
    size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    current = step(std::move(current), part, walk);
    // On failure the descriptor is -1 and the error is in walk, so nothing after it is walked.
    if (current.get() == -1) break;
  }
  return current;
}

}  // namespace

// EBADF matches what acting reports for a folder with no descriptor.
HeldFolder::HeldFolder() : FRights(riOwn), FLastError(EBADF) {}

HeldFolder::HeldFolder(const std::string& folderText, const std::string& name, ERights rights)
    : FRights(rights), FLastError(0), FFolderText(folderText), FName(name) {
  // Unknown rights walk nothing. The refusal names the whole path given and the id text.
  if (!FRights.isKnown()) {
    FLastError = EPERM;
    FRefusal.kind = FRights.isGroupUnknown() ? PathRefusal::rkNoGroup : PathRefusal::rkNoUser;
    FRefusal.path = getPath();
    FRefusal.userName = FRights.getUnknownIdText();
    return;
  }
  // The whole walk with the user's rights: each folder on the way is
  // entered only if they could enter it.
  const ActingWith as(FRights);
  // When the rights can't be taken nothing is opened, and the refusal stays rkNone with EPERM.
  if (!as.isActing()) {
    FLastError = EPERM;
    return;
  }
  Walk walk;
  walk.actor = FRights.getUser();
  Descriptor start;
  // An empty or relative text starts from the working folder.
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
  // Only the folder text is walked, never the last part. release hands ownership to FDescriptor,
  // which is -1 after a failure.
  Descriptor reached = walkParts(std::move(start), folderText, walk);
  FDescriptor = reached.release();
  FLastError = walk.error;
  FRefusal = walk.refusal;
}

// "/a/b/c" gives "/a/b/" and "c"; "/c" gives "/" and "c"; "c" gives "" and "c"; "/a/" gives "/a/"
// and an empty name.
HeldFolder HeldFolder::folderOf(const std::string& path, ERights rights) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return HeldFolder(std::string(), path, rights);
  return HeldFolder(path.substr(0, slash + 1), path.substr(slash + 1), rights);
}

HeldFolder HeldFolder::folder(const std::string& path, ERights rights) {
  // Appending "/" makes the whole path the folder text with an empty name, so "/a" walks "/a/".
  return HeldFolder(path.empty() || path.back() == '/' ? path : path + "/", std::string(), rights);
}

HeldFolder HeldFolder::inside(const HeldFolder& folder, const std::string& name) {
  HeldFolder entered;
  entered.FRights = folder.FRights;
  entered.FFolderText = folder.pathOf(name) + "/";
  entered.FLastError = folder.getLastError();
  // An entry of a folder not held stays unheld and carries the parent's error.
  if (!folder.isHeld()) return entered;
  // O_DIRECTORY with O_NOFOLLOW fails on a link instead of following it. Going through openAt uses
  // the parent's rights.
  entered.FDescriptor = folder.openAt(name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  entered.FLastError = entered.FDescriptor == -1 ? errno : 0;
  return entered;
}

template <typename Call>
int HeldFolder::acting(Call call) const {
  // Checked before the rights are taken, so an unheld folder acts on nothing and gives EBADF.
  if (FDescriptor == -1) {
    errno = EBADF;
    return -1;
  }
  const ActingWith as(FRights);
  if (!as.isActing()) return -1;
  return call();
}

int HeldFolder::openAt(const std::string& name, int flags, mode_t mode) const {
  // O_NOFOLLOW and O_CLOEXEC are added to whatever flags the caller passes.
  return acting([&] { return openat(FDescriptor, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode); });
}

int HeldFolder::statAt(const std::string& name, struct stat& status) const {
  return acting([&] { return fstatat(FDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW); });
}

int HeldFolder::identifyAt(const std::string& name, FileIdentity& identity) const {
  // The HeldFile from holdAt is dropped at the end of this statement, so only its identity is
  // kept.
  identity = holdAt(name).getIdentity();
  return identity.known ? 0 : -1;
}

HeldFile HeldFolder::holdAt(const std::string& name) const {
  HeldFile held;
  acting([&] {
    // An O_PATH descriptor identifies the entry without needing the right to read it.
    Descriptor entry(openat(FDescriptor, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.isOpen()) return -1;
    FileIdentity identity = identifyOpen(entry.get());
    if (!identity.known) return -1;
    // Opened again by name, it is the file held only with the same device
    // and inode: a number is given to no other file while one holds it.
    const Descriptor readable(identity.regular ? openat(FDescriptor, name.c_str(),
                                                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)
                                               : -1);
    // When the name was swapped between the two opens, the device or inode differs and the
    // identity keeps no generation.
    const FileIdentity opened = readable.isOpen() ? identifyOpen(readable.get()) : FileIdentity();
    if (opened.known && opened.device == identity.device && opened.inode == identity.inode) {
      identity.hasGeneration = opened.hasGeneration;
      identity.generation = opened.generation;
    }
    // held is set only on success, so a failure leaves the default HeldFile.
    held = HeldFile(std::move(entry), identity);
    return 0;
  });
  return held;
}

int HeldFolder::removeAt(const std::string& name, int flags) const {
  return acting([&] { return unlinkat(FDescriptor, name.c_str(), flags); });
}

int HeldFolder::renameAt(const std::string& from, const std::string& to, unsigned flags) const {
  return acting(
      [&] { return renameat2(FDescriptor, from.c_str(), FDescriptor, to.c_str(), flags); });
}

int HeldFolder::linkAt(const std::string& from, const std::string& to) const {
  return acting([&] { return linkat(FDescriptor, from.c_str(), FDescriptor, to.c_str(), 0); });
}

int HeldFolder::makeFolderAt(const std::string& name, mode_t mode) const {
  return acting([&] { return mkdirat(FDescriptor, name.c_str(), mode); });
}

int HeldFolder::listAt(std::vector<std::string>& names) const {
  names.clear();
  // An O_PATH descriptor can't be listed, so "." is opened again for reading with the folder's
  // rights. After fdopendir succeeds, closedir closes listed; before that it is closed here, with
  // errno kept.
  const int listed = openAt(".", O_RDONLY | O_DIRECTORY);
  DIR* entries = listed != -1 ? fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    const int error = errno;
    if (listed != -1) close(listed);
    errno = error;
    return -1;
  }
  for (;;) {
    // readdir answers null both at the end and on error, so errno is cleared first to tell them
    // apart.
    errno = 0;
    const struct dirent* entry = readdir(entries);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  closedir(entries);
  errno = error;
  return error == 0 ? 0 : -1;
}

int HeldFolder::checkWritable() const {
  // With the thread's own identity, not the real one access() would use.
  return acting([&] { return faccessat(FDescriptor, ".", W_OK | X_OK, AT_EACCESS); }) == 0 ? 0
                                                                                           : errno;
}

PathRefusal HeldFolder::refuseWrite(int error) const {
  struct stat status;
  // Only EACCES from a held folder gives a refusal, naming the folder's owner.
  if (error != EACCES || FDescriptor == -1 || fstat(FDescriptor, &status) != 0) return PathRefusal();
  std::string path = FFolderText;
  // "/a/b/" becomes "/a/b", while "/" stays as it is.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return notAllowed(PathRefusal::rkWrite, path.empty() ? "." : path, status.st_uid, FRights.getUser());
}

PathRefusal HeldFolder::refuseRead(int error, const std::string& name) const {
  struct stat status;
  if (error != EACCES || FDescriptor == -1) return PathRefusal();
  // The owner as the user may see it; else the folder's, which they may not
  // look into.
  if (statAt(name, status) != 0 && fstat(FDescriptor, &status) != 0) return PathRefusal();
  return notAllowed(PathRefusal::rkRead, pathOf(name), status.st_uid, FRights.getUser());
}

HeldFolder::HeldFolder(const HeldFolder& other)
    : FRights(other.FRights),
      FLastError(other.FLastError),
      FRefusal(other.FRefusal),
      FFolderText(other.FFolderText),
      FName(other.FName) {
  if (other.FDescriptor == -1) return;
  // The copy gets its own close-on-exec descriptor, so each copy closes only its own. A failed
  // copy holds nothing and keeps errno.
  FDescriptor = fcntl(other.FDescriptor, F_DUPFD_CLOEXEC, 0);
  if (FDescriptor == -1) FLastError = errno;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : FRights(std::move(other.FRights)),
      FDescriptor(other.FDescriptor),
      FLastError(other.FLastError),
      FRefusal(std::move(other.FRefusal)),
      FFolderText(std::move(other.FFolderText)),
      FName(std::move(other.FName)) {
  // The moved-from folder holds nothing, so its destructor closes nothing.
  other.FDescriptor = -1;
  other.FLastError = EBADF;
}

// other is a copy or a move; after the swap it takes this folder's old descriptor and closes it
// when it is destroyed.
HeldFolder& HeldFolder::operator=(HeldFolder other) noexcept {
  std::swap(FRights, other.FRights);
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

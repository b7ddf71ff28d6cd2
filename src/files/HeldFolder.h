#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "FileIdentity.h"
#include "FileRights.h"

namespace Files {

// Why a chosen path could not be used: a part of the path that a user
// other than root (or this process's own user) can change led somewhere
// that user could not have put a file themselves, or the user whose rights
// the path is used with may not do what was asked there.
struct PathRefusal {
  enum EKind {
    rkNone,
    // A link that one such user can change, leading to a folder that is not
    // theirs, or a link that two such users can change.
    rkLink,
    // A ".." out of a folder of such a user into a folder of another owner.
    rkParent,
    // A folder on the way that the user may not enter.
    rkEnter,
    // The folder the file goes in, which the user may not write to.
    rkWrite,
    // The file, which the user may not read.
    rkRead,
    // The program was raised by a user id that names nobody here: nothing
    // is done for "the user", rather than as root.
    rkNoUser,
    // The same for a group id (sudo's SUDO_GID).
    rkNoGroup,
    // A link the system does not let the user read, so not follow: a
    // process's root or working folder under /proc, shown only to whoever
    // may trace that process.
    rkFollow,
  };
  EKind kind = rkNone;
  // The path up to and including the refused part, as the walk read it: a
  // link it followed on the way stands as what the link says. For rkWrite
  // the folder, for rkRead the file, as the path given names them; for
  // rkNoUser and rkNoGroup the path given.
  std::string path;
  // The user who can change that part, or who owns the folder, file or link
  // that may not be used, and their name (their number when the password
  // database has none); for rkNoUser and rkNoGroup the raising variable's
  // text.
  uid_t user = 0;
  std::string userName;
  // For rkEnter, rkWrite and rkRead: the folder or file is the user's own,
  // whose mode keeps them out. Naming the owner would blame them as if it
  // were someone else's; its permissions are what they can change.
  bool own = false;

  // "Link", "Parent", "Enter", "Write", "Read", "NoUser", "NoGroup",
  // "Follow" (with "Own" after "Enter", "Write" and "Read" for the user's
  // own), or "" for none: the kind as the texts that tell the user name it.
  const char* getKindName() const;
  // The refusal in English, for the log: "/home/u/docs is a link that user u
  // can change", "you may not write to /home/u/images: it is root's".
  std::string describe() const;
};

// A folder found once by a walk over a chosen path, part by part from "/"
// (a relative path from the working folder), and held open from then on.
// Whatever is made, replaced, deleted or read through it lands in the folder
// that walk checked, whatever a name on the way is swapped for meanwhile:
// the program runs as root, and the folders on a path a user chose (their
// home, a shared folder like /tmp) may be theirs, or anyone's, to change.
//
// The walk takes each part without following it. A folder is entered as it
// is. A link is followed (absolute from "/", relative from its folder, each
// step of what it says walked by the same rules, at most 40 links) only
// when it cannot take the walk where the users who can change it could not
// have put a file themselves. Those users are the owner of the link's
// folder, and in a folder that group or others may write to (like /tmp)
// the link's own owner; root and this process's user do not count. With
// none of them the link is trusted (root's own links, /home leading to
// /srv/home); with one, the folder it leads to must be that user's; with two
// it is refused. A ".." goes to the real parent folder, and is refused out
// of a folder of such a user into a folder of another owner. Anything else
// where a folder is needed fails with ENOTDIR.
//
// The last part of a path is not walked: it is named, and whoever acts on
// it decides what a link or a device there means (a file is made in its
// place, or it is refused), never following it.
//
// The walk, and everything done in the folder through the calls below (and
// through File and ReplacementFile), act with the rights the folder was
// found with (FileRights): the user who raised the program unless a place
// of the program's own says riOwn. The owners a file system reports are its
// author's to choose; the kernel's own check with that user's identity is
// what tells what the user could do. A step the user may not take fails
// with EACCES, and getRefusal() names the folder and its owner, or the link
// the system does not let them read.
class HeldFolder {
 public:
  // The folder that holds the path's last part, which getName() gives; a
  // path that ends in "/" has an empty last part.
  static HeldFolder folderOf(const std::string& path, ERights rights = riUser);
  // The folder the path names, its last part walked too.
  static HeldFolder folder(const std::string& path, ERights rights = riUser);
  // The folder name inside a held folder, entered as it is, with its
  // rights: never through a link (ENOTDIR).
  static HeldFolder inside(const HeldFolder& folder, const std::string& name);

  // Holds nothing.
  HeldFolder();
  // Holds the same folder through a descriptor of its own.
  HeldFolder(const HeldFolder& other);
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder other) noexcept;
  ~HeldFolder();

  bool isHeld() const { return FDescriptor != -1; }
  // The folder's descriptor (O_PATH, close-on-exec), -1 unless held.
  int getDescriptor() const { return FDescriptor; }
  // 0 when held; otherwise the system's error number of the step that
  // failed (ENOENT, ENOTDIR, ELOOP, EACCES...), or EPERM when a step was
  // refused, which getRefusal() then tells.
  int getLastError() const { return FLastError; }
  const PathRefusal& getRefusal() const { return FRefusal; }
  // The path's last part, not looked up.
  const std::string& getName() const { return FName; }
  // For messages: an entry of the folder named as the path given named it,
  // the text before its last part followed by the name.
  std::string pathOf(const std::string& name) const { return FFolderText + name; }
  // The path given.
  std::string getPath() const { return pathOf(FName); }
  const FileRights& getRights() const { return FRights; }

  // The system's calls on an entry of the folder, made with the folder's
  // rights; never following a link at the name. Each
  // answers as the call does (-1 or the descriptor, with errno set); a
  // thread that cannot take the rights on acts on nothing (EPERM).
  int openAt(const std::string& name, int flags, mode_t mode = 0) const;
  int statAt(const std::string& name, struct stat& status) const;
  // The entry name, never followed, held open (O_PATH) and known as
  // FileIdentity tells it through the descriptor held; nothing held, with
  // errno set, when it cannot be opened or told. A regular file's
  // generation is asked of it opened for reading, which the folder's rights
  // may not allow: then it has none.
  HeldFile holdAt(const std::string& name) const;
  // The entry name as holdAt knows it, held only for the look; answers as
  // statAt.
  int identifyAt(const std::string& name, FileIdentity& identity) const;
  int removeAt(const std::string& name, int flags = 0) const;
  // flags as renameat2 takes them (RENAME_NOREPLACE).
  int renameAt(const std::string& from, const std::string& to, unsigned flags = 0) const;
  int linkAt(const std::string& from, const std::string& to) const;
  int makeFolderAt(const std::string& name, mode_t mode) const;
  // The names of the folder's entries as it lists them, "." and ".." left
  // out, read with the folder's rights; answers 0, or -1 with errno set.
  int listAt(std::vector<std::string>& names) const;

  // 0 when the folder's rights may make and remove entries in it, else the
  // system's error number (EACCES).
  int checkWritable() const;
  // For error, the answer of a call made in the folder with its rights:
  // when it is EACCES, who may not write to the folder (rkWrite), or, for
  // a read, read the entry name (rkRead), and whose it is; otherwise none.
  PathRefusal refuseWrite(int error) const;
  PathRefusal refuseRead(int error, const std::string& name) const;

 private:
  HeldFolder(const std::string& folderText, const std::string& name, ERights rights);
  template <typename Call>
  int acting(Call call) const;

  FileRights FRights;
  int FDescriptor = -1;
  int FLastError;
  PathRefusal FRefusal;
  // The path given up to its last part, ending in "/" unless empty.
  std::string FFolderText;
  std::string FName;
};

}  // namespace Files

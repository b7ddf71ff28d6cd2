#pragma once

#include <sys/types.h>

#include <string>

namespace Files {

// Why the walk to a chosen path's folder refused a step: a part of the path
// that a user other than root (or this process's own user) can change led
// somewhere that user could not have put a file themselves.
struct PathRefusal {
  enum EKind {
    rkNone,
    // A link that one such user can change, leading to a folder that is not
    // theirs, or a link that two such users can change.
    rkLink,
    // A ".." out of a folder of such a user into a folder of another owner.
    rkParent,
  };
  EKind kind = rkNone;
  // The path up to and including the refused part, as the walk read it: a
  // link it followed on the way stands as what the link says.
  std::string path;
  // The user who can change that part, and their name (their number when
  // the password database has none).
  uid_t user = 0;
  std::string userName;

  // "Link", "Parent", or "" for none: the kind as the texts that tell the
  // user name it.
  const char* getKindName() const;
  // The refusal in English, for the log: "/home/u/docs is a link that user u
  // can change".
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
class HeldFolder {
 public:
  // The folder that holds the path's last part, which getName() gives; a
  // path that ends in "/" has an empty last part.
  static HeldFolder folderOf(const std::string& path);
  // The folder the path names, its last part walked too.
  static HeldFolder folder(const std::string& path);
  // The folder name inside a held folder, entered as it is: never through a
  // link (ENOTDIR).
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

 private:
  HeldFolder(const std::string& folderText, const std::string& name);

  int FDescriptor = -1;
  int FLastError;
  PathRefusal FRefusal;
  // The path given up to its last part, ending in "/" unless empty.
  std::string FFolderText;
  std::string FName;
};

}  // namespace Files

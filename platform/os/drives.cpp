#include "platform/os/drives.h"

#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>

namespace quorvel {
namespace {

// Magic numbers from linux/magic.h and the file systems' own headers.
bool isLocalType(uint64_t magic) {
  switch (magic) {
    case 0xEF53:      // ext2/3/4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
    case 0x5346544E:  // ntfs
    case 0x7366746E:  // ntfs3
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x9660:      // iso9660 (a CD counts as removable media here)
    case 0x15013346:  // udf
    case 0x2FC12FC1:  // zfs
    case 0x858458F6:  // ramfs
    case 0x73717368:  // squashfs
      return true;
    default:
      return false;  // nfs, smb, cifs, fuse, 9p, ceph and anything unknown
  }
}

}  // namespace

bool isLocalDrive(const std::string& path) {
  std::string p = path.empty() ? std::string(".") : path;
  struct statfs st {};
  while (statfs(p.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) {
      if (p == ".") return false;
      p = ".";
    } else if (slash == 0) {
      if (p == "/") return false;
      p = "/";
    } else {
      p.erase(slash);
    }
  }
  return isLocalType(static_cast<uint64_t>(st.f_type));
}

}  // namespace quorvel

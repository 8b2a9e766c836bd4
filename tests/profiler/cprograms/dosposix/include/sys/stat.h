/* <sys/stat.h> for bcc's DOS library, which has none: the file's kind and
   size, which is what DOS can tell of a file (dosposix.c). */
#ifndef DOSPOSIX_SYS_STAT_H
#define DOSPOSIX_SYS_STAT_H
#include <sys/types.h>
struct stat {
  unsigned short st_dev, st_ino, st_mode, st_nlink, st_uid, st_gid;
  long st_size, st_atime, st_mtime, st_ctime;
};
#define S_IFMT 0170000
#define S_IFDIR 0040000
#define S_IFREG 0100000
int stat();
#endif

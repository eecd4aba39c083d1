/* Included before every C++ source file of the AppImage's release build (packaging/appimage/bullseye.cmake),
 * which compiles against Debian 11's headers: what the programs use from newer versions.
 */
#ifndef TARVO_BULLSEYE_COMPAT_H
#define TARVO_BULLSEYE_COMPAT_H

/* libsndfile 1.0.31 names the opaque handle's tag SNDFILE_tag; newer versions (and the sources'
 * forward declaration) sf_private_tag. The library is opened at run time, so only the name differs. */
#define SNDFILE_tag sf_private_tag

/* glibc 2.31: a function of 2.34, taken from the running system's C library when it has it and
 * done another way when it does not. */

#include <features.h> /* __GLIBC_MINOR__ */

#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ < 34

#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>

/* Closes every descriptor from `from` up in the spawned child (glibc 2.34). On an older C library
 * the descriptors open now are closed one by one; a descriptor closed before the spawn is skipped
 * there, as posix_spawn ignores EBADF from a close action. */
static inline int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions, int from) {
    typedef int (*closefrom_fn)(posix_spawn_file_actions_t*, int);
    closefrom_fn native = (closefrom_fn)dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np");
    if (native) return native(actions, from);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    int own = dirfd(dir);
    int rc = 0;
    for (struct dirent* entry = readdir(dir); entry && rc == 0; entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = atoi(entry->d_name);
        if (fd >= from && fd != own) rc = posix_spawn_file_actions_addclose(actions, fd);
    }
    closedir(dir);
    return rc;
}

#endif
#endif

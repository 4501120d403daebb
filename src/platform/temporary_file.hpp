#pragma once
// Temporary files that carry a mark while they are temporary, as the temporary attribute does
// on Windows (here an extended attribute), so that a file left by a killed run can be proven the
// launcher's own before it is deleted from a folder the launcher shares with the player.

#include "platform/file_ops.hpp"

namespace noxar::platform {

// Creates `name` new in the folder `dir_fd`, write-only, already marked where the kernel and the
// file system allow it (an unnamed file is marked and then linked under its name), else marked
// right after creation where only that is possible, else unmarked. Invalid with errno set
// (EEXIST when the name is taken) on failure.
UniqueFd create_marked_temporary(int dir_fd, const char* name);

// Gives the file open as `fd` a second name, `name` new in the folder `dir_fd`: a temporary name
// for a file whose bytes are already on the disk's side, so that moving it into place writes no
// byte again. With `mark`, the file is marked before it gets the name, which then reaches the
// disk marked; the mark is the file's own, so every name it has carries it. 0, or the errno
// (EEXIST when the name is taken; EXDEV, EPERM, EMLINK, ENOENT and the like where the file
// system or the file cannot have another name, or no /proc is mounted).
int link_temporary(int fd, int dir_fd, const char* name, bool mark);

// Drops the mark from a file that was moved into place. Best effort: a mark left behind only
// keeps a file from ever being taken for a leftover while it has another name.
void clear_temporary_mark(int fd);

// Whether `name` in `dir_fd` is a regular file (a link is never followed) carrying the mark.
bool has_temporary_mark(int dir_fd, const char* name);

}  // namespace noxar::platform

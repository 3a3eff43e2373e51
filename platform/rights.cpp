// The rights the program runs with: a copy of the program that was made
// set-user-ID or set-group-ID runs with no more than its user's own.
#include "platform/platform.h"

#include <sys/types.h>
#include <unistd.h>

bool host_give_up_extra_rights() {
    uid_t real_user = 0, effective_user = 0, saved_user = 0;
    gid_t real_group = 0, effective_group = 0, saved_group = 0;
    if (getresuid(&real_user, &effective_user, &saved_user) != 0 ||
        getresgid(&real_group, &effective_group, &saved_group) != 0)
        return false;
    if (real_user == effective_user && real_user == saved_user && real_group == effective_group &&
        real_group == saved_group)
        return true;
    // The group first: without the owner's user ID it could not be changed.
    if (setresgid(real_group, real_group, real_group) != 0 || setresuid(real_user, real_user, real_user) != 0)
        return false;
    // The rights must be gone for good: every ID is the user's own, and the
    // owner's can no longer be taken back.
    if (getresuid(&real_user, &effective_user, &saved_user) != 0 ||
        getresgid(&real_group, &effective_group, &saved_group) != 0)
        return false;
    if (effective_user != real_user || saved_user != real_user || effective_group != real_group ||
        saved_group != real_group)
        return false;
    return real_user == 0 || setuid(0) != 0;
}

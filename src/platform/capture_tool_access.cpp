/*
 * Gives one named system user read, write and execute rights on a folder through a POSIX access
 * control list. It also sets the folder's default list, so files made there are read-write for
 * their owner and readable by this process's effective user. Nothing changes when that user does
 * not exist. Every other failure throws std::system_error carrying errno.
 */
#include "platform/capture_tool_access.hpp"

#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr const char* CAPTURE_TOOL_USER = "tcpdump";

std::optional<uid_t> user_id(const char* name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwnam_r reports success with a null result when the user is absent, so both that case and
    // a real error yield no id.
    if (getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

// An access list owned here; libacl may move it while entries are added.
class AccessList {
  public:
    explicit AccessList(acl_t acl) : acl_(acl) {}
    ~AccessList() {
        if (acl_) acl_free(acl_);
    }
    AccessList(const AccessList&) = delete;
    AccessList& operator=(const AccessList&) = delete;

    explicit operator bool() const { return acl_ != nullptr; }
    // Returns a reference because acl_create_entry and acl_calc_mask take the list's address and
    // may replace it.
    acl_t& get() { return acl_; }

  private:
    acl_t acl_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& folder) {
    throw std::system_error(errno, std::system_category(), what + " " + folder.string());
}

bool names_user(acl_entry_t entry, uid_t user) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_USER) return false;
    // The qualifier is a copy from libacl and must be released with acl_free.
    void* qualifier = acl_get_qualifier(entry);
    if (!qualifier) return false;
    const bool same = *static_cast<uid_t*>(qualifier) == user;
    acl_free(qualifier);
    return same;
}

// The user's entry in the list, made when there is none yet.
bool user_entry(AccessList& list, uid_t user, acl_entry_t& entry) {
    // acl_get_entry returns 1 for an entry, 0 at the end and -1 on error. Reusing an entry it
    // finds keeps repeated calls from adding a second one for the same user.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list.get(), which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        if (names_user(entry, user)) return true;
    }
    return acl_create_entry(&list.get(), &entry) == 0 && acl_set_tag_type(entry, ACL_USER) == 0 &&
           acl_set_qualifier(entry, &user) == 0;
}

bool grant_all(acl_entry_t entry) {
    acl_permset_t rights;
    // Clearing first makes the rights exactly read, write and execute, whatever the entry held
    // before.
    return acl_get_permset(entry, &rights) == 0 && acl_clear_perms(rights) == 0 &&
           acl_add_perm(rights, ACL_READ) == 0 && acl_add_perm(rights, ACL_WRITE) == 0 &&
           acl_add_perm(rights, ACL_EXECUTE) == 0 && acl_set_permset(entry, rights) == 0;
}

}  // namespace

void let_capture_tool_write(const std::filesystem::path& folder) {
    const std::optional<uid_t> tool = user_id(CAPTURE_TOOL_USER);
    if (!tool) return;

    // The owner's, group's and others' entries stay as they are.
    AccessList access(acl_get_file(folder.c_str(), ACL_TYPE_ACCESS));
    if (!access) fail("cannot read the access list of", folder);
    acl_entry_t entry;
    // The mask caps every named-user entry, so it is recalculated to take in the new rights.
    if (!user_entry(access, *tool, entry) || !grant_all(entry) || acl_calc_mask(&access.get()) != 0)
        fail("cannot make the access list of", folder);
    if (acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, access.get()) != 0)
        fail("cannot let the capture tool write into", folder);

    // Files made in the folder: read and write for their owner (the tool), read for us.
    const std::string files =
        "user::rw-,user:" + std::to_string(geteuid()) + ":r--,group::---,mask::r--,other::---";
    AccessList defaults(acl_from_text(files.c_str()));
    if (!defaults) fail("cannot make the default access list of", folder);
    if (acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, defaults.get()) != 0)
        fail("cannot keep the capture files readable in", folder);
}

/*
 * Translates the nine chmod permission bits into Windows allow entries, replaces the file's access
 * list with them, then reads the list back to see what the system kept. The entries array serves
 * both halves: it first holds the rights to grant, and during the read-back each right found is
 * struck off. Success means nothing is left over and no unexpected account can read the file.
 */
#include "tests/support/accessmode.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>

#include <aclapi.h>
#include <algorithm>

bool setAccessMode(const QString& path, int mode) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Points into descriptor, and entries keeps the same pointer, so descriptor is freed only
    // after the last comparison.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    BYTE users[SECURITY_MAX_SID_SIZE], everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof users;
    CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size);
    size = sizeof everyone;
    CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
    const PSID trustees[3] = {owner, users, everyone};
    EXPLICIT_ACCESSW entries[3] = {};
    ULONG count = 0;
    for (int i = 0; i < 3; ++i) {
        // The shifts are 6, 3 and 0. Mode 0640 gives 6, 4 and 0: the owner reads and writes, Users
        // read, Everyone gets no entry, and count ends at 2.
        const int bits = (mode >> (6 - 3 * i)) & 7;
        DWORD rights = 0;
        if (bits & 4)
            rights |= FILE_GENERIC_READ;
        if (bits & 2)
            rights |= FILE_GENERIC_WRITE;
        if (!rights)
            continue;
        EXPLICIT_ACCESSW& e = entries[count++];
        e.grfAccessPermissions = rights;
        e.grfAccessMode = SET_ACCESS;
        e.grfInheritance = NO_INHERITANCE;
        BuildTrusteeWithSidW(&e.Trustee, trustees[i]);
    }
    PACL acl = nullptr;
    bool ok = SetEntriesInAclW(count, entries, nullptr, &acl) == ERROR_SUCCESS;
    // The protected flag keeps the parent folder's inheritable entries out of the list.
    ok =
        ok && SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    // Read back: a system may map the list onto something coarser (wine onto mode bits).
    PACL kept = nullptr;
    PSECURITY_DESCRIPTOR keptDescriptor = nullptr;
    ok = ok &&
         GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, &kept, nullptr, &keptDescriptor) == ERROR_SUCCESS;
    for (ULONG i = 0; ok && kept && i < kept->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(kept, i, &entry) ||
            static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        for (ULONG j = 0; j < count; ++j) {
            // Several entries for one account add up; rights beyond those asked for do not count
            // as a failure here.
            if (EqualSid(sid, entries[j].Trustee.ptstrName))
                entries[j].grfAccessPermissions &= ~allowed->Mask;
        }
        const bool asked = std::any_of(entries, entries + count, [&](const EXPLICIT_ACCESSW& e) {
            return EqualSid(sid, e.Trustee.ptstrName);
        });
        // The owner may appear unasked, as with mode 0040. Another unasked account that can read
        // the data fails the check unless it is the local system account.
        if (!asked && sid != owner && !EqualSid(sid, owner) && (allowed->Mask & FILE_READ_DATA)) {
            BYTE system[SECURITY_MAX_SID_SIZE];
            DWORD n = sizeof system;
            CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &n);
            ok = EqualSid(sid, system);
        }
    }
    for (ULONG j = 0; ok && j < count; ++j)
        ok = entries[j].grfAccessPermissions == 0;
    LocalFree(keptDescriptor);
    LocalFree(descriptor);
    return ok;
}
#endif

// Gives a test file on Windows the access a chmod mode gives it elsewhere: an access list of
// its own, the owner's entry from the owner bits, the Users group's from the group bits and
// Everyone's from the others' bits.
#pragma once

#include <QDir>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>

#include <aclapi.h>

inline bool setAccessMode(const QString& path, int mode) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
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
    ok =
        ok && SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    LocalFree(descriptor);
    return ok;
}
#endif

/*
 * Answers, on Windows, who owns a file and whether accounts other than its owner are granted
 * reading or changing it, by walking the file's access list. Elsewhere only the hint for error
 * texts is built, and callers look at the mode bits themselves. What cannot be found out about the
 * current user counts against ownership, and an unreadable access list throws.
 */
#include "guardpost/db/fileaccess.h"

#ifdef Q_OS_WIN
#include "common/apperror.h"

#include <QDir>
#include <windows.h>

#include <aclapi.h>
#include <memory>
#include <vector>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// An empty result means that the user could not be determined; fileAccess() then reports the file
// as not owned by the current user.
std::vector<BYTE> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // The first call has no buffer and is expected to fail; it only reports the size needed. A
    // size still zero afterwards means a real failure.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool ok = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!ok)
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The identifier lies inside the token buffer, which ends with this function, so it is copied
    // out.
    std::vector<BYTE> copy(GetLengthSid(sid));
    CopySid(DWORD(copy.size()), copy.data(), sid);
    return copy;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

} // namespace

FileAccess fileAccess(const QString& path) {
    FileAccess access;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring name = native(path).toStdWString();
    const DWORD rc = GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS)
        throw AppError(QStringLiteral("Не удалось прочитать права доступа к файлу %1: %2")
                           .arg(native(path), qt_error_string(int(rc))));
    // The owner and the list both point into this one block, so it must live until the last
    // comparison and is freed on every way out.
    const std::unique_ptr<void, decltype(&LocalFree)> held(descriptor, &LocalFree);
    std::vector<BYTE> user = currentUserSid();
    access.ownedByCurrentUser = owner && !user.empty() && EqualSid(owner, user.data());
    // A list that is present but has no entries is the opposite case: the loop below finds nothing
    // and both flags stay false.
    if (!dacl) { // no access list at all: everyone may do anything
        access.othersMayRead = access.othersMayWrite = true;
        return access;
    }
    // Deny entries are not weighed: an allow entry for another is refused even if a deny
    // entry takes it back, which errs on the safe side.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // An inherit-only entry is meant for children and grants nothing on this object.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The identifier is stored inside the entry itself; SidStart is just its first four bytes,
        // so its address is the address of the whole.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // The exemption is for the file's owner, not for the current user: if somebody else owns
        // the file, an entry for the current user counts as another's.
        if ((owner && EqualSid(sid, owner)) || isWellKnown(sid, WinCreatorOwnerRightsSid) ||
            isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid))
            continue;
        const ACCESS_MASK mask = allowed->Mask;
        if (mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL))
            access.othersMayRead = true;
        // The right to change the access list or the owner counts as writing, because its holder
        // can grant himself the rest.
        if (mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC |
                    WRITE_OWNER))
            access.othersMayWrite = true;
    }
    return access;
}
#endif

// The text goes in the brackets of the password file errors, so it has to read as a short
// instruction.
QString ownerOnlyHint() {
#ifdef Q_OS_WIN
    return QStringLiteral("оставьте в списке доступа файла только его владельца");
#else
    return QStringLiteral("chmod 600");
#endif
}

// A file's identity and times as the system keeps them, taken without opening its data: the
// Access engine tells by them whether the installation's file may have changed.
#pragma once

#include <QString>
#include <QtGlobal>

struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // since 1970, as Unix counts
    qint64 changedNs = 0;
    bool regular = false;
    bool operator==(const FileId&) const = default;

    // Any thread: device, inode, size, times and type of the file; size -1 when there is none.
    static FileId of(const QString& path);
    // Modified so recently that it may change again within the same time stamp: its status
    // staying as it is does not tell that it stood still.
    bool racy() const;
    // The same file (device and inode), whatever became of its contents.
    bool sameFile(const FileId& other) const {
        return device == other.device && inode == other.inode;
    }
};

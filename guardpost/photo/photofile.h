// The safe read of a photo file: only inside the photo folder, links followed, only a regular
// file, never larger than a limit, and opening never waits. Errors name the file as asked.
#pragma once

#include <QByteArray>
#include <QString>

// Photo files above this are refused unread, unless the loader is told another limit.
constexpr qint64 DefaultMaxPhotoFileSize = 32 * 1024 * 1024;

// The limit for photo files from the guard post's settings file: `MaxFileSizeMB` in its
// section "Photo"; the default when missing or not a positive whole number.
qint64 maxPhotoFileSizeSetting(const QString& iniPath);

// The photo folder as its files are compared against: absolute and clean.
QString photoFolderRoot(const QString& folder);

// What is opened for the photo at `path` asked for inside `folder`: `canonical`, the file with
// its links followed, when both its name and that lie inside the folder (`folderCanonical`:
// the folder, links followed). Throws AppError "Cannot open file "<path>". <reason>" when not.
QString photoInside(const QString& path, const QString& folder, const QString& canonical,
                    const QString& folderCanonical);

// The bytes of the file `opened`; errors give `path`. With `checked` (`opened` has no links
// left, see photoInside), a link put there since is not followed. Throws AppError
// "Cannot open file "<path>". <reason>" for a file that cannot be read, is not a regular file,
// or is larger than `maxFileSize`.
QByteArray readPhotoFile(const QString& path, const QString& opened, bool checked,
                         qint64 maxFileSize);

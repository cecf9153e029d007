// A file of the Access engine's SQLite copy in the user's cache folder, removed with the engine.
// Kept on disk rather than in the process's memory (nor in a temporary folder, which is memory
// on many desktops): the system's file cache holds what is used.
#pragma once

#include <QString>

#include <utility>

class JetCopy {
public:
    JetCopy();
    ~JetCopy();
    JetCopy(JetCopy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    JetCopy& operator=(JetCopy&&) = delete;
    const QString& path() const { return path_; }
    // Removes the files whose names could not go while they were open (Windows keeps the
    // name of an open file); called once their connections have closed.
    static void sweep();

private:
    QString path_;
};

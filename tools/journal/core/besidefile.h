// A file written beside its place and put there whole at the end, so that a
// failed export leaves nothing, not even a header; what failed said in Russian.
#pragma once

#include <QString>

namespace velumar::journal {

class Beside {
public:
    explicit Beside(const QString& path) : path_(path) {}
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside();  // removes the file beside unless it was put in place

    // Creates the file beside; a Russian error text, empty when done.
    QString Open();
    const QString& TempPath() const { return temp_; }
    int Descriptor() const { return fd_; }

    QString Write(const char* data, qsizetype size);
    // Puts the file in its place; a Russian error text, empty when done.
    QString Commit();
    QString Failed(int error) const;

private:
    QString path_;
    QString temp_;
    int fd_ = -1;
};

}  // namespace velumar::journal

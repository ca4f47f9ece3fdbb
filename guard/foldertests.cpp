/*
 * Lists a class folder's tests in sorted order and opens one by name: the folder yields a
 * descriptor, and the run maker turns it into a run or an error reply.
 */
#include "foldertests.h"

#include "testnames.h"

#include <QStringList>

#include <cerrno>

namespace velumar::guard {

std::vector<std::string> FolderTests::List()
{
    QStringList names;
    for (const std::string& name : folder_.ListTests())
        names.append(QString::fromStdString(name));
    SortTestNames(names);
    std::vector<std::string> listed;
    listed.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        listed.push_back(name.toStdString());
    return listed;
}

std::variant<std::unique_ptr<Run>, ErrorReply> FolderTests::Open(const std::string& name)
{
    const int fd = folder_.OpenForReading(name);
    if (fd < 0) {
        // Read before the reply is built, since building strings may change errno. ELOOP marks a
        // link.
        const bool link = errno == ELOOP;
        return ErrorReply{ErrorCode::Load,
                          link ? "Тест «" + name + "» подменён ссылкой: такой файл не открывается."
                               : "Тест «" + name + "» не открывается."};
    }
    return make_(fd, name);
}

}  // namespace velumar::guard

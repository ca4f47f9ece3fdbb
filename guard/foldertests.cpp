#include "foldertests.h"

#include <cerrno>

namespace velumar::guard {

std::variant<std::unique_ptr<Run>, ErrorReply> FolderTests::Open(const std::string& name)
{
    const int fd = folder_.OpenForReading(name);
    if (fd < 0) {
        const bool link = errno == ELOOP;
        return ErrorReply{ErrorCode::Load,
                          link ? "Тест «" + name + "» подменён ссылкой: такой файл не открывается."
                               : "Тест «" + name + "» не открывается."};
    }
    return make_(fd, name);
}

}  // namespace velumar::guard

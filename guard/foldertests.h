// The tests of the class folder, each opened by the helper itself.
#pragma once

#include "classfolder.h"
#include "server.h"

#include <functional>

namespace velumar::guard {

// Makes a run from a test file the helper has opened (it owns `fd`).
using RunMaker =
    std::function<std::variant<std::unique_ptr<Run>, ErrorReply>(int fd, const std::string& name)>;

class FolderTests final : public ClassTests {
public:
    FolderTests(const ClassFolder& folder, RunMaker make) : folder_(folder), make_(std::move(make))
    {
    }

    // In the order the open mode lists the same folder.
    std::vector<std::string> List() override;
    std::variant<std::unique_ptr<Run>, ErrorReply> Open(const std::string& name) override;

private:
    const ClassFolder& folder_;
    RunMaker make_;
};

}  // namespace velumar::guard

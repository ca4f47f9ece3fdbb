// The guarded folder on its own: what it lists as tests and what it opens,
// with links, pipes, folders and odd names planted among the tests.
#include "guardedfolder.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velumar;
using velumar::guard::GuardedFolder;

namespace {

class GuardedFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string root = top_.path().toStdString();
        dir_ = root + "/класс";
        const QByteArray test = fakes::MakeTest(fakes::Rights(30));
        const auto put = [&](const std::string& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
            ASSERT_GE(fd, 0) << path;
            ASSERT_EQ(::write(fd, test.data(), static_cast<size_t>(test.size())), test.size());
            ::close(fd);
        };
        ASSERT_EQ(::mkdir(dir_.c_str(), 0770), 0);
        put(dir_ + "/Физика");
        put(dir_ + "/a.b");
        put(dir_ + "/.скрытый");
        put(dir_ + "/\xC0\xC1\xE0");  // Windows-1251 bytes: not UTF-8
        put(root + "/x");             // beside the folder, not in it
        ASSERT_EQ(::symlink("Физика", (dir_ + "/Ссылка").c_str()), 0);
        ASSERT_EQ(::symlink((root + "/x").c_str(), (dir_ + "/Наружу").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir_ + "/Канал").c_str(), 0660), 0);
        ASSERT_EQ(::mkdir((dir_ + "/Папка").c_str(), 0770), 0);
        auto opened = GuardedFolder::Open(dir_.c_str());
        if (auto* f = std::get_if<std::unique_ptr<GuardedFolder>>(&opened))
            folder_ = std::move(*f);
        else
            ADD_FAILURE() << std::get<std::string>(opened);
    }

    QTemporaryDir top_;
    std::string dir_;
    std::unique_ptr<GuardedFolder> folder_;
};

TEST_F(GuardedFolderTest, ListsOnlyRegularFilesWithBareUtf8NamesWithoutADot)
{
    ASSERT_TRUE(folder_);
    EXPECT_EQ(folder_->TestFileNames(), std::vector<std::string>{"Физика"});
    EXPECT_EQ(folder_->ListTests(), QStringList{QStringLiteral("Физика")});
}

TEST_F(GuardedFolderTest, OpensNothingButATestOfTheFolderItself)
{
    ASSERT_TRUE(folder_);
    const struct {
        const char* name;
        const char* message;  // empty: it opens
    } cases[] = {
        {"Физика", ""},
        {"Ссылка", "Тест «Ссылка» подменён ссылкой: такой файл не открывается."},
        {"Наружу", "Тест «Наружу» подменён ссылкой: такой файл не открывается."},
        // A pipe would hold the service's one event loop until someone writes.
        {"Канал", "Тест «Канал» не открывается."},
        {"Папка", "Тест «Папка» не открывается."},
        {"a.b", "Тест «a.b» не открывается."},
        {".скрытый", "Тест «.скрытый» не открывается."},
        {"../x", "Тест «../x» не открывается."},
        {"Папка/../Физика", "Тест «Папка/../Физика» не открывается."},
        {"", "Тест «» не открывается."},
        {"Нет", "Тест «Нет» не открывается."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velumar::Test test;
        const auto started = std::chrono::steady_clock::now();
        const LoadError error = folder_->OpenTest(QString::fromUtf8(c.name), &test);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
        if (!*c.message) {
            EXPECT_EQ(test.questions.size(), 30u);
        }
    }
}

}  // namespace

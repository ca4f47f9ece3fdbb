// Starting the helper as a child with pipes, optionally as another account,
// and talking to it one line at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace guardtest {

// A throwaway account: numeric ids only, nothing in /etc/passwd or /etc/group.
struct Ids {
    uid_t uid;
    gid_t gid;
    gid_t extraGroup = 0;  // a supplementary group (a teacher's class group), 0 for none
};

class HelperProcess {
public:
    // `keepFd` stays open across exec, to see whether the helper closes it.
    HelperProcess(const std::string& program, const std::vector<std::string>& args,
                  std::optional<Ids> as = std::nullopt, int keepFd = -1);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Sends `line` and its '\n' (when `line` is not empty), then reads one
    // reply line; empty with `closed` set when the helper ended instead.
    std::string Ask(const std::string& line);
    // Reads one line without sending anything.
    std::string ReadReplyLine();
    void SendRaw(const std::string& bytes);
    // No more requests: the helper sees the end of its input.
    void CloseInput();
    // Closes the helper's input and waits; the exit status, or 128 + signal.
    int Finish();

    pid_t pid() const { return pid_; }
    bool closed() const { return closed_; }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string pending_;
    bool closed_ = false;
    int status_ = -1;
};

// Runs `body` in a child process as `as`; returns what `body` returned
// (0..255), or -1 when the child could not take the ids.
int RunAs(Ids as, const std::function<int()>& body);

// Lines of /proc/PID/status starting with `key` (e.g. "Gid:"), key removed.
std::string ProcStatus(pid_t pid, const std::string& key);
// The descriptors the process has open.
std::vector<int> OpenDescriptors(pid_t pid);

}  // namespace guardtest

namespace guardtest {

// A test of `questions` questions in UTF-8 with CR LF: question k reads
// "Вопрос k", its answers "Ответ 1".."Ответ 4", its right answer k % 4 + 1
// on a line that reads "N (ключ k)": a reply that carries "ключ" leaks it.
std::string SampleTest(int questions);
// The right answer (1..4) of the question whose text is `text`, 0 if none.
int SampleKey(const std::string& text);

// A fresh folder under /tmp, removed with all it holds when this goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes `bytes` to `path` with `mode`, replacing what is there.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace guardtest

// The exam service started as a program in the foreground (as a throwaway
// account when the tests run as root), and connections to it that speak
// one line at a time, made as whichever account a test needs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace guardtest {

// A throwaway account: numeric ids only, nothing in /etc/passwd or /etc/group.
struct Ids {
    uid_t uid;
    gid_t gid;
    gid_t extraGroup = 0;  // a supplementary group (a teacher's), 0 for none
};

class ServiceProcess {
public:
    // Starts `program --socket SOCKET --folder FOLDER`, as `as` when given,
    // and waits until the socket takes connections.
    ServiceProcess(const std::string& program, const std::string& socket, const std::string& folder,
                   std::optional<Ids> as = std::nullopt);
    // Stops it if it still runs.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Whether it came up and takes connections.
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // SIGTERM, then the exit status (or 128 + the signal it died of).
    int Stop();
    // Waits for it to end by itself: the exit status, -1 when it still runs
    // after `waitMs`.
    int Wait(int waitMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool ready_ = false;
};

// One connection to the service.
class LineClient {
public:
    // Connects as this process's own account...
    explicit LineClient(const std::string& socket);
    // ...or as `as`: a child takes the ids, connects and hands the
    // connection over, so the service sees `as` as its peer.
    LineClient(const std::string& socket, Ids as);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends `line` and its '\n', then reads one reply line; empty with
    // closed() set when the service closed the connection instead.
    std::string Ask(const std::string& line);
    std::string ReadReplyLine(int waitMs = 10'000);
    void SendRaw(const std::string& bytes);
    void Close();
    bool closed() const { return closed_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string pending_;
    bool closed_ = false;
};

// Holds a file locked from another process (`holder`, the tests' lock
// holder), as a teacher's program reading it would, until released.
class HeldFile {
public:
    HeldFile(const std::string& holder, const std::string& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return held_; }
    void Release();

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Runs `body` in a child process as `as`; returns what `body` returned
// (0..254), or -1 when the child could not take the ids or died.
int RunAs(Ids as, const std::function<int()>& body);

// Runs `body` in a child process as `as` while the test goes on, as a
// pupil's program would: `going()` turns false once Stop() is called, the
// test has gone, or `boundMs` has passed.
class Background {
public:
    Background(Ids as, std::function<void(const std::function<bool()>& going)> body,
               int boundMs = 60'000);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Asks it to end and waits until it has.
    void Stop();
    // Waits until it has ended by itself.
    void Wait();

private:
    pid_t pid_ = -1;
    int told_ = -1;
};

// What a hostile pupil's program does, for as long as `going()` holds:
// answers tests as fast as it can, a new one begun when one is over,
// sixteen answers always on their way; sends short lines as fast as the socket takes them, reading
// every reply; connects and closes again and again.
void AnswerAsFastAsItCan(const std::string& socket, const std::function<bool()>& going,
                         const std::string& test);
void FloodLines(const std::string& socket, const std::function<bool()>& going);
void FloodConnects(const std::string& socket, const std::function<bool()>& going);

// A process's peak memory (VmHWM) in KiB.
long PeakMemoryKiB(pid_t pid);
// Its CPU time so far, user and system, in milliseconds.
long CpuMs(pid_t pid);

// A test of `questions` questions in UTF-8 with CR LF: question k reads
// "Вопрос k", its answers "Ответ 1".."Ответ 4", its right answer k % 4 + 1
// on a line that reads "N (ключ k)": a reply that carries "ключ" leaks it.
std::string SampleTest(int questions);
// The right answer (1..4) of the question whose text is `text`, 0 if none.
int SampleKey(const std::string& text);
// The request that answers the question a "question" or "answered" reply
// puts on screen, right or wrong as asked; empty when the reply has none.
std::string AnswerTo(const std::string& reply, bool right);

// A fresh folder under /tmp that every account may pass through, removed
// with all it holds when this goes.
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

// A class folder and a socket folder under a fresh ScratchFolder, set up as
// the package sets them up: owned by the service's account, the class
// folder 02770. As root the service is a throwaway account of its own; as
// anybody else it is this account.
class ServiceSite {
public:
    static constexpr Ids kServiceAccount{64120, 64120};

    ServiceSite();
    // Puts a file into the class folder, the service's.
    void Put(const std::string& name, const std::string& bytes, unsigned mode = 0660) const;
    std::string In(const std::string& name) const { return folder + "/" + name; }
    // Starts `program` serving the folder on the socket.
    std::unique_ptr<ServiceProcess> Start(const std::string& program) const;

    bool asRoot;
    Ids service;
    ScratchFolder scratch;
    std::string folder;
    std::string socket;
};

// Writes `bytes` to `path` with `mode`, replacing what is there.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode);
std::string ReadAll(const std::string& path);
// Lines of /proc/PID/status starting with `key` (e.g. "Uid:"), key removed.
std::string ProcStatus(pid_t pid, const std::string& key);

}  // namespace guardtest

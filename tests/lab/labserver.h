// A PostgreSQL server of the tests' own: a new cluster in a temporary folder,
// run as an unprivileged account (the throwaway "velumar-labdb" when the
// tests run as root, else the tests' own), on a free port, TLS only over TCP
// with a self-signed certificate a client verifies with sslmode=verify-full.
//
// The server dies with the process that started it (a failed or crashed test
// leaves no server behind); the destructor stops it and removes the folder.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace labtest {

struct LabServerOptions {
    // Addresses to listen on; the certificate names them too.
    std::vector<std::string> listen{"127.0.0.1"};
    // A network namespace to run the server in (a path such as
    // /run/netns/NAME); empty: the tests' own.
    std::string netns;
    // pg_hba.conf lines before the fixture's own (which allow TLS with SCRAM
    // from anywhere and refuse TCP without TLS).
    std::vector<std::string> hba;
};

class LabServer {
public:
    explicit LabServer(LabServerOptions options = {});
    ~LabServer();
    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    // Empty when the server runs; else what went wrong.
    const std::string& problem() const { return problem_; }

    int port() const { return port_; }
    const std::string& folder() const { return folder_; }
    // The certificate to give the clients (sslrootcert).
    std::string certificate() const { return folder_ + "/server.crt"; }
    // The superuser over the unix socket (trust): the admin's view.
    std::string adminConninfo(const std::string& dbname = "velumar") const;
    // A role over TCP with TLS verified against the certificate.
    std::string tcpConninfo(const std::string& user, const std::string& password,
                            const std::string& dbname = "velumar",
                            const std::string& host = "localhost") const;

    // Stops at once, as a power cut would (kill -9 of the postmaster).
    void Kill9();
    // A clean stop (pg_ctl stop -m fast).
    bool Stop();
    // Starts again after Kill9 or Stop; waits until it takes connections.
    bool Start();
    bool running() const { return pid_ > 0; }

private:
    bool Init();
    bool Spawn();
    bool WaitReady();
    void Reap();

    LabServerOptions options_;
    std::string folder_, problem_;
    int port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t pid_ = -1;
};

}  // namespace labtest

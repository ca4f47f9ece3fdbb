// The lab's link: the one process of a lab PC that reaches the network. It
// holds the PC's connection to the lab's database and serves the exam
// service beside it over a local socket only the service's account can
// open: begins claimed, states stored, the outbox of records shipped, and
// the lab's published tests kept in the class folder, so that a PC whose
// network is gone still has every test it had.
#pragma once

#include "worker.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace velumar::lablink {

class Link {
public:
    // `listening`: a bound, listening local stream socket, which the link
    // closes when it goes.
    Link(Worker& worker, int listening);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Serves until `stop` becomes readable.
    void Run(int stop);
    // One line of the service's, and the reply (without '\n').
    QByteArray Handle(const QByteArray& line);
    // State lines sent together: their replies in order, from one call of
    // the database's.
    std::vector<QByteArray> HandleStates(const std::vector<QByteArray>& lines);

private:
    struct Client {
        int fd = -1;
        QByteArray in;
        QByteArray out;
        bool closing = false;
    };
    void Accept();
    void Read(Client& client);
    void Flush(Client& client);

    Worker& worker_;
    int listening_ = -1;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace velumar::lablink

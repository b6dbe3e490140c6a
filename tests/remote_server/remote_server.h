// A remote access server of the tests' own: it serves devices opened through the local library
// (the simulated device in tests) to the remote client, over loopback TCP or over UDP. Tests can
// replace any answer, so that each protocol version and each malformed answer can be played.
#ifndef TESTS_REMOTE_SERVER_REMOTE_SERVER_H
#define TESTS_REMOTE_SERVER_REMOTE_SERVER_H

#include <stddef.h>

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mfile;
struct sockaddr_in;

namespace remote_server
{

struct Options {
    bool udp = false;
    std::string bind = "127.0.0.1";
    int port = 0;                      // 0: any free port (TCP)
    std::string version = "1.4";       // the "V" answer's number, or "E" for a server without the command
    int vsec = -1;                     // the open answer's capability value (-1: the device's own)
    std::vector<int> i2c_secondaries;  // byte memories on the I2C bus ("r", "w"); others do not answer
    // Called with every command before the server answers it; returning true sends `answer`
    // instead (an empty answer with UDP sends nothing).
    std::function<bool(const std::string &cmd, std::string &answer)> hook;
    // Keeps every command for commands(); the program, which serves for long, leaves it off.
    bool record = true;
};

// The longest request the server takes: the longest a client sends (a block write of 512 bytes
// as numbers) is under 2 KiB.
constexpr size_t kMaxRequest = 4096;

// Cuts what a client sends into requests at their NUL terminators.
class RequestBuffer
{
  public:
    // Appends the bytes; each complete request goes to `done`. False once the request being read
    // has grown past kMaxRequest without its terminator: what follows cannot be trusted.
    bool feed(const char *data, size_t size, std::vector<std::string> &done);
    const std::string &pending() const { return pending_; }

  private:
    std::string pending_;
};

class Server
{
  public:
    explicit Server(Options opt);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and starts serving on a thread of its own; false with a message when it cannot.
    bool start(std::string *err);
    // Binds only; serve() then answers on the calling thread until stop() or `seconds` pass.
    bool open(std::string *err);
    void serve(int seconds);
    void stop();
    int port() const { return port_; }
    // How often accepting a connection failed, for the tests.
    int accept_failures() const { return accept_failures_; }
    std::vector<std::string> commands() const;
    // The answer to one command of a client whose device is *dev, as the server sends it.
    std::string answer(const std::string &cmd, mfile **dev);

  private:
    struct Client;
    void serve_streams(long deadline_ms);
    bool accept_client(std::vector<Client> &clients);
    bool serve_client(Client &c, short revents);
    void serve_datagrams(long deadline_ms);
    void serve_datagram(const char *data, size_t size, const sockaddr_in &peer);
    std::string local_answer(const std::string &cmd, mfile **dev);
    std::string i2c_answer(char op, std::istream &in);

    Options opt_;
    int sock_ = -1;
    int port_ = 0;
    mfile *udp_dev_ = nullptr;
    // The open command comes over UDP in two datagrams: the head is kept per peer until the rest.
    std::map<std::string, RequestBuffer> udp_pending_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accept_failures_{0};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> commands_;
    std::map<int, std::map<uint32_t, uint8_t>> i2c_;
};

}  // namespace remote_server

#endif

// A remote access server of the tests' own: it serves devices opened through the local library
// (the simulated device in tests) to the remote client, over loopback TCP or over UDP. Tests can
// replace any answer, so that each protocol version and each malformed answer can be played.
#ifndef TESTS_REMOTE_SERVER_REMOTE_SERVER_H
#define TESTS_REMOTE_SERVER_REMOTE_SERVER_H

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mfile;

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
    std::vector<std::string> commands() const;
    // The answer to one command of a client whose device is *dev, as the server sends it.
    std::string answer(const std::string &cmd, mfile **dev);

  private:
    void serve_streams(long deadline_ms);
    void serve_datagrams(long deadline_ms);
    std::string local_answer(const std::string &cmd, mfile **dev);
    std::string i2c_answer(char op, std::istream &in);

    Options opt_;
    int sock_ = -1;
    int port_ = 0;
    mfile *udp_dev_ = nullptr;
    std::string udp_pending_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> commands_;
    std::map<int, std::map<uint32_t, uint8_t>> i2c_;
};

}  // namespace remote_server

#endif

// Test harness for virn-host: starts the real binary on 127.0.0.1 with port 0, reads its
// "listening on" line, and talks to it with curl or a raw socket. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hosttest {

// A parsed HTTP answer; header names are lower-cased, repeated headers keep every value.
struct HttpAnswer {
    int status = 0;
    std::multimap<std::string, std::string> headers;
    std::string body;
    bool complete = false;  // status line, headers and the announced body all arrived

    std::string Header(const std::string& lowerName) const;
    std::size_t Count(const std::string& lowerName) const { return headers.count(lowerName); }
};

// Parses the first answer in text; with headOnly the body is not expected.
HttpAnswer ParseAnswer(const std::string& text, bool headOnly = false);

// A running virn-host; stopped with SIGKILL by the destructor unless Stop() ended it.
class HostProcess {
  public:
    HostProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    ~HostProcess();

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    bool Started() const { return port_ > 0; }
    // SIGTERM, then waits (bounded) for the exit; the exit status, or -1 when it did not end.
    int Stop();
    // Waits (bounded) for the process to end by itself; the exit status, or -1 when it did not end.
    int Wait(std::chrono::milliseconds limit);
    std::string Stderr() const;
    // VmHWM of the process in kB, read from /proc.
    long PeakResidentKb() const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string stderrPath_;
};

// The copy an upgrade started. It is the old host's child; once that one ends, it becomes this
// test's (a subreaper: PR_SET_CHILD_SUBREAPER), so that its end can be waited for. Killed at the
// end should it still run.
class AdoptedHost {
  public:
    explicit AdoptedHost(pid_t pid) : pid_(pid) {}
    ~AdoptedHost();
    AdoptedHost(const AdoptedHost&) = delete;
    AdoptedHost& operator=(const AdoptedHost&) = delete;
    // SIGTERM; its exit status, or -1 when it did not end in time.
    int Stop();

  private:
    pid_t pid_;
};

// Waits for the child pid to end within limit; its exit status, 128 + signal, or -1 when it is still
// running or is no child of this process.
int WaitExit(pid_t pid, std::chrono::milliseconds limit);

// A file with content, its folders made as needed; the whole of a file (empty when there is none).
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadReport(const std::filesystem::path& file);

// A GET request of target over HTTP/1.1.
std::string Get(const std::string& target);

// Runs a process to its end (bounded) and returns its exit status and stdout.
int RunProcess(const std::vector<std::string>& args, std::string& output, std::chrono::seconds limit);

// The samples of a metrics answer as the Prometheus project's own Python parser reads them, one per
// line: "name{label=value,...} value", labels in name order. Empty when the parser refused the text.
std::map<std::string, double> ParsedMetrics(const std::string& text);

// FNV-1a of bytes as 16 hexadecimal digits, as the probe module hashes the body it receives and the
// echo module each stored upload.
std::string BodyHash(const std::string& bytes);

// curl with the given arguments plus "-s -i"; the parsed answer.
HttpAnswer Curl(const std::vector<std::string>& args);

// A client connection to 127.0.0.1:port.
class RawClient {
  public:
    explicit RawClient(int port);
    ~RawClient();
    bool Connected() const { return fd_ >= 0; }
    // Bytes read and not yet part of an answer: after a Read that failed, what came of the answer.
    std::size_t Pending() const { return pending_.size(); }
    bool Send(const std::string& bytes);
    void CloseWrite();
    // Waits up to limit until the server's side has acknowledged every byte sent; true if it has.
    bool WaitDelivered(std::chrono::milliseconds limit);
    // Reads one answer (bounded by limit). headOnly: the answer to a HEAD request.
    HttpAnswer Read(std::chrono::milliseconds limit = std::chrono::seconds(10), bool headOnly = false);
    // Reads until what came holds marker, the connection ends or limit passes; what came so far.
    const std::string& ReadUntil(const std::string& marker, std::chrono::milliseconds limit);
    // Waits up to limit for input or the end of the connection; true if either came.
    bool WaitReadable(std::chrono::milliseconds limit);
    // True when the server closed the connection (reads the end within limit).
    bool ClosedByPeer(std::chrono::milliseconds limit);

  private:
    int fd_ = -1;
    std::string pending_;  // bytes read past the last answer
};

// Sends request on a new connection and reads one answer.
HttpAnswer Exchange(int port, const std::string& request);

}  // namespace hosttest

// A demo site for the tests: copies of quillet.so and vornek.so in a fresh folder with their
// databases seeded beside them, served by a real virn-host on 127.0.0.1 (port 0) with the
// project's web/ folder. Visitors talk to it with curl and keep their cookies, as a browser does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/host/HostHarness.h"

namespace appstest {

class DemoSite {
  public:
    // Lays out `folder` (made anew): the modules, "orders.db" and "vornek.db" unless withDatabases
    // is false, and each extra file given as name and content; then starts the host, with
    // hostOptions added to its command line and hostEnvironment ("NAME=value") to its environment.
    explicit DemoSite(const std::filesystem::path& folder, bool withDatabases = true,
                      const std::vector<std::pair<std::string, std::string>>& extraFiles = {},
                      const std::vector<std::string>& hostOptions = {},
                      const std::vector<std::string>& hostEnvironment = {});
    ~DemoSite();

    // Stops the host (SIGTERM, or SIGKILL when killed) and starts it again on the same folder; the
    // port changes, the visitors' cookies stay. The stopped host's log is kept in StoppedStderr.
    void Restart(bool killed = false);
    const std::string& StoppedStderr() const { return stoppedStderr_; }

    bool Started() const { return host_ && host_->Started(); }
    int Port() const { return host_->Port(); }
    std::string Url(const std::string& target) const;
    std::string HostStderr() const { return host_->Stderr(); }
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::vector<std::string> command_;
    std::vector<std::string> environment_;
    std::unique_ptr<hosttest::HostProcess> host_;
    std::string stoppedStderr_;
};

// One browser: a cookie jar of its own.
class Visitor {
  public:
    Visitor(const DemoSite& site, const std::string& jar);

    hosttest::HttpAnswer Get(const std::string& target) const;
    // A form post; every field is sent URL-encoded as given (bytes unchanged), with further header
    // lines ("Origin: ...") when given.
    hosttest::HttpAnswer Post(const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& fields,
                              const std::vector<std::string>& headers = {}) const;

  private:
    const DemoSite& site_;
    std::string jar_;
};

// The value of the first hidden input of that name in a page; empty when there is none.
std::string HiddenValue(const std::string& page, const std::string& name);
// The number of times `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part);
// The order numbers quillet's grid shows, in row order (from the links of the OrderNo column).
std::vector<std::string> QuilletGridOrders(const std::string& page);
// The row keys of vornek's grid (its TableName links), in row order.
std::vector<std::string> VornekGridKeys(const std::string& page);

}  // namespace appstest

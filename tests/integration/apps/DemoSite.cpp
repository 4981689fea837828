/*
 * Builds a throwaway site folder, runs a host process on it and drives that host with curl. The
 * DemoSite constructor fills the folder before it starts the process, and keeps the command line
 * so that Restart can launch the same host again. A Visitor borrows the site and asks it for the
 * URL at each request, so it follows the port across a restart. The free functions at the end pick
 * values out of the returned pages.
 */
#include "tests/integration/apps/DemoSite.h"

#include <fstream>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace hosttest;

namespace appstest {

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Throws on a non-zero status with the tool's captured output, so a failed seeding ends the
// construction of the site before a host is started.
void Seed(const std::string& option, const fs::path& file) {
    std::string output;
    const int status = RunProcess({VIRN_SEED_BINARY, option, "Provider=SQLite;Data Source=" + file.string()},
                                  output, std::chrono::seconds(60));
    if (status != 0) throw std::runtime_error("virn-seed " + option + " failed: " + output);
}

}  // namespace

DemoSite::DemoSite(const fs::path& folder, bool withDatabases,
                   const std::vector<std::pair<std::string, std::string>>& extraFiles,
                   const std::vector<std::string>& hostOptions,
                   const std::vector<std::string>& hostEnvironment)
    : folder_(folder), environment_(hostEnvironment) {
    // The folder must be emptied first, because copy_file fails when its target already exists. A
    // folder that is not there is no error for remove_all.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(VIRN_QUILLET_MODULE, folder_ / "quillet.so");
    fs::copy_file(VIRN_VORNEK_MODULE, folder_ / "vornek.so");
    if (withDatabases) {
        Seed("--orders", folder_ / "orders.db");
        Seed("--fields", folder_ / "vornek.db");
    }
    // Written after the modules and databases, so an extra file of the same name replaces theirs.
    for (const auto& [name, content] : extraFiles) WriteFile(folder_ / name, content);
    command_ = {VIRN_HOST_BINARY,
                "--listen",
                "127.0.0.1:0",
                "--web",
                VIRN_WEB_DIR,
                "--module",
                (folder_ / "quillet.so").string(),
                "--module",
                (folder_ / "vornek.so").string()};
    command_.insert(command_.end(), hostOptions.begin(), hostOptions.end());
    host_ = std::make_unique<HostProcess>(command_, environment_);
}

void DemoSite::Restart(bool killed) {
    if (!killed) host_->Stop();
    // The log has to be read before reset destroys the process object, and after Stop, so that it
    // includes what the host wrote while stopping.
    stoppedStderr_ = host_->Stderr();
    host_.reset();  // a host still running is killed
    host_ = std::make_unique<HostProcess>(command_, environment_);
}

DemoSite::~DemoSite() {
    // The host goes before its folder, so that it is not running while its files are deleted.
    host_.reset();
    fs::remove_all(folder_);
}

std::string DemoSite::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + target;
}

Visitor::Visitor(const DemoSite& site, const std::string& jar)
    : site_(site), jar_((site.Folder() / jar).string()) {}

HttpAnswer Visitor::Get(const std::string& target) const {
    // Curl reads the jar with -b and writes it back with -c, so cookies set by one answer go out
    // with the next request.
    return Curl({"-b", jar_, "-c", jar_, site_.Url(target)});
}

HttpAnswer Visitor::Post(const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::vector<std::string>& headers) const {
    std::vector<std::string> args{"-b", jar_, "-c", jar_};
    for (const std::string& header : headers) {
        args.push_back("-H");
        args.push_back(header);
    }
    for (const auto& [name, value] : fields) {
        // This option also makes curl send a POST. Only the text after the first equals sign is
        // encoded; the name goes out as given.
        args.push_back("--data-urlencode");
        args.push_back(name + "=" + value);
    }
    args.push_back(site_.Url(target));
    return Curl(args);
}

std::string HiddenValue(const std::string& page, const std::string& name) {
    // The name becomes part of the pattern, and the attributes must stand in the order type, name,
    // value.
    const std::regex field("<input type=\"hidden\" name=\"" + name + "\" value=\"([^\"]*)\"",
                           std::regex::icase);
    std::smatch match;
    return std::regex_search(page, match, field) ? match[1].str() : std::string();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Matches do not overlap: "aa" is found twice in "aaaa". The part must not be empty, or the
    // search would not advance.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

namespace {

// The first group of every match of link in page, in order.
std::vector<std::string> Captures(const std::string& page, const std::regex& link) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

}  // namespace

std::vector<std::string> QuilletGridOrders(const std::string& page) {
    // A link ending in "3,1234" yields "1234".
    static const std::regex link(
        R"re(JsHandleEvent\(13,document\.forms\["VIRN_HTML2"\],"VIRN_DBGrid1","3,([0-9]+)"\))re");
    return Captures(page, link);
}

std::vector<std::string> VornekGridKeys(const std::string& page) {
    static const std::regex link(
        R"re(JsHandleEvent\(13,document\.forms\["HTML1"\],"VIRN_DBGrid1","2,([^"]*)"\))re");
    return Captures(page, link);
}

}  // namespace appstest

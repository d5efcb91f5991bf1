#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace saoptrun {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void io_error(const std::string& what, const fs::path& path) {
  throw JournalError(what + " " + path.string() + ": " + std::strerror(errno));
}

void sync_directory(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

JournalWriter JournalWriter::create(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) io_error("cannot create the journal", path);
  sync_directory(path);
  return JournalWriter(fd, path);
}

JournalWriter JournalWriter::append(const fs::path& path, std::optional<std::uintmax_t> keep_bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) io_error("cannot open the journal", path);
  if (keep_bytes) {
    if (::ftruncate(fd, static_cast<off_t>(*keep_bytes)) != 0 || ::fsync(fd) != 0) {
      io_error("cannot cut the torn last line of", path);
    }
  }
  return JournalWriter(fd, path);
}

JournalWriter::JournalWriter(JournalWriter&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

JournalWriter::~JournalWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void JournalWriter::write(const Json& record) {
  const std::string line = record.dump() + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      io_error("cannot write the journal", path_);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd_) != 0) io_error("cannot sync the journal", path_);
}

Json header_record(const Problem& p, const Json& extra) {
  Json settings;
  settings["maxviol"] = p.maxviol;
  settings["relconv"] = p.relconv;
  settings["absconv"] = p.absconv;
  settings["initstep"] = p.initstep;
  settings["maxdes"] = p.maxdes;
  settings["sense"] = p.maximize ? "maximize" : "minimize";
  Json vars = Json::array();
  for (const auto& v : p.variables) {
    vars.push_back({{"name", v.name}, {"initial", v.initial}, {"lower", v.lower}, {"upper", v.upper}});
  }
  settings["variables"] = vars;
  Json resps = Json::array();
  for (const auto& r : p.responses) {
    Json j = {{"name", r.name}, {"kind", kind_name(r.kind)}};
    if (r.kind == ResponseKind::Upper || r.kind == ResponseKind::Lower) j["bound"] = r.value;
    if (r.kind == ResponseKind::Target) j["target"] = r.value;
    resps.push_back(j);
  }
  settings["responses"] = resps;
  const Analysis& a = p.analysis;
  Json an;
  an["command"] = a.command;
  an["parameters_format"] = a.params_format == ParamsFormat::Json ? "json" : "dakota";
  an["results_format"] = a.results_format == ResultsFormat::Json ? "json" : "plain";
  an["work_directory"] = a.work_directory;
  an["timeout"] = a.timeout;
  settings["analysis"] = an;

  Json h;
  h["type"] = "header";
  h["tool"] = "saopt-run";
  h["version"] = SAOPT_RUN_VERSION;
  h["problem"] = p.path.string();
  h["digest"] = "sha256:" + p.digest;
  h["started"] = utc_now();
  h["settings"] = settings;
  for (auto it = extra.begin(); it != extra.end(); ++it) h[it.key()] = it.value();
  return h;
}

Json design_record(int eval, const std::vector<double>& x, bool restart) {
  Json j = {{"type", "design"}, {"eval", eval}, {"x", x}};
  if (restart) j["restart"] = true;
  return j;
}

Json result_record(int eval, bool ok, const std::string& reason, const std::vector<double>& values,
                   double seconds, bool restart) {
  Json j = {{"type", "result"}, {"eval", eval}, {"ok", ok}};
  if (ok) j["responses"] = values;
  else j["reason"] = reason;
  j["seconds"] = seconds;
  if (restart) j["restart"] = true;
  return j;
}

namespace {

std::vector<double> reals(const Json& j, const char* key) {
  std::vector<double> out;
  for (const auto& v : j.at(key)) {
    if (!v.is_number()) throw JournalError(std::string("\"") + key + "\" holds a value that is not a number");
    out.push_back(v.get<double>());
  }
  return out;
}

void apply_record(JournalContents& c, const Json& r) {
  const std::string type = r.at("type").get<std::string>();
  if (type == "design") {
    JournalEntry e;
    e.eval = r.at("eval").get<int>();
    e.x = reals(r, "x");
    e.restart = r.value("restart", false);
    c.entries[e.eval] = e;
  } else if (type == "result") {
    const int eval = r.at("eval").get<int>();
    auto it = c.entries.find(eval);
    if (it == c.entries.end()) throw JournalError("result of evaluation " + std::to_string(eval) + " before its design");
    JournalEntry& e = it->second;
    e.has_result = true;
    e.ok = r.at("ok").get<bool>();
    e.values = e.ok ? reals(r, "responses") : std::vector<double>{};
    e.reason = r.value("reason", "");
    e.seconds = r.value("seconds", 0.0);
  } else if (type == "discard") {
    const int from = r.at("from").get<int>();
    c.entries.erase(c.entries.lower_bound(from), c.entries.end());
  } else if (type == "end") {
    c.finished = true;
  }
}

}  // namespace

JournalContents read_journal(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw JournalError("cannot read the journal " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  JournalContents c;
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    ++line_no;
    if (nl == std::string::npos) {
      // Cut off while being written: never acted upon, so dropped.
      c.torn = true;
      break;
    }
    const std::string line = text.substr(pos, nl - pos);
    Json r;
    try {
      r = Json::parse(line);
      if (line_no == 1) {
        if (r.at("type") != "header" || r.value("tool", "") != "saopt-run") {
          throw JournalError(path.string() + " is not a saopt-run journal");
        }
        c.header = r;
      } else {
        apply_record(c, r);
        c.records.push_back(r);
      }
    } catch (const nlohmann::json::exception& e) {
      throw JournalError(path.string() + ":" + std::to_string(line_no) + ": damaged record: " + e.what());
    } catch (const JournalError& e) {
      throw JournalError(path.string() + ":" + std::to_string(line_no) + ": " + e.what());
    }
    pos = nl + 1;
    c.good_bytes = pos;
  }
  if (c.header.is_null()) throw JournalError(path.string() + " holds no journal header");
  return c;
}

}  // namespace saoptrun

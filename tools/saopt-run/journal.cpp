#include "journal.h"

#include <fcntl.h>
#include <sys/file.h>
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

namespace {

// The process holding a flock on the file, from /proc/locks; 0 when unknown.
long lock_holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(locks, line)) {
    std::istringstream f(line);
    std::string id, kind, mode, access, where;
    long pid = 0;
    if (f >> id >> kind) {
      if (kind == "->") f >> kind;  // a waiter
      if (kind == "FLOCK" && f >> mode >> access >> pid >> where && (where + " ").ends_with(inode)) return pid;
    }
  }
  return 0;
}

}  // namespace

JournalWriter JournalWriter::lock(const fs::path& path, bool create) {
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) io_error(create ? "cannot create the journal" : "cannot open the journal", path);
  JournalWriter w(fd, path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) io_error("cannot lock the journal", path);
    const long pid = lock_holder(fd);
    throw JournalLocked("the journal " + path.string() + " is in use by " +
                        (pid > 0 ? "saopt-run process " + std::to_string(pid) : std::string("another process")) +
                        "; one run writes a journal at a time");
  }
  if (create) sync_directory(path);
  return w;
}

void JournalWriter::truncate(std::uintmax_t bytes) {
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0 || ::fsync(fd_) != 0) {
    io_error("cannot cut back", path_);
  }
}

JournalWriter::JournalWriter(JournalWriter&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

JournalWriter::~JournalWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void JournalWriter::write(const Json& record) {
  // Text that is not UTF-8 would make the record unreadable; reasons are
  // escaped where they are made, and anything else (a path, say) has such
  // bytes replaced rather than abort the run.
  const std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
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
  settings["max_analyses"] = p.max_analyses;
  settings["max_failures"] = p.max_failures;
  settings["continuation"] = p.continuation;
  Json vars = Json::array();
  for (const auto& v : p.variables) {
    vars.push_back({{"name", v.name}, {"initial", v.initial}, {"lower", v.lower}, {"upper", v.upper}});
  }
  settings["variables"] = vars;
  Json resps = Json::array();
  for (const auto& r : p.responses) {
    Json j = {{"name", r.name}, {"kind", kind_name(r.kind)}};
    if (r.kind == ResponseKind::Upper || r.kind == ResponseKind::Lower) {
      j["bound"] = r.value;
      j["scale"] = r.scale;
    }
    if (r.kind == ResponseKind::Target) j["target"] = r.value;
    resps.push_back(j);
  }
  settings["responses"] = resps;
  const Analysis& a = p.analysis;
  Json an;
  an["command"] = a.command;
  an["parameters_format"] = a.params_format == ParamsFormat::Json         ? "json"
                            : a.params_format == ParamsFormat::DakotaJson ? "dakota-json"
                                                                          : "dakota";
  an["results_format"] = a.results_format == ResultsFormat::Json ? "json" : "plain";
  an["work_directory"] = a.work_directory;
  an["timeout"] = a.timeout;
  an["check_labels"] = a.check_labels;
  an["calling_form"] = a.calling_form == CallingForm::Dakota ? "dakota" : "placeholders";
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

Json interrupted_record(int eval, const std::string& reason, double seconds) {
  return {{"type", "result"}, {"eval", eval}, {"ok", false}, {"interrupted", true}, {"reason", reason},
          {"seconds", seconds}};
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

void apply_record(JournalContents& c, const Json& r, int line) {
  const std::string type = r.at("type").get<std::string>();
  if (type == "design") {
    JournalEntry e;
    e.eval = r.at("eval").get<int>();
    e.x = reals(r, "x");
    e.restart = r.value("restart", false);
    e.design_line = line;
    c.entries[e.eval] = e;
  } else if (type == "result") {
    const int eval = r.at("eval").get<int>();
    auto it = c.entries.find(eval);
    if (it == c.entries.end()) throw JournalError("result of evaluation " + std::to_string(eval) + " before its design");
    JournalEntry& e = it->second;
    e.result_line = line;
    e.stopped_run = false;
    e.reason = r.value("reason", "");
    e.seconds = r.value("seconds", 0.0);
    e.interrupted = r.value("interrupted", false);
    e.verdict.reset();
    if (e.interrupted) {
      e.has_result = e.ok = false;
      e.values.clear();
      return;
    }
    e.verdict = read_verdict(r);
    e.has_result = true;
    e.ok = r.at("ok").get<bool>();
    e.values = e.ok ? reals(r, "responses") : std::vector<double>{};
    e.reason = r.value("reason", "");
    e.seconds = r.value("seconds", 0.0);
  } else if (type == "verdict") {
    // A host that journals a result before telling the solver (the Python
    // binding) journals the verdict after it, as a record of its own.
    const auto it = c.entries.find(r.at("eval").get<int>());
    if (it != c.entries.end() && it->second.has_result) it->second.verdict = read_verdict(r);
  } else if (type == "discard") {
    const int from = r.at("from").get<int>();
    c.entries.erase(c.entries.lower_bound(from), c.entries.end());
  } else if (type == "stopped") {
    if (auto it = c.entries.find(r.value("eval", 1)); it != c.entries.end()) it->second.stopped_run = true;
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
        apply_record(c, r, line_no);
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
  if (c.header.is_null()) {
    throw JournalError(path.string() + " holds no complete journal header: its run stopped before writing one, "
                                       "so nothing was analysed and there is nothing to resume; start the run again "
                                       "(a new run replaces such a journal)");
  }
  return c;
}

HeaderState journal_header_state(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return HeaderState::NotJournal;  // a device never ends its first line
  std::ifstream in(path, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return HeaderState::Absent;
  const bool whole = !in.eof();
  if (!whole) {
    // Cut off while being written: only a beginning of our own header counts
    // as one, so that no other file is ever replaced.
    const std::string start = R"({"type":"header")";
    const bool ours = first.size() < start.size() ? start.starts_with(first) : first.starts_with(start);
    return ours ? HeaderState::Absent : HeaderState::NotJournal;
  }
  try {
    const Json h = Json::parse(first);
    return h.value("type", "") == "header" && h.value("tool", "") == "saopt-run" ? HeaderState::Complete
                                                                                  : HeaderState::NotJournal;
  } catch (const nlohmann::json::exception&) {
    return HeaderState::NotJournal;
  }
}

void check_record_sizes(const JournalContents& j, const fs::path& path, std::size_t nvar, std::size_t nresp) {
  auto bad = [&](int line, const std::string& what) {
    throw JournalError(path.string() + ":" + std::to_string(line) + ": " + what);
  };
  for (const auto& [eval, e] : j.entries) {
    if (eval < 1) bad(e.design_line, "evaluation number " + std::to_string(eval) + " is not positive");
    if (e.x.size() != nvar) {
      bad(e.design_line, "the design of evaluation " + std::to_string(eval) + " has " + std::to_string(e.x.size()) +
                             " values; the problem has " + std::to_string(nvar) + " variables");
    }
    if (e.has_result && e.ok && e.values.size() != nresp) {
      bad(e.result_line, "the result of evaluation " + std::to_string(eval) + " has " +
                             std::to_string(e.values.size()) + " responses; the problem has " +
                             std::to_string(nresp));
    }
  }
}

}  // namespace saoptrun

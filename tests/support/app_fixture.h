// An application on the fake kit, run in a fresh temporary directory that is the current
// directory for the test's lifetime (TARVELIN.CFG, Private.Nod, Help.TXT and Instruct.TXT are
// looked up there). Tests write the nodelist, the caller's record and display files into it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/search.h"
#include "nodelist/nodelist.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {

// count systems 100/1 to 100/count, all named name, in Town, phone 555, 9600 baud, cost 0.
inline std::vector<nodelist::NodelistEntry> NumberedSystems(int count, const std::string& name) {
  std::vector<nodelist::NodelistEntry> out;
  for (int i = 1; i <= count; ++i) {
    out.push_back({.net = 100,
                   .node = static_cast<std::int16_t>(i),
                   .name = name,
                   .city = "Town",
                   .phone = "555",
                   .baud = 9600,
                   .cost = 0});
  }
  return out;
}

class AppFixture : public KitFixture {
 public:
  AppFixture() : old_cwd_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
    session().ExitPath = dir.path() + "/";
  }
  ~AppFixture() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
  }

  // Writes a file (relative names land in the temporary directory).
  void WriteFile(const std::string& name, const std::string& contents) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }

  // QNL_DAT.BBS from the entries, opened as the application opens it.
  void UseNodelist(const std::vector<nodelist::NodelistEntry>& entries) {
    UseNodelistBytes(nodelist::EncodeNodelist(entries));
  }
  void UseNodelistBytes(const std::string& bytes) {
    WriteFile("QNL_DAT.BBS", bytes);
    app.config().NodelistPath = dir.path() + "/";
    app.OpenNodelist();
  }

  // EXITINFO.BBS in ExitPath, 476 bytes.
  void WriteExitInfo(const doorkit::ExitInfoRecord& record) {
    WriteFile("EXITINFO.BBS",
              std::string(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()));
  }

  // The caller answers only when the door waits for a key: each wait for input queues the
  // next of these keys on the line (or on the local keyboard). Keys queued beforehand would
  // be taken by the scan's key test instead.
  void AnswerWhenAsked(std::string keys, bool on_line = true) {
    answers_ = std::move(keys);
    waiter.on_wait = [this, on_line](int) {
      if (answers_.empty()) throw std::runtime_error("waiting for an answer that never comes");
      const std::string key(1, answers_.front());
      answers_.erase(0, 1);
      if (on_line)
        line.QueueInput(key);
      else
        console.QueueKeys(key);
    };
  }
  bool answers_left() const { return !answers_.empty(); }

  // The search dialogue of the run, over the fixture's configuration and nodelist (made at
  // the first call, so after UseNodelist).
  app::SearchDialogue& search() {
    if (!search_) search_.emplace(kit, app.config(), app.nodelist());
    return *search_;
  }

  TempDir dir;
  app::Application app{kit};

 private:
  std::filesystem::path old_cwd_;
  std::string answers_;
  std::optional<app::SearchDialogue> search_;
};

}  // namespace tarvelin::testing

// Reading a list to compile: the list's text with the nodediffs of its chain applied as it is
// read, and finding the texts that --apply-diff is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/nlc/compile_plan.h"
#include "tools/nlc/input_files.h"
#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/nodediff.h"

namespace tarvelin::nlc {

// The open texts of a list and the nodediffs applied to it.
class ProductReader {
 public:
  // false when a text cannot be opened (reported, with its name).
  bool Open(const Product& p, std::uint64_t max_bytes, ArchiveCache* archives,
            const Reporter& report);
  LineSource& lines() { return *top_; }
  // The reason a read failed, with the text's name.
  std::string Failure(const std::string& label) const {
    return appliers_.empty() ? label + ": " + top_->error() : top_->error();
  }

 private:
  std::vector<std::unique_ptr<OpenText>> texts_;
  std::vector<std::unique_ptr<DiffApplier>> appliers_;
  LineSource* top_ = nullptr;
};

// The first text of the given kind in the file, for --apply-diff.
bool FindText(const std::string& path, TextKind kind, SurveyedText* found, std::string* error);

}  // namespace tarvelin::nlc

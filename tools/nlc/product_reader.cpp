#include "tools/nlc/product_reader.h"

namespace tarvelin::nlc {

bool ProductReader::Open(const Product& p, std::uint64_t max_bytes, ArchiveCache* archives,
                         const Reporter& report) {
  std::string error;
  auto list = OpenTextForReading(p.list->ref, max_bytes, &error, archives);
  if (!list) {
    report(p.list->ref.label + ": " + error);
    return false;
  }
  top_ = &list->lines();
  std::string name = p.list->ref.label;
  texts_.push_back(std::move(list));
  for (const SurveyedText* d : p.diffs) {
    auto diff = OpenTextForReading(d->ref, max_bytes, &error, archives);
    if (!diff) {
      report(d->ref.label + ": " + error);
      return false;
    }
    appliers_.push_back(
        std::make_unique<DiffApplier>(*top_, name, diff->lines(), d->ref.label, max_bytes));
    top_ = appliers_.back().get();
    name += "+" + ShortLabel(d->ref);
    texts_.push_back(std::move(diff));
  }
  return true;
}

bool FindText(const std::string& path, TextKind kind, SurveyedText* found, std::string* error) {
  std::vector<SurveyedText> texts;
  if (!SurveyInput(path, &texts, error)) return false;
  for (auto& t : texts)
    if (t.kind == kind) {
      *found = std::move(t);
      return true;
    }
  *error = kind == TextKind::kDiff ? "no nodediff in it" : "no nodelist in it";
  return false;
}

}  // namespace tarvelin::nlc

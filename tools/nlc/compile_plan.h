// Planning a run: which lists the inputs hold, which nodediffs make which list, and which of
// them are compiled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/nlc/input_files.h"
#include "tools/nlc/nlc_messages.h"

namespace tarvelin::nlc {

// The file name of a text's label, for naming a list made by nodediffs.
std::string ShortLabel(const TextRef& ref);

// A list to compile: a list from the inputs and the nodediffs applied to it, oldest first.
struct Product {
  const SurveyedText* list = nullptr;
  std::vector<const SurveyedText*> diffs;
  std::optional<std::string> last_first_line;  // the first line of the list it makes
  std::string label;
  bool keep = true;

  std::optional<ListDate> date() const {
    return last_first_line ? ListDateOf(*last_first_line) : std::nullopt;
  }
};

// Builds the lists to compile from what the survey found: each list with the chain of
// nodediffs that follow it, a list made twice compiled once, and (with newest) only the newest
// list of each network. Products that are not compiled have keep false.
std::vector<Product> PlanProducts(const std::vector<SurveyedText>& texts, bool newest,
                                  const Reporter& report);

// Whether an input that exists and could not be read may be the newest list of its network
// (the name before the ".", as NODELIST of NODELIST.Z60): none of the files a product compiled
// is made of that is of that network was modified after it. Its date is inside it, out of
// reach, so the files' times stand for it; when even they cannot be read, it may be.
bool MayBeNewest(const std::string& path, const std::vector<Product>& products);

// The year of a list's date: its own, else the one that puts its day nearest now.
int YearOf(const ListDate& date, std::int64_t now);

// One warning for each network whose newest list is older than old_days: the lists have
// stopped coming, and callers search an ever older nodelist.
void WarnOfOldLists(const std::vector<Product>& products, std::int64_t now, int old_days,
                    const Reporter& report);

}  // namespace tarvelin::nlc

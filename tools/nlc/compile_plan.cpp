/*
 * Turns the surveyed texts into the products a run compiles. PlanProducts strings nodediffs onto
 * lists, drops products that end at the same first line, then weighs those left that share a base
 * name, so the order of its steps matters. A product that loses stays in the vector with keep
 * false, and readers of the plan must check that flag. Products point into the texts vector, which
 * must outlive them and not grow meanwhile. MayBeNewest and WarnOfOldLists work on the finished
 * plan.
 */
#include "tools/nlc/compile_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_map>

#include "nodelist/compile_note.h"

namespace tarvelin::nlc {

namespace {

// The products of the lists among the texts, each with the chain of nodediffs that follow it:
// a nodediff is found by the first line it applies to, so a run of many texts takes time in
// proportion to their number. Nodediffs used are marked in *diff_used.
std::vector<Product> ChainDiffs(const std::vector<SurveyedText>& texts,
                                const std::vector<const SurveyedText*>& diffs,
                                std::vector<bool>* diff_used) {
  // The keys are views of strings held by the texts. The values are indices into diffs, in input
  // order, so the nodediff given first is tried first.
  std::unordered_map<std::string_view, std::vector<std::size_t>> diffs_for;
  for (std::size_t d = 0; d < diffs.size(); ++d) diffs_for[diffs[d]->first_line].push_back(d);
  std::vector<Product> products;
  for (const auto& t : texts) {
    if (t.kind != TextKind::kList) continue;
    Product p;
    p.list = &t;
    p.last_first_line = t.first_line;
    p.label = t.ref.label;
    std::vector<std::size_t> in_chain;
    // With a list at day 100 and nodediffs 100 to 107 and 107 to 114, the first pass moves
    // last_first_line to the line of day 107 and the second to that of 114, where no nodediff is
    // found. A nodediff without a diff_to ends the chain too.
    while (p.last_first_line) {
      const auto found = diffs_for.find(*p.last_first_line);
      if (found == diffs_for.end()) break;
      // diffs.size() stands for "none left". in_chain bars a nodediff from entering one chain
      // twice, so two that lead back to each other cannot loop for ever; diff_used is not
      // consulted here, since another list may need the same nodediff.
      std::size_t next = diffs.size();
      for (const std::size_t d : found->second)
        if (std::find(in_chain.begin(), in_chain.end(), d) == in_chain.end()) {
          next = d;
          break;
        }
      if (next == diffs.size()) break;
      in_chain.push_back(next);
      (*diff_used)[next] = true;
      p.diffs.push_back(diffs[next]);
      p.label += "+" + ShortLabel(diffs[next]->ref);
      p.last_first_line = diffs[next]->diff_to;
    }
    products.push_back(std::move(p));
  }
  return products;
}

// The same list made twice (a whole list and last week's with its nodediff, or the same
// list in two archives): the one with the fewest nodediffs to apply is compiled.
void CompileEachListOnce(std::vector<Product>& products, const Reporter& report) {
  // Maps a final first line to the index of the product that makes it and is still kept.
  std::unordered_map<std::string_view, std::size_t> making;
  for (std::size_t j = 0; j < products.size(); ++j) {
    if (!products[j].last_first_line) continue;
    const auto [at, first] = making.emplace(*products[j].last_first_line, j);
    if (first) continue;
    const std::size_t i = at->second;
    // The later product wins with strictly fewer nodediffs; on a tie the earlier stays. With one
    // nodediff against none, the earlier is dropped and the map moves to the later, so a third
    // maker of the list is compared with the one kept.
    Product& drop = products[j].diffs.size() < products[i].diffs.size() ? products[i] : products[j];
    const Product& kept = &drop == &products[i] ? products[j] : products[i];
    drop.keep = false;
    if (&drop == &products[i]) at->second = j;
    report.Note(drop.label + " makes the same list as " + kept.label + "; compiled once");
  }
}

// Several lists of one network: with newest only the newest is kept, else all are, with a
// warning that their systems are listed more than once.
void ChooseInNetworks(std::vector<Product>& products, bool newest, const Reporter& report) {
  std::map<std::string, std::vector<Product*>> networks;
  for (auto& p : products)
    if (p.keep) networks[p.list->ref.base_name].push_back(&p);
  for (auto& [base, group] : networks) {
    if (group.size() < 2) continue;
    if (newest) {
      // An empty date compares below every real one, so an undated list loses to a dated one. On
      // equal dates the first in input order stays.
      Product* best = group.front();
      for (Product* p : group)
        if (p->date() > best->date()) best = p;
      for (Product* p : group) {
        if (p == best) continue;
        p->keep = false;
        report.Note(p->label + ": older than " + best->label + ", not compiled");
      }
    } else {
      std::string names;
      for (const Product* p : group) names += (names.empty() ? "" : ", ") + p->label;
      report("warning: " + names + " are lists of the same network (" + base +
             "); all are compiled, so their systems are listed more than once (--newest "
             "compiles only the newest)");
    }
  }
}

}  // namespace

std::string ShortLabel(const TextRef& ref) {
  std::string label = ref.label;
  if (ref.member < 0) {
    if (const auto slash = label.rfind('/'); slash != std::string::npos) label.erase(0, slash + 1);
  } else if (const auto slash = ref.path.rfind('/'); slash != std::string::npos) {
    // The slash is looked for in the path, not the label, so a directory inside the archive stays:
    // "in/week.zip:sub/NODEDIFF.107" becomes "week.zip:sub/NODEDIFF.107".
    label.erase(0, slash + 1);
  }
  return label;
}

std::vector<Product> PlanProducts(const std::vector<SurveyedText>& texts, bool newest,
                                  const Reporter& report) {
  std::vector<const SurveyedText*> diffs;
  for (const auto& t : texts)
    if (t.kind == TextKind::kDiff) diffs.push_back(&t);
  std::vector<bool> diff_used(diffs.size(), false);
  std::vector<Product> products = ChainDiffs(texts, diffs, &diff_used);
  for (std::size_t d = 0; d < diffs.size(); ++d)
    if (!diff_used[d])
      report.Note(diffs[d]->ref.label + ": applies to no list given (it is for " +
                  QuotedFirstLine(diffs[d]->first_line) + "); not used");
  // Duplicates go first; otherwise two copies of one list would count as two lists of a network
  // and bring on the warning below.
  CompileEachListOnce(products, report);
  ChooseInNetworks(products, newest, report);
  return products;
}

bool MayBeNewest(const std::string& path, const std::vector<Product>& products) {
  struct stat skipped;
  if (::stat(path.c_str(), &skipped) != 0) return true;
  const std::string network = BaseNameOf(path);
  // True only on proof of a later change: equal times, another network or a failed stat give
  // false. The network may match by the text's own name or by that of the file holding it.
  const auto later = [&](const TextRef& ref) {
    if (ref.base_name != network && BaseNameOf(ref.path) != network) return false;
    struct stat st;
    if (::stat(ref.path.c_str(), &st) != 0) return false;
    return st.st_mtim.tv_sec > skipped.st_mtim.tv_sec ||
           (st.st_mtim.tv_sec == skipped.st_mtim.tv_sec &&
            st.st_mtim.tv_nsec > skipped.st_mtim.tv_nsec);
  };
  for (const Product& p : products) {
    if (!p.keep) continue;
    if (later(p.list->ref)) return false;
    for (const SurveyedText* d : p.diffs)
      if (later(d->ref)) return false;
  }
  return true;
}

int YearOf(const ListDate& date, std::int64_t now) {
  return date.year != 0 ? date.year : nodelist::YearForDay(date.day, now);
}

void WarnOfOldLists(const std::vector<Product>& products, std::int64_t now, int old_days,
                    const Reporter& report) {
  std::map<std::string, const Product*> newest;
  for (const Product& p : products) {
    if (!p.keep || !p.date() || p.date()->day < 1 || p.date()->day > 366) continue;
    // A network seen for the first time gets a null pointer here, which the next line fills.
    const Product*& best = newest[p.list->ref.base_name];
    if (!best || p.date() > best->date()) best = &p;
  }
  for (const auto& [network, p] : newest) {
    const ListDate date = *p->date();
    // The division drops part days: 10 days and 5 hours count as 10, which does not exceed an
    // old_days of 10. A date ahead of now gives no warning unless old_days is negative.
    const std::int64_t age = (now - nodelist::OrdinalDayTime(YearOf(date, now), date.day)) / 86400;
    if (age <= old_days) continue;
    char day[32];
    std::snprintf(day, sizeof day, "day %03d of %d", date.day, YearOf(date, now));
    report("warning: " + p->label + ", the newest " + network + " list given, is of " + day + ", " +
           std::to_string(age) + " days ago: have the lists stopped coming?");
  }
}

}  // namespace tarvelin::nlc

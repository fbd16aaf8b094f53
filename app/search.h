// The search dialogue: the search string, the field menu, the scan of the whole nodelist with
// its progress dots and its "More" question, and the coloured result line of every match. One
// dialogue serves every search session of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/config.h"
#include "app/private_nodes.h"
#include "app/search_scan.h"
#include "doorkit/kit.h"
#include "doorkit/text.h"
#include "nodelist/nodelist.h"

namespace tarvelin::app {

// The decimal texts of a record's numbers that its result line shows.
struct NumberTexts {
  doorkit::Text<24> node, net, baud;
};
NumberTexts FormNumberTexts(const nodelist::NodelistRecord& record);

class SearchDialogue {
 public:
  SearchDialogue(doorkit::DoorKit& kit, const ProgramConfig& config,
                 nodelist::NodelistFile& nodelist)
      : kit_(kit), config_(config), nodelist_(nodelist) {}

  // One session: the search string, then the help, or the field menu and the scan. Part of
  // the run's loop, which ends once a session has read the search string "Q".
  void SearchSession();
  const doorkit::Text<30>& SearchText() const { return search_text_; }

  // The result line of one matching record: starts a page when one is due, writes the
  // coloured columns and, when the configuration asks for it, the "Continue Search" prompt.
  void WriteResultLine(const nodelist::NodelistRecord& record, const NumberTexts& texts);

 private:
  class Scan;

  // Writes "More [Y/n]", reads the answer and wipes the question; returns the upper-cased key.
  std::uint8_t AskMore();
  // The page has no room for another result: "More" is asked and the next result starts a page.
  bool PageIsFull() const;
  void WriteFieldMenu();
  const SearchFieldRow& ReadFieldKey();

  doorkit::DoorKit& kit_;
  const ProgramConfig& config_;
  nodelist::NodelistFile& nodelist_;

  doorkit::Text<30> search_text_;
  // The page of result lines: how many the page holds, whether the next one starts a page,
  // whether any record has matched in this session, the answer to "Continue Search".
  int result_line_count_ = 0;
  int page_rows_ = 0;  // the screen rows the page's results take
  bool header_pending_ = true;
  bool no_match_yet_ = true;
  char continue_answer_ = 'Y';
  // Private.Nod, read at the first result line of the run (empty when the file is not there).
  std::optional<PrivateNodes> private_nodes_;
};

}  // namespace tarvelin::app

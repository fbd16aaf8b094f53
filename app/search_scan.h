// The per-record work of a nodelist search: the decimal texts of a record's numbers and the
// test of a record against the search text. Kept free of the heap, since a search runs it for
// every record of the nodelist.
#pragma once

#include <string_view>

#include "app/app.h"
#include "app/nodelist.h"
#include "doorkit/text.h"

namespace tarvelin::app {

// NodeText, NetText and BaudText of the record.
void FormNumberTexts(const NodelistRecord& record, doorkit::Text<24>& node_text,
                     doorkit::Text<24>& net_text, doorkit::Text<24>& baud_text);

// True when the (upper-case) search text occurs in the field's text of the record. An empty
// search text occurs nowhere.
bool RecordMatches(const NodelistRecord& record, SearchField field, std::string_view search,
                   std::string_view node_text, std::string_view net_text,
                   std::string_view baud_text);

}  // namespace tarvelin::app

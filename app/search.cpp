// PLACEHOLDER: replaced by the search session and result line.
#include "app/app.h"

namespace tarvelin::app {

bool PrivateNodes::Contains(std::string_view) const { return false; }
void Application::SearchSession() { SearchText = "Q"; }
void Application::WriteResultLine() {}
doorkit::Text255 Application::PadRight(std::string_view text, std::size_t) { return doorkit::Text255(text); }

}  // namespace tarvelin::app

// PLACEHOLDER: replaced by the visiting-sysop verification.
#include "app/app.h"

namespace tarvelin::app {

void Application::ReadCallerRecord() {}
bool Application::LookUpAddress(std::string_view) { return false; }
void Application::ReportVisitorResult(bool) {}
void Application::ApplyVisitorRights() {}
void Application::SetVisitorSecurity() {}
void Application::ApplyFlagMasks() {}
void Application::WriteCallerRecord() {}

}  // namespace tarvelin::app

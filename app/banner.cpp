// PLACEHOLDER: replaced by the banner, help and instructions.
#include "app/app.h"

namespace tarvelin::app {

void Application::ShowBanner() {}
void Application::ShowInstructions() {}
void Application::ShowHelp() {}

}  // namespace tarvelin::app

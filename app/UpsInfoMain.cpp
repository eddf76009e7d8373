#include <windows.h>

#include "InformationWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  return RunInformationWindow(instance, showCommand);
}

// The Win32 entry point: everything happens in the application object's start routine.
#include <windows.h>

#include "dialog/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return dialog::Application::Run(); }

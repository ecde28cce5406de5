// A DLL that does nothing: dll_search_test.cpp puts a copy beside itself and checks
// whether a load by name still finds it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The module's load hook. Loading sets the driver's state to its initial
// values through static initialisation alone; the hook only tells the loader
// that the module needs no notice of threads starting and ending.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

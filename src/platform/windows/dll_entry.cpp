// The library's start-up and shut-down. There is nothing to set up or tear down, so on process
// attach it only turns off the thread attach and detach notifications it has no use for.

extern "C" __declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void* module);

namespace {
constexpr unsigned long PROCESS_ATTACH = 1;
constexpr int SUCCESS = 1;
}  // namespace

extern "C" int __stdcall DllMainCRTStartup(void* module, unsigned long reason, void*)
{
    if (reason == PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
    }
    return SUCCESS;
}

// Preloaded into the bootloader, this stands for an installed protocol runtime too old for the
// program: the runtime's own version check is asked for a release that no runtime has reached,
// and so fails as it would on such a device.

#include <dlfcn.h>

namespace google {
namespace protobuf {
namespace internal {

void VerifyVersion(int headerVersion, int, const char* filename)
{
    using Check = void (*)(int, int, const char*);
    static const Check runtime =
        reinterpret_cast<Check>(::dlsym(RTLD_NEXT, "_ZN6google8protobuf8internal13VerifyVersionEiiPKc"));
    if (runtime) {
        runtime(headerVersion, 99000000, filename);
    }
}

}  // namespace internal
}  // namespace protobuf
}  // namespace google

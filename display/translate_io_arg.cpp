#include "vexon/kv1000.h"

// Not built yet: an empty text.
extern "C" int32_t TranslateIoArg(const IoRequest* /*request*/, char* text, uint32_t size) {
    if (size > 0) {
        text[0] = '\0';
    }
    return 0;
}

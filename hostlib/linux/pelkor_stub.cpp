// Placeholder until the serial implementation lands: every port call fails.
#include "vexon/kv1000.h"

extern "C" {
int32_t COMM_GetConfig(uint32_t, CommConfig*) { return -1; }
int32_t COMM_SetConfig(uint32_t, CommConfig*) { return -1; }
void COMM_sendBREAK(uint32_t) {}
// written must point to a counter: it is set to 0 so that the caller sees nothing sent alongside
// the -1.
int32_t COMM_WriteData(uint32_t, const void*, uint32_t, uint32_t* written, uint32_t) {
    *written = 0;
    return -1;
}
int32_t COMM_ReadData(uint32_t, void*, uint32_t, uint32_t* received) {
    *received = 0;
    return -1;
}
int32_t COMM_Flush(uint32_t, int32_t) { return 0; }
// Time stands still: two stamps always differ by 0, and sc_sleep returns at once.
uint32_t sc_getTimeStamp(void) { return 0; }
void sc_sleep(uint32_t) {}
}

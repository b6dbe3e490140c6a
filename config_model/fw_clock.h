// The waits of the firmware component manager and the tool resource semaphores. Tests put a sleeper
// of their own in place so that long polls take no time; null gives the real sleep back.
#pragma once

using FwSleeper = void (*)(unsigned milliseconds);

void fwSleepMs(unsigned milliseconds);
void fwSetSleeper(FwSleeper sleeper);

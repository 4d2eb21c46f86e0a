// The bytes memcpy and memmove moved between start and stop (one thread at a time).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void copy_counter_start(void);
uint64_t copy_counter_stop(void);

#ifdef __cplusplus
}
#endif

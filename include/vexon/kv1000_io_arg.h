/*
 * vexon_Keyence_KV1000: the 24-bit element address of an IoArg
 * (vexon/kv1000.h), packed and unpacked in one place.
 *
 * IoArg.address is three bytes, low byte first, whatever the byte order of
 * the machine; the byte after them (host7) belongs to the host and is not
 * part of the address. An address beyond 24 bits keeps its low 24 bits.
 */
#ifndef VEXON_KV1000_IO_ARG_H
#define VEXON_KV1000_IO_ARG_H

#include <stdint.h>

#include "vexon/kv1000.h"

/* The largest element address an IoArg can carry. */
#define KV1000_MAX_ELEMENT_ADDRESS 0xFFFFFFu

#ifdef __cplusplus
/* A constant expression in C++, so tables and checks can use it. */
#define KV1000_ADDRESS_FUNCTION constexpr inline
#else
#define KV1000_ADDRESS_FUNCTION static inline
#endif

/* The element address that `arg` carries. */
KV1000_ADDRESS_FUNCTION uint32_t kv1000_io_arg_address(const IoArg* arg) {
    return (uint32_t)arg->address[0] | ((uint32_t)arg->address[1] << 8) | ((uint32_t)arg->address[2] << 16);
}

/* Writes the low 24 bits of `address` into `arg`; nothing else of it changes. */
KV1000_ADDRESS_FUNCTION void kv1000_set_io_arg_address(IoArg* arg, uint32_t address) {
    arg->address[0] = (uint8_t)(address & 0xFFu);
    arg->address[1] = (uint8_t)((address >> 8) & 0xFFu);
    arg->address[2] = (uint8_t)((address >> 16) & 0xFFu);
}

#undef KV1000_ADDRESS_FUNCTION

#endif /* VEXON_KV1000_IO_ARG_H */

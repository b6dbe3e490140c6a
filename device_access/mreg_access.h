// Register access by TLV: one register of the device, named by its 16-bit id, read or written
// through whatever transport the device offers (in-band MADs, ICMD, tools HCR).
//
// Every access that does not go by GMP travels as one 1024-byte frame: an OperationTlv (16
// bytes), a reg_tlv header (4 bytes) and the register data, packed big-endian by the caller.
#ifndef DEVICE_ACCESS_MREG_ACCESS_H
#define DEVICE_ACCESS_MREG_ACCESS_H

#include <stdint.h>
#include <stdio.h>

#include "device_access/vdra.h"
#include "wire/reg_access_defs.h"

#define REG_ACCESS_FRAME_SIZE 1024
#define REG_ACCESS_HEADER_SIZE 20
#define REG_ACCESS_MAX_DATA (REG_ACCESS_FRAME_SIZE - REG_ACCESS_HEADER_SIZE)
// The SMP vendor attribute carries the first 64 bytes of the frame.
#define REG_ACCESS_SMP_MAX_DATA 44
#define REG_ACCESS_GMP_MAX_DATA 3520
#define REG_ACCESS_OPCODE_ICMD 0x9001

typedef struct OperationTlv {
    uint8_t reserved0;
    uint8_t status;  // the register status of the answer
    uint8_t dr;
    uint16_t len;  // in 32-bit words
    uint8_t Type;
    uint8_t class_;
    uint8_t method;
    uint8_t r;
    uint16_t register_id;
    uint64_t tid;
} OperationTlv;

typedef struct reg_tlv {
    uint16_t reserved0;
    uint16_t len;  // the header word plus the data, in 32-bit words
    uint8_t Type;
} reg_tlv;

// pack returns the bytes written (16 and 4).
int OperationTlv_pack(const OperationTlv *tlv, uint8_t *buf);
void OperationTlv_unpack(OperationTlv *tlv, const uint8_t *buf);
void OperationTlv_print(const OperationTlv *tlv, FILE *out);
int reg_tlv_pack(const reg_tlv *tlv, uint8_t *buf);
void reg_tlv_unpack(reg_tlv *tlv, const uint8_t *buf);
void reg_tlv_print(const reg_tlv *tlv, FILE *out);

// The library status of a register status (the 7-bit status of the answer).
int reg_status_to_me_status(uint32_t reg_status);

// Reads (method 1) or writes (method 2) a register of `size` bytes. r_size and w_size are the
// register's sizes for the answer and the request, the mailbox lengths of the ICMD and tools HCR
// transports. On return the data holds the device's answer and *reg_status its register status.
int mreg_access(mfile *mf, int reg_id, int method, void *data, uint32_t size, uint32_t r_size,
                uint32_t w_size, int *reg_status);
// Largest register size mreg_access takes for this method; 0 when the device has no transport.
int mget_max_reg_size(mfile *mf, int method);
// Sends a frame's first 64 bytes by the SMP vendor attribute of in-band devices.
int mreg_access_mad(mfile *mf, uint8_t *frame);
// Frames, sends and unframes one access; mreg_access's transport step.
int mreg_access_transport(mfile *mf, int reg_id, int method, void *data, uint32_t size, uint32_t r_size,
                          uint32_t w_size, int *reg_status);

#endif

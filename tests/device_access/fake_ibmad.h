// The tests' MAD library: libibmad's interface, answering through a fabric the test installs
// (the simulated device's in-band port) instead of an InfiniBand stack.
#ifndef TESTS_DEVICE_ACCESS_FAKE_IBMAD_H
#define TESTS_DEVICE_ACCESS_FAKE_IBMAD_H

#include <infiniband/mad.h>
#include <stdint.h>

extern "C" {

struct fake_ibmad_fabric {
    void *ctx;
    // 0 when the destination text resolves.
    int (*resolve)(void *ctx, const char *text, int dest_type, ib_portid_t *out);
    // The answer (the caller's buffer), or null; *status receives the MAD status.
    uint8_t *(*smp)(void *ctx, int set, uint8_t *data, unsigned attr, unsigned mod, int *status);
    uint8_t *(*vendor)(void *ctx, uint8_t *data, const ib_vendor_call_t *call);
};

struct fake_ibmad_port_record {
    int opened;  // ports open now
    char ca[64];
    int has_ca;
    int port;
    int classes[8];
    int class_count;
    int retries, timeout;
};

typedef void (*fake_ibmad_set_fabric_fn)(const fake_ibmad_fabric *);
typedef fake_ibmad_port_record *(*fake_ibmad_port_fn)(void);
}

#endif

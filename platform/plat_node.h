// Requests on driver nodes other than the `nkvt` calls (the FPGA driver's access type). On this
// build every node is the simulated device's, so the request is recorded rather than sent.
#ifndef PLATFORM_PLAT_NODE_H
#define PLATFORM_PLAT_NODE_H

#ifdef __cplusplus
extern "C" {
#endif

// 0, or -1 with errno set (ENOTTY for a request the node does not know).
int plat_node_ioctl(int fd, unsigned long request, unsigned long arg);
// The last access type the FPGA request chose on a descriptor, or -1; for tests.
int plat_node_fpga_access_type(int fd);

#ifdef __cplusplus
}
#endif

#endif

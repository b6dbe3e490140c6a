// Inside the device access library: the remote access client's protocol helpers, which the
// access switch and the I2C transfers share with the remote back-end.
#ifndef DEVICE_ACCESS_MDEV_REMOTE_H
#define DEVICE_ACCESS_MDEV_REMOTE_H

#include "device_access/mdev_backend.h"

#define REMOTE_CLIENT_MAJOR 1
#define REMOTE_CLIENT_MINOR 4

// How long one answer (or the connection) may take, in milliseconds; a variable so that tests
// can shorten it. A receive that runs out fails with ETIMEDOUT.
extern int mdev_remote_timeout_ms;

int mopen_remote(const char *name, mfile *mf, int i2c_addr_width);
int remote_send_all(int sock, const void *data, int len, int mode);
int remote_send_cmd(int sock, const char *text, int mode);
int remote_recv_answer(int sock, char *buf, int size, int mode);
int remote_set_addr_space(int sock, int mode, int space);
void remote_version_warning(int major, int minor);
void remote_sigpipe_handler(int sig);

// Sends a command and reads its answer into buf (at most size - 1 characters): 0, or -1 with
// errno when either fails.
int remote_transact(mfile *mf, const char *cmd, char *buf, int size);
// The access switch on a remote handle: asks the version again and, from a server above 1.2,
// the switch itself ("P", whose answer is not looked at); 0.
int remote_switch_access(mfile *mf);

#endif

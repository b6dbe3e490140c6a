// The device's own I2C controllers, driven through their cr-space registers: the classic
// byte-wise master and the SMBus master. Registers are always reached directly, never through
// the cr-space gateway, and every poll is bounded.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "device_access/mdev_env.h"
#include "device_access/mdev_i2c.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

namespace
{

enum : uint32_t {
    CLASSIC_DEFAULT = 0xf0180,
    CLASSIC_REMOTE = 0x3180,
    CLASSIC_DATA = 0x4,
    CLASSIC_ENABLE = 0xc,
    CLASSIC_DONE = 7,
    CLASSIC_AGAIN = 6,
    SMBUS_BASE0 = 0xf4200,
    SMBUS_STATUS = 0x4,
    SMBUS_D0 = 0x80,
    SMBUS_NACK = 0x108,
    SMBUS_SELECT = 0x310,
    BOOT_RECORD = 0xf0208,
    CR_MASTER = 0xf4524,
    GPIO_FE1 = 0xf2028,
    GPIO_FE0 = 0xf202c,
};
const int WAIT_FAST = 5001, WAIT_TOTAL = 5012, ATTEMPTS = 100;

// The GPIO functional-enable words a forced SMBus lock saved, restored at its unlock.
uint32_t saved_fe1, saved_fe0;

int rd(mfile *mf, uint32_t addr, uint32_t *v)
{
    return i2c_reg_read(mf, addr, v);
}

int wr(mfile *mf, uint32_t addr, uint32_t v)
{
    return i2c_reg_write(mf, addr, v);
}

// VDRA_I2C_GW: 1 with the index, 0 when unset, -1 when it is no number (after the warning).
int gw_index(long *index)
{
    const char *text = getenv("VDRA_I2C_GW");
    *index = 0;
    if (!text)
        return 0;
    char *end = nullptr;
    long v = strtol(text, &end, 0);
    if (end == text || *end) {
        fprintf(stderr, "-W- Bad format for %s env variable (%s). Expecting a numerical value. Ignoring.\n",
                "VDRA_I2C_GW", text);
        return -1;
    }
    *index = v;
    return 1;
}

void bad_value(long index)
{
    char text[32];
    snprintf(text, sizeof text, "%ld", index);
    fprintf(stderr, "-W- Bad %s value (%s) for this device. Ignoring.\n", "VDRA_I2C_GW", text);
}

// Bytes of the register offset by the handle's width, most significant first; the SMBus master
// takes a 2-byte offset least significant first.
int offset_bytes(const mfile *mf, uint32_t offset, bool smbus, uint8_t *out)
{
    int n = 0;
    switch (mf->i2c_addr_width) {
        case I2C_ADDR_4_BYTES:
            n = 4;
            break;
        case I2C_ADDR_2_BYTES:
            n = 2;
            break;
        case I2C_ADDR_1_BYTE:
            n = 1;
            break;
        default:
            return 0;
    }
    for (int i = 0; i < n; i++) {
        int byte = smbus && n == 2 ? i : n - 1 - i;
        out[i] = uint8_t(offset >> (8 * byte));
    }
    return n;
}

// Reads a master's status word until none of its busy bits is set: 0 with the word, or -1 on a
// failed read or a master that stays busy (EBUSY).
int poll_idle(mfile *mf, uint32_t addr, uint32_t busy, uint32_t *word)
{
    for (int i = 0; i < WAIT_TOTAL; i++) {
        if (i >= WAIT_FAST)
            usleep(100);
        if (rd(mf, addr, word) != 0)
            return -1;
        if (!(*word & busy))
            return 0;
    }
    errno = EBUSY;
    return -1;
}

int i2c_master_wait(mfile *mf, uint32_t base)
{
    uint32_t v;
    return poll_idle(mf, base, 0xe0000000u, &v) != 0 ? -1 : int((v >> 16) & 7);
}

uint32_t classic_cmd(uint32_t op, int n, const mfile *mf)
{
    return op | uint32_t(n - 1) << 22 | (mf->i2c_secondary & 0x7f);
}

int i2c_master_write_phase(mfile *mf, uint32_t base, const uint8_t *bytes, int n)
{
    uint32_t data = 0;
    for (int i = 0; i < n; i++)
        data |= uint32_t(bytes[i]) << (24 - 8 * i);
    if (wr(mf, base + CLASSIC_DATA, data) != 0 || wr(mf, base, classic_cmd(0x40000000, n, mf)) != 0)
        return -1;
    return i2c_master_wait(mf, base);
}

int i2c_master_read_phase(mfile *mf, uint32_t base, uint8_t *bytes, int n)
{
    if (wr(mf, base, classic_cmd(0x20000000, n, mf)) != 0)
        return -1;
    int st = i2c_master_wait(mf, base);
    if (st != int(CLASSIC_DONE))
        return st;
    uint32_t data;
    if (rd(mf, base + CLASSIC_DATA, &data) != 0)
        return -1;
    for (int i = 0; i < n; i++)
        bytes[i] = uint8_t(data >> (24 - 8 * i));
    return st;
}

int i2c_master_stop(mfile *mf, uint32_t base)
{
    if (wr(mf, base, 0x60000000 | (mf->i2c_secondary & 0x7f)) != 0)
        return -1;
    return i2c_master_wait(mf, base);
}

// One try of a classic transfer: the offset, the data phase once the offset went through, and the
// stop. 0 with the last phase's status in *st, or -1 (errno set) for a size the master does not
// move (1, 2 or 4; with any_size, 3 too) or a failed stop.
int classic_attempt(mfile *mf, uint32_t base, const uint8_t *addr, int alen, uint8_t *data, int size,
                    bool reading, bool any_size, int *st)
{
    *st = int(CLASSIC_DONE);
    if (alen)
        *st = i2c_master_write_phase(mf, base, addr, alen);
    usleep(8);
    if (*st == int(CLASSIC_DONE)) {
        if (size < 1 || size > 4 || (size == 3 && !any_size)) {
            errno = EINVAL;
            return -1;
        }
        *st = reading ? i2c_master_read_phase(mf, base, data, size)
                      : i2c_master_write_phase(mf, base, data, size);
    }
    return i2c_master_stop(mf, base) == -1 ? -1 : 0;
}

uint32_t smbus_limit(mfile *mf)
{
    uint32_t word;
    if (mf->force_smbus || rd(mf, HW_ID_ADDR, &word) != 0)
        return 5;
    // The whole identity word is compared: a revision other than 0 keeps the narrow transfer.
    const dev_model *model = (word >> 16) == 0 ? dev_model_of(word) : nullptr;
    return model && model->smbus_wide ? 10 : 6;
}

// One read-modify-write of the set-up; false (after its message) when either half fails.
bool update(mfile *mf, uint32_t addr, uint32_t set, uint32_t clear, const char *get_msg, const char *set_msg)
{
    uint32_t v;
    if (rd(mf, addr, &v) != 0) {
        fputs(get_msg, stderr);
        return false;
    }
    if (wr(mf, addr, (v | set) & ~clear) != 0) {
        fputs(set_msg, stderr);
        return false;
    }
    return true;
}

void smbus_clear_nack(mfile *mf, uint32_t base)
{
    uint32_t v;
    if (rd(mf, base + SMBUS_NACK, &v) != 0) {
        fputs("Failed to read nack\n", stderr);
        return;
    }
    if (wr(mf, base + SMBUS_NACK, v & ~2u) != 0)
        fputs("Failed to write nack\n", stderr);
}

void smbus_lock(mfile *mf, uint32_t base, bool on)
{
    uint32_t v;
    if (rd(mf, base + SMBUS_STATUS, &v) != 0 || wr(mf, base, on ? v | 0x80000000u : v & ~0x80000000u) != 0)
        return;
    if (!mf->force_smbus)
        return;
    if (on) {
        if (rd(mf, GPIO_FE1, &saved_fe1) != 0) {
            fputs("Failed to get GPIO functional enable1\n", stderr);
        } else if (rd(mf, GPIO_FE0, &saved_fe0) != 0) {
            fputs("Failed to get GPIO functional enable0\n", stderr);
        } else if (wr(mf, GPIO_FE1, saved_fe1 | 0x07ff8000u) != 0) {
            fputs("Failed to set GPIO functional enable1\n", stderr);
        } else if (wr(mf, GPIO_FE0, saved_fe0 & 0xf8007fffu) != 0) {
            fputs("Failed to set GPIO functional enable0\n", stderr);
        }
        return;
    }
    if (wr(mf, GPIO_FE1, saved_fe1) != 0)
        fputs("Failed to set GPIO functional enable1\n", stderr);
    else if (wr(mf, GPIO_FE0, saved_fe0) != 0)
        fputs("Failed to set GPIO functional enable0\n", stderr);
    else
        update(mf, BOOT_RECORD, 1u << 23, 0, "Failed to get bootrecord\n", "Failed to set bootrecord\n");
}

// 0 acknowledged, 1 not, -1 on a failed read or a master that stays busy.
int smbus_wait(mfile *mf, uint32_t base)
{
    uint32_t v, nack;
    if (poll_idle(mf, base + SMBUS_STATUS, 0x40000000u, &v) != 0)
        return -1;
    return rd(mf, base + SMBUS_NACK, &nack) != 0 ? -1 : int((nack >> 1) & 1);
}

// D0 = secondary << 25 and the first three bytes, D1 the next four, D2 the eighth.
int smbus_place(mfile *mf, uint32_t base, const uint8_t *b, int n)
{
    uint32_t d[3] = {uint32_t(mf->i2c_secondary & 0x7f) << 25, 0, 0};
    for (int i = 0; i < n; i++) {
        if (i < 3)
            d[0] |= uint32_t(b[i]) << (16 - 8 * i);
        else if (i < 7)
            d[1] |= uint32_t(b[i]) << (24 - 8 * (i - 3));
        else
            d[2] |= uint32_t(b[i]) << 24;
    }
    if (wr(mf, base + SMBUS_D0, d[0]) != 0 || (n > 3 && wr(mf, base + SMBUS_D0 + 4, d[1]) != 0) ||
        (n > 7 && wr(mf, base + SMBUS_D0 + 8, d[2]) != 0))
        return -1;
    return 0;
}

int smbus_write_bytes(mfile *mf, uint32_t base, const uint8_t *b, int n)
{
    if (n < 1 || n > 8)
        return -1;
    smbus_clear_nack(mf, base);
    uint32_t word = 0x50000008u | uint32_t(n) << 21 | uint32_t(mf->i2c_secondary & 0x7f) << 12;
    if (smbus_place(mf, base, b, n) != 0 || wr(mf, base, word) != 0)
        return -1;
    return smbus_wait(mf, base);
}

}  // namespace

// The gateway is out of the way for this one access.
int i2c_reg_read(mfile *mf, uint32_t addr, uint32_t *value)
{
    uint32_t gw = mf->use_gateway;
    mf->use_gateway = 0;
    int rc = mread4(mf, addr, value) == 4 ? 0 : -1;
    mf->use_gateway = gw;
    return rc;
}

int i2c_reg_write(mfile *mf, uint32_t addr, uint32_t value)
{
    uint32_t gw = mf->use_gateway;
    mf->use_gateway = 0;
    int rc = mwrite4(mf, addr, value) == 4 ? 0 : -1;
    mf->use_gateway = gw;
    return rc;
}

uint32_t i2c_master_base(mfile *mf)
{
    if (mf->i2c_gw_addr)
        return mf->i2c_gw_addr;
    if (mf->local_device != 1)
        return mf->i2c_gw_addr = CLASSIC_REMOTE;
    uint32_t word;
    if (rd(mf, HW_ID_ADDR, &word) != 0) {
        fputs("Failed to read dev_id\n", stderr);
        return 0;
    }
    long index;
    gw_index(&index);
    uint32_t base = 0;
    const dev_model *model = dev_model_of(word);
    if (model && model->i2c_masters) {
        const uint32_t *masters = model->i2c_masters;
        if (index >= 0 && index <= 5 && masters[index]) {
            base = masters[index];
        } else {
            bad_value(index);
            base = masters[0];
            index = 0;
        }
    }
    if (!base)
        base = CLASSIC_DEFAULT;
    uint32_t en;
    if (rd(mf, base + CLASSIC_ENABLE, &en) != 0) {
        fputs("Failed to read master_en_word\n", stderr);
        return 0;
    }
    if (!(en & (1u << 22)) && wr(mf, base + CLASSIC_ENABLE, en | 1u << 22) != 0)
        fputs("Failed to write master_en_word\n", stderr);
    return mf->i2c_gw_addr = base;
}

int i2c_master_write(mfile *mf, uint32_t value, uint32_t offset, int size)
{
    uint32_t base = i2c_master_base(mf);
    if (!base)
        return -1;
    uint8_t addr[4], data[4];
    int alen = offset_bytes(mf, offset, false, addr);
    for (int i = 0; i < size && i < 4; i++)
        data[i] = uint8_t(value >> (8 * (size - 1 - i)));
    for (int attempt = 1;; attempt++) {
        int st;
        if (classic_attempt(mf, base, addr, alen, data, size, false, false, &st) != 0)
            return -1;
        if (st == int(CLASSIC_DONE))
            return size;
        if (attempt == ATTEMPTS) {
            errno = EIO;
            return -1;
        }
    }
}

namespace
{

int classic_read(mfile *mf, void *buf, uint32_t offset, int size, bool any_size)
{
    uint32_t base = i2c_master_base(mf);
    if (!base)
        return -1;
    uint8_t addr[4];
    auto *out = static_cast<uint8_t *>(buf);
    int alen = offset_bytes(mf, offset, false, addr);
    if (mf->i2c_addr_width > I2C_ADDR_NONE) {
        usleep(8);
        i2c_master_stop(mf, base);
        errno = EIO;
        return -1;
    }
    for (int attempt = 1;; attempt++) {
        int st;
        if (classic_attempt(mf, base, addr, alen, out, size, true, any_size, &st) != 0)
            return -1;
        if (st == int(CLASSIC_AGAIN)) {
            if (attempt + 1 > ATTEMPTS)
                return -1;
            continue;
        }
        if (st != int(CLASSIC_DONE)) {
            errno = EIO;
            return -1;
        }
        // Bus order is most significant first: the buffer takes the value in host order.
        for (int i = 0; i < size / 2; i++) {
            uint8_t t = out[i];
            out[i] = out[size - 1 - i];
            out[size - 1 - i] = t;
        }
        return size;
    }
}

// Ends what a transaction left open, with the message of each stop that fails.
void end_transactions(mfile *mf, uint32_t base, int times)
{
    for (int i = 0; i < times; i++)
        if (i2c_master_stop(mf, base) < 0)
            fputs("Failed to end transaction\n", stderr);
}

}  // namespace

int i2c_master_read(mfile *mf, void *buf, uint32_t offset, int size)
{
    return classic_read(mf, buf, offset, size, false);
}

int i2c_master_read_any(mfile *mf, void *buf, uint32_t offset, int size)
{
    return classic_read(mf, buf, offset, size, true);
}

int i2c_master_prepare(mfile *mf)
{
    if (mf->local_device != 1)
        return 0;
    uint32_t base = i2c_master_base(mf);
    if (!base)
        return -1;
    uint32_t word;
    if (rd(mf, base + CLASSIC_ENABLE, &word) != 0) {
        fputs("Failed to read SPM lock\n", stderr);
        return -1;
    }
    mf->i2c_master_saved = word;
    if (wr(mf, base + CLASSIC_ENABLE, (word & 0xffff0000u) | 0x100) != 0) {
        fputs("Failed to write SPM lock\n", stderr);
        return -1;
    }
    end_transactions(mf, base, 9);
    uint8_t id[4];
    bool wide = mf->i2c_addr_width == I2C_ADDR_4_BYTES;
    int rc = i2c_master_read(mf, id, wide ? HW_ID_ADDR : 10240, 4);
    if (wide)
        end_transactions(mf, base, 9);
    return rc == 4 ? 0 : -1;
}

int i2c_master_restore(mfile *mf)
{
    if (mf->local_device != 1)
        return 0;
    uint32_t base = i2c_master_base(mf);
    if (!base || wr(mf, base + CLASSIC_ENABLE, mf->i2c_master_saved) != 0) {
        fputs("Failed to write i2c_RESERVED\n", stderr);
        return -1;
    }
    return 0;
}

uint32_t smbus_base(mfile *mf)
{
    if (mf->i2c_gw_addr)
        return mf->i2c_gw_addr;
    long index;
    int set = gw_index(&index);
    if (set != 1)
        index = 0;
    uint32_t limit = smbus_limit(mf);
    if (index < 0 || uint32_t(index) > limit) {
        bad_value(index);
        index = 0;
    }
    uint32_t base = SMBUS_BASE0 + 0x800u * uint32_t(index);
    mf->i2c_gw_addr = base;
    if (update(mf, BOOT_RECORD, 0, 1u << 23, "Failed to get bootrecord\n", "Failed to set bootrecord\n") &&
        update(mf, CR_MASTER, 1u << 7, 0, "Failed to get cr master\n", "Failed to set cr master\n"))
        update(mf, base + SMBUS_SELECT, 0, 1u << 31, "Failed to get cr master\n",
               "Failed to set cr master\n");
    return base;
}

int smbus_write(mfile *mf, uint32_t value, uint32_t offset, int size)
{
    if (size < 1 || size > 4)
        return -1;
    uint32_t base = smbus_base(mf);
    uint8_t bytes[8];
    int n = offset_bytes(mf, offset, true, bytes);
    for (int i = 0; i < size; i++)
        bytes[n++] = uint8_t(value >> (8 * i));
    smbus_lock(mf, base, true);
    int rc = smbus_write_bytes(mf, base, bytes, n);
    smbus_lock(mf, base, false);
    return rc == 0 ? size : -1;
}

int smbus_read(mfile *mf, void *buf, uint32_t offset, int size)
{
    if (size < 1)
        return -1;
    uint32_t base = smbus_base(mf);
    smbus_lock(mf, base, true);
    uint8_t addr[4];
    int alen = offset_bytes(mf, offset, true, addr);
    uint32_t sec = uint32_t(mf->i2c_secondary & 0x7f) << 12;
    int rc = -1;
    if (size <= 4) {
        if (mdev_env().smbus_single_trans && alen) {
            smbus_clear_nack(mf, base);
            uint32_t word = 0x50080008u | uint32_t(alen) << 21 | sec | uint32_t(size - 1) << 4;
            rc = smbus_place(mf, base, addr, alen) == 0 && wr(mf, base, word) == 0 ? 0 : -1;
        } else {
            rc = alen ? smbus_write_bytes(mf, base, addr, alen) : 0;
            if (rc == 0) {
                smbus_clear_nack(mf, base);
                rc = wr(mf, base, 0x40080008u | uint32_t(size - 1) << 4 | sec);
            }
        }
        uint32_t d0;
        if (rc == 0 && smbus_wait(mf, base) == 0 && rd(mf, base + SMBUS_D0, &d0) == 0) {
            auto *out = static_cast<uint8_t *>(buf);
            for (int i = 0; i < size; i++)
                out[i] = uint8_t(d0 >> (24 - 8 * i));
            rc = size;
        } else {
            rc = -1;
        }
    }
    smbus_lock(mf, base, false);
    return rc;
}
